// Pages dense with tags are done within three times the page plus 16 MB: the
// run is held to that (and to room for the stacks of up to three helper
// threads, which count but are mostly never touched) by a limit on its data.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

rlim_t data_limit;

void limit_data() {
    struct rlimit limit = {data_limit, data_limit};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(125);
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(CliMemory, PagesDenseWithTagsRunWithinThreeTimesThePagePlus16MB) {
#ifdef DIMTAG_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory counts against the limit";
#endif
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> options;
        std::string expected;  // the page afterwards; empty: unchanged
    };
    const std::string sizes = repeated(" width=1 height=1", 50000);
    const std::vector<Case> cases = {
        {"a million missing pictures", repeated("<img src=no.gif>\n", 1000000), {"--quiet"}, ""},
        {"a million remote pictures", repeated("<img src=//c/a.gif>\n", 1000000), {"--quiet"}, ""},
        {"-d over 50,000 widths and heights a tag",
         repeated("<img src=a.gif" + sizes + ">\n", 20),
         {"--quiet", "-d"},
         repeated("<img src=a.gif>\n", 20)},
        // Runs that write nothing hold no new text: a diff is made from the
        // edits, one hunk the size of the page written out as it is made.
        {"--diff of a page sized on every line",
         repeated("<img src=a.gif>\n", 1000000),
         {"--quiet", "--diff"},
         ""},
        {"--dry-run of a page sized on every line",
         repeated("<img src=a.gif>\n", 1000000),
         {"--quiet", "--dry-run"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.write("a.html", c.page);
        tree.write("a.gif", make_gif(4, 2));
        data_limit = 3 * c.page.size() + (16u << 20) + 3 * (8u << 20);
        RunOptionsForTest options;
        options.in_child = limit_data;
        std::vector<std::string> args = c.options;
        args.push_back("a.html");
        RunResult r = run_dimtag(args, tree.root(), options);
        ASSERT_NE(r.status, 125) << "the limit could not be set";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tree.read("a.html"), c.expected.empty() ? c.page : c.expected);
    }
}

}  // namespace
