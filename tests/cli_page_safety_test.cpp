// No page is ever lost: read-only and odd pages, short writes, lack of
// memory and a run killed at any moment, all through the real binary.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

using namespace std::string_literals;

namespace {

// The identity a child takes on before it starts dimtag. The groups are the supplementary ones,
// and they replace those inherited from root.
struct Credentials {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// What Child changes between fork and exec. An empty optional leaves the inherited value alone, so
// the default settings start dimtag just as the test itself runs.
struct SpawnSettings {
    std::optional<rlim_t> file_size_limit;      // soft RLIMIT_FSIZE, SIGXFSZ ignored
    std::optional<rlim_t> address_space_limit;  // RLIMIT_AS
    std::optional<Credentials> run_as;
    bool discard_output = false;  // standard output to /dev/null
};

// This helper and the three after it set one field each and leave the rest unset.
SpawnSettings with_file_size_limit(rlim_t bytes) {
    SpawnSettings settings;
    settings.file_size_limit = bytes;
    return settings;
}

SpawnSettings with_address_space_limit(rlim_t bytes) {
    SpawnSettings settings;
    settings.address_space_limit = bytes;
    return settings;
}

SpawnSettings running_as(const Credentials& credentials) {
    SpawnSettings settings;
    settings.run_as = credentials;
    return settings;
}

SpawnSettings discarding_output() {
    SpawnSettings settings;
    settings.discard_output = true;
    return settings;
}

// A running dimtag whose standard input stays open and whose output is read
// as it comes, so that a test can answer prompts.
class Child {
public:
    // Starts dimtag with pipes on its standard input and output; standard error is inherited.
    // Failures in the child before dimtag runs end with their own status: 126 for the directory,
    // 125 for a limit or identity, 127 for exec. A test that expects dimtag's own status then
    // shows which step failed.
    Child(const std::vector<std::string>& args, const std::string& cwd,
          const SpawnSettings& settings = {}) {
        int in_pipe[2], out_pipe[2];
        // Close-on-exec matters here. Without it dimtag would inherit the writing end of its own
        // input pipe and would never see the end of its input. The copies that dup2 makes do not
        // carry the flag, so they stay open.
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
        // Built before the fork because it allocates. A ReadInterceptor thread may be running, and
        // a lock it held at the moment of the fork would stay locked in the child.
        std::vector<char*> argv = dimtag_argv(args);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in_pipe[0], 0);
            // The pipe is then left without a writer once dimtag starts, so finish() sees the end
            // of the output at once.
            if (settings.discard_output) {
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
            } else {
                ::dup2(out_pipe[1], 1);
            }
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            // With SIGXFSZ ignored, a write past the limit comes back short or fails instead of
            // ending the process. An ignored signal stays ignored across exec.
            if (settings.file_size_limit) {
                ::signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit;
                ::getrlimit(RLIMIT_FSIZE, &limit);
                // Only the soft limit goes down; the hard one keeps the value just read.
                limit.rlim_cur = *settings.file_size_limit;
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
            }
            if (settings.address_space_limit) {
                struct rlimit limit = {*settings.address_space_limit,
                                       *settings.address_space_limit};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
            }
            if (settings.run_as) {
                const Credentials& c = *settings.run_as;
                // The order matters: once setuid has given up root, the process may no longer
                // change its groups.
                if (::setgroups(c.groups.size(), c.groups.data()) != 0 || ::setgid(c.gid) != 0 ||
                    ::setuid(c.uid) != 0)
                    ::_exit(125);
            }
            ::execv(DIMTAG_BINARY, argv.data());
            ::_exit(127);
        }
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        // The parent has just closed the ends that the child uses. If it kept the writing end of
        // the output pipe, reading would never reach the end, even after dimtag had gone.
        in_ = in_pipe[1];
        out_fd_ = out_pipe[0];
    }

