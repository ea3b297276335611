#include "run/modern_run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/paths.h"
#include "html/site_address.h"
#include "platform/platform.h"
#include "run/ordered_jobs.h"
#include "run/page_job.h"
#include "run/page_worker.h"
#include "run/run_errors.h"
#include "run/run_parts.h"
#include "run/warning_words.h"
#include "walk/walk.h"

namespace dimtag {

namespace {

// Pages opened ahead of their turn: enough for the largest of a directory
// to be seen early, and for the helpers to go on while a large page holds
// up the ones after it (with 32 they waited a third of a second run); few
// enough that their files and findings cost little.
constexpr size_t kMostHeldPages = 128;

// Directories walked without counting the open files again, while twice
// the files wanted are spare: fewer than the pages held ahead.
constexpr size_t kDirectoriesBetweenCounts = 32;

// Files a worker may have open beside its page: a picture and the page's new
// text; and the run's own thread a backup's two.
size_t files_beside_held_pages(size_t workers) {
    return 2 * workers + 2;
}

// A backup name can be shared by two pages and a diff can be as large as its
// page, so runs that make either keep to the caller's thread.
size_t helpers_for(const RunConfig& config) {
    return config.backup || config.diff ? 0 : std::min(config.helper_threads, most_helper_threads);
}

// The helpers for a run; with some, the process first gets room for twice
// the files the run wants, while no other thread can be held up by that.
size_t helpers_with_room_for_files(const RunConfig& config) {
    const size_t helpers = helpers_for(config);
    if (helpers > 0)
        make_room_for_file_handles(2 * (kMostHeldPages + files_beside_held_pages(helpers + 1)));
    return helpers;
}

class ModernRun : public WalkVisitor {
public:
    ModernRun(const RunConfig& config, std::vector<SiteAddress> sites, FileSystem& files,
              RunObserver& observer)
        : parts_(config, std::move(sites), files, observer),
          jobs_(
              helpers_with_room_for_files(config), kMostHeldPages,
              [this](PageJob& job, size_t worker) { worker_.examine_page(job, worker); },
              [this](PageJob& job) { parts_.reporter.finish_page(job); }) {
        worker_.set_workers(jobs_.workers());
    }

    void run_pattern(const std::string& pattern) {
        const std::string_view directory = pattern_directory(pattern);
        parts_.root.shown =
            parts_.config.root.empty() ? std::string(directory) : parts_.config.root;
        parts_.open_root(parts_.root.shown);
        const size_t walked_before = parts_.reporter.counts().pages_walked;
        start_unreadable_ = false;
        walk_pattern(parts_.files, pattern, parts_.config.recurse, *this);
        jobs_.finish_all();
        if (parts_.reporter.counts().pages_walked == walked_before && !start_unreadable_ &&
            !parts_.reporter.stopping())
            report_no_page(pattern);
    }

    RunCounts finish() {
        jobs_.finish_all();
        return parts_.reporter.finish(parts_.lookups.remote_asked());
    }

    // A failure of the run as a whole, such as an exception out of the file
    // system: it ends the run, and is its one error when nothing else was.
    RunCounts failed(const std::string& why) { return parts_.reporter.failed(why); }

    bool stopped() const { return parts_.reporter.stopping(); }

    WalkAnswer visit(const WalkEntry& entry) override {
        if (parts_.reporter.stop_is_asked()) return WalkAnswer::quit;
        switch (entry.event) {
            case WalkEvent::files_begin: begin_directory(entry); break;
            case WalkEvent::page: visit_page(entry); break;
            case WalkEvent::files_end: break;
            case WalkEvent::temporary: report_temporary(entry); break;
            case WalkEvent::cannot_enter:
                parts_.reporter.tell_error(std::string(entry.path) + std::string(entry.name),
                                           page_error(RunErrorKind::cannot_enter_directory));
                break;
            case WalkEvent::out_of_memory:
                parts_.reporter.tell_error(
                    std::string(entry.path) + std::string(entry.name),
                    page_error(RunErrorKind::other, "not enough memory for the directory"));
                break;
            case WalkEvent::cannot_read_start:
                start_unreadable_ = true;
                parts_.reporter.tell_error(
                    std::string(entry.path),
                    page_error(RunErrorKind::cannot_read_directory, *entry.failure));
                break;
        }
        return WalkAnswer::proceed;
    }

