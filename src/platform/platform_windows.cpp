// Windows implementation of the platform layer.
#include <windows.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_files.h"
#include "platform/windows_text.h"

namespace dimtag {

namespace {

// ---- handles ----

HANDLE handle_of(NativeHandle handle) {
    // Handles cross the platform interface as integers, and these two casts go back and forth
    // without loss. INVALID_HANDLE_VALUE comes out as -1, the value that the close methods below
    // take to mean that nothing is open.
    return reinterpret_cast<HANDLE>(handle);
}

NativeHandle native_of(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

// What a DirectoryHandle holds: the open directory, which keeps it from being
// removed or renamed while the walk stands in it, and its full path, since
// Windows enters and searches directories by name.
struct OpenDirectory {
    HANDLE handle;
    std::wstring path;
};

// The native value of a DirectoryHandle is a pointer to an OpenDirectory and not a system handle,
// so it must go through here and never through handle_of. The handle must be open: -1 would be
// taken for an address.
OpenDirectory* directory_of(const DirectoryHandle& dir) {
    return reinterpret_cast<OpenDirectory*>(dir.native());
}

// Adopts the handle only once the open has succeeded, so on failure `file` stays as it was. The
// information gathered while opening is passed back, which lets callers read size and attributes
// without asking the system again.
bool open_file_on_disk(const char* path, DWORD access, bool follow, FileHandle& file,
                       BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = open_disk_file(to_utf16(path), access, follow, info);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(native_of(handle));
    return true;
}

// Output is the same bytes as on POSIX: lines end in LF, so that a --diff
// applies to the pages as they are and scripts see one format. The console
// shows UTF-8 names as such.
struct StandardStreams {
    // In text mode the C library would write each LF as CR LF, and on input would drop the CR and
    // stop at a Ctrl-Z byte. The constructor runs while the program's static objects are set up.
    StandardStreams() {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetConsoleOutputCP(CP_UTF8);
    }
} standard_streams;

}  // namespace

// ---- handles ----

void FileHandle::close() {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = -1;
}

// Two things are owned here, the system handle and the heap object around it, and the handle has
// to be closed while the object can still be read. A second call finds -1 and does nothing.
void DirectoryHandle::close() {
    if (handle_ != -1) {
        OpenDirectory* dir = reinterpret_cast<OpenDirectory*>(handle_);
        CloseHandle(dir->handle);
        delete dir;
    }
    handle_ = -1;
}

// ---- files ----

bool open_file_for_reading(const char* path, FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info;
    return open_file_on_disk(path, GENERIC_READ, true, file, info);
}

// Unlike open_file_for_reading, this asks not to follow a link. A file marked read-only is closed
// again, so the caller never holds an open file after a false return, and `size` is set on success
// alone.
bool open_file_for_update(const char* path, FileHandle& file, uint64_t& size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!open_file_on_disk(path, GENERIC_READ | GENERIC_WRITE, false, file, info)) return false;
    if (is_read_only(info)) {
        file.close();
        return false;
    }
    size = size_of(info);
    return true;
}

bool open_page_for_reading(const char* path, FileHandle& file, uint64_t& size, bool& writable) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!open_file_on_disk(path, GENERIC_READ, false, file, info)) return false;
    size = size_of(info);
    writable = !is_read_only(info);
    return true;
}

bool get_file_size(const FileHandle& file, uint64_t& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(handle_of(file.native()), &value)) return false;
    size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

size_t read_file_at(const FileHandle& file, uint64_t offset, void* buffer, size_t count) {
    OVERLAPPED at = {};
    // The 64-bit offset travels in two halves: 4294967312, which is 2^32 + 16, becomes OffsetHigh
    // 1 and Offset 16.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits, so a larger request is cut to 1 GiB before the cast. Without the
    // limit a count of exactly 4 GiB would turn into 0. The caller may therefore get less than it
    // asked for.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    // End of file and a failed read both come back as 0.
    if (!ReadFile(handle_of(file.native()), buffer, chunk, &got, &at)) return 0;
    return got;
}

// Reads on from the file's current position, in pieces of at most 1 GiB, until `count` bytes are
// in, the file ends or a read fails. A result below `count` is the only sign of the last two.
uint64_t read_file_fully(const FileHandle& file, char* buffer, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_of(file.native()), buffer + done, chunk, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

// The counterpart of read_file_fully: a short write is carried on from where it stopped, and the
// caller must compare the result with `count` to learn whether everything was written.
uint64_t write_file_fully(const FileHandle& file, const char* data, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(count - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle_of(file.native()), data + done, chunk, &put, nullptr) || put == 0)
            break;
        done += put;
    }
    return done;
}