    // A failed ASSERT leaves the test before finish() is called. The child is then killed and
    // reaped here, so that no dimtag stays behind waiting at a prompt. After finish() the status
    // is no longer negative and nothing is killed.
    ~Child() {
        close_input();
        if (out_fd_ >= 0) ::close(out_fd_);
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    // Holds only what has been read so far; it is complete once finish() has returned.
    const std::string& out() const { return out_; }

    // Reads output until it ends with `tail`; false after `seconds` or at
    // the end of the output.
    bool wait_for_output_ending(const std::string& tail, int seconds = 20) {
        // The deadline is set once, outside the loop, so output that trickles in cannot extend the
        // wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Compares the end of everything read since the start. To wait for a second, identical
        // prompt a test must therefore pass both in a row; the single one would match before
        // dimtag had answered.
        while (!out_.ends_with(tail)) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return false;
            struct pollfd p = {out_fd_, POLLIN, 0};
            // On a timeout or an interrupted call the loop goes round again and works out the time
            // left.
            if (::poll(&p, 1, left) <= 0) continue;
            char buffer[4096];
            ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
            if (got <= 0) return false;
            out_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // The ASSERT leaves only this function, not the test that calls it.
    void answer(const std::string& text) {
        ssize_t put = ::write(in_, text.data(), text.size());
        ASSERT_EQ(put, static_cast<ssize_t>(text.size()));
    }

    // May be called more than once: a test, finish() and the destructor all use it, and -1 marks
    // the descriptor as already closed.
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // Ends the input, reads the rest of the output and returns the exit
    // status (128 + signal number when killed).
    int finish() {
        close_input();
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(out_fd_, buffer, sizeof buffer)) > 0)
            out_.append(buffer, static_cast<size_t>(got));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // A run ended by SIGKILL gives 128 + 9 = 137. The value is never negative, which is how
        // the destructor knows that the child has been reaped.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_fd_ = -1;
    // Negative until finish() has collected the child.
    int status_ = -1;
    std::string out_;
};

// What a classic run prints first: the banner and the directory walked. There is no newline at the
// end, because each page's line brings its own "\n\t" in front.
std::string walk_line(const TempTree& tree) {
    return kBanner + ("\n" + tree.root());
}

// The text ends without a newline, at the point where dimtag waits for an answer, so a test can
// wait for exactly this ending.
std::string write_error_prompt(unsigned written, unsigned length) {
    return "\nWrite Error: " + std::to_string(written) + " bytes of " + std::to_string(length) +
           " were written!\nEnter alternate path to save file: ";
}

// Uses lstat, so a link put in a page's place would show up as a link. A function that returns a
// value cannot use ASSERT, so a failure is noted and the zeroed struct is returned.
struct stat status_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Names beginning with a dot: the hidden temporary files of a rewrite.
std::vector<std::string> hidden_names(const TempTree& tree, const std::string& dir = "") {
    std::vector<std::string> hidden;
    for (const std::string& name : tree.list(dir))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

struct ModeCase {
    mode_t mode;
};

// The kernel lets root write to a file whatever its mode, so the refusal has to come from dimtag
// looking at the mode itself. A classic run reports it on standard output and still ends with 0.
TEST(CliPageSafety, PageWithoutWriteBitIsRefusedEvenForRootAndTheWalkGoesOn) {
    ASSERT_EQ(::geteuid(), 0u) << "these cases matter where root may write anything";
    // Four modes without any write bit, from readable by all to no permission at all.
    for (mode_t mode : {0444, 0555, 0400, 0000}) {
        SCOPED_TRACE(mode);
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        tree.write("A.HTM", "<img src=logo.gif>");
        tree.write("B.HTM", "<img src=logo.gif>");
        ::chmod(tree.path("A.HTM").c_str(), mode);
        struct stat before = status_of(tree.path("A.HTM"));

        RunResult r = run_dimtag({"*.htm"}, tree.root());

        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, walk_line(tree) + "\n\tA.HTM\nUnable to open file A.HTM\n\tB.HTM");
        EXPECT_EQ(tree.read("A.HTM"), "<img src=logo.gif>");
        struct stat after = status_of(tree.path("A.HTM"));
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The same inode shows that the page was not replaced by a copy with the same text.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(tree.read("B.HTM"), "<img src=logo.gif width=40 height=20>");
    }
}

TEST(CliPageSafety, RewrittenPageKeepsItsPermissionBits) {
    // Besides common modes, 0200 has a write bit but no read bit, which does not stop root from
    // reading, and 04750 has the set-user-ID bit.
    for (mode_t mode : {0640, 0600, 0666, 0200, 0604, 04750}) {
        SCOPED_TRACE(mode);
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        tree.write("PAGE.HTM", "<img src=logo.gif>");
        ::chmod(tree.path("PAGE.HTM").c_str(), mode);

        RunResult r = run_dimtag({"*.htm"}, tree.root());

        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, walk_line(tree) + "\n\tPAGE.HTM");
        EXPECT_EQ(tree.read("PAGE.HTM"), "<img src=logo.gif width=40 height=20>");
        // The mask drops the file type but keeps the set-user-ID bit, so losing that bit would
        // fail the 04750 round.
        EXPECT_EQ(status_of(tree.path("PAGE.HTM")).st_mode & 07777, mode);
    }
}

