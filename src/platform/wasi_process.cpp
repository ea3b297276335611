// The process's side of the WebAssembly platform layer, which only the
// program calls: standard error, the start directory the host names, a key
// as one byte, and the names classic mode makes.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"

namespace dimtag {

void prepare_process_signals() {}

// No signals, and the host gives the program its three streams.
void prepare_modern_process() {}

namespace {

void write_all(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        data += put;
        count -= static_cast<size_t>(put);
    }
}

char error_block[1 << 16];
size_t error_pending = 0;

}  // namespace

void flush_error_output() {
    write_all(STDERR_FILENO, error_block, error_pending);
    error_pending = 0;
}

void write_error_output(std::string_view text) {
    if (text.size() > sizeof error_block - error_pending) flush_error_output();
    if (text.size() > sizeof error_block) {
        write_all(STDERR_FILENO, text.data(), text.size());
        return;
    }
    std::memcpy(error_block + error_pending, text.data(), text.size());
    error_pending += text.size();
}

void get_command_line_in_utf8(int&, char**&) {
    // The host names the directory the program starts in by PWD (the C
    // library starts at "/"), so that names relative to it mean what they
    // mean on the host.
    if (const char* start = std::getenv("PWD"); start && start[0] == '/') ::chdir(start);
}

std::string path_in_directory(const std::string& directory, const char* name) {
    return directory == "/" ? directory + name : directory + "/" + name;
}

// No threads: one core is all a run uses.
size_t usable_cores() {
    return 1;
}

void limit_memory_kept_by_allocator(size_t) {}

bool read_key(int& key) {
    std::fflush(nullptr);
    int c = std::getchar();
    if (c == EOF) return false;
    key = c;
    return true;
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

size_t max_path_length() {
    return PATH_MAX;
}

}  // namespace dimtag
