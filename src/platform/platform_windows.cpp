// Windows implementation of the platform layer, the part the library needs;
// the process's own (its standard streams' modes, standard error, the
// command line, the console) is the program's, in windows_process.cpp.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace dimtag {

// ---- failures ----

// Handles here are limited by memory alone.
size_t spare_file_handles(size_t most) {
    return most;
}

// The system grows its table of handles without waiting on other threads.
void make_room_for_file_handles(size_t) {}

// ---- the process ----

// Ctrl-C ends the process as it always has: no thread holds it back.
void keep_signals_from_this_thread() {}

// ---- names ----

const char* find_last_path_separator(const char* path) {
    const char* last = nullptr;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') last = c;
    return last;
}

// ---- directories ----

std::atomic<uint64_t> directory_reads{0};

uint64_t directory_read_count() {
    return directory_reads;
}

void count_directory_read() {
    ++directory_reads;
}

// ---- memory ----

// The Windows heap gives large blocks back to the system by itself.
void give_back_freed_memory() {}

}  // namespace dimtag
