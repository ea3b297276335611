// The command line: banner, usage, switches, exit statuses, and where the
// switches end and the patterns begin.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

const char* const kPage = "<IMG SRC=\"L.GIF\" WIDTH=1>";
const char* const kSmall = "<IMG SRC=\"L.GIF\" width=40 height=20>";
const char* const kCaps = "<IMG SRC=\"L.GIF\" WIDTH=40 HEIGHT=20>";
const char* const kBare = "<IMG SRC=\"L.GIF\">";

// A page with a picture at the top and one in a subdirectory, so that every
// switch leaves a trace: the tag's spelling, the subdirectory, the backup.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("L.GIF", make_gif(40, 20));
        tree.write("P.HTM", kPage);
        tree.write("sub/L.GIF", make_gif(40, 20));
        tree.write("sub/Q.HTM", kPage);
    }

    // `text` with every "{ROOT}" replaced by the tree's path.
    std::string with_root(std::string text) const {
        for (size_t at; (at = text.find("{ROOT}")) != std::string::npos;)
            text.replace(at, 6, tree.root());
        return text;
    }

    TempTree tree;
};

struct CommandLineCase {
    std::vector<std::string> args;
    std::string out;  // what follows the banner; "{ROOT}" stands for the tree
    int status;
    std::string page;      // P.HTM afterwards
    std::string sub_page;  // sub/Q.HTM afterwards
    bool backup;           // P.bak made
};

const std::string kTop = "\n{ROOT}\n\tP.HTM";
const std::string kBoth = "\n{ROOT}/sub\n\tQ.HTM\n{ROOT}\n\tP.HTM";
const std::string kTopBackedUp = kTop + "\n\tBacking up file P.HTM to P.bak\n";

