/*
 * Turns the arguments into one of four outcomes: an error message, the help text, the version, or
 * a call of run_modern. parse_modern_options fills a ModernOptions first, and nothing is printed
 * on standard output or started until it has accepted the whole command line. The options live in
 * modern_main's own frame and go to run_modern, whose result is returned unchanged as the status.
 */
#include "run/modern_main.h"

#include <cstdio>
#include <string>

#include "run/modern_options.h"
#include "run/modern_run.h"

#ifndef DIMTAG_VERSION
#error "the build gives DIMTAG_VERSION"
#endif

namespace dimtag {

namespace {

// A plain literal, not built from the tables of the option parser, so a change to an option or a
// default there needs an edit here too. Each piece carries its own newline, because fputs adds
// none.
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
    "      --format=FORMAT  how problems, pages and the summary are told: text (the\n"
    "                         default), json (JSON Lines) or github (GitHub Actions\n"
    "                         workflow commands); json and github write all of it\n"
    "                         on standard output, and do not go with --diff\n"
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
    "Exit status: 0 when the run finished, 1 with --check when a page would\n"
    "change, 2 on a bad option or when a page could not be read or written.\n";

}  // namespace

int modern_main(int argc, char** argv) {
    ModernOptions options;
    std::string error;
    // The message goes to standard error, so a script that reads the diff or the JSON lines from
    // standard output never takes it for a result.
    if (!parse_modern_options(argc, argv, options, error)) {
        std::fprintf(stderr, "dimtag: %s\nTry 'dimtag --help'.\n", error.c_str());
        return 2;
    }
    // Tested before the version, so a command line with both --help and --version prints the help
    // alone. Both return before run_modern is called, even when patterns were given.
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        // The three pieces are joined at compile time, so DIMTAG_VERSION has to be defined as a
        // string literal, quotes included.
        std::fputs("dimtag " DIMTAG_VERSION "\n", stdout);
        return 0;
    }
    return run_modern(options);
}

}  // namespace dimtag
