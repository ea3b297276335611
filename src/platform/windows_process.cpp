// The process's side of the Windows platform layer, which only the program
// calls: its standard streams' modes, standard error, the command line in
// UTF-8, the console, and the names classic mode makes.
#include <windows.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/windows_text.h"

namespace dimtag {

namespace {

// Output is the same bytes as on POSIX: lines end in LF, so that a --diff
// applies to the pages as they are and scripts see one format. The console
// shows UTF-8 names as such.
struct StandardStreams {
    StandardStreams() {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetConsoleOutputCP(CP_UTF8);
    }
} standard_streams;

}  // namespace

// ---- the process ----

// No file-size signal here, and Ctrl-C ends the process as it always has.
void prepare_process_signals() {}

// No SIGPIPE here, and the C library gives a closed stream's number to no
// file.
void prepare_modern_process() {}

// ---- standard error ----

namespace {

std::string error_block;

}  // namespace

void flush_error_output() {
    std::fwrite(error_block.data(), 1, error_block.size(), stderr);
    std::fflush(stderr);
    error_block.clear();
}

void write_error_output(std::string_view text) {
    constexpr size_t kBlock = 1 << 16;
    if (error_block.size() + text.size() > kBlock) flush_error_output();
    if (text.size() > kBlock) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    error_block.append(text);
}

// ---- names ----

void get_command_line_in_utf8(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;  // keep what the C library made of it
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    try {
        for (int i = 0; i < count; ++i)
            arguments.push_back(to_utf8(wide[i]));
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        LocalFree(wide);
        return;
    }
    LocalFree(wide);
    argc = count;
    argv = pointers.data();
}

std::string path_in_directory(const std::string& directory, const char* name) {
    bool ends_with_separator =
        !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
    return ends_with_separator ? directory + name : directory + "\\" + name;
}

// ---- memory ----

size_t usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<size_t>(std::popcount(static_cast<unsigned long long>(process)));
    return std::thread::hardware_concurrency();
}

// The Windows heap gives large blocks back to the system by itself.
void limit_memory_kept_by_allocator(size_t) {}

// ---- terminal ----

// From the console: one key press, read as an input event, so nothing is
// echoed and Enter is not needed; the console's mode is never changed, so
// there is nothing to give back on Ctrl-C. Ctrl-Z, the console's end of
// input, counts as the input ending.
bool read_key(int& key) {
    std::fflush(nullptr);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) {
        int c = std::getchar();
        if (c == EOF) return false;
        key = c;
        return true;
    }
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count)) return false;
        if (count != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
        if (c == 0) continue;  // Shift, Alt and the like on their own
        if (c == 26) return false;
        key = c < 0x80 ? c : '?';
        return true;
    }
}

bool standard_error_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

size_t max_path_length() {
    return 32768;
}

}  // namespace dimtag