    bool wants_temporaries() const override { return true; }

private:
    void begin_directory(const WalkEntry& entry) {
        // Every page held ahead holds a file: as many as the process may
        // still open, and the walk holds one for each directory it is in.
        // Counting the open files lists them all; where the limit is far
        // off, that is done again only every few directories, which take
        // the walk one more file each at most.
        if (directories_until_count_ > 0) {
            --directories_until_count_;
        } else {
            const size_t beside = files_beside_held_pages(jobs_.workers());
            const size_t wanted = kMostHeldPages + beside;
            const size_t spare = parts_.files.spare_file_handles(2 * wanted);
            jobs_.set_most_held(spare > beside + 1 ? std::min(spare - beside, kMostHeldPages) : 1);
            if (spare >= 2 * wanted) directories_until_count_ = kDirectoriesBetweenCounts;
        }
        parts_.reporter.tell(
            [&] { parts_.observer.progress(parts_.reporter.counts().pages_walked, entry.path); });
        directory_ = *entry.directory;
        directory_key_ = joined_path(parts_.start, std::string(entry.path));
    }

    void visit_page(const WalkEntry& entry) {
        ++parts_.reporter.counts().pages_walked;
        parts_.reporter.tell(
            [&] { parts_.observer.progress(parts_.reporter.counts().pages_walked, entry.path); });
        try {
            PageJob job;
            job.page.assign(entry.path);
            job.page += entry.name;
            job.name.assign(entry.name);
            job.directory = directory_;
            job.shown_directory.assign(entry.path);
            job.directory_key = directory_key_;
            // Opened here, which is quick, so that its size tells the
            // workers which pages to take first.
            open_page(job);
            const uint64_t weight = job.opened.size;
            jobs_.add(std::move(job), weight);
        } catch (const std::bad_alloc&) {
            parts_.reporter.tell_error(std::string(entry.path) + std::string(entry.name),
                                       page_error(RunErrorKind::out_of_memory));
        }
    }

    void open_page(PageJob& job) {
        FileFailure failure;
        bool opened = parts_.files.open_page(*job.directory, job.name, job.opened, failure);
        if (!opened && failure.passing) {
            // Too many files open, say: the pages held ahead close theirs.
            jobs_.finish_all();
            failure = {};
            opened = parts_.files.open_page(*job.directory, job.name, job.opened, failure);
        }
        if (!opened) job.error = page_error(RunErrorKind::cannot_open_page, failure);
    }

    // Left for the user, who may want what it holds; said once however many
    // patterns lead here.
    void report_temporary(const WalkEntry& entry) {
        try {
            const std::string shown = std::string(entry.path) + std::string(entry.name);
            if (reported_temporaries_.insert(joined_path(parts_.start, shown)).second) {
                parts_.reporter.tell(
                    [&] { parts_.observer.warning(shown, 0, 0, temporary_file_problem()); });
            }
        } catch (const std::bad_alloc&) {
        }
    }

    // A typo in a pattern, or a directory given as it is, walks nothing: a
    // run (a check above all) must not pass over that in silence.
    void report_no_page(const std::string& pattern) {
        ++parts_.reporter.counts().patterns_without_pages;
        std::string advice;
        FileFailure failure;
        if (pattern.find_first_of("*?") == std::string::npos &&
            parts_.files.open_directory(pattern, failure))
            advice = directory_pattern_advice(pattern, parts_.config.recurse);
        parts_.reporter.tell(
            [&] { parts_.observer.warning("", 0, 0, no_page_problem(pattern, advice)); });
    }

    RunParts parts_;
    // The directory the walk is listing the pages of, and its key.
    std::shared_ptr<Directory> directory_;
    std::string directory_key_;
    size_t directories_until_count_ = 0;  // before the open files are counted again
    PageWorker worker_{parts_};
    std::unordered_set<std::string> reported_temporaries_;  // by absolute path

    bool start_unreadable_ = false;  // the current pattern's directory, already said

    OrderedJobs<PageJob> jobs_;  // last: its helpers stop before the rest goes
};

}  // namespace

RunCounts run_site(const RunConfig& config, FileSystem& files, RunObserver& observer) {
    std::vector<SiteAddress> sites;
    try {
        std::string error;
        // As the page call does: a bad address sizes nothing.
        if (!read_site_addresses(config.site_urls, sites, error))
            return refused_run(observer, "dimtag", error);
    } catch (const std::bad_alloc&) {
        return refused_run(observer, "dimtag", "not enough memory for the run");
    }
    return run_site_with_sites(config, std::move(sites), files, observer);
}

RunCounts run_site_with_sites(const RunConfig& config, std::vector<SiteAddress> sites,
                              FileSystem& files, RunObserver& observer) {
    try {
        ModernRun run(config, std::move(sites), files, observer);
        try {
            for (const std::string& pattern : config.patterns) {
                if (run.stopped()) break;
                run.run_pattern(pattern);
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& thrown) {
            return run.failed(std::string("the run failed: ") + thrown.what());
        } catch (...) {
            return run.failed("the run failed");
        }
        return run.finish();
    } catch (const std::bad_alloc&) {
        return refused_run(observer, "dimtag", "not enough memory for the run");
    } catch (...) {
        RunCounts counts;
        counts.page_errors = 1;
        counts.stopped = "the run failed";
        return counts;
    }
}

}  // namespace dimtag
