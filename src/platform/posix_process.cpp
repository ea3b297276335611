// The process's side of the POSIX platform layer, which only the program
// calls: its signals, standard error, the command line, the allocator's
// settings, the terminal, and the names classic mode makes.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/posix_interrupts.h"
#include "platform/posix_temporaries.h"
#include "platform/process.h"

namespace dimtag {

// ---- the process ----

namespace {

// Standard error's pending block. `error_pending` grows only once its bytes
// are in place and shrinks only once they are out, so the handler always
// finds whole text to write.
char error_block[1 << 16];
std::atomic<size_t> error_pending{0};

void write_all(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        data += put;
        count -= static_cast<size_t>(put);
    }
}

// Only async-signal-safe calls from here on.
void remove_temporaries_and_end(int signal_number) {
    remove_noted_temporaries();
    write_all(STDERR_FILENO, error_block, error_pending.load());
    ::signal(signal_number, SIG_DFL);
    sigset_t own;
    ::sigemptyset(&own);
    ::sigaddset(&own, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal_number);
}

// The temporaries go and the process ends as `signal_number` ends it,
// unless it is ignored (as under nohup), when it stays so.
void remove_temporaries_on(int signal_number) {
    struct sigaction previous;
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;
    struct sigaction handler = {};
    handler.sa_handler = remove_temporaries_and_end;
    ::sigemptyset(&handler.sa_mask);
    for (int other : interrupt_signals)
        ::sigaddset(&handler.sa_mask, other);
    handler.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &handler, nullptr);
}

}  // namespace

void prepare_process_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : interrupt_signals)
        remove_temporaries_on(signal_number);
}

void prepare_modern_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Read-only: what is written to it fails, as it did to the closed one.
        int held;
        do {
            held = ::open("/dev/null", O_RDONLY);  // inherited as the stream was
        } while (held < 0 && errno == EINTR);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    // Written on the run's own thread only, which never holds it back.
    remove_temporaries_on(SIGPIPE);
}

// ---- standard error ----

void flush_error_output() {
    // Blocked meanwhile, so that the handler cannot write the block again.
    sigset_t previous;
    set_interrupts_blocked(true, &previous);
    write_all(STDERR_FILENO, error_block, error_pending.load());
    error_pending.store(0);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void write_error_output(std::string_view text) {
    size_t pending = error_pending.load();
    if (text.size() > sizeof error_block - pending) {
        flush_error_output();
        pending = 0;
    }
    if (text.size() > sizeof error_block) {
        write_all(STDERR_FILENO, text.data(), text.size());
        return;
    }
    std::memcpy(error_block + pending, text.data(), text.size());
    error_pending.store(pending + text.size());
}

// ---- names ----

void get_command_line_in_utf8(int&, char**&) {
    // Names are bytes here, passed on as they came.
}

std::string path_in_directory(const std::string& directory, const char* name) {
    return directory == "/" ? directory + name : directory + "/" + name;
}

// ---- cores ----

size_t usable_cores() {
#if defined(__linux__)
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<size_t>(CPU_COUNT(&allowed));
#endif
    return std::thread::hardware_concurrency();
}

// ---- memory ----

void limit_memory_kept_by_allocator(size_t threads) {
#if defined(__GLIBC__)
    // Blocks from 256 KiB on are mapped for themselves and unmapped when
    // freed. A fixed threshold also keeps glibc from raising it to the size
    // of each large block freed, after which page buffers would come from
    // the arenas and stay there.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread's arena keeps what it freed, and only small blocks are
    // left there. One for each worker: threads that share an arena wait for
    // each other's every allocation.
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::max<size_t>(threads, 1)));
#endif
}

// ---- terminal ----

namespace {

struct termios saved_terminal, raw_terminal;
volatile sig_atomic_t terminal_is_raw = 0;

void restore_terminal_and_reraise(int signal_number) {
    if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Ctrl-Z: stop with the terminal as the user had it, and take the key
// without echo again once continued.
void stop_with_terminal_restored(int) {
    int saved_errno = errno;
    if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    ::sigemptyset(&stop);
    ::sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);  // stops here until continued
    ::signal(SIGTSTP, stop_with_terminal_restored);
    if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
    errno = saved_errno;
}

}  // namespace

bool read_key(int& key) {
    std::fflush(nullptr);
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        int c = std::getchar();
        if (c == EOF) return false;
        key = c;
        return true;
    }

    // One key, no echo, no Enter; a signal puts the terminal back before it
    // ends or stops the process.
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    const int signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
    constexpr int signal_count = sizeof signals / sizeof signals[0];
    struct sigaction handler = {}, previous[signal_count];
    for (int i = 0; i < signal_count; ++i) {
        handler.sa_handler =
            signals[i] == SIGTSTP ? stop_with_terminal_restored : restore_terminal_and_reraise;
        ::sigaction(signals[i], &handler, &previous[i]);
    }

    terminal_is_raw = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);

    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);

    terminal_is_raw = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    for (int i = 0; i < signal_count; ++i)
        ::sigaction(signals[i], &previous[i], nullptr);

    if (got != 1) return false;
    key = byte;
    return true;
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

size_t max_path_length() {
    return PATH_MAX;
}

}  // namespace dimtag