bool create_temporary_beside(const char* path, FileHandle& file, std::string& temp_path) {
    const char* separator = find_last_path_separator(path);
    // The separator stays on the directory: "docs\page.html" has it at index 4, so five
    // characters, "docs\", are kept. A bare name gives an empty directory. Standing beside the
    // page lets the new file take its place later by a rename within one volume.
    std::string directory(path, separator ? static_cast<size_t>(separator - path + 1) : 0);
    std::wstring temp;
    HANDLE handle = create_hidden_file(to_utf16(directory), temp);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(native_of(handle));
    temp_path = to_utf8(temp.c_str(), temp.size());
    return true;
}

bool copy_file_attributes(const FileHandle& from, const FileHandle& to) {
    return copy_basic_attributes(handle_of(from.native()), handle_of(to.native()));
}

bool create_file(const char* path, FileHandle& file) {
    // An existing file is emptied. While the handle is open others may read the file but not open
    // it for writing.
    HANDLE handle = CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(native_of(handle));
    return true;
}

bool replace_file(const std::string& from, const char* to) {
    return put_file_in_place(to_utf16(from), to_utf16(to));
}

void remove_file(const std::string& path) {
    remove_file_by_name(to_utf16(path));
}

bool is_same_file(const FileHandle& file, const char* path) {
    return leads_to_same_file(handle_of(file.native()), to_utf16(path));
}

// Goes through identity_from just as get_path_identity does, so an identity taken from an open
// file can be compared with one taken later by name.
bool get_file_identity(const FileHandle& file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!get_information(handle_of(file.native()), info)) return false;
    identity_from(info, identity);
    return true;
}

bool get_path_identity(const char* path, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!get_information_by_name(to_utf16(path), info)) return false;
    identity_from(info, identity);
    return true;
}

// ---- failures ----

// Handles here are limited by memory alone.
size_t spare_file_handles(size_t most) {
    return most;
}

// ---- the process ----

// No file-size signal here, and Ctrl-C ends the process as it always has.
void prepare_process_signals() {}

void keep_signals_from_this_thread() {}

// ---- standard error ----

namespace {

// Text waiting for standard error. Nothing here locks it, so calls to the two functions below must
// not overlap. What is still waiting reaches the stream only through flush_error_output, which
// therefore has to be called before the process ends.
std::string error_block;

}  // namespace

void flush_error_output() {
    std::fwrite(error_block.data(), 1, error_block.size(), stderr);
    std::fflush(stderr);
    error_block.clear();
}

void write_error_output(std::string_view text) {
    constexpr size_t kBlock = 1 << 16;
    // With 65,000 bytes waiting and 1,000 more coming, the sum of 66,000 passes 65,536, so the old
    // text goes out first and the new text starts an empty block.
    if (error_block.size() + text.size() > kBlock) flush_error_output();
    // Text too large for a block skips it. The test above has then already flushed, since the sum
    // was over the limit too, so the order of messages is kept.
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
    // Static because argv points into them for the rest of the run. They only grow, so this is to
    // be called once.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    try {
        for (int i = 0; i < count; ++i)
            arguments.push_back(to_utf8(wide[i]));
        // Pointers are taken in a second pass, when the vector no longer grows: growing moves the
        // strings, and a short string keeps its characters inside itself, so an earlier pointer
        // would dangle.
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        // C promises that argv[argc] is null.
        pointers.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        // argc and argv are assigned only at the very end, so running out of memory leaves the
        // caller with the C library's arguments.
        LocalFree(wide);
        return;
    }
    LocalFree(wide);
    argc = count;
    argv = pointers.data();
}

// Searching byte by byte is sound for UTF-8, where no byte of a longer character equals '/' or
// '\'. Returns null when the path is a bare name.
const char* find_last_path_separator(const char* path) {
    const char* last = nullptr;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') last = c;
    return last;
}

std::string path_in_directory(const std::string& directory, const char* name) {
    bool ends_with_separator =
        !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
    return ends_with_separator ? directory + name : directory + "\\" + name;
}

// ---- directories ----

namespace {

// `follow`: a junction or symbolic link the user named leads on; one the walk
// found does not.
bool open_directory_by_full_path(std::wstring path, bool follow, DirectoryHandle& dir) {
    HANDLE handle = open_directory_handle(path, follow, share_all);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Until adopt has run nobody else owns the handle, so a failed allocation must close it here.
    try {
        dir.adopt(reinterpret_cast<NativeHandle>(new OpenDirectory{handle, std::move(path)}));
    } catch (const std::bad_alloc&) {
        CloseHandle(handle);
        return false;
    }
    return true;
}

std::wstring full_path_of(const wchar_t* path) {
    // Asked without a buffer, the call returns the length with the terminating null; with one, the
    // length without it. For "C:\docs" that is 8 and then 7, and the resize drops the spare
    // character. current_directory works the same way.
    DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (length == 0) return std::wstring();
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path, length, full.data(), nullptr);
    full.resize(length);
    return full;
}

