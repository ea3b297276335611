// The platform layer for WebAssembly (WASI preview 1), as Node's node:wasi
// runs it, the part the library needs; the process's own calls are the
// program's, in wasi_process.cpp. The system has no signals, so an interrupt
// ends the program where it stands (a page being written stays whole: the
// temporary file beside it is left behind); no terminal modes, so a key is
// read as one byte; one thread; and only the directories the host opened for
// the program, reached by the same absolute paths as on the host.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/platform.h"
#include "platform/posix_temporaries.h"

namespace dimtag {

// The C++ library here is built without exceptions, yet its templates still
// throw where memory or a length runs out. There is no unwinding: the program
// says so and stops.
extern "C" void* __cxa_allocate_exception(size_t) {
    std::fputs("dimtag: out of memory (this WebAssembly build stops here)\n", stderr);
    std::abort();
}

extern "C" void __cxa_throw(void*, void*, void (*)(void*)) {
    std::abort();
}

// A thread's objects are destroyed as it ends; the one thread here ends with
// the process, whose memory goes with it, so their destructors (buffers'
// frees) need not run.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*) {
    return 0;
}

int note_temporary_while(const std::function<bool()>& create, int, const char*) {
    create();
    return -1;  // no interrupt to remove it for
}

void forget_temporary(int) {}

size_t spare_file_handles(size_t most) {
    // The host keeps its own count of open files, which the program cannot
    // read; what the run opens at once is small.
    return most;
}

void make_room_for_file_handles(size_t) {}  // the host's table, not the program's

void keep_signals_from_this_thread() {}

const char* find_last_path_separator(const char* path) {
    return std::strrchr(path, '/');
}

namespace {

uint64_t directory_reads = 0;

}  // namespace

uint64_t directory_read_count() {
    return directory_reads;
}

void count_directory_read() {
    ++directory_reads;
}

void give_back_freed_memory() {}

}  // namespace dimtag
