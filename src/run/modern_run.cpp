#include "run/modern_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/modern_rewrite.h"
#include "html/page_file.h"
#include "html/picture_name.h"
#include "image/picture_probe.h"
#include "platform/platform.h"
#include "run/escaped_name.h"
#include "run/modern_report.h"
#include "run/ordered_jobs.h"
#include "run/page_backup.h"
#include "run/page_memory_gate.h"
#include "run/page_stylesheets.h"
#include "run/unified_diff.h"
#include "run/walk.h"
#include "run/walk_visitor.h"

namespace dimtag {

namespace {

// A picture's size as the probe found it; `found` is false for a picture
// that is missing or not a regular file, and for one that could not be
// opened for a reason that may pass, given in `failure`.
struct ProbedPicture {
    bool found = false;
    PictureSize size;
    // For a picture without a size, its absolute path (as the cache keys
    // it): it is reported once a run, whatever names lead to it.
    std::string identity;
    std::string failure;  // why it could not be opened, when that may pass
};

PictureLookup lookup_from(const ProbedPicture& picture) {
    PictureLookup lookup;
    if (!picture.failure.empty()) {
        lookup.result = PictureLookup::Result::unreadable;
        lookup.reason = picture.failure;
        return lookup;
    }
    if (!picture.found) return lookup;
    if (picture.size.reason) {
        lookup.result = PictureLookup::Result::no_size;
        lookup.reason = picture.size.reason;
        lookup.identity = picture.identity;
        return lookup;
    }
    lookup.result = PictureLookup::Result::sized;
    lookup.width = picture.size.width;
    lookup.height = picture.size.height;
    return lookup;
}

// Opens and probes a picture; a failure that may pass (the other workers
// holding the files there are to have) is tried again a few times before it
// is given as the answer.
ProbedPicture probe_picture_at(const std::string& path) {
    ProbedPicture picture;
    for (int attempt = 0;; ++attempt) {
        picture.failure.clear();
        switch (probe_picture_file(path.c_str(), picture.size, picture.failure)) {
            case PictureFileProbe::probed: picture.found = true; return picture;
            case PictureFileProbe::not_found: return picture;
            case PictureFileProbe::unreadable: break;
        }
        if (attempt == 20) return picture;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string joined_path(const std::string& directory, const std::string& name) {
    if (directory.empty() || name.starts_with('/')) return name;
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

constexpr size_t kMostCachedPictures = 1 << 16;

// Lets a map keyed by strings be searched with a string_view, without a copy.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// Windows' absolute paths: "C:\\site" or "C:/site".
bool has_drive_prefix(std::string_view path) {
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Keys keep '/' between names, so that a Windows path is one key however
// its separators were written; elsewhere a backslash is part of a name.
std::string with_forward_slashes(std::string_view path) {
    std::string key(path);
    if (has_drive_prefix(path)) std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

// An absolute path to the picture that opening `path` from `directory` (the
// current directory, as the system gives it) reaches, so that every page
// naming it shares one probe: "../img/a.png" from /site/blog and "img/a.png"
// from /site give the same key. Only the leading "." and ".." go: those of
// `directory` are real directories, while a later segment may be a link, so
// "x/../a.png" stays as it is. Empty when `directory` is unknown.
std::string picture_cache_key(const std::string& directory, std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    if (has_drive_prefix(path)) return with_forward_slashes(path);
    if (!directory.starts_with('/') && !has_drive_prefix(directory)) return {};
    std::string key = with_forward_slashes(directory);
    for (;;) {
        if (path.starts_with("/")) {
            path.remove_prefix(1);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("../")) {
            path.remove_prefix(3);
            while (key.size() > 1 && key.ends_with('/'))
                key.pop_back();
            key.resize(std::max<size_t>(key.rfind('/'), 1));
        } else {
            break;
        }
    }
    if (!key.ends_with('/')) key += '/';
    key += path;
    return key;
}

// The directory part of a pattern, with its '/' ("site/" for "site/*.html"),
// or "" for a bare pattern.
std::string pattern_directory(const std::string& pattern) {
    const char* slash = find_last_path_separator(pattern.c_str());
    return slash ? pattern.substr(0, static_cast<size_t>(slash - pattern.c_str()) + 1)
                 : std::string();
}

// A page of the walk, and what handling it found, said when its turn comes.
struct PageJob {
    std::string page;             // as reached from where the run started, for messages
    std::string name;             // in the current directory
    std::string shown_directory;  // the directory of its relative names, for messages
    FileHandle file;              // the page, opened for reading; none when it could not be
    FileIdentity read_as;         // the file as it was opened: a save by another program changes it
    uint64_t size = 0;
    bool writable = false;
    FindingList findings;
    size_t remote_pictures = 0;
    std::vector<StylesheetWarning> stylesheet_warnings;
    bool wide_encoding = false;
    bool changed = false;
    size_t tags_changed = 0;
    std::string error;  // empty when there was none
    std::string diff;
};

// What one worker reuses from page to page.
struct alignas(64) Workspace {  // its own cache lines: workers write to theirs all the time
    // A fresh string per page would be filled with zeros first, which costs
    // as much as reading the page into it.
    std::string page_buffer;
    ModernPassResult pass_result;
    // Pictures by name, for the directory whose pages are being read.
    std::unordered_map<std::string, ProbedPicture, NameHash, std::equal_to<>> directory_pictures;
    // Pictures that could not be opened for a reason that may pass: asked
    // again on the next page, not on every tag of this one.
    std::unordered_map<std::string, ProbedPicture, NameHash, std::equal_to<>> unreadable_on_page;
    std::string directory_key;
};

// Pages up to this size are read by several workers at once; a larger one
// is read alone, and the other workers' buffers go before it, so that a run
// holds no more than one large page at a time.
constexpr uint64_t kLargestSharedPage = 2u << 20;

// Helper threads for a run: the pages of a directory are read and sized on
// every core there is, up to four. A backup name can be shared by two pages
// and a diff can be as large as its page, so runs that make either keep to
// one thread.
size_t helper_threads(const ModernOptions& options) {
    if (options.backup || options.diff || reads_standard_input(options)) return 0;
    const size_t cores = std::thread::hardware_concurrency();  // 0 when unknown
    return cores > 1 ? std::min<size_t>(cores, 4) - 1 : 0;
}

// Pages opened ahead of their turn: enough for the largest of a directory
// to be seen early, few enough that their files and findings cost little.
constexpr size_t kMostHeldPages = 32;

// The largest page read from standard input: the pass holds it and its new
// text, and a page larger than this could not be held twice anyway.
constexpr size_t kLargestPageFromInput = SIZE_MAX / 4;

// Files a worker may have open beside its page: a picture and the page's new
// text; and the run's own thread a backup's two.
size_t files_beside_held_pages(size_t workers) {
    return 2 * workers + 2;
}

class ModernRun : public WalkVisitor {
public:
    ModernRun(const ModernOptions& options, std::string start_directory)
        : options_(options),
          start_(std::move(start_directory)),
          reporter_(options.quiet, options.format),
          jobs_(
              helper_threads(options), kMostHeldPages,
              [this](PageJob& job, size_t worker) { examine_page(job, workspaces_[worker]); },
              [this](PageJob& job) { finish_page(job); }) {
        workspaces_.resize(jobs_.workers());
    }

    void run_pattern(const std::string& pattern) {
        root_ =
            joined_path(start_, options_.root.empty() ? pattern_directory(pattern) : options_.root);
        while (root_.size() > 1 && root_.ends_with('/'))
            root_.pop_back();
        root_shown_ = options_.root.empty() ? pattern_directory(pattern) : options_.root;
        walk_pattern(pattern.c_str(), options_.recurse, *this);
    }

    // The page on standard input, its names read from `base` (and its
    // '/'-rooted ones from the root, by default the base too); standard
    // output gets all of it, sized or not, unless nothing is to be written.
    void run_standard_input(const std::string& base) {
        page_directory_ = joined_path(start_, base);
        directory_ = start_;
        root_ = joined_path(start_, options_.root.empty() ? base : options_.root);
        root_shown_ = options_.root.empty() ? base : options_.root;
        ++counts_.pages_walked;
        Workspace& workspace = workspaces_.front();
        std::string& text = workspace.page_buffer;
        PageJob job;
        job.page = kStandardInputPattern;
        job.shown_directory = base;
        switch (read_standard_input(text, kLargestPageFromInput)) {
            case StandardInputRead::whole: break;
            case StandardInputRead::too_large:
                pass_through_rest(job, text, "not enough memory for the page");
                return;
            case StandardInputRead::failed:
                pass_through_rest(job, text, "cannot read page");
                return;
        }
        try {
            const bool write_sized = size_page_text(job, workspace, text);
            const std::string_view out = write_sized ? workspace.pass_result.page : text;
            if (writing() && !write_standard_output(out)) {
                job.error = "cannot write page";
            } else if (write_sized) {
                job.changed = true;
                job.tags_changed = workspace.pass_result.tags_changed;
            }
        } catch (const std::bad_alloc&) {
            job.error = "not enough memory for the page";
            if (writing()) write_standard_output(text);
        }
        finish_page(job);
    }

    void begin_directory(const std::string& path) override {
        if (!get_current_directory_path(directory_)) directory_.clear();
        for (Workspace& workspace : workspaces_)
            workspace.directory_pictures.clear();
        // Every page held ahead holds a file: as many as the process may
        // still open, and the walk holds one for each directory it is in.
        const size_t beside = files_beside_held_pages(jobs_.workers());
        const size_t spare = spare_file_handles(kMostHeldPages + beside);
        jobs_.set_most_held(spare > beside + 1 ? spare - beside : 1);
        reporter_.progress(counts_.pages_walked, path);
    }

    void visit_file(const std::string& path, const char* name) override {
        ++counts_.pages_walked;
        reporter_.progress(counts_.pages_walked, path);
        try {
            PageJob job;
            job.page = path + name;
            job.name = name;
            job.shown_directory = path;
            // Opened here, which is quick, so that its size tells the
            // workers which pages to take first.
            open_page(job);
            const uint64_t weight = job.size;
            jobs_.add(std::move(job), weight);
        } catch (const std::bad_alloc&) {
            page_error(path + name, "not enough memory for the page");
        }
    }

    void open_page(PageJob& job) {
        const char* name = job.name.c_str();
        bool opened = open_page_for_reading(name, job.file, job.size, job.writable);
        if (!opened && last_system_error().passing) {
            // Too many files open, say: the pages held ahead close theirs.
            jobs_.finish_all();
            opened = open_page_for_reading(name, job.file, job.size, job.writable);
        }
        if (opened && get_file_identity(job.file, job.read_as)) return;
        job.error = "cannot open page";
        if (!opened) {
            SystemError error = last_system_error();
            if (error.passing) job.error += ": " + error.text;
        }
        job.file.close();
    }

    // Pictures are opened by names relative to the current directory: its
    // pages are all done before the walk leaves it.
    void end_directory() override { jobs_.finish_all(); }

    void report_unenterable(const std::string& path, const char* name) override {
        page_error(path + name, "cannot enter directory");
    }

    bool wants_temporaries() const override { return true; }

    // Left for the user, who may want what it holds; said once however many
    // patterns lead here.
    void report_temporary(const std::string& path, const char* name) override {
        try {
            std::string here;
            std::string key =
                get_current_directory_path(here) ? path_in_directory(here, name) : path + name;
            if (reported_temporaries_.insert(std::move(key)).second)
                reporter_.warn(path + name, {"temporary-file-left",
                                             {"temporary file left by an interrupted run"}});
        } catch (const std::bad_alloc&) {
        }
    }

    // A page from standard input that cannot be sized goes through as it
    // is, with what was read of it so far, when the run writes it.
    void pass_through_rest(PageJob& job, const std::string& read, const char* why) {
        job.error = why;
        if (writing() && !(write_standard_output(read) && copy_standard_input_to_output()))
            job.error += "; cannot pass it through whole";
        finish_page(job);
    }

    void report_unreadable_start(const std::string& directory, const std::string& cause) override {
        page_error(directory, ("cannot read directory: " + cause).c_str());
    }

    int finish() {
        jobs_.finish_all();
        write_diff(diff_);
        std::fflush(stdout);
        reporter_.finish(counts_, !writing());
        if (counts_.page_errors > 0) return 2;
        if (options_.check && counts_.pages_changed > 0) return 1;
        return 0;
    }

private:
    bool writing() const { return !options_.check && !options_.dry_run && !options_.diff; }

    static void write_diff(std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        text.clear();
    }

    void page_error(const std::string& page, const char* text) {
        ++counts_.page_errors;
        reporter_.error(page, text);
    }

    PictureLookup look_up(const PictureName& name, Workspace& workspace) {
        if (name.form == PictureNameForm::data) {
            ProbedPicture picture;
            picture.found = true;
            picture.size = probe_picture_in_memory(name.value);
            return lookup_from(picture);
        }
        // The pages of one directory mostly name the same pictures by the
        // same names: those are found without building a path, or a lock.
        auto& seen_here = workspace.directory_pictures;
        std::string& key = workspace.directory_key;
        key.assign(1, name.form == PictureNameForm::rooted_path ? '/' : '.');
        key += name.value;
        auto seen = seen_here.find(std::string_view(key));
        if (seen != seen_here.end()) return lookup_from(seen->second);
        auto& unreadable = workspace.unreadable_on_page;
        auto failed = unreadable.find(std::string_view(key));
        if (failed != unreadable.end()) return lookup_from(failed->second);
        ProbedPicture picture = probe_named_picture(name);
        if (!picture.failure.empty()) {
            unreadable.emplace(key, picture);
            return lookup_from(picture);
        }
        if (seen_here.size() >= kMostCachedPictures) seen_here.clear();
        seen_here.emplace(key, picture);
        return lookup_from(picture);
    }

    ProbedPicture probe_named_picture(const PictureName& name) {
        std::string path = picture_path(name, page_directory_, root_);
        std::string key = picture_cache_key(directory_, path);
        if (key.empty()) {
            ProbedPicture picture = probe_picture_at(path);
            if (picture.size.reason) picture.identity = path;
            return picture;
        }
        {
            std::lock_guard lock(cache_mutex_);
            auto cached = cache_.find(key);
            if (cached != cache_.end()) return cached->second;
        }
        // Probed without the lock, which the other workers need more than
        // they mind a picture probed twice now and then.
        ProbedPicture picture = probe_picture_at(path);
        // A missing picture is remembered by the directory's own memo only:
        // the names of missing pictures can be as many as the tags, and
        // another directory pays one failed open for it, no more than a
        // place in this cache costs.
        if (!picture.failure.empty() || !picture.found) return picture;
        if (picture.size.reason) picture.identity = key;
        std::lock_guard lock(cache_mutex_);
        // Pictures can be many: the cache starts over rather than grow with
        // the site.
        if (cache_.size() >= kMostCachedPictures) cache_.clear();
        cache_.emplace(std::move(key), picture);
        return picture;
    }

    // Says what handling the page found; on the run's own thread, in walk
    // order.
    void finish_page(PageJob& job) {
        try {
            report_findings(job);
            report_stylesheet_warnings(job);
            if (!job.error.empty()) {
                page_error(job.page, job.error.c_str());
                return;
            }
            if (!job.changed) return;
            ++counts_.pages_changed;
            counts_.tags_changed += job.tags_changed;
            if (options_.diff) {
                diff_ += job.diff;
                // Large runs print as they go rather than holding every diff.
                if (diff_.size() > (1u << 20)) write_diff(diff_);
            } else {
                reporter_.page(job.page, job.tags_changed, writing());
            }
        } catch (const std::bad_alloc&) {
            page_error(job.page, "not enough memory for the page");
        }
    }

    void report_findings(const PageJob& job) {
        const std::string& page = job.page;
        for (const Finding& finding : job.findings) {
            switch (finding.kind) {
                case FindingKind::picture_not_found:
                    ++counts_.pictures_not_found;
                    reporter_.warn_at(
                        page, finding.line, finding.column,
                        {"picture-not-found", {"picture not found: ", finding.name}, finding.name});
                    break;
                case FindingKind::no_size:
                    // The picture is at fault, not the tags: said at the
                    // first tag of the walk that names it. A data: URL is
                    // its tag's own picture.
                    if (!finding.picture.empty() &&
                        !no_size_reported_.emplace(finding.picture).second) {
                        break;
                    }
                    reporter_.warn_at(
                        page, finding.line, finding.column,
                        {"no-size",
                         {"no size in picture: ", finding.name, " (", finding.reason, ")"},
                         finding.name,
                         finding.reason});
                    break;
                case FindingKind::unreadable:
                    reporter_.warn_at(
                        page, finding.line, finding.column,
                        {"cannot-open-picture",
                         {"cannot open picture: ", finding.name, " (", finding.reason, ")"},
                         finding.name,
                         finding.reason});
                    break;
                case FindingKind::outside_site:
                    // Several addresses are aliases of one site: the first
                    // stands for them all.
                    ++counts_.pictures_not_found;
                    reporter_.warn_at(page, finding.line, finding.column,
                                      {"picture-outside-site",
                                       {"picture not found: ", finding.name, " (outside ",
                                        options_.sites.front().given, ")"},
                                       finding.name,
                                       "outside " + options_.sites.front().given});
                    break;
                case FindingKind::name_too_long:
                    reporter_.warn_at(page, finding.line, finding.column,
                                      {"picture-name-too-long",
                                       {"picture name longer than 4095 bytes passed over"}});
                    break;
            }
        }
        counts_.remote_pictures += job.remote_pictures;
        if (job.wide_encoding)
            reporter_.warn(page, {"wide-encoding-page", {"UTF-16 or UTF-32 page left alone"}});
    }

    // Each once a run for a linked stylesheet, in walk order.
    void report_stylesheet_warnings(const PageJob& job) {
        for (const StylesheetWarning& warning : job.stylesheet_warnings) {
            if (!warning.once_key.empty() && !stylesheet_warned_.insert(warning.once_key).second)
                continue;
            reporter_.warn_at(
                warning.path, warning.line, warning.column,
                {img_layout_kind(warning.fault), {img_layout_message(warning.fault)}});
        }
    }

    // A linked stylesheet is named in messages by the page's directory (or
    // the root) as the walk reached it, joined with its path.
    void find_page_stylesheet_warnings(PageJob& job, std::string_view text,
                                       const std::vector<PageStylesheet>& stylesheets) {
        std::vector<LinkedStylesheet> linked;
        for (const PageStylesheet& stylesheet : stylesheets) {
            if (!stylesheet.linked) continue;
            LinkedStylesheet file;
            const std::string path = picture_path(stylesheet.name, page_directory_, root_);
            file.key = picture_cache_key(directory_, path);
            if (file.key.empty()) file.key = path;
            const bool rooted = stylesheet.name.form == PictureNameForm::rooted_path;
            const std::string& shown_directory = rooted ? root_shown_ : job.shown_directory;
            file.display_path = folded_path(joined_path(shown_directory, stylesheet.name.value));
            file.sheet = stylesheet_files_.read(file.key, path);
            linked.push_back(std::move(file));
        }
        find_stylesheet_warnings(text, job.page, stylesheets, linked, job.stylesheet_warnings);
    }

    // Reads, sizes and writes the page on any worker; what it finds goes
    // into `job`, to be said by finish_page.
    void examine_page(PageJob& job, Workspace& workspace) {
        try {
            update_page(job, workspace);
        } catch (const std::bad_alloc&) {
            job.error = "not enough memory for the page";  // said in place of the rest
        }
        job.file.close();  // pages waiting their turn hold no file open
    }

    void update_page(PageJob& job, Workspace& workspace) {
        if (!job.error.empty()) return;  // not opened
        const bool large = job.size > kLargestSharedPage;
        InsidePageMemoryGate inside(page_memory_, large);
        if (large) {
            // Alone inside the gate: what the other workers kept from their
            // pages goes, and the allocator gives it back. This worker's own
            // buffers serve again, so that a run of large pages does not
            // take fresh memory from the system for each.
            for (Workspace& other : workspaces_) {
                if (&other != &workspace) release_page_buffers(other);
            }
            give_back_freed_memory();
        }
        update_open_page(job, workspace);
    }

    static void release_page_buffers(Workspace& workspace) {
        std::string().swap(workspace.page_buffer);
        std::string().swap(workspace.pass_result.page);
        std::vector<PageEdit>().swap(workspace.pass_result.edits);
        workspace.pass_result.packed_edits = EditList();
    }

    // Runs the pass over a page's text: its findings and stylesheet warnings
    // go into `job`, and so does the change when nothing is written (with
    // its diff). True when the page changes and is to be written: its new
    // text is then in the workspace's pass result.
    bool size_page_text(PageJob& job, Workspace& workspace, std::string_view text) {
        if (!workspace.unreadable_on_page.empty()) workspace.unreadable_on_page.clear();
        ModernRewriteOptions pass_options;
        pass_options.upper_case = options_.upper_case;
        pass_options.delete_sizes = options_.delete_sizes;
        pass_options.sites = options_.sites;
        // A run that writes nothing needs no new text: a diff is made from
        // the edits alone.
        pass_options.record_edits = false;
        pass_options.packed_edits_only = !writing();
        ModernPassResult& result = workspace.pass_result;
        rewrite_page_modern(
            text, pass_options,
            [&](const PictureName& picture) { return look_up(picture, workspace); }, result);
        job.findings = std::move(result.findings);
        job.remote_pictures = result.remote_pictures;
        job.wide_encoding = result.wide_encoding;
        if (!result.stylesheets.empty())
            find_page_stylesheet_warnings(job, text, result.stylesheets);
        if (!result.changed) return false;

        if (!writing()) {
            job.changed = true;
            job.tags_changed = result.tags_changed;
            if (options_.diff) {
                // With no helpers, every page before this one has been
                // finished: the diff of a large page goes out as it is made,
                // after what those left, rather than be held whole.
                std::function<void(std::string&)> drain;
                if (jobs_.workers() == 1) {
                    drain = [this](std::string& out) {
                        write_diff(diff_);
                        write_diff(out);
                    };
                }
                append_unified_diff(job.page, text, result.packed_edits, job.diff, drain);
            }
            return false;
        }
        return true;
    }

    void update_open_page(PageJob& job, Workspace& workspace) {
        const char* name = job.name.c_str();
        const FileHandle& file = job.file;
        const uint64_t size = job.size;
        std::string& buffer = workspace.page_buffer;
        if (buffer.size() < size) buffer.resize(static_cast<size_t>(size));
        std::string_view text(buffer.data(), static_cast<size_t>(size));
        char beyond_end;
        // A page that changes size while it is read is left for another run.
        if (read_file_fully(file, buffer.data(), size) != size ||
            read_file_fully(file, &beyond_end, 1) != 0) {
            job.error = "cannot read page";
            return;
        }
        if (!size_page_text(job, workspace, text)) return;
        const ModernPassResult& result = workspace.pass_result;
        if (!job.writable) {
            job.error = "page is read-only";
            return;
        }
        if (options_.backup) {
            std::string backup = backup_name_for(name);
            if (!copy_page_to_backup(name, backup)) {
                job.error = "cannot back up page to " + backup;
                return;
            }
        }
        PageReplacement replacement = replace_page_text(name, file, &job.read_as, result.page);
        if (replacement.page_changed) {
            job.error = "page changed while it was read";
            return;
        }
        if (!replacement.replaced) {
            job.error = "cannot write page";
            if (!replacement.write_failure.empty()) job.error += ": " + replacement.write_failure;
            return;
        }
        job.changed = true;
        job.tags_changed = result.tags_changed;
    }

    const ModernOptions& options_;
    std::string start_;      // the directory the run started in
    std::string root_;       // where '/'-rooted names start, for this pattern
    std::string directory_;  // the current directory's whole path
    // Where relative names start: empty for the current directory, where the
    // walk's pages are; the base for a page from standard input.
    std::string page_directory_;
    Reporter reporter_;
    RunCounts counts_;
    std::mutex cache_mutex_;
    std::unordered_map<std::string, ProbedPicture> cache_;  // by absolute path
    std::unordered_set<std::string> no_size_reported_;      // ProbedPicture::identity
    PageMemoryGate page_memory_;                            // a large page is read alone
    std::vector<Workspace> workspaces_;                     // one for each worker
    std::string diff_;
    std::unordered_set<std::string> reported_temporaries_;  // by absolute path

    // The root as given, for messages; stylesheets read, rules warned of.
    std::string root_shown_;
    StylesheetFiles stylesheet_files_;
    std::set<std::string> stylesheet_warned_;

    OrderedJobs<PageJob> jobs_;  // last: its helpers stop before the rest goes
};

}  // namespace

int run_modern(const ModernOptions& options) {
    limit_memory_kept_by_allocator();
    std::string start;
    if (!get_current_directory_path(start)) start.clear();
    for (const auto& [option, value] :
         {std::pair{"root", &options.root}, {"base", &options.base}}) {
        DirectoryHandle directory;
        if (!value->empty() && !open_directory(value->c_str(), directory)) {
            std::fprintf(stderr, "dimtag: '--%s %s' is not a directory\nTry 'dimtag --help'.\n",
                         option, escaped_name(*value).c_str());
            return 2;
        }
    }
    ModernRun run(options, start);
    if (reads_standard_input(options)) {
        run.run_standard_input(options.base);
        return run.finish();
    }
    for (const std::string& pattern : options.patterns)
        run.run_pattern(pattern);
    return run.finish();
}

}  // namespace dimtag
