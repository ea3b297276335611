/*
 * Drives the built binary as a child process and compares nothing itself: a test fills a TempTree,
 * passes its root to run_dimtag as the working directory, and checks the returned RunResult and
 * the files left behind. run_dimtag joins the child to three pipes, feeds its input, drains both
 * outputs through collect_output, and only then waits for its status. Under Wine the captured text
 * also goes through linux_paths_from_wine before it is returned. The picture builders make small
 * files in memory whose headers carry whatever size a test asks for.
 */
#include "cli_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

const char* const kBanner =
    "\nDimtag for DOS 1.00\nDimtag 1.00\nAdds width and height to the image tags of HTML "
    "pages.\nSee dimtag(1) for details.\n";

const char* const kUsage =
    "\nUsage:\n\tdimtag <options> <wildcards> ...\nOptions:\n\t-h or -?\tThis help "
    "screen\n\t-Uppercase\tUppercase Letters (e.g. WIDTH=100 HEIGHT=100)\n\t-Lowercase\t"
    "Lowercase Letters *Default*\n\t-Backup\t\tBacks up the orignal files\n\t-Recurse\t"
    "Recurse into subdirectories\n\t-Delete\t\tDelete WIDTH and HEIGHT tags";

TempTree::TempTree() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string;
    // afterwards it holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "dimtag-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The directory line shows the real path, so resolve any link in TMPDIR.
    root_ = fs::canonical(pattern).string();
}

