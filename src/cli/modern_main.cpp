#include "cli/modern_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#if defined(__wasi__)
#include <limits.h>
#include <unistd.h>
#else
#include <filesystem>
#endif
#include <memory>
#include <string>

#include "cli/escaped_name.h"
#include "cli/modern_options.h"
#include "cli/modern_report.h"
#include "cli/page_filter.h"
#include "dimtag/run.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "run/modern_run.h"

#ifndef DIMTAG_VERSION
#error "the build gives DIMTAG_VERSION"
#endif

namespace dimtag {

namespace {

const char kUsage[] =
    "Usage: dimtag [OPTION]... PATTERN...\n"
    "  or:  dimtag --modern [OPTION]... -\n"
    "Write the pixel size of every picture into the img tags of the HTML pages\n"
    "that match each PATTERN (wildcards * and ?, matched without regard to case).\n"
    "The pattern '-', alone, reads one page from standard input and writes all of\n"
    "it, sized, to standard output; it is named '-' in messages.\n"
    "\n"
    "  -r, --recursive      walk the directories below as well, deepest first\n"
    "  -b, --backup         copy each page that changes to NAME.bak first\n"
    "  -u, --upper-case     write WIDTH= and HEIGHT=\n"
    "  -l, --lower-case     write width= and height= (the default)\n"
    "  -d, --delete         remove width and height from the picture tags\n"
    "      --root=DIR       '/'-rooted picture names start at DIR\n"
    "                         (default: the directory each PATTERN starts in;\n"
    "                         for '-', the base)\n"
    "      --base=DIR       for '-': relative picture and stylesheet names start\n"
    "                         at DIR (default: the current directory)\n"
    "      --site-url=URL   the address the site is published at, as its generator's\n"
    "                         configuration gives it (https://example.org/project/\n"
    "                         or /project/): names under it are read below the\n"
    "                         root; may be given more than once, for aliases\n"
    "      --check          write nothing; list the pages that would change,\n"
    "                         exit with status 1 if there are any\n"
    "      --dry-run        write nothing; list the pages that would change\n"
    "      --diff           write nothing; print a unified diff of the changes\n"
    "      --quiet          print only errors (json and github: and the pages and\n"
    "                         the summary)\n"
    "      --fail-on-warning\n"
    "                       exit with status 1 after any warning, said or not\n"
    "                         (for CI; --quiet leaves them unsaid)\n"
    "      --format=FORMAT  how problems, pages and the summary are told: text (the\n"
    "                         default), json (JSON Lines), github (GitHub Actions\n"
    "                         workflow commands, and the job summary), sarif,\n"
    "                         junit (JUnit XML) or gitlab (GitLab code quality);\n"
    "                         all but text write all of it on standard output,\n"
    "                         and do not go with --diff\n"
    "      --remote         fetch remote http(s) pictures (the first bytes only)\n"
    "                         and keep their sizes in the cache\n"
    "      --offline        remote pictures from the cache alone\n"
    "      --cache-dir=DIR  the cache (default: $XDG_CACHE_HOME/dimtag)\n"
    "      --cache-max-age=TIME  how long a cached size serves before it is asked\n"
    "                         about again (default 1d; 90s, 15m, 12h, 7d)\n"
    "      --remote-host=HOST  fetch only from HOST (may be given more than once)\n"
    "      --remote-timeout=SECONDS  the most each picture may take (default 20)\n"
    "      --report-file=FILE  write the report (problems, pages and the summary, in\n"
    "                         the format chosen) to FILE: standard output keeps\n"
    "                         only the page from '-' or the diff\n"
    "      --modern         modern mode and nothing else\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "      --               every argument after it is a PATTERN\n"
    "\n"
    "Any argument beginning with '--' selects this modern mode; without one,\n"
    "dimtag runs in classic mode (see dimtag(1)).\n"
    "\n"
    "With '-', -b and -r are bad options, and --check, --dry-run and --diff\n"
    "write nothing but their listing or diff (headers a/- and b/-).\n"
    "\n"
    "Exit status: 0 when the run finished (warnings allowed); 1 with --check when\n"
    "a page would change, or with --fail-on-warning after a warning; 2 on a bad\n"
    "option, when a page or directory could not be read, entered, backed up or\n"
    "written, with --check when a pattern matched no page, or when standard\n"
    "output could not be written (the run stops there).\n";

// Workers for a run, the run's own thread among them: pages are read and
// sized on every core there is, up to eight. Beyond that the kernel's share
// of opening and reading files grows faster than the pages are done.
constexpr size_t kMostWorkers = 8;

size_t workers() {
    const size_t cores = usable_cores();  // 0 when unknown
    return cores > 1 ? std::min(cores, kMostWorkers) : 1;
}

void say_standard_output_failed() {
    write_error_output("dimtag: error: cannot write standard output: " + standard_output_failure() +
                       "\n");
    flush_error_output();
}

// The process's directory, for a relative --cache-dir; empty when unknown.
std::string current_directory() {
#if defined(__wasi__)
    // No <filesystem> in WebAssembly's C++ library; its C library keeps the
    // directory the run started in.
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
#else
    std::error_code error;
    std::filesystem::path path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
#endif
}

RunConfig run_config(const ModernOptions& options) {
    RunConfig config;
    config.patterns = options.patterns;
    config.recurse = options.recurse;
    config.backup = options.backup;
    config.upper_case = options.upper_case;
    config.delete_sizes = options.delete_sizes;
    config.write = !options.check && !options.dry_run && !options.diff;
    config.diff = options.diff;
    config.root = options.root;
    config.helper_threads = reads_standard_input(options) ? 0 : workers() - 1;
    config.remote = options.remote.config;
    if (config.remote.fetch || config.remote.offline)
        config.remote.cache_directory =
            cache_directory_for(options.remote, current_directory(), std::getenv("XDG_CACHE_HOME"),
                                std::getenv("HOME"));
    return config;
}

// The report of --report-file, written in blocks as it comes. The first
// failure to write is told once the run is over, and fails it.
class ReportFile {
public:
    ReportFile(std::unique_ptr<InPlaceFile> file, std::string name)
        : file_(std::move(file)), name_(std::move(name)) {}

