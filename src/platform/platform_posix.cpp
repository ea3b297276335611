// POSIX implementation of the platform layer.
#include <dirent.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_temporaries.h"

namespace dimtag {

namespace {

int retry_open(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_regular_file(int fd, struct stat& st) {
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens with O_NONBLOCK so that a FIFO cannot stall the run, then accepts
// only a regular file, on which O_NONBLOCK changes nothing and may stay.
bool open_regular_file(const char* path, int flags, FileHandle& file, struct stat& st) {
    int fd = retry_open(path, flags | O_NONBLOCK);
    if (fd < 0) return false;
    file.adopt(fd);
    if (!is_regular_file(fd, st)) {
        file.close();
        errno = ENOENT;  // no regular file by that name
        return false;
    }
    return true;
}

// The temporary files being written, by name, so that an interrupt can
// remove them. A slot is claimed (busy) before its file is made and
// published (live) once the file and its name are there; the signal handler
// waits for a busy slot, which is never busy on the handler's own thread.
enum TemporaryState : int { free_slot, busy_slot, live_slot };
struct TemporarySlot {
    std::atomic<int> state{free_slot};
    int dir = AT_FDCWD;
    char path[PATH_MAX];
};
// Workers and a backup at once never write more than a few.
TemporarySlot temporaries[16];

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void set_interrupts_blocked(bool blocked, sigset_t* previous) {
    sigset_t interrupts;
    ::sigemptyset(&interrupts);
    for (int signal_number : kInterrupts)
        ::sigaddset(&interrupts, signal_number);
    ::pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &interrupts, previous);
}

TemporarySlot* claim_temporary_slot() {
    for (TemporarySlot& slot : temporaries) {
        int expected = free_slot;
        if (slot.state.compare_exchange_strong(expected, busy_slot)) return &slot;
    }
    return nullptr;
}

}  // namespace

void forget_temporary(int dir, const char* name) {
    for (TemporarySlot& slot : temporaries) {
        if (slot.state.load() == live_slot && slot.dir == dir && std::strcmp(name, slot.path) == 0) {
            slot.state.store(free_slot);
            return;
        }
    }
}

void note_temporary_while(const std::function<bool()>& create, int dir, const char* name) {
    sigset_t previous;
    set_interrupts_blocked(true, &previous);
    const size_t length = std::strlen(name);
    TemporarySlot* slot = length < PATH_MAX ? claim_temporary_slot() : nullptr;
    bool created = create();
    int saved_errno = errno;
    if (slot) {
        slot->dir = dir;
        std::memcpy(slot->path, name, length + 1);
        slot->state.store(created ? live_slot : free_slot);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved_errno;
}

// ---- handles ----

void FileHandle::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

void DirectoryHandle::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

// ---- files ----

bool open_file_for_reading(const char* path, FileHandle& file) {
    struct stat st;
    return open_regular_file(path, O_RDONLY, file, st);
}

bool open_file_for_update(const char* path, FileHandle& file, uint64_t& size) {
    struct stat st;
    if (!open_regular_file(path, O_RDWR | O_NOFOLLOW, file, st)) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        file.close();
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool open_page_for_reading(const char* path, FileHandle& file, uint64_t& size, bool& writable) {
    struct stat st;
    if (!open_regular_file(path, O_RDONLY | O_NOFOLLOW, file, st)) return false;
    size = static_cast<uint64_t>(st.st_size);
    writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return true;
}

bool get_file_size(const FileHandle& file, uint64_t& size) {
    struct stat st;
    if (::fstat(file.native(), &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

size_t read_file_at(const FileHandle& file, uint64_t offset, void* buffer, size_t count) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    ssize_t got;
    do {
        got = ::pread(file.native(), buffer, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<size_t>(got);
}

uint64_t read_file_fully(const FileHandle& file, char* buffer, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
        ssize_t got = ::read(file.native(), buffer + done, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

uint64_t write_file_fully(const FileHandle& file, const char* data, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
        ssize_t put = ::write(file.native(), data + done, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<uint64_t>(put);
    }
    return done;
}

bool create_temporary_beside(const char* path, FileHandle& file, std::string& temp_path) {
    const char* slash = std::strrchr(path, '/');
    temp_path.assign(path, slash ? static_cast<size_t>(slash - path + 1) : 0);
    temp_path += ".dimtag-XXXXXX";  // hidden: no pattern of ours ever matches it
    int fd = -1;
    note_temporary_while(
        [&] {
            fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
            return fd >= 0;
        },
        AT_FDCWD, temp_path.c_str());
    if (fd < 0) return false;
    file.adopt(fd);
    return true;
}

bool copy_file_attributes(const FileHandle& from, const FileHandle& to) {
    struct stat st;
    if (::fstat(from.native(), &st) != 0) return false;
    bool as_root = ::geteuid() == 0;
    uid_t owner = as_root ? st.st_uid : static_cast<uid_t>(-1);
    // An ordinary user can give the page's group back only as a member of it.
    if (::fchown(to.native(), owner, st.st_gid) != 0 && as_root) return false;
    return ::fchmod(to.native(), st.st_mode & 07777) == 0;
}

bool create_file(const char* path, FileHandle& file) {
    int fd = retry_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    file.adopt(fd);
    return true;
}

bool replace_file(const std::string& from, const char* to) {
    if (::rename(from.c_str(), to) != 0) return false;
    forget_temporary(AT_FDCWD, from.c_str());
    return true;
}

void remove_file(const std::string& path) {
    int saved_errno = errno;  // the failure that led here is the one to tell
    ::unlink(path.c_str());
    forget_temporary(AT_FDCWD, path.c_str());
    errno = saved_errno;
}

bool is_same_file(const FileHandle& file, const char* path) {
    struct stat a, b;
    if (::fstat(file.native(), &a) != 0 || ::stat(path, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

void identity_from(const struct stat& st, FileIdentity& identity) {
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.change_seconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    identity.change_nanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
}

}  // namespace

bool get_file_identity(const FileHandle& file, FileIdentity& identity) {
    struct stat st;
    if (::fstat(static_cast<int>(file.native()), &st) != 0) return false;
    identity_from(st, identity);
    return true;
}

bool get_path_identity(const char* path, FileIdentity& identity) {
    struct stat st;
    if (::lstat(path, &st) != 0) return false;
    identity_from(st, identity);
    return true;
}

// ---- failures ----

namespace {

// Files open in this process, as /proc lists them; false without /proc.
bool count_open_files(size_t& count) {
    int fd = retry_open("/proc/self/fd", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        ::close(fd);
        return false;
    }
    count = 0;
    while (const dirent* entry = ::readdir(stream))
        if (entry->d_name[0] != '.') ++count;  // numbers, and "." and ".."
    ::closedir(stream);
    if (count > 0) --count;  // the listing's own
    return true;
}

// Counted by taking them, where nothing tells how many are in use.
size_t take_spare_file_handles(size_t most) {
    std::vector<int> taken;
    try {
        taken.reserve(most);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int first = retry_open("/", O_PATH | O_DIRECTORY);
    if (first >= 0) {
        taken.push_back(first);
        while (taken.size() < most) {
            int fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) break;
            taken.push_back(fd);
        }
    }
    for (int fd : taken)
        ::close(fd);
    return taken.size();
}

}  // namespace

size_t spare_file_handles(size_t most) {
    struct rlimit limit;
    size_t open_now = 0;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || !count_open_files(open_now))
        return take_spare_file_handles(most);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur - open_now >= most) return most;
    return limit.rlim_cur > open_now ? static_cast<size_t>(limit.rlim_cur - open_now) : 0;
}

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
    for (TemporarySlot& slot : temporaries) {
        // Another thread is making its file: a moment, at most a second.
        for (int wait = 0; wait < 1000 && slot.state.load() == busy_slot; ++wait) {
            struct timespec millisecond = {0, 1000000};
            ::nanosleep(&millisecond, nullptr);
        }
        if (slot.state.load() == live_slot) ::unlinkat(slot.dir, slot.path, 0);
    }
    write_all(STDERR_FILENO, error_block, error_pending.load());
    ::signal(signal_number, SIG_DFL);
    sigset_t own;
    ::sigemptyset(&own);
    ::sigaddset(&own, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal_number);
}

}  // namespace

void prepare_process_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : kInterrupts) {
        struct sigaction previous;
        if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;  // as under nohup: still ignored
        struct sigaction handler = {};
        handler.sa_handler = remove_temporaries_and_end;
        ::sigemptyset(&handler.sa_mask);
        for (int other : kInterrupts)
            ::sigaddset(&handler.sa_mask, other);
        handler.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &handler, nullptr);
    }
}

void keep_signals_from_this_thread() {
    set_interrupts_blocked(true, nullptr);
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

const char* find_last_path_separator(const char* path) {
    return std::strrchr(path, '/');
}

std::string path_in_directory(const std::string& directory, const char* name) {
    return directory == "/" ? directory + name : directory + "/" + name;
}

// ---- directories ----

bool open_current_directory(DirectoryHandle& dir) {
    if (open_directory(".", dir)) return true;
    // A directory we may pass through but not read still makes a way back.
    int fd = retry_open(".", O_PATH | O_DIRECTORY);
    if (fd < 0) return false;
    dir.adopt(fd);
    return true;
}

bool open_directory(const char* path, DirectoryHandle& dir) {
    int fd = retry_open(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    dir.adopt(fd);
    return true;
}

bool open_subdirectory(const DirectoryHandle& parent, const char* name, DirectoryHandle& dir) {
    int fd;
    do {
        fd = ::openat(parent.native(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    dir.adopt(fd);
    return true;
}

bool enter_directory(const DirectoryHandle& dir) {
    return ::fchdir(dir.native()) == 0;
}

bool get_current_directory_path(std::string& path) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) {
        path = buffer;
        return true;
    }
    return false;
}

namespace {

std::atomic<uint64_t> directory_reads{0};

EntryKind kind_of(const dirent* entry, int dir_fd) {
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    return type == DT_REG   ? EntryKind::regular
           : type == DT_DIR ? EntryKind::directory
                            : EntryKind::other;
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

DirectoryRead read_directory(const DirectoryHandle& dir, std::vector<DirectoryEntry>& entries) {
    ++directory_reads;
    // The stream takes a duplicate for the length of the read, so that a walk
    // keeps only the handle's own descriptor for each level it stands below.
    int fd = ::fcntl(dir.native(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return DirectoryRead::failed;
    ::lseek(fd, 0, SEEK_SET);
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        ::close(fd);
        return DirectoryRead::failed;
    }
    DirectoryRead result = DirectoryRead::done;
    try {
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            if (!is_dot_or_dot_dot(entry->d_name))
                entries.push_back({entry->d_name, kind_of(entry, fd)});
            errno = 0;
        }
        if (errno != 0) result = DirectoryRead::failed;
    } catch (const std::bad_alloc&) {
        result = DirectoryRead::out_of_memory;
    }
    ::closedir(stream);  // closes the duplicate
    return result;
}

SystemError last_system_error(bool with_text) {
    int error = errno;
    SystemError result;
    result.not_found = error == ENOENT || error == ENOTDIR;
    result.passing =
        error == EMFILE || error == ENFILE || error == EINTR || error == ENOMEM || error == EAGAIN;
    if (with_text) result.text = std::strerror(error);
    return result;
}

uint64_t directory_read_count() {
    return directory_reads;
}

void count_directory_read() {
    ++directory_reads;
}

// ---- memory ----

void limit_memory_kept_by_allocator() {
#if defined(__GLIBC__)
    // Blocks from 256 KiB on are mapped for themselves and unmapped when
    // freed. A fixed threshold also keeps glibc from raising it to the size
    // of each large block freed, after which page buffers would come from
    // the arenas and stay there.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread's arena keeps what it freed; two are plenty for the small
    // blocks that are left.
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

void give_back_freed_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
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