TempTree::~TempTree() {
    // Each filesystem call here takes an error code, because an exception leaving a destructor
    // would end the whole test program.
    std::error_code ignored;
    // Give back write and search bits that a test took away, then remove all.
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The bits are added before the iterator's increment tries to enter the directory, which
        // would otherwise fail. Links are passed over because is_directory follows them, and the
        // change would then reach a directory outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::write(const std::string& relative, const std::string& bytes) const {
    fs::path p = path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since the stream keeps its failure state through the
    // write.
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

void TempTree::make_directory(const std::string& relative) const {
    fs::create_directories(path(relative));
}

std::string TempTree::read(const std::string& relative) const {
    std::ifstream f(path(relative), std::ios::binary);
    // A marker instead of an exception lets a comparison fail with a readable value when the file
    // is gone.
    if (!f) return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempTree::exists(const std::string& relative) const {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path(relative).c_str(), &st) == 0;
}

std::vector<std::string> TempTree::list(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path(relative)))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads standard output and standard error together until both end, so that
// neither pipe can fill up and stall the child.
static void collect_output(int out_fd, int err_fd, RunResult& result) {
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        // A poll broken off by a signal is simply tried again.
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not only POLLIN: a closed pipe may report just a hang-up, and the
            // read below must still run to see the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                // poll skips negative descriptors, so an ended stream no longer wakes the loop.
                // The pipe itself stays open here; run_dimtag closes it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// Wine shows a Linux path /a/b as Z:\a\b. A line's rest from "Z:\" on that
// is such a path, with no '/' in it, is put back in the Linux form, so that
// the same expectations hold; a path that mixes both separators stays as it is
// and fails them.
std::string linux_paths_from_wine(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t drive = text.find("Z:\\", at);
        if (drive == std::string::npos) break;
        size_t end = text.find('\n', drive);
        if (end == std::string::npos) end = text.size();
        out.append(text, at, drive - at);
        // Only the drive letter and colon are skipped, so the first backslash becomes the root
        // slash: "Z:\tmp\x" gives "\tmp\x" and then "/tmp/x".
        std::string path = text.substr(drive + 2, end - drive - 2);
        if (path.find('/') == std::string::npos)
            std::replace(path.begin(), path.end(), '\\', '/');
        else
            path.insert(0, "Z:");
        out += path;
        // Goes on at the newline, which is copied with the next stretch of plain text.
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

bool is_linux_only_case(const std::string& test, const std::string& what) {
#ifdef DIMTAG_UNDER_WINE
    // If the list cannot be opened, no line is read and the case counts as an ordinary one.
    std::ifstream list(std::string(DIMTAG_SOURCE_DIR) + "/tests/wine/linux-only");
    for (std::string line; std::getline(list, line);)
        if (line == test + "/" + what) return true;
#else
    (void)test;
    (void)what;
#endif
    return false;
}

std::vector<char*> dimtag_argv(const std::vector<std::string>& args) {
    // execv takes pointers to non-const char, hence the casts.
    std::vector<char*> argv{const_cast<char*>(DIMTAG_BINARY)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

RunResult run_dimtag(const std::vector<std::string>& args, const std::string& cwd,
                     const RunOptionsForTest& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    // The child must drop its own copy of the input pipe's write end, or its standard input would
    // never end.
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        // Statuses 126 and 127 mark a failed chdir and a failed exec. _exit leaves out the exit
        // handlers and buffered output inherited from the test program.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // putenv keeps the pointer and does not copy the text; the strings in options stay in
        // place until the exec.
        for (const auto& e : options.environment)
            ::putenv(const_cast<char*>(e.c_str()));
        // Runs last before the exec, so that limits set here, such as the data limit of the memory
        // test, carry over into dimtag.
        if (options.in_child) options.in_child();
        std::vector<char*> argv = dimtag_argv(args);
        ::execv(DIMTAG_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Input beyond the pipe's capacity is fed while the output is read, so
    // that a child that writes before it has read everything goes on. A
    // child that stops reading, or has already ended, ends the feeding
    // (EPIPE, not a signal that would end the tests).
    if (!options.input.empty()) ::signal(SIGPIPE, SIG_IGN);
    std::thread feeder;
    if (options.input.size() > 4096) {
        // The thread refers to the caller's options, so it has to be joined before this function
        // returns.
        feeder = std::thread([&options, fd = in_pipe[1]] {
            std::string_view rest = options.input;
            while (!rest.empty()) {
                ssize_t written = ::write(fd, rest.data(), rest.size());
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                rest.remove_prefix(static_cast<size_t>(written));
            }
            if (options.close_input) ::close(fd);
        });
    } else {
        // Input this short fits into the still empty pipe, so a single write does not block and
        // needs no thread.
        if (!options.input.empty()) {
            ssize_t ignored = ::write(in_pipe[1], options.input.data(), options.input.size());
            (void)ignored;
        }
        if (options.close_input) ::close(in_pipe[1]);
    }
    RunResult result;
    collect_output(out_pipe[0], err_pipe[0], result);
    // Joined after the outputs have ended: joining earlier could hang, with the child stuck on a
    // full output pipe and the feeder on a full input pipe.
    if (feeder.joinable()) feeder.join();
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // With close_input off, the child sees no end of input while it runs; the write end is held
    // until both its outputs have closed.
    if (!options.close_input) ::close(in_pipe[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // As a shell reports it: an exit status is passed on, while an end by SIGINT, signal 2,
    // becomes 130.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#ifdef DIMTAG_UNDER_WINE
    // Kept before the rewriting, so tests can still look at the Windows paths.
    result.wine_out = result.out;
    result.out = linux_paths_from_wine(result.out);
    result.err = linux_paths_from_wine(result.err);
#endif
    return result;
}

// GIF stores sizes low byte first: a width of 740 (0x02E4) is written as E4 02.
std::string make_gif(uint16_t width, uint16_t height) {
    std::string g = "GIF89a";
    g += static_cast<char>(width & 0xFF);
    g += static_cast<char>(width >> 8);
    g += static_cast<char>(height & 0xFF);
    g += static_cast<char>(height >> 8);
    // no global colour table, then one 1x1 image and the trailer
    g += std::string("\x00\x00\x00", 3);
    // The length is given because the literal holds zero bytes, at the first of which a plain
    // conversion would stop.
    g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
    return g;
}

std::string make_jfif(uint16_t width, uint16_t height) {
    std::string j("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    j += std::string("\xFF\xDB\x00\x43\x00", 5);
    j += std::string(64, '\x01');
    j += std::string("\xFF\xC0\x00\x11\x08", 5);
    // JPEG differs from GIF in two ways: height comes before width, and the high byte comes first,
    // so 740 is written as 02 E4.
    j += static_cast<char>(height >> 8);
    j += static_cast<char>(height & 0xFF);
    j += static_cast<char>(width >> 8);
    j += static_cast<char>(width & 0xFF);
    j += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    j += std::string("\xFF\xD9", 2);
    return j;
}

std::string read_source_file(const std::string& relative) {
    std::ifstream f(std::string(DIMTAG_SOURCE_DIR) + "/" + relative, std::ios::binary);
    // Unlike TempTree::read, an absent file throws, so a test cannot go on with a marker in place
    // of its fixture.
    if (!f) throw std::runtime_error("missing fixture " + relative);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