    void add(std::string_view text) {
        pending_ += text;
        if (pending_.size() >= 64 * 1024) write_pending();
    }

    bool finish() {
        write_pending();
        if (failure_.empty()) return true;
        std::fprintf(stderr, "dimtag: cannot write report file '%s': %s\n",
                     escaped_name(name_).c_str(), failure_.c_str());
        return false;
    }

private:
    void write_pending() {
        if (failure_.empty() && !pending_.empty()) {
            FileFailure failure;
            uint64_t written = 0;
            if (!file_->write_all(pending_, written, failure))
                failure_ = failure.cause.empty() ? "write failed" : failure.cause;
        }
        pending_.clear();
    }

    std::unique_ptr<InPlaceFile> file_;
    std::string name_;
    std::string pending_;
    std::string failure_;  // empty while every write went through
};

std::unique_ptr<ReportFile> open_report_file(InPlaceFileSystem& files, const std::string& name) {
    FileFailure failure;
    std::unique_ptr<InPlaceFile> file;
    if (auto here = files.open_directory(".", failure))
        file = files.create_file(*here, name, failure);
    if (!file) {
        std::fprintf(stderr, "dimtag: cannot write report file '%s': %s\n",
                     escaped_name(name).c_str(),
                     failure.cause.empty() ? "cannot create it" : failure.cause.c_str());
        return nullptr;
    }
    return std::make_unique<ReportFile>(std::move(file), name);
}

int run_modern(const ModernOptions& options, InPlaceFileSystem& files) {
    limit_memory_kept_by_allocator(workers());
    for (const auto& [option, value] :
         {std::pair{"root", &options.root}, {"base", &options.base}}) {
        FileFailure failure;
        if (!value->empty() && !files.open_directory(*value, failure)) {
            std::fprintf(stderr, "dimtag: '--%s %s' is not a directory\nTry 'dimtag --help'.\n",
                         option, escaped_name(*value).c_str());
            return 2;
        }
    }
    const RunConfig config = run_config(options);
    const char* summary_file = std::getenv("GITHUB_STEP_SUMMARY");
    Reporter reporter(options.quiet, options.format, summary_file ? summary_file : "");
    // A check that checked nothing fails, and says why even when quiet.
    if (options.check) reporter.say_even_when_quiet(WarningKind::no_page_matches);
    std::unique_ptr<ReportFile> report_file;
    if (!options.report_file.empty()) {
        report_file = open_report_file(files, options.report_file);
        if (!report_file) return 2;
        reporter.send_to([&report_file](std::string_view text) { report_file->add(text); });
    }
    const RunCounts counts =
        reads_standard_input(options)
            ? filter_standard_input(config, options.sites, options.base, files, reporter)
            : run_site_with_sites(config, options.sites, files, reporter);
    flush_standard_output();
    const bool reported = reporter.finish(counts, !config.write);
    const bool report_written = !report_file || report_file->finish();
    // A filter's page is all its standard output, and its error says so.
    const bool page_out = reads_standard_input(options) && config.write;
    if (standard_output_failed() && !page_out) {
        say_standard_output_failed();
        return 2;
    }
    if (counts.page_errors > 0 || !reported || !report_written) return 2;
    if (options.check && counts.patterns_without_pages > 0) return 2;
    if (options.check && counts.pages_changed > 0) return 1;
    if (options.fail_on_warning && reporter.warnings() > 0) return 1;
    return 0;
}

}  // namespace

int modern_main(int argc, char** argv, InPlaceFileSystem* files) {
    ModernOptions options;
    std::string error;
    if (!parse_modern_options(argc, argv, options, error)) {
        std::fprintf(stderr, "dimtag: %s\nTry 'dimtag --help'.\n", error.c_str());
        return 2;
    }
    if (options.help || options.version) {
        put_standard_output(options.help ? kUsage : "dimtag " DIMTAG_VERSION "\n");
        if (flush_standard_output()) return 0;
        say_standard_output_failed();
        return 2;
    }
    if (!files) {
        std::fprintf(stderr, "dimtag: cannot open the current directory\n");
        return 2;
    }
    return run_modern(options, *files);
}

}  // namespace dimtag