TEST(CliPageSafety, RootKeepsThePagesOwnerAndGroup) {
    ASSERT_EQ(::geteuid(), 0u);
    TempTree tree;
    tree.write("logo.gif", make_gif(40, 20));
    tree.write("PAGE.HTM", "<img src=logo.gif>");
    // Numbers that need no account on the machine. A new file made by root would normally belong
    // to root, so finding them again after the run shows that they were carried over.
    ASSERT_EQ(::chown(tree.path("PAGE.HTM").c_str(), 1234, 5678), 0);
    ::chmod(tree.path("PAGE.HTM").c_str(), 0640);

    RunResult r = run_dimtag({"*.htm"}, tree.root());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree.read("PAGE.HTM"), "<img src=logo.gif width=40 height=20>");
    struct stat st = status_of(tree.path("PAGE.HTM"));
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An ordinary user who is a member of the page's group (not their own
// primary group) keeps that group on the rewritten page.
TEST(CliPageSafety, OrdinaryUserKeepsThePagesGroupWhenAMember) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root to play an ordinary user";
    TempTree tree;
    ::chmod(tree.root().c_str(), 0777);
    tree.write("logo.gif", make_gif(40, 20));
    tree.write("PAGE.HTM", "<img src=logo.gif>");
    ASSERT_EQ(::chown(tree.path("PAGE.HTM").c_str(), 1234, 5678), 0);
    ::chmod(tree.path("PAGE.HTM").c_str(), 0664);
    ::chmod(tree.path("logo.gif").c_str(), 0666);  // the probe opens pictures for update

    // The user's primary group is 1234 and the page's group is 5678. A file this user creates
    // would normally get group 1234; a member may hand it to 5678 without being root. The tree was
    // opened to all above because the user must be able to create files in it.
    Child child({"*.htm"}, tree.root(), running_as({1234, 1234, {1234, 5678}}));
    EXPECT_EQ(child.finish(), 0);

    EXPECT_EQ(child.out(), walk_line(tree) + "\n\tPAGE.HTM");
    EXPECT_EQ(tree.read("PAGE.HTM"), "<img src=logo.gif width=40 height=20>");
    struct stat st = status_of(tree.path("PAGE.HTM"));
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST(CliPageSafety, EmptyPageAndPageWithoutImageTagComeBackByteForByte) {
    // The "s" suffix keeps the whole text; without it the string would stop at the zero byte.
    // Among the near misses, "<image src=logo.gif>" would gain a size if the tag name were matched
    // by its beginning alone. The mixed line ends, the odd bytes and the lone "<" at the end must
    // survive as well.
    const std::string plain =
        "<html>\r\n<image src=logo.gif>< IM <i\0mg <\x1a\xff\xfe<IMAGE <im\n<img\n</html> <"s;
    TempTree tree;
    tree.write("logo.gif", make_gif(40, 20));
    tree.write("EMPTY.HTM", "");
    tree.write("PLAIN.HTM", plain);

    RunResult r = run_dimtag({"*.htm"}, tree.root());

    EXPECT_EQ(r.status, 0);
    // The empty page is listed like any other and causes no message.
    EXPECT_EQ(r.out, walk_line(tree) + "\n\tEMPTY.HTM\n\tPLAIN.HTM");
    EXPECT_EQ(tree.read("EMPTY.HTM"), "");
    EXPECT_EQ(tree.read("PLAIN.HTM"), plain);
    EXPECT_TRUE(hidden_names(tree).empty());
}

