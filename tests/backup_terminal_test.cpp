// The question after a failed backup copy, answered on a real (pseudo)
// terminal: one key, not echoed, no Enter, and the terminal as it was after.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"
#include "terminal_child.h"

namespace {

// Output as the terminal shows it: every "\n" arrives as "\r\n".
std::string on_screen(const std::string& text) {
    std::string screen;
    for (char c : text) {
        if (c == '\n') screen += '\r';
        screen += c;
    }
    return screen;
}

const std::string kPage = "<img src=logo.gif>";
const std::string kSizedPage = "<img src=logo.gif width=40 height=20>";

// INDEX.HTM cannot be copied: its backup name is taken by a directory.
struct FailingBackupTree {
    TempTree tree;
    FailingBackupTree() {
        tree.write("logo.gif", make_gif(40, 20));
        tree.write("INDEX.HTM", kPage);
        tree.write("ZZZ.HTM", kPage);
        tree.make_directory("INDEX.bak");
    }
    std::string up_to_question() const {
        return on_screen(kBanner + ("\n" + tree.root()) +
                         "\n\tINDEX.HTM\n\tBacking up file INDEX.HTM to INDEX.bak\n"
                         "An error has accord in the copy command of your OS...\nDo you wish to "
                         "contine with Dimtag? (y/n)");
    }
};

struct KeyCase {
    const char* what;
    std::string key;
    bool goes_on;
};

TEST(BackupTerminal, OneUnechoedKeyAnswersTheQuestionAndTheTerminalIsRestored) {
    const std::vector<KeyCase> cases = {
        {"n", "n", false},     {"N", "N", false},        {"y", "y", true},
        {"Enter", "\r", true}, {"Escape", "\x1b", true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        FailingBackupTree t;
        TerminalChild child({"-b", "*.htm"}, t.tree.root());
        ASSERT_TRUE(child.initial_mode().c_lflag & ECHO);
        ASSERT_TRUE(child.initial_mode().c_lflag & ICANON);

        ASSERT_TRUE(child.wait_for_screen_ending(t.up_to_question())) << child.screen();
        ASSERT_TRUE(child.wait_for_echo_off());
        // Waiting for the key now, with the whole question already shown.
        EXPECT_EQ(child.screen(), t.up_to_question());
        EXPECT_FALSE(child.mode().c_lflag & ICANON);  // no Enter needed

        child.type(c.key);  // the key alone, no Enter after it
        std::string rest = c.goes_on
                               ? on_screen("\n\tZZZ.HTM\n\tBacking up file ZZZ.HTM to ZZZ.bak\n")
                               : on_screen("\nQuiting Dimtag");
        ASSERT_TRUE(child.wait_for_screen_ending(rest)) << child.screen();
        EXPECT_EQ(child.wait_for_exit(), c.goes_on ? 0 : 1);

        EXPECT_EQ(child.screen(), t.up_to_question() + rest);  // the key was not echoed
        EXPECT_EQ(child.mode().c_lflag, child.initial_mode().c_lflag);
        EXPECT_EQ(t.tree.read("INDEX.HTM"), c.goes_on ? kSizedPage : kPage);
        EXPECT_EQ(t.tree.read("ZZZ.HTM"), c.goes_on ? kSizedPage : kPage);
    }
}

TEST(BackupTerminal, CtrlCAtTheQuestionRestoresTheTerminal) {
    FailingBackupTree t;
    TerminalChild child({"-b", "*.htm"}, t.tree.root());
    ASSERT_TRUE(child.wait_for_screen_ending(t.up_to_question())) << child.screen();
    ASSERT_TRUE(child.wait_for_echo_off());

    child.type("\x03");

    EXPECT_EQ(child.wait_for_exit(), 128 + SIGINT);
    EXPECT_EQ(child.mode().c_lflag, child.initial_mode().c_lflag);
    EXPECT_EQ(t.tree.read("INDEX.HTM"), kPage);
    EXPECT_EQ(t.tree.read("ZZZ.HTM"), kPage);
}

// Stopped at the question (Ctrl-Z), dimtag leaves the terminal as the user
// had it; continued, it takes the key without echo again.
TEST(BackupTerminal, StopAtTheQuestionGivesTheTerminalBackUntilContinued) {
    FailingBackupTree t;
    TerminalChild child({"-b", "*.htm"}, t.tree.root(), false);
    ASSERT_TRUE(child.wait_for_screen_ending(t.up_to_question())) << child.screen();
    ASSERT_TRUE(child.wait_for_echo_off());

    child.send(SIGTSTP);
    ASSERT_TRUE(child.wait_for_stop());
    EXPECT_EQ(child.mode().c_lflag, child.initial_mode().c_lflag);

    child.send(SIGCONT);
    ASSERT_TRUE(child.wait_for_echo_off());
    EXPECT_FALSE(child.mode().c_lflag & ICANON);
    child.type("y");
    std::string rest = on_screen("\n\tZZZ.HTM\n\tBacking up file ZZZ.HTM to ZZZ.bak\n");
    ASSERT_TRUE(child.wait_for_screen_ending(rest)) << child.screen();
    EXPECT_EQ(child.wait_for_exit(), 0);
    EXPECT_EQ(child.screen(), t.up_to_question() + rest);
    EXPECT_EQ(child.mode().c_lflag, child.initial_mode().c_lflag);
    EXPECT_EQ(t.tree.read("INDEX.HTM"), kSizedPage);
}

}  // namespace
