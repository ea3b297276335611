// A run interrupted while it writes a page (Ctrl-C, kill, a closed
// terminal) removes the temporary file it was writing, says what it had to
// say so far, and ends as that signal ends a program.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

namespace {

std::vector<std::string> hidden_names(const TempTree& tree) {
    std::vector<std::string> hidden;
    for (const std::string& name : tree.list())
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Interrupted {
    bool watched = false;         // the system let the test hold opens
    bool caught_writing = false;  // the signal went as a temporary file was made
    int status = -1;              // 128 + signal number when it ended the run
    std::string err;
};

// Runs dimtag in `cwd` and, holding each open of a file in `cwd`
// (fanotify permission events), sends `signal_number` as the run opens the
// temporary file it has just made there.
Interrupted interrupt_while_writing(const std::vector<std::string>& args, const std::string& cwd,
                                    int signal_number, const std::string& err_path) {
    Interrupted result;
    int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (watch < 0) return result;
    if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        cwd.c_str()) != 0) {
        ::close(watch);
        return result;
    }
    result.watched = true;
    std::vector<char*> argv = dimtag_argv(args);
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open("/dev/null", O_WRONLY);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(DIMTAG_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        struct pollfd p = {watch, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t length = ::read(watch, buffer, sizeof buffer);
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
            if (event->fd < 0) continue;
            char target[4096] = {};
            std::string link = "/proc/self/fd/" + std::to_string(event->fd);
            ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
            std::string name = got > 0 ? std::string(target, static_cast<size_t>(got)) : "";
            name = name.substr(name.rfind('/') + 1);
            if (!result.caught_writing && name.starts_with(".dimtag-")) {
                ::kill(pid, signal_number);  // comes in as the open returns
                result.caught_writing = true;
            }
            struct fanotify_response allow = {event->fd, FAN_ALLOW};
            if (::write(watch, &allow, sizeof allow) != sizeof allow) std::abort();
            ::close(event->fd);
        }
    }
    ::close(watch);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = read_whole(err_path);
    return result;
}

TEST(CliInterrupt, TemporaryBeingWrittenIsRemovedAndTheSignalEndsTheRun) {
    struct Case {
        const char* what;
        bool modern;
        int signal_number;
    };
    const std::vector<Case> cases = {
        {"classic, SIGINT", false, SIGINT}, {"classic, SIGTERM", false, SIGTERM},
        {"classic, SIGHUP", false, SIGHUP}, {"modern, SIGINT", true, SIGINT},
        {"modern, SIGTERM", true, SIGTERM}, {"modern, SIGHUP", true, SIGHUP},
    };
    const std::string old_page = "<img src=logo.gif>" + std::string(100000, 'x');
    const std::string new_page =
        "<img src=logo.gif width=\"40\" height=\"20\">" + std::string(100000, 'x');
    // Said before the large page is reached: the first pattern's pages are
    // all said before the walk of the next begins.
    std::string warnings_page, warnings;
    for (int i = 0; i < 300; ++i) {
        warnings_page += "<img src=gone" + std::to_string(i) + ".png>\n";
        warnings += "sub/said.html:" + std::to_string(i + 1) +
                    ":1: warning: picture not found: gone" + std::to_string(i) + ".png\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.write("logo.gif", make_gif(40, 20));
        tree.write("big.html", old_page);
        tree.write("sub/said.html", warnings_page);
        std::vector<std::string> args = {"sub/*.html", "*.html"};
        if (c.modern) args.insert(args.begin(), "--modern");
        Interrupted r =
            interrupt_while_writing(args, tree.root(), c.signal_number, tree.path("sub/err"));
        if (!r.watched) GTEST_SKIP() << "fanotify permission events not available";
        EXPECT_TRUE(r.caught_writing);
        EXPECT_EQ(r.status, 128 + c.signal_number);
        EXPECT_EQ(hidden_names(tree), std::vector<std::string>{});
        // A worker may have put the page in place before the signal came.
        const std::string page = tree.read("big.html");
        EXPECT_TRUE(page == old_page || (c.modern && page == new_page)) << page.size() << " bytes";
        if (c.modern) {
            EXPECT_EQ(r.err, warnings);
        }
    }
}
// Several workers making their hidden files at once: the test holds each
// one's open until `writers` are held (or a few seconds have gone), sends
// the signal, then lets them all go on. Every one of them must be removed.
struct HeldAtOnce {
    bool watched = false;
    size_t held = 0;  // temporaries being made when the signal went
    int status = -1;
};

HeldAtOnce interrupt_writers_at_once(const std::vector<std::string>& args, const std::string& cwd,
                                     size_t writers) {
    HeldAtOnce result;
    int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (watch < 0) return result;
    if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        cwd.c_str()) != 0) {
        ::close(watch);
        return result;
    }
    result.watched = true;
    std::vector<char*> argv = dimtag_argv(args);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(DIMTAG_BINARY, argv.data());
        ::_exit(127);
    }
    auto allow = [&](int fd) {
        struct fanotify_response response = {fd, FAN_ALLOW};
        if (::write(watch, &response, sizeof response) != sizeof response) std::abort();
        ::close(fd);
    };
    std::vector<int> held;
    bool signalled = false;
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (!signalled && !held.empty() &&
            (held.size() >= writers ||
             std::chrono::steady_clock::now() - started > std::chrono::seconds(5))) {
            result.held = held.size();
            ::kill(pid, SIGINT);
            for (int fd : held)
                allow(fd);
            held.clear();
            signalled = true;
        }
        struct pollfd p = {watch, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t length = ::read(watch, buffer, sizeof buffer);
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
            if (event->fd < 0) continue;
            char target[4096] = {};
            std::string link = "/proc/self/fd/" + std::to_string(event->fd);
            ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
            std::string name = got > 0 ? std::string(target, static_cast<size_t>(got)) : "";
            name = name.substr(name.rfind('/') + 1);
            if (!signalled && name.starts_with(".dimtag-"))
                held.push_back(event->fd);
            else
                allow(event->fd);
        }
    }
    for (int fd : held)
        allow(fd);
    ::close(watch);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(CliInterrupt, EveryWorkersTemporaryIsRemoved) {
    cpu_set_t allowed;
    const size_t cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? static_cast<size_t>(CPU_COUNT(&allowed))
                             : std::thread::hardware_concurrency();
    const size_t workers = std::min<size_t>(cores, 8);  // as the run takes them
    if (workers < 2) GTEST_SKIP() << "one worker: one temporary at a time";
    TempTree tree;
    tree.write("logo.gif", make_gif(40, 20));
    const std::string old_page = "<img src=logo.gif>" + std::string(20000, 'x');
    const std::string new_page =
        "<img src=logo.gif width=\"40\" height=\"20\">" + std::string(20000, 'x');
    for (int i = 0; i < 64; ++i)
        tree.write("p" + std::to_string(100 + i) + ".html", old_page);
    HeldAtOnce r = interrupt_writers_at_once({"--modern", "*.html"}, tree.root(), workers);
    if (!r.watched) GTEST_SKIP() << "fanotify permission events not available";
    EXPECT_EQ(r.held, workers);
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(hidden_names(tree), std::vector<std::string>{});
    for (int i = 0; i < 64; ++i) {
        const std::string page = tree.read("p" + std::to_string(100 + i) + ".html");
        EXPECT_TRUE(page == old_page || page == new_page) << i << ": " << page.size() << " bytes";
    }
}

}  // namespace
