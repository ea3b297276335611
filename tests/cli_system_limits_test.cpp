// Runs under the limits a system sets: a file-size limit, few open files;
// and runs with a great many warnings to say.
#include <signal.h>
#include <stdint.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "terminal_child.h"

namespace {

std::string summary(size_t walked, size_t changed, size_t not_found, const char* errors = "",
                    size_t tags = SIZE_MAX) {
    if (tags == SIZE_MAX) tags = changed;
    auto counted = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return "dimtag: " + counted(walked, "page", "pages") + " walked, " +
           counted(changed, "page", "pages") + " changed, " + counted(tags, "tag", "tags") +
           " changed, " + counted(not_found, "picture", "pictures") +
           " not found, 0 remote pictures passed over" + errors + "\n";
}

// ---- a file-size limit ----

// As build sandboxes set it: SIGXFSZ at its default, which would end the
// process at the first write past the limit.
void limit_file_size_to_100_bytes() {
    struct rlimit limit = {100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
}

TEST(CliSystemLimits, ClassicWriteBeyondAFileSizeLimitAsksForAnotherPathAndGoesOn) {
    TempTree tree;
    tree.write("logo.gif", make_gif(40, 20));
    const std::string long_page = "<img src=logo.gif>" + std::string(213, 'x');
    tree.write("PAGE.HTM", long_page);
    tree.write("ZZZ.HTM", "<img src=logo.gif>");
    RunOptionsForTest options;
    options.in_child = limit_file_size_to_100_bytes;
    RunResult r = run_dimtag({"*.htm"}, tree.root(), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + ("\n" + tree.root()) +
                         "\n\tPAGE.HTM\nWrite Error: 100 bytes of 250 were written!\n"
                         "Enter alternate path to save file: \n"
                         "No path given: file PAGE.HTM left unchanged\n\tZZZ.HTM");
    EXPECT_EQ(tree.read("PAGE.HTM"), long_page);
    EXPECT_EQ(tree.read("ZZZ.HTM"), "<img src=logo.gif width=40 height=20>");
    EXPECT_EQ(tree.list(), (std::vector<std::string>{"PAGE.HTM", "ZZZ.HTM", "logo.gif"}));
}

// ---- few open files ----

rlim_t open_file_limit = 1024;

void limit_open_files() {
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = open_file_limit;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

RunResult run_with_open_file_limit(rlim_t limit, const std::vector<std::string>& args,
                                   const std::string& cwd) {
    open_file_limit = limit;
    RunOptionsForTest options;
    options.in_child = limit_open_files;
    return run_dimtag(args, cwd, options);
}

const std::string kSized = "<img src=/logo.gif width=\"40\" height=\"20\">";

// Every page is sized as one worker would size it, however few files the
// process may open: pages are opened ahead only as far as files allow.
TEST(CliSystemLimits, FewOpenFilesSizeEveryPageAsOneWorkerWould) {
    struct Case {
        const char* what;
        rlim_t limit;
        int pages;  // in one directory
        int depth;  // directories, one inside the other, each with a page
    };
    const std::vector<Case> cases = {
        {"32 files, 100 pages", 32, 100, 0},
        {"1,024 files, a tree 1,000 deep", 1024, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        std::string dir;
        for (int level = 0; level <= c.depth; ++level) {
            for (int page = 0; page < c.pages; ++page)
                tree.write(dir + "p" + std::to_string(page) + ".html", "<img src=/logo.gif>");
            dir += "d/";
        }
        const size_t pages = static_cast<size_t>(c.pages) * (c.depth + 1);
        RunResult r = run_with_open_file_limit(c.limit, {"--modern", "-r", "*.html"}, tree.root());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, summary(pages, pages, 0));
        dir.clear();
        for (int level = 0; level <= c.depth; ++level) {
            EXPECT_EQ(tree.read(dir + "p0.html"), kSized) << dir;
            dir += "d/";
        }
    }
}

// Where a picture cannot be opened for want of a file, that is said with
// its cause, and is not taken as missing: the next page that names the
// picture, with a file to spare, is sized.
TEST(CliSystemLimits, PictureThatCannotBeOpenedForWantOfFilesIsNotTakenAsMissing) {
#ifdef DIMTAG_SANITIZED
    GTEST_SKIP() << "the sanitizers' own checks need files, and fail without them";
#endif
    // The deeper the page, the more files the walk holds: somewhere there is
    // one left for the page and none for its picture.
    const rlim_t limit = 40;
    const std::string kTwice = "<img src=/logo.gif>\n<img src=/logo.gif>";
    for (int depth = 1; depth < 60; ++depth) {
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        std::string dir;
        for (int level = 0; level <= depth; ++level) {
            tree.write(dir + "p.html", kTwice);
            dir += "d/";
        }
        RunResult r = run_with_open_file_limit(limit, {"--modern", "-r", "*.html"}, tree.root());
        if (r.err.find("cannot enter directory") != std::string::npos ||
            r.err.find("cannot open page") != std::string::npos) {
            ADD_FAILURE() << "the walk ran out of files before any picture did:\n" << r.err;
            return;
        }
        if (r.err == summary(depth + 1, depth + 1, 0, "", 2 * (depth + 1)))
            continue;  // files enough all the way
        const std::string deepest = dir.substr(0, dir.size() - 2) + "p.html";
        const std::string warning =
            ": warning: cannot open picture: /logo.gif (Too many open files)\n";
        EXPECT_EQ(r.err, deepest + ":1:1" + warning + deepest + ":2:1" + warning +
                             summary(depth + 1, depth, 0, "", 2 * depth));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tree.read(deepest), kTwice);
        EXPECT_EQ(tree.read("p.html"), kSized + "\n" + kSized);
        return;
    }
    ADD_FAILURE() << "no depth left the picture without a file";
}

// ---- a great many warnings ----

// Said in blocks, every one of them whole and in order, the summary last.
TEST(CliSystemLimits, ManyWarningsComeOutWholeAndInOrder) {
    TempTree tree;
    std::string page, expected;
    for (int i = 0; i < 20000; ++i) {
        std::string name = "missing-picture-number-" + std::to_string(i) + ".png";
        page += "<img src=" + name + ">\n";
        expected +=
            "a.html:" + std::to_string(i + 1) + ":1: warning: picture not found: " + name + "\n";
    }
    tree.write("a.html", page);
    tree.write("b.html", "<img src=gone.png>");
    RunResult r = run_dimtag({"--modern", "*.html"}, tree.root());
    EXPECT_EQ(r.status, 0);
    ASSERT_GT(expected.size(), 4u << 16);  // several blocks
    EXPECT_TRUE(r.err == expected + "b.html:1:1: warning: picture not found: gone.png\n" +
                             summary(2, 0, 20001));
}

// At a terminal the progress line is erased before the lines that follow
// it, however they are gathered: with each progress line and erasure taken
// out, what is left is the lines as a pipe gets them.
TEST(CliSystemLimits, TerminalProgressLineIsErasedBeforeEveryBlockOfWarnings) {
    TempTree tree;
    std::string expected;
    for (int dir = 0; dir < 40; ++dir) {
        std::string name = "d" + std::to_string(100 + dir);
        std::string page;
        for (int i = 0; i < 50; ++i) {
            page += "<img src=gone.png>\n";
            expected += name + "/p.html:" + std::to_string(i + 1) +
                        ":1: warning: picture not found: gone.png\r\n";
        }
        tree.write(name + "/p.html", page);
    }
    TerminalChild child({"--modern", "-r", "*.html"}, tree.root());
    ASSERT_TRUE(child.wait_for_screen_ending("passed over\r\n")) << child.screen();
    EXPECT_EQ(child.wait_for_exit(), 0);
    EXPECT_TRUE(child.screen().starts_with("\r\033[K0 pages  d100/")) << child.screen();
    const std::string left =
        std::regex_replace(child.screen(), std::regex("\r\033\\[K([0-9]+ pages?  [^\r\n]*)?"), "");
    EXPECT_EQ(left, expected +
                        "dimtag: 40 pages walked, 0 pages changed, 0 tags changed, 2000 "
                        "pictures not found, 0 remote pictures passed over\r\n");
}

// ---- left by an interrupted run ----

TEST(CliSystemLimits, TemporaryLeftByAnInterruptedRunIsSaidOnceAndLeft) {
    TempTree tree;
    tree.write("site/logo.gif", make_gif(40, 20));
    tree.write("site/a.html", "<img src=logo.gif>");
    tree.write("site/a.htm", "<img src=logo.gif>");
    tree.write("site/.dimtag-Ab12Cd", "<img src=logo.gif> half");
    tree.write("site/sub/b.html", "<img src=/logo.gif>");
    tree.write("site/sub/.dimtag-7f03e1", "");
    // Other hidden names are no business of ours.
    tree.write("site/sub/.dimtag-short", "");
    tree.write("site/sub/.dimtag-Ab12Cd.bak", "");
    tree.write("site/sub/.hidden.html", "");
    tree.write("site/empty/.dimtag-zzzzzz", "");

    RunResult r = run_dimtag({"--modern", "-r", "site/*.html", "site/*.htm"}, tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "site/empty/.dimtag-zzzzzz: warning: temporary file left by an interrupted run\n"
              "site/sub/.dimtag-7f03e1: warning: temporary file left by an interrupted run\n"
              "site/.dimtag-Ab12Cd: warning: temporary file left by an interrupted run\n" +
                  summary(3, 3, 0));
    EXPECT_EQ(tree.read("site/.dimtag-Ab12Cd"), "<img src=logo.gif> half");
    EXPECT_EQ(tree.list("site/sub"),
              (std::vector<std::string>{".dimtag-7f03e1", ".dimtag-Ab12Cd.bak", ".dimtag-short",
                                        ".hidden.html", "b.html"}));

    RunResult quiet = run_dimtag({"--quiet", "-r", "site/*.html"}, tree.root());
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
