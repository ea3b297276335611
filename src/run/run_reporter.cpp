#include "run/run_reporter.h"

#include <cstdint>
#include <new>

#include "run/warning_words.h"

namespace dimtag {

RunReporter::RunReporter(const RunConfig& config, RunObserver& observer,
                         std::span<const SiteAddress> sites, FileSystem& files, const RunRoot& root,
                         StylesheetScanner& stylesheets)
    : config_(config),
      observer_(observer),
      sites_(sites),
      files_(files),
      root_(root),
      stylesheets_(stylesheets),
      // Several addresses are aliases of one site: the first stands for
      // them all.
      outside_site_(sites.empty() ? std::string() : "outside " + sites.front().given) {}

void RunReporter::observer_failed(const std::string& why) {
    ++counts_.page_errors;
    stop_run(why);
}

void RunReporter::stop_run(const std::string& why) {
    if (stopping_) return;
    stopping_ = true;
    counts_.stopped = why;
}

bool RunReporter::stop_is_asked() {
    if (stopping_) return true;
    bool asked = false;
    tell([&] { asked = observer_.stop_requested(); });
    if (asked) stop_run("stopped by the observer");
    return stopping_;
}

void RunReporter::tell_error(const std::string& page, const PageError& error) {
    ++counts_.page_errors;
    tell([&] { observer_.failure(page, error.told()); });
}

RunCounts RunReporter::finish(bool remote_asked) {
    counts_.remote_asked = remote_asked;
    diffs_.flush();
    site_url_hint_.choose(counts_);
    return counts_;
}

RunCounts RunReporter::failed(const std::string& why) {
    stop_run(why);
    if (counts_.page_errors == 0) counts_.page_errors = 1;
    return counts_;
}

void RunReporter::finish_page(PageJob& job) {
    report_page(job);
    stop_is_asked();  // after every page, whatever report_page found
    tell([&] { observer_.page_done(job.page); });
}

void RunReporter::report_page(PageJob& job) {
    if (stopping_) {
        // Told nothing more, but a page written is counted as written.
        if (job.changed && config_.write) {
            ++counts_.pages_changed;
            counts_.tags_changed += job.tags_changed;
        }
        return;
    }
    try {
        report_findings(job);
        report_stylesheet_warnings(job);
        if (!job.error.empty()) {
            tell_error(job.page, job.error);
            return;
        }
        if (!job.changed) return;
        ++counts_.pages_changed;
        counts_.tags_changed += job.tags_changed;
        if (config_.diff) {
            diffs_.add(job.diff);
        } else {
            tell([&] { observer_.page_changed(job.page, job.tags_changed, config_.write); });
        }
    } catch (const std::bad_alloc&) {
        tell_error(job.page, page_error(RunErrorKind::out_of_memory));
    }
}

// Said in page order among the tags' findings.
void RunReporter::report_missing_stylesheets(const PageJob& job, size_t& next, size_t line,
                                             size_t column) {
    const auto& missing = job.missing_stylesheets;
    if (next == missing.size()) return;  // as for most pages, and all their findings
    for (const size_t end = missing_stylesheets_before(missing, next, line, column); next < end;
         ++next) {
        tell([&] {
            observer_.warning(job.page, missing[next].line, missing[next].column,
                              missing_stylesheet_problem(missing[next].name));
        });
    }
}

void RunReporter::report_findings(const PageJob& job) {
    const std::string& page = job.page;
    size_t next_stylesheet = 0;
    for (const Finding& finding : job.findings) {
        report_missing_stylesheets(job, next_stylesheet, finding.line, finding.column);
        switch (finding.kind) {
            case FindingKind::picture_not_found:
                ++counts_.pictures_not_found;
                if (sites_.empty()) site_url_hint_.note_missing(finding.name, files_, root_);
                break;
            case FindingKind::outside_site: ++counts_.pictures_not_found; break;
            case FindingKind::no_size:
                // The picture is at fault, not the tags: said at the first
                // tag of the walk that names it, the same file or the same
                // data: URL however it is named.
                if (!finding.picture.empty() &&
                    !no_size_reported_.emplace(finding.picture).second) {
                    continue;
                }
                break;
            case FindingKind::cannot_fetch: ++counts_.remote_not_fetched; break;
            default: break;
        }
        tell([&] {
            observer_.warning(page, finding.line, finding.column,
                              finding_problem(finding, outside_site_));
        });
    }
    report_missing_stylesheets(job, next_stylesheet, SIZE_MAX, SIZE_MAX);
    counts_.remote_pictures += job.remote_pictures;
    counts_.remote_sized += job.remote_sized;
    if (job.wide_encoding) {
        tell([&] { observer_.warning(page, 0, 0, wide_encoding_problem()); });
    }
}

// Each once a run for a linked stylesheet, in walk order.
void RunReporter::report_stylesheet_warnings(const PageJob& job) {
    for (const StylesheetWarning& warning : job.stylesheet_warnings) {
        if (!stylesheets_.first_telling(warning)) continue;
        tell([&] {
            observer_.warning(warning.path, warning.line, warning.column,
                              img_layout_problem(warning.fault));
        });
    }
}

}  // namespace dimtag
