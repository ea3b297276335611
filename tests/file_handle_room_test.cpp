// Room made in the process's table of open files before helper threads
// start: the table holds what was asked (or the limit of open files), and no
// file is left open. Each case runs in a child process, which has a table and
// a limit of its own.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "platform/platform.h"

using namespace dimtag;

namespace {

// The files the table holds, as /proc says; 0 when unknown.
size_t file_table_size() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
    return 0;
}

size_t open_file_count() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(listing);
    return count;
}

enum ChildResult {
    room_made = 0,
    no_proc = 1,
    limit_not_set = 2,
    table_too_small = 3,
    file_left_open = 4
};

// Asks for `times` the table's present size plus one, with the limit of open
// files at `limit_times` that size, and expects a table of at least
// `expected_times` that size.
int room_in_child(size_t times, size_t limit_times, size_t expected_times) {
    pid_t pid = ::fork();
    if (pid == 0) {
        const size_t before = file_table_size();
        if (before == 0) ::_exit(no_proc);
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(limit_not_set);
        limit.rlim_cur = limit_times * before;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
            ::_exit(limit_not_set);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(limit_not_set);
        const size_t open_before = open_file_count();
        make_room_for_file_handles(times * before + 1);
        if (file_table_size() < expected_times * before) ::_exit(table_too_small);
        if (open_file_count() != open_before) ::_exit(file_left_open);
        ::_exit(room_made);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileHandleRoom, TableHoldsWhatWasAskedOrTheLimitAndNoFileStaysOpen) {
    struct Case {
        const char* name;
        size_t times, limit_times, expected_times;
    } cases[] = {
        {"the limit above what is asked", 2, 4, 2},
        {"the limit below what is asked", 16, 4, 4},
    };
    for (const Case& c : cases) {
        int result = room_in_child(c.times, c.limit_times, c.expected_times);
        if (result == no_proc || result == limit_not_set)
            GTEST_SKIP() << "no /proc or limit to set";
        EXPECT_EQ(result, room_made) << c.name;
    }
}

}  // namespace
