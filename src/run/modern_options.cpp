/*
 * Decides whether a command line is meant for modern mode and turns it into a ModernOptions.
 * parse_modern_options walks the leading arguments that begin with a dash: options that take a
 * value are handled in the loop itself, and the others go to set_long_option or set_short_option,
 * which look up a name and set a field. What is left becomes the patterns, and checks that need
 * the whole command line come last.
 */
#include "run/modern_options.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "common/ascii_case.h"

// Scans from argv[1] and stops at the first argument without a leading dash, an empty one
// included. So `-r --check a.html` is modern and `-r a.html` is not; a bare `--` counts as well.
// Reading argv[arg][1] stays within the string, since after a dash there is at least the
// terminator.
bool is_modern_command_line(int argc, char** argv) {
    for (int arg = 1; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (argv[arg][1] == '-') return true;
    }
    return false;
}

namespace {

// Long options are spelled out in full, so that a later option can never
// change what an old command line means.
bool set_long_option(std::string_view name, ModernOptions& options) {
    struct Flag {
        std::string_view name;
        bool ModernOptions::*field;  // null: the option changes nothing
        bool value;
    };
    // upper-case and lower-case write the same field, so the later of the two on the command line
    // wins. Names must match whole: `--check=1` looks up "check=1" and is refused.
    static constexpr Flag kFlags[] = {
        {"recursive", &ModernOptions::recurse, true},
        {"backup", &ModernOptions::backup, true},
        {"upper-case", &ModernOptions::upper_case, true},
        {"lower-case", &ModernOptions::upper_case, false},
        {"delete", &ModernOptions::delete_sizes, true},
        {"help", &ModernOptions::help, true},
        {"modern", nullptr, true},
        {"check", &ModernOptions::check, true},
        {"dry-run", &ModernOptions::dry_run, true},
        {"diff", &ModernOptions::diff, true},
        {"quiet", &ModernOptions::quiet, true},
        {"version", &ModernOptions::version, true},
    };
    for (const Flag& flag : kFlags) {
        if (flag.name != name) continue;
        if (flag.field) options.*flag.field = flag.value;
        return true;
    }
    return false;
}

// Only the letter after the dash counts, as in classic mode.
bool set_short_option(char letter, ModernOptions& options) {
    // Folded to lower case first, so -R does the same as -r.
    switch (to_lower_ascii(letter)) {
        case 'h':
        case '?': options.help = true; return true;
        case 'u': options.upper_case = true; return true;
        case 'l': options.upper_case = false; return true;
        case 'b': options.backup = true; return true;
        case 'r': options.recurse = true; return true;
        case 'd': options.delete_sizes = true; return true;
        default: return false;
    }
}

// The match is exact, so "JSON" is refused; `format` is left as it was when nothing matches.
bool read_report_format(std::string_view value, ReportFormat& format) {
    static constexpr std::pair<std::string_view, ReportFormat> kFormats[] = {
        {"text", ReportFormat::text},
        {"json", ReportFormat::json},
        {"github", ReportFormat::github},
    };
    for (const auto& [name, named] : kFormats) {
        if (name != value) continue;
        format = named;
        return true;
    }
    return false;
}

}  // namespace

// Gives false with `error` set at the first problem. By then `options` may hold the settings read
// so far, so a caller should not use it after a failure.
bool parse_modern_options(int argc, char** argv, ModernOptions& options, std::string& error) {
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        std::string_view word = argv[arg];
        if (word == "--") {
            // Steps past the `--` itself, so that the pattern loop below starts at the argument
            // after it.
            ++arg;
            break;
        }
        if (word.substr(0, 2) != "--") {
            if (!set_short_option(word.size() > 1 ? word[1] : '\0', options)) {
                error = "unknown option '" + std::string(word) + "'";
                return false;
            }
            continue;
        }
        std::string_view name = word.substr(2);
        if (name == "root" || name.substr(0, 5) == "root=") {
            if (name == "root") {
                if (arg + 1 >= argc) {
                    error = "option '--root' needs a directory";
                    return false;
                }
                // Takes the next argument whatever it looks like: `--root --check` makes "--check"
                // the directory and does not turn on the check.
                options.root = argv[++arg];
            } else {
                options.root = std::string(name.substr(5));
            }
            if (options.root.empty()) {
                error = "option '--root' needs a directory";
                return false;
            }
            continue;
        }
        if (name == "site-url" || name.starts_with("site-url=")) {
            std::string value;
            if (name == "site-url") {
                if (arg + 1 < argc) value = argv[++arg];
            } else {
                value = std::string(name.substr(9));
            }
            // Catches both a missing argument and an empty one, as in `--site-url=`, because
            // `value` starts out empty.
            if (value.empty()) {
                error = "option '--site-url' needs a URL";
                return false;
            }
            SiteAddress site;
            std::string problem;
            if (!read_site_address(value, site, problem)) {
                error = "'--site-url " + value + "' " + problem;
                return false;
            }
            // Each --site-url adds an address, in the order given, whereas a repeated --root or
            // --format replaces the earlier value.
            options.sites.push_back(std::move(site));
            continue;
        }
        if (name == "format" || name.starts_with("format=")) {
            std::string value;
            if (name == "format") {
                if (arg + 1 < argc) value = argv[++arg];
            } else {
                value = std::string(name.substr(7));
            }
            if (value.empty()) {
                error = "option '--format' needs text, json or github";
                return false;
            }
            if (!read_report_format(value, options.format)) {
                error = "unknown format '" + value + "' (text, json or github)";
                return false;
            }
            continue;
        }
        if (!set_long_option(name, options)) {
            error = "unknown option '" + std::string(word) + "'";
            return false;
        }
    }
    for (; arg < argc; ++arg)
        options.patterns.emplace_back(argv[arg]);
    // Help and version need no pattern, so they leave before the checks below. An unknown option
    // still wins over them, wherever it stands among the options, because the loop has already
    // read them all.
    if (options.help || options.version) return true;
    // A diff and a report would share standard output.
    if (options.diff && options.format != ReportFormat::text) {
        // The format is not text here, so whatever is not json must be github; a further format
        // would need its own name in this message.
        error = std::string("option '--diff' does not go with '--format=") +
                (options.format == ReportFormat::json ? "json" : "github") + "'";
        return false;
    }
    if (options.patterns.empty()) {
        error = "no pattern given";
        return false;
    }
    return true;
}