const std::vector<CommandLineCase> kCommandLineCases = {
    // usage, and nothing else read or walked after it
    {{}, kUsage, 0, kPage, kPage, false},
    {{"-h"}, kUsage, 0, kPage, kPage, false},
    {{"-?"}, kUsage, 0, kPage, kPage, false},
    {{"-H"}, kUsage, 0, kPage, kPage, false},
    {{"-help"}, kUsage, 0, kPage, kPage, false},
    {{"-?x"}, kUsage, 0, kPage, kPage, false},
    {{"-h", "-x"}, kUsage, 0, kPage, kPage, false},
    {{"-h", "*.htm"}, kUsage, 0, kPage, kPage, false},
    {{"-u", "-r", "-h", "*.htm"}, kUsage, 0, kPage, kPage, false},
    // unknown switches: the whole argument is named, nothing is walked
    {{"-x"}, "\nError: Unknown switch -x", 1, kPage, kPage, false},
    {{"-x", "-h"}, "\nError: Unknown switch -x", 1, kPage, kPage, false},
    {{"-x", "*.htm"}, "\nError: Unknown switch -x", 1, kPage, kPage, false},
    {{"-r", "-b", "-xyz", "*.htm"}, "\nError: Unknown switch -xyz", 1, kPage, kPage, false},
    {{"-Z", "*.htm"}, "\nError: Unknown switch -Z", 1, kPage, kPage, false},
    {{"-1"}, "\nError: Unknown switch -1", 1, kPage, kPage, false},
    {{"-", "*.htm"}, "\nError: Unknown switch -", 1, kPage, kPage, false},
    {{"-\xC8", "*.htm"}, "\nError: Unknown switch -\xC8", 1, kPage, kPage, false},
    {{"- r", "*.htm"}, "\nError: Unknown switch - r", 1, kPage, kPage, false},
    // switches only: nothing walked, nothing printed
    {{"-r", "-b"}, "", 0, kPage, kPage, false},
    {{"-u"}, "", 0, kPage, kPage, false},
    // a pattern alone walks the current directory only
    {{"*.htm"}, kTop, 0, kSmall, kPage, false},
    // recurse: only the second character counts, in either case
    {{"-r", "*.htm"}, kBoth, 0, kSmall, kSmall, false},
    {{"-R", "*.htm"}, kBoth, 0, kSmall, kSmall, false},
    {{"-Recurse", "*.htm"}, kBoth, 0, kSmall, kSmall, false},
    {{"-rx", "*.htm"}, kBoth, 0, kSmall, kSmall, false},
    {{"-rb", "*.htm"}, kBoth, 0, kSmall, kSmall, false},
    // letters: the later of -u and -l wins
    {{"-u", "*.htm"}, kTop, 0, kCaps, kPage, false},
    {{"-U", "*.htm"}, kTop, 0, kCaps, kPage, false},
    {{"-Uppercase", "*.htm"}, kTop, 0, kCaps, kPage, false},
    {{"-l", "*.htm"}, kTop, 0, kSmall, kPage, false},
    {{"-u", "-l", "*.htm"}, kTop, 0, kSmall, kPage, false},
    {{"-l", "-u", "*.htm"}, kTop, 0, kCaps, kPage, false},
    {{"-u", "-L", "*.htm"}, kTop, 0, kSmall, kPage, false},
    {{"-ul", "*.htm"}, kTop, 0, kCaps, kPage, false},
    // delete
    {{"-d", "*.htm"}, kTop, 0, kBare, kPage, false},
    {{"-Delete", "-u", "*.htm"}, kTop, 0, kBare, kPage, false},
    {{"-dr", "*.htm"}, kTop, 0, kBare, kPage, false},
    // backup
    {{"-b", "*.htm"}, kTopBackedUp, 0, kSmall, kPage, true},
    {{"-Backup", "*.htm"}, kTopBackedUp, 0, kSmall, kPage, true},
    {{"-B", "-r", "*.htm"},
     "\n{ROOT}/sub\n\tQ.HTM\n\tBacking up file Q.HTM to Q.bak\n" + kTopBackedUp,
     0,
     kSmall,
     kSmall,
     true},
    // after the first pattern, an argument with a dash is a pattern too
    {{"*.htm", "-r"}, kTop, 0, kSmall, kPage, false},
    {{"*.htm", "-x"}, kTop, 0, kSmall, kPage, false},
    {{"*.htm", "-h"}, kTop, 0, kSmall, kPage, false},
    {{"*.htm", "-b"}, kTop, 0, kSmall, kPage, false},
    // two patterns: two complete walks, in order, each from the start
    {{"-r", "P.HTM", "Q.HTM"}, "\n{ROOT}\n\tP.HTM\n{ROOT}/sub\n\tQ.HTM", 0, kSmall, kSmall, false},
    {{"-r", "Q.HTM", "P.HTM"}, "\n{ROOT}/sub\n\tQ.HTM\n{ROOT}\n\tP.HTM", 0, kSmall, kSmall, false},
    {{"P.HTM", "nothing.htm", "P.HTM"}, kTop + kTop, 0, kSmall, kPage, false},
    {{"nothing.htm"}, "", 0, kPage, kPage, false},
};

TEST_F(CommandLine, TableOfCases) {
    for (const CommandLineCase& c : kCommandLineCases) {
        std::string label;
        for (const std::string& a : c.args)
            label += "[" + a + "] ";
        SCOPED_TRACE(label);
        // Every case starts from the same untouched pages.
        tree.write("P.HTM", kPage);
        tree.write("sub/Q.HTM", kPage);
        for (const char* name : {"P.bak", "sub/Q.bak"})
            std::remove(tree.path(name).c_str());

        RunResult r = run_dimtag(c.args, tree.root());
        EXPECT_EQ(r.out, std::string(kBanner) + with_root(c.out));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(tree.read("P.HTM"), c.page);
        EXPECT_EQ(tree.read("sub/Q.HTM"), c.sub_page);
        EXPECT_EQ(tree.exists("P.bak"), c.backup);
    }
}

// "-r" after a pattern names files: the second walk finds the page called -r
// and still does not recurse.
TEST_F(CommandLine, DashArgumentAfterAPatternIsMatchedAsAName) {
    tree.write("-r", kPage);
    tree.write("sub/-r", kPage);
    RunResult r = run_dimtag({"*.htm", "-r"}, tree.root());
    EXPECT_EQ(r.out, std::string(kBanner) + with_root(kTop + "\n{ROOT}\n\t-r"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree.read("-r"), kSmall);
    EXPECT_EQ(tree.read("sub/-r"), kPage);
    EXPECT_EQ(tree.read("sub/Q.HTM"), kPage);
}

}  // namespace
