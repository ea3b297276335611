// The backup copy made before each page is rewritten, through the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const char* const kQuestion =
    "An error has accord in the copy command of your OS...\nDo you wish to contine with Dimtag? "
    "(y/n)";

// The picture lives in a subdirectory so that no pattern of these tests matches it.
const std::string kPage =
    "<html><IMG SRC=\"pics/LOGO.GIF\" WIDTH=1 HEIGHT=1>\r\n\x1a\0tail</html>"s;
const std::string kSizedPage =
    "<html><IMG SRC=\"pics/LOGO.GIF\" width=40 height=20>\r\n\x1a\0tail</html>"s;

std::string backing_up(const std::string& name, const std::string& backup) {
    return "\n\t" + name + "\n\tBacking up file " + name + " to " + backup + "\n";
}

mode_t permission_bits(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

RunOptionsForTest answering(const std::string& input) {
    RunOptionsForTest options;
    options.input = input;
    return options;
}

bool has_hidden_leftover(const TempTree& tree) {
    for (const std::string& name : tree.list())
        if (name[0] == '.') return true;
    return false;
}

TEST(CliBackup, CopiesThePageBeforeItIsRewrittenAndKeepsItsMode) {
    TempTree tree;
    tree.write("pics/LOGO.GIF", make_gif(40, 20));
    tree.write("INDEX.HTM", kPage);
    ::chmod(tree.path("INDEX.HTM").c_str(), 0640);

    RunResult r = run_dimtag({"-b", "*.htm"}, tree.root());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + ("\n" + tree.root()) + backing_up("INDEX.HTM", "INDEX.bak"));
    EXPECT_EQ(tree.read("INDEX.bak"), kPage);
    EXPECT_EQ(tree.read("INDEX.HTM"), kSizedPage);
    EXPECT_EQ(permission_bits(tree.path("INDEX.bak")), 0640u);
    EXPECT_FALSE(has_hidden_leftover(tree));
}

TEST(CliBackup, ReplacesAnExistingBackupWhole) {
    TempTree tree;
    tree.write("pics/LOGO.GIF", make_gif(40, 20));
    tree.write("INDEX.HTM", kPage);
    tree.write("INDEX.bak",
               std::string(5000, 'x'));  // longer than the page: nothing of it may stay

    RunResult r = run_dimtag({"-b", "*.htm"}, tree.root());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree.read("INDEX.bak"), kPage);
}

TEST(CliBackup, LaterPageWinsASharedBackupName) {
    TempTree tree;
    tree.write("page.htm", "first <img src=none.gif>");
    tree.write("page.sht", "second");

    RunResult r = run_dimtag({"-b", "page.*"}, tree.root());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + ("\n" + tree.root()) + backing_up("page.htm", "page.bak") +
                         "\n\t\tGraphic file none.gif not found" +
                         backing_up("page.sht", "page.bak"));
    EXPECT_EQ(tree.read("page.bak"), "second");
}

TEST(CliBackup, NameWithoutADotGetsBakAppended) {
    TempTree tree;
    tree.write("pics/LOGO.GIF", make_gif(40, 20));
    tree.write("README", kPage);

    RunResult r = run_dimtag({"-b", "README"}, tree.root());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + ("\n" + tree.root()) + backing_up("README", "README.bak"));
    EXPECT_EQ(tree.read("README.bak"), kPage);
    EXPECT_EQ(tree.read("README"), kSizedPage);
}

TEST(CliBackup, ShellMetacharactersInNamesRunNothing) {
    const std::vector<std::string> names = {
        "a;touch PWNED;.html",           "$(touch X).html", "`touch Y`.html", "b & touch Z.html",
        "it's \"q\" | touch W > V.html",
    };
    TempTree tree;
    tree.write("pics/LOGO.GIF", make_gif(40, 20));
    for (const std::string& name : names)
        tree.write(name, kPage);

    RunResult r = run_dimtag({"-b", "*.html"}, tree.root());

    EXPECT_EQ(r.status, 0);
    for (const std::string& name : names) {
        std::string backup = name.substr(0, name.find('.')) + ".bak";
        EXPECT_NE(r.out.find(backing_up(name, backup)), std::string::npos) << name;
        EXPECT_EQ(tree.read(backup), kPage) << backup;
        EXPECT_EQ(tree.read(name), kSizedPage) << name;
    }
    for (const char* planted : {"PWNED", "X", "Y", "Z", "W", "V"}) {
        EXPECT_FALSE(tree.exists(planted)) << planted;
    }
}

// A copy that cannot be made, and the answer to the question that follows.
enum class CopyFailure { backup_is_directory, backup_is_the_page };

struct AnswerCase {
    const char* what;
    std::string input;
    bool goes_on;
};

const std::vector<AnswerCase> kAnswers = {
    {"n", "n", false},     {"N", "N", false},        {"y", "y", true},
    {"Enter", "\n", true}, {"Escape", "\x1b", true}, {"end of input", "", false},
};