// PAGE.HTM's new text is 250 bytes; a file-size limit of 100 bytes makes
// every write of it come up short, while the small ZZZ.HTM still fits.
class ShortWrite : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("logo.gif", make_gif(40, 20));
        tree.write("PAGE.HTM", old_text);
        ::chmod(tree.path("PAGE.HTM").c_str(), 0640);
        tree.write("ZZZ.HTM", "<img src=logo.gif>");
        // The rewritten tag has 37 characters and the filler 213, together 250. If this sum were
        // off, the "100 bytes of 250" in the expected prompt could not match.
        ASSERT_EQ(new_text.size(), 250u);
    }

    // Lifts the limit of a dimtag that is already running and waiting at its prompt, so its next
    // write can succeed.
    static void raise_file_size_limit(pid_t pid) {
        struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    }

    const std::string old_text = "<img src=logo.gif>" + std::string(213, 'x');
    const std::string new_text = "<img src=logo.gif width=40 height=20>" + std::string(213, 'x');
    // The write stops at the limit, so 100 of the 250 bytes are reported.
    const std::string prompt = write_error_prompt(100, 250);
    const SpawnSettings limited = with_file_size_limit(100);
    TempTree tree;
};

TEST_F(ShortWrite, PromptsUntilATypedPathTakesTheWholeText) {
    Child child({"*.htm"}, tree.root(), limited);
    ASSERT_TRUE(child.wait_for_output_ending(prompt)) << child.out();
    // Checked while dimtag still waits: the failed attempt has not touched the page and its
    // temporary file is already gone.
    EXPECT_EQ(tree.read("PAGE.HTM"), old_text);
    EXPECT_TRUE(hidden_names(tree).empty());

    // A path that cannot be opened brings the same prompt with the same numbers, not another
    // message.
    child.answer(tree.path("no-such-directory/saved.htm") + "\n");
    // Waiting for two prompts in a row makes sure that this is the second one; the first alone
    // already ends the output.
    ASSERT_TRUE(child.wait_for_output_ending(prompt + prompt)) << child.out();
    child.answer(std::string(5000, 'p') + "\n");  // longer than any path
    ASSERT_TRUE(child.wait_for_output_ending(prompt + prompt + prompt)) << child.out();

    // The limit must be lifted before the answer is sent; otherwise the write to the new path
    // could come up short as well.
    raise_file_size_limit(child.pid());
    // A relative name counts from the child's working directory, which is the root of the tree.
    child.answer("saved.htm\n");
    EXPECT_EQ(child.finish(), 0);

    EXPECT_EQ(child.out(),
              walk_line(tree) + "\n\tPAGE.HTM" + prompt + prompt + prompt + "\n\tZZZ.HTM");
    // Saving elsewhere does not change the page itself, neither its text nor its mode.
    EXPECT_EQ(tree.read("PAGE.HTM"), old_text);
    EXPECT_EQ(status_of(tree.path("PAGE.HTM")).st_mode & 07777, 0640u);
    EXPECT_EQ(tree.read("saved.htm"), new_text);
    EXPECT_EQ(tree.read("ZZZ.HTM"), "<img src=logo.gif width=40 height=20>");
    EXPECT_TRUE(hidden_names(tree).empty());
    EXPECT_FALSE(tree.exists(std::string(5000, 'p')));
}

// Typing the page's own name must not truncate it when that write comes up
// short as well.
TEST_F(ShortWrite, PagesOwnNameAtThePromptReplacesItOnlyWhenWhole) {
    Child child({"*.htm"}, tree.root(), limited);
    ASSERT_TRUE(child.wait_for_output_ending(prompt)) << child.out();

    // The limit still holds, so this attempt fails too. Opening the page for writing directly
    // would have emptied it by now.
    child.answer("PAGE.HTM\n");
    ASSERT_TRUE(child.wait_for_output_ending(prompt + prompt)) << child.out();
    EXPECT_EQ(tree.read("PAGE.HTM"), old_text);
    EXPECT_TRUE(hidden_names(tree).empty());

    raise_file_size_limit(child.pid());
    child.answer("PAGE.HTM\n");
    EXPECT_EQ(child.finish(), 0);

    EXPECT_EQ(child.out(), walk_line(tree) + "\n\tPAGE.HTM" + prompt + prompt + "\n\tZZZ.HTM");
    // Now that the write can finish, the typed name replaces the page as a normal run would, and
    // the mode 0640 is kept.
    EXPECT_EQ(tree.read("PAGE.HTM"), new_text);
    EXPECT_EQ(status_of(tree.path("PAGE.HTM")).st_mode & 07777, 0640u);
    EXPECT_TRUE(hidden_names(tree).empty());
}