std::wstring current_directory() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return std::wstring();
    std::wstring path(length, L'\0');
    length = GetCurrentDirectoryW(length, path.data());
    path.resize(length);
    return path;
}

// Atomic so that counts from several threads are not lost.
std::atomic<uint64_t> directory_reads{0};

EntryKind kind_of(const WIN32_FIND_DATAW& found) {
    // Tested before the directory bit, so a directory that is to be passed over comes out as
    // `other` and not as a directory.
    if (is_passed_over(found.dwFileAttributes)) return EntryKind::other;
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory
                                                               : EntryKind::regular;
}

}  // namespace

bool open_current_directory(DirectoryHandle& dir) {
    std::wstring path = current_directory();
    return !path.empty() && open_directory_by_full_path(std::move(path), true, dir);
}

bool open_directory(const char* path, DirectoryHandle& dir) {
    // The path is made full at once because enter_directory may later change the current
    // directory, after which a relative name would mean another place.
    std::wstring full = full_path_of(to_utf16(path).c_str());
    return !full.empty() && open_directory_by_full_path(std::move(full), true, dir);
}

bool open_subdirectory(const DirectoryHandle& parent, const char* name, DirectoryHandle& dir) {
    std::wstring path = directory_of(parent)->path;
    // A drive's root such as "C:\" already ends in a separator; "C:\docs" does not.
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += to_utf16(name);
    return open_directory_by_full_path(std::move(path), false, dir);
}

// The current directory belongs to the whole process, so this changes what relative paths mean for
// every thread.
bool enter_directory(const DirectoryHandle& dir) {
    return SetCurrentDirectoryW(directory_of(dir)->path.c_str()) != 0;
}

bool get_current_directory_path(std::string& path) {
    std::wstring here = current_directory();
    if (here.empty()) return false;
    path = to_utf8(here.c_str(), here.size());
    return true;
}

DirectoryRead read_directory(const DirectoryHandle& dir, std::vector<DirectoryEntry>& entries) {
    ++directory_reads;
    DirectoryRead result = DirectoryRead::done;
    // Declared outside the try block so that the search is closed at the end even when adding an
    // entry ran out of memory.
    HANDLE search = INVALID_HANDLE_VALUE;
    try {
        // Every name: dimtag matches its patterns itself, never through the
        // system's matching, which also looks at short names.
        std::wstring pattern = directory_of(dir)->path;
        if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW found;
        search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
        // No search was opened, so returning straight away leaves nothing to close. A directory
        // with no entries at all, as an empty drive root can be, is reported as file not found and
        // counts as read.
        if (search == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND ? DirectoryRead::done
                                                          : DirectoryRead::failed;
        do {
            if (!is_dot_or_dot_dot(found.cFileName))
                entries.push_back({to_utf8(found.cFileName), kind_of(found)});
        } while (FindNextFileW(search, &found));
        // FindNextFileW returns false both at the end and on an error, and only the error code
        // tells them apart. Entries found before a failure stay in `entries`.
        if (GetLastError() != ERROR_NO_MORE_FILES) result = DirectoryRead::failed;
    } catch (const std::bad_alloc&) {
        result = DirectoryRead::out_of_memory;
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return result;
}

SystemError last_system_error(bool with_text) {
    // Fetched before anything else, since a later system call could overwrite it.
    DWORD error = GetLastError();
    SystemError result;
    result.not_found = is_not_found_error(error);
    result.passing = is_passing_error(error);
    if (with_text) result.text = error_words(error);
    return result;
}

uint64_t directory_read_count() {
    return directory_reads;
}

void count_directory_read() {
    ++directory_reads;
}

// ---- memory ----

// The Windows heap gives large blocks back to the system by itself.
void limit_memory_kept_by_allocator() {}

void give_back_freed_memory() {}

// ---- terminal ----

// From the console: one key press, read as an input event, so nothing is
// echoed and Enter is not needed; the console's mode is never changed, so
// there is nothing to give back on Ctrl-C. Ctrl-Z, the console's end of
// input, counts as the input ending.
bool read_key(int& key) {
    // Flushes every output stream, so that a question already printed is visible before the wait
    // begins.
    std::fflush(nullptr);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    // GetConsoleMode fails when input is a file or a pipe. Then one byte is read from the stream
    // instead, and its end returns false.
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
        // Key releases, mouse moves and window changes arrive in the same queue and are skipped.
        if (count != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
        if (c == 0) continue;  // Shift, Alt and the like on their own
        if (c == 26) return false;
        // Only ASCII keys are told apart: 'y' arrives as 0x79, while 'é', 0xE9, becomes '?'.
        key = c < 0x80 ? c : '?';
        return true;
    }
}

bool standard_error_is_terminal() {
    DWORD mode;
    // The call succeeds only for a console, so output sent to a file or pipe gives false.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

size_t max_path_length() {
    return 32768;
}

}  // namespace dimtag