// Three pages in processing order; the middle one's copy fails.
struct FailingCopyTree {
    TempTree tree;
    std::string pattern, before, failing, after, failing_backup;

    explicit FailingCopyTree(CopyFailure failure) {
        tree.write("pics/LOGO.GIF", make_gif(40, 20));
        if (failure == CopyFailure::backup_is_directory) {
            pattern = "*.HTM";
            before = "AAA.HTM", failing = "INDEX.HTM", after = "ZZZ.HTM";
            failing_backup = "INDEX.bak";
            tree.make_directory("INDEX.bak");
        } else {
            pattern = "*.*";
            before = "aaa.htm", failing = "index.bak", after = "zzz.htm";
            failing_backup = "index.bak";
        }
        for (const std::string& name : {before, failing, after})
            tree.write(name, kPage);
    }
};

TEST(CliBackup, FailedCopyAsksWhetherToGoOn) {
    for (CopyFailure failure :
         {CopyFailure::backup_is_directory, CopyFailure::backup_is_the_page}) {
        for (const AnswerCase& answer : kAnswers) {
            SCOPED_TRACE(std::string(failure == CopyFailure::backup_is_directory ? "directory"
                                                                                 : "the page") +
                         ", answer " + answer.what);
            FailingCopyTree t(failure);
            const TempTree& tree = t.tree;

            RunResult r = run_dimtag({"-b", t.pattern}, tree.root(), answering(answer.input));

            std::string before_backup = t.before.substr(0, t.before.find('.')) + ".bak";
            std::string after_backup = t.after.substr(0, t.after.find('.')) + ".bak";
            std::string expected = kBanner + ("\n" + tree.root()) +
                                   backing_up(t.before, before_backup) +
                                   backing_up(t.failing, t.failing_backup) + kQuestion;
            if (answer.goes_on) {
                expected += backing_up(t.after, after_backup);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(tree.read(t.failing), kSizedPage);
                EXPECT_EQ(tree.read(t.after), kSizedPage);
                EXPECT_EQ(tree.read(after_backup), kPage);
            } else {
                expected += "\nQuiting Dimtag";
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(tree.read(t.failing), kPage);
                EXPECT_EQ(tree.read(t.after), kPage);
                EXPECT_FALSE(tree.exists(after_backup));
            }
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(tree.read(t.before), kSizedPage);  // done before the failure: stays done
            EXPECT_EQ(tree.read(before_backup), kPage);
            if (failure == CopyFailure::backup_is_directory) {
                EXPECT_TRUE(fs::is_directory(tree.path(t.failing_backup)));
                EXPECT_TRUE(fs::is_empty(tree.path(t.failing_backup)));
            }
            EXPECT_FALSE(has_hidden_leftover(tree));
        }
    }
}

// A hard link is the page under another name: copying onto it would truncate
// the page first.
TEST(CliBackup, BackupNameLinkedToThePageCountsAsAFailedCopy) {
    TempTree tree;
    tree.write("pics/LOGO.GIF", make_gif(40, 20));
    tree.write("INDEX.HTM", kPage);
    fs::create_hard_link(tree.path("INDEX.HTM"), tree.path("INDEX.bak"));

    RunResult r = run_dimtag({"-b", "*.htm"}, tree.root(), answering("n"));

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + ("\n" + tree.root()) + backing_up("INDEX.HTM", "INDEX.bak") +
                         kQuestion + "\nQuiting Dimtag");
    EXPECT_EQ(tree.read("INDEX.HTM"), kPage);
}

std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files[fs::relative(entry.path(), root).string()] = bytes;
    }
    return files;
}

TEST(CliBackup, SampleSiteBackupsHoldEachPageAsItWasBeforeTheRun) {
    TempTree tree;
    fs::copy(std::string(DIMTAG_SOURCE_DIR) + "/examples/site", tree.root(),
             fs::copy_options::recursive);
    // One page that surely changes, whatever state the sample pages are in.
    tree.write("gallery/unsized.html", "<img src=\"../images/logo.gif\" width=1>\n");
    std::map<std::string, std::string> before = files_below(tree.root());

    RunResult r = run_dimtag({"-b", "-r", "*.html"}, tree.root());

    EXPECT_EQ(r.status, 0);
    size_t pages = 0, changed = 0;
    for (const auto& [relative, bytes] : before) {
        if (fs::path(relative).extension() != ".html") continue;
        ++pages;
        fs::path backup =
            fs::path(relative).parent_path() / (fs::path(relative).stem().string() + ".bak");
        EXPECT_EQ(tree.read(backup.string()), bytes) << backup;
        if (tree.read(relative) != bytes) ++changed;
    }
    EXPECT_GE(pages, 2u);
    EXPECT_GT(changed, 0u);  // otherwise the backups would prove nothing
}

}  // namespace