TEST_F(ShortWrite, EndOfInputLeavesThePageUnchangedAndTheWalkGoesOn) {
    Child child({"*.htm"}, tree.root(), limited);
    ASSERT_TRUE(child.wait_for_output_ending(prompt)) << child.out();
    // The end of the input counts as no answer: dimtag says so, leaves the page alone and goes on
    // to ZZZ.HTM instead of asking again.
    child.close_input();
    EXPECT_EQ(child.finish(), 0);

    EXPECT_EQ(child.out(), walk_line(tree) + "\n\tPAGE.HTM" + prompt +
                               "\nNo path given: file PAGE.HTM left unchanged\n\tZZZ.HTM");
    EXPECT_EQ(tree.read("PAGE.HTM"), old_text);
    EXPECT_EQ(tree.read("ZZZ.HTM"), "<img src=logo.gif width=40 height=20>");
    EXPECT_TRUE(hidden_names(tree).empty());
}

TEST(CliPageSafety, PageTooBigForMemoryEndsTheRunBeforeAnythingChanges) {
#ifdef DIMTAG_SANITIZED
    // AddressSanitizer's allocator aborts on a request this large instead of
    // letting operator new throw, so the message cannot be seen here.
    GTEST_SKIP() << "allocation failure aborts under AddressSanitizer";
#endif
    // 64 GiB. The file is sparse, so the tree takes up hardly any disk space.
    const uint64_t size = 64ull << 30;
    TempTree tree;
    tree.write("HUGE.HTM", "<img src=logo.gif>");
    ASSERT_EQ(::truncate(tree.path("HUGE.HTM").c_str(), static_cast<off_t>(size)), 0);
    tree.write("ZZZ.HTM", "<img src=logo.gif>");

    // The address-space limit keeps the request failing on a machine with
    // more memory than the page.
    Child child({"*.htm"}, tree.root(), with_address_space_limit(4ull << 30));
    // Unlike a short write or a read-only page, this ends the whole run with status 1, so ZZZ.HTM
    // is neither listed nor changed.
    EXPECT_EQ(child.finish(), 1);

    EXPECT_EQ(child.out(),
              walk_line(tree) + "\n\tHUGE.HTM\nError: Not enough memory for HTML file.");
    EXPECT_EQ(static_cast<uint64_t>(status_of(tree.path("HUGE.HTM")).st_size), size);
    // Only the 18 bytes of the tag are read back; reading the whole page would need the very
    // memory that dimtag could not get.
    std::string head(18, '\0');
    int fd = ::open(tree.path("HUGE.HTM").c_str(), O_RDONLY);
    ASSERT_EQ(::read(fd, head.data(), head.size()), 18);
    ::close(fd);
    EXPECT_EQ(head, "<img src=logo.gif>");
    EXPECT_EQ(tree.read("ZZZ.HTM"), "<img src=logo.gif>");
    EXPECT_TRUE(hidden_names(tree).empty());
}

