// POSIX implementation of the platform layer, the part the library needs;
// the process's own (signals, standard error, the terminal) is the
// program's, in posix_process.cpp.
#include <dirent.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_interrupts.h"

namespace dimtag {

namespace {

int retry_open(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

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

void make_room_for_file_handles(size_t count) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count) count = limit.rlim_cur;
    if (count == 0) return;
    // Duplicating a file to the highest number wanted grows the table, and
    // closing it does not shrink it again.
    int first = retry_open("/", O_PATH | O_DIRECTORY);
    if (first < 0) return;
    int highest = ::fcntl(first, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (highest >= 0) ::close(highest);
    ::close(first);
}

// ---- the process ----

void keep_signals_from_this_thread() {
    set_interrupts_blocked(true, nullptr);
}

// ---- names ----

const char* find_last_path_separator(const char* path) {
    return std::strrchr(path, '/');
}

// ---- directories ----

namespace {

std::atomic<uint64_t> directory_reads{0};

}  // namespace

uint64_t directory_read_count() {
    return directory_reads;
}

void count_directory_read() {
    ++directory_reads;
}

// ---- memory ----

void give_back_freed_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace dimtag