// Holds each read of one file until the test has had its turn, the first
// time changing the file between the reader's measuring and reading it
// (fanotify permission events).
class ReadInterceptor {
public:
    ReadInterceptor(const std::string& path, std::function<void()> on_first_read)
        : on_first_read_(std::move(on_first_read)) {
        // The kernel may refuse this, for example without enough privilege. The descriptor then
        // stays -1, active() is false, and the tests skip. The content class is what allows
        // permission events.
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fd_ < 0) return;
        // The mark sits on the file that has this name now, not on the name. A file renamed over
        // it later is not watched.
        if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // Started last, when the descriptor is ready and the file is marked, because the thread
        // uses both at once.
        thread_ = std::thread([this] { serve(); });
    }

    // Closing the group lets any read still held go on.
    ~ReadInterceptor() {
        // The thread must have ended before the descriptor is closed, since it polls and reads it.
        // It looks at the flag at least each 20 milliseconds while nothing happens.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    bool active() const { return fd_ >= 0; }
    bool intercepted() const { return intercepted_; }

private:
    void serve() {
        while (!stop_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // Aligned because the bytes are read as event structures below.
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(fd_, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            // One read can return several events, and each of them needs its own reply.
            for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (event->mask & FAN_ACCESS_PERM) {
                    // Runs the change before the reply, while the reader is still held. The
                    // function runs on this thread, so it must not read the watched file: that
                    // read would wait for a reply that only this thread can give.
                    if (!intercepted_) on_first_read_();
                    intercepted_ = true;
                    // Without this reply the reader would stay blocked.
                    struct fanotify_response allow = {event->fd, FAN_ALLOW};
                    if (::write(fd_, &allow, sizeof allow) != sizeof allow) std::abort();
                }
                // Each event comes with an open descriptor for the file, which belongs to the
                // receiver and has to be closed.
                if (event->fd >= 0) ::close(event->fd);
            }
        }
    }

    int fd_ = -1;
    std::function<void()> on_first_read_;
    // Both flags are atomic because the test's thread and the serving thread share them.
    std::atomic<bool> stop_ = false;
    std::atomic<bool> intercepted_ = false;
    std::thread thread_;
};

struct ChangeUnderReadCase {
    const char* what;
    std::function<void(const std::string& path)> change;
    // What the page must hold after the run: the result of the change itself, with nothing added
    // by dimtag.
    std::string left_behind;
};

// The page changes size between being measured and being read: it must not
// be replaced by a text made from part of it.
TEST(CliPageSafety, PageThatChangesSizeWhileReadIsLeftAsItIs) {
    // 18 + 100 + 4 = 122 bytes. One case cuts this to 10, so fewer bytes arrive than were
    // measured; the other appends 22, so there are more.
    const std::string page = "<img src=logo.gif>" + std::string(100, 'x') + "tail";
    const std::vector<ChangeUnderReadCase> cases = {
        {"shrinks", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 10), 0); },
         page.substr(0, 10)},
        {"grows",
         [](const std::string& path) {
             int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "<img src=logo.gif>more", 22), 22);
             ::close(fd);
         },
         page + "<img src=logo.gif>more"},
    };
    for (const ChangeUnderReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        tree.write("PAGE.HTM", page);
        tree.write("ZZZ.HTM", "<img src=logo.gif>");
        std::string path = tree.path("PAGE.HTM");
        // Declared outside the block so that the interceptor is gone before the page is read back
        // below.
        int status;
        std::string out;
        {
            ReadInterceptor interceptor(path, [&] { c.change(path); });
            if (!interceptor.active()) GTEST_SKIP() << "fanotify permission events not available";
            Child child({"*.htm"}, tree.root());
            status = child.finish();
            out = child.out();
            EXPECT_TRUE(interceptor.intercepted());
        }
        EXPECT_EQ(status, 0);
        // A page that changed size counts as unreadable: there is no prompt, the status stays 0
        // and the walk goes on.
        EXPECT_EQ(out, walk_line(tree) + "\n\tPAGE.HTM\nUnable to read file PAGE.HTM\n\tZZZ.HTM");
        EXPECT_EQ(tree.read("PAGE.HTM"), c.left_behind);
        EXPECT_EQ(tree.read("ZZZ.HTM"), "<img src=logo.gif width=40 height=20>");
        EXPECT_TRUE(hidden_names(tree).empty());
    }
}

// The user saves the page from an editor (a new file renamed over it) while
// dimtag reads it: the user's version stays, and the run says so.
TEST(CliPageSafety, PageSavedByAnotherProgramWhileReadKeepsThatSave) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string page;
        std::string other;
        int status;
        // Given without the line that names the directory, which is known only once the tree
        // exists. Empty means that nothing at all may be printed.
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"classic",
         {"*.htm"},
         "PAGE.HTM",
         "ZZZ.HTM",
         0,
         "\n\tPAGE.HTM\nUnable to replace file PAGE.HTM\n\tZZZ.HTM",
         ""},
        {"modern",
         {"--modern", "*.html"},
         "page.html",
         "zzz.html",
         2,
         "",
         "page.html: error: page changed while it was read\n"
         "dimtag: 2 pages walked, 1 page changed, 1 tag changed, 0 pictures not found, "
         "0 remote pictures passed over, 1 error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        tree.write(c.page, "<img src=logo.gif> as it was");
        tree.write(c.other, "<img src=logo.gif>");
        const std::string path = tree.path(c.page);
        // Gives the name to a new file while the reader still holds the old one open. The old file
        // keeps its size, so the read itself finds nothing odd; the change shows only when dimtag
        // looks at the name again before replacing the page.
        auto save_from_editor = [&] {
            tree.write(".editor-save", "<img src=logo.gif> as the user saved it");
            ASSERT_EQ(::rename(tree.path(".editor-save").c_str(), path.c_str()), 0);
        };
        RunResult r;
        {
            ReadInterceptor interceptor(path, save_from_editor);
            if (!interceptor.active()) GTEST_SKIP() << "fanotify permission events not available";
            r = run_dimtag(c.args, tree.root());
            EXPECT_TRUE(interceptor.intercepted());
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out.empty() ? "" : walk_line(tree) + c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tree.read(c.page), "<img src=logo.gif> as the user saved it");
        // Checks only that the other page changed, because the two modes write the sizes with
        // different quoting.
        EXPECT_NE(tree.read(c.other), "<img src=logo.gif>");
        EXPECT_TRUE(hidden_names(tree).empty());
    }
}

// ---- killed at any moment ----

constexpr int kDirectories = 6;
// 6 * 50 = 300 pages make the run long enough for a kill to land in the middle of it.
constexpr int kPagesPerDirectory = 50;

std::string page_name(int dir, int page) {
    return "d" + std::to_string(dir) + "/page" + std::to_string(page) + ".html";
}

// Each page is distinct, so that a page swapped for another would show.
std::string page_text(int dir, int page, bool rewritten) {
    std::string id = std::to_string(dir) + "-" + std::to_string(page);
    // The logo starts with a wrong size that is replaced where it stands. The photo has none and
    // gets it straight after its source, before ALT.
    std::string logo =
        rewritten ? "<img src=logo.gif width=40 height=20>" : "<img src=logo.gif width=1 height=1>";
    std::string photo = rewritten ? "<IMG SRC=\"photo.jpg\" width=640 height=480 ALT=\"p\">"
                                  : "<IMG SRC=\"photo.jpg\" ALT=\"p\">";
    std::string text = "<html><head><title>" + id + "</title></head><body>\n";
    // Forty image tags on each page, so a text that was only partly rewritten matches neither
    // form.
    for (int i = 0; i < 20; ++i) {
        text += "<p>Paragraph " + std::to_string(i) + " of page " + id + ". " + logo + " and " +
                photo + "</p>\n";
    }
    return text + "</body></html>\n";
}

void write_old_pages(const TempTree& tree) {
    for (int d = 0; d < kDirectories; ++d)
        for (int p = 0; p < kPagesPerDirectory; ++p)
            tree.write(page_name(d, p), page_text(d, p, false));
}

// Counts wholly old and wholly new pages; any other page fails the test.
void count_pages(const TempTree& tree, int& old_pages, int& new_pages) {
    old_pages = new_pages = 0;
    for (int d = 0; d < kDirectories; ++d) {
        for (int p = 0; p < kPagesPerDirectory; ++p) {
            std::string text = tree.read(page_name(d, p));
            if (text == page_text(d, p, false)) {
                ++old_pages;
            } else if (text == page_text(d, p, true)) {
                ++new_pages;
            } else {
                ADD_FAILURE() << page_name(d, p) << " is neither old nor new: "
                              << (text == "<missing>" ? text
                                                      : std::to_string(text.size()) + " bytes");
            }
        }
    }
}

// First times one full run, then kills many runs at random moments, and at last lets one run
// finish what the killed ones left. The first run also shows that page_text() predicts exactly
// what dimtag writes, which the later counts depend on.
TEST(CliPageSafety, KilledRunLeavesEveryPageWhollyOldOrWhollyNew) {
    TempTree tree;
    for (int d = 0; d < kDirectories; ++d) {
        tree.write("d" + std::to_string(d) + "/logo.gif", make_gif(40, 20));
        tree.write("d" + std::to_string(d) + "/photo.jpg", make_jfif(640, 480));
    }
    write_old_pages(tree);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Child({"-r", "*.html"}, tree.root(), discarding_output()).finish(), 0);
    auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    int old_pages, new_pages;
    count_pages(tree, old_pages, new_pages);
    ASSERT_EQ(new_pages, kDirectories * kPagesPerDirectory);

    std::mt19937 random(20261216);
    // Delays run from 0 to the length of the full run, so kills fall before, during and near the
    // end of the work.
    std::uniform_int_distribution<long> delay(0, full_run.count());
    int killed_midway = 0;
    const int runs = 40;
    // A slow machine (sanitizers, other work) gets fewer runs, never fewer than ten.
    const auto budget_end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops at the first failure, while the tree still holds the state that caused it.
    for (int run = 0; run < runs && !HasFailure(); ++run) {
        if (run >= 10 && std::chrono::steady_clock::now() > budget_end) break;
        // Puts all pages back to the old text, since the run before may have rewritten any of
        // them.
        write_old_pages(tree);
        Child child({"-r", "*.html"}, tree.root(), discarding_output());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child.pid(), SIGKILL);
        // Reaps the child, so nothing is still writing when the pages are counted. The status is
        // not checked, because a run may also have ended before the kill.
        child.finish();
        count_pages(tree, old_pages, new_pages);
        if (old_pages > 0 && new_pages > 0) ++killed_midway;
        for (int d = 0; d < kDirectories; ++d) {
            for (const std::string& name : tree.list("d" + std::to_string(d))) {
                // A killed run may leave hidden temporary files, but nothing under a name that a
                // visitor or a later pattern would take for a page.
                bool known = name[0] == '.' || name == "logo.gif" || name == "photo.jpg" ||
                             (name.starts_with("page") && name.ends_with(".html"));
                EXPECT_TRUE(known) << "stray file " << name;
            }
        }
    }
    // If each kill came too early or too late, the loop would pass without having tested anything.
    EXPECT_GT(killed_midway, 0) << "no kill landed in the middle of a run (full run took "
                                << full_run.count() << " us)";

    // A leftover that a killed run may leave; processed, it would change.
    tree.write("d0/.dimtag-Zq81xA", "<img src=logo.gif>");
    // Collected after the planted file is written, so the list is never empty even if no killed
    // run left anything.
    std::vector<std::vector<std::string>> leftovers;
    for (int d = 0; d < kDirectories; ++d) {
        leftovers.push_back(hidden_names(tree, "d" + std::to_string(d)));
    }
    std::vector<std::string> leftover_texts;
    for (int d = 0; d < kDirectories; ++d)
        for (const std::string& name : leftovers[d])
            leftover_texts.push_back(tree.read("d" + std::to_string(d) + "/" + name));

    // The last three patterns would match the leftovers by name, so only a rule of dimtag's own
    // can keep them out.
    RunResult r = run_dimtag({"-r", "*.html", "*", ".*", ".dimtag*"}, tree.root());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(".dimtag"), std::string::npos) << r.out;
    count_pages(tree, old_pages, new_pages);
    // A normal run after a kill finishes the job: old pages are rewritten and pages already new
    // stay as they are.
    EXPECT_EQ(new_pages, kDirectories * kPagesPerDirectory);
    // Goes through the texts in the order in which they were collected, directory by directory, so
    // both loops must keep the same nesting.
    size_t i = 0;
    for (int d = 0; d < kDirectories; ++d) {
        // The same names as before the run: no leftover was removed and no new one was added.
        EXPECT_EQ(hidden_names(tree, "d" + std::to_string(d)), leftovers[d]);
        for (const std::string& name : leftovers[d])
            EXPECT_EQ(tree.read("d" + std::to_string(d) + "/" + name), leftover_texts[i++]) << name;
    }
}

}  // namespace
