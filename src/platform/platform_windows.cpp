// Windows implementation of the platform layer. Names are UTF-8 everywhere
// else in dimtag and UTF-16 only at the Win32 calls; a name the system gives
// that is not valid UTF-16 (an unpaired surrogate) is carried as WTF-8, so
// that it still leads back to its file.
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

#include "common/utf8.h"
#include "platform/platform.h"

namespace dimtag {

namespace {

// ---- UTF-8 and UTF-16 ----

std::string to_utf8(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        append_utf8(out, c);
    }
    return out;
}

std::string to_utf8(const wchar_t* text) {
    return to_utf8(text, std::wcslen(text));
}

// A byte that does not begin a well-formed sequence becomes U+FFFD, which
// names no file that the walk could have found.
std::wstring to_utf16(const char* text) {
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t length = std::strlen(text);
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        unsigned char b = s[i];
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; ok && k <= extra; ++k) {
            ok = i + k < length && (s[i + k] & 0xC0) == 0x80;
            if (ok) c = (c << 6) | (s[i + k] & 0x3F);
        }
        bool shortest = extra == 0 || (extra == 1 && c >= 0x80) || (extra == 2 && c >= 0x800) ||
                        (extra == 3 && c >= 0x10000 && c < 0x110000);
        if (!ok || !shortest) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

// ---- handles ----

HANDLE handle_of(NativeHandle handle) {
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

OpenDirectory* directory_of(const DirectoryHandle& dir) {
    return reinterpret_cast<OpenDirectory*>(dir.native());
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool get_information(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(handle, &info) != 0;
}

// Opens a file on disk (never a device, a pipe or a directory); others may
// go on reading, writing and renaming it, as on POSIX. With `follow` false a
// symbolic link or junction is refused rather than followed.
bool open_disk_file(const char* path, DWORD access, bool follow, FileHandle& file,
                    BY_HANDLE_FILE_INFORMATION& info) {
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(to_utf16(path).c_str(), access, share_all, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(native_of(handle));
    if (GetFileType(handle) != FILE_TYPE_DISK || !get_information(handle, info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        file.close();
        SetLastError(ERROR_FILE_NOT_FOUND);  // no disk file by that name
        return false;
    }
    return true;
}

uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool is_read_only(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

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

// ---- handles ----

void FileHandle::close() {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = -1;
}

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
    return open_disk_file(path, GENERIC_READ, true, file, info);
}

bool open_file_for_update(const char* path, FileHandle& file, uint64_t& size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!open_disk_file(path, GENERIC_READ | GENERIC_WRITE, false, file, info)) return false;
    if (is_read_only(info)) {
        file.close();
        return false;
    }
    size = size_of(info);
    return true;
}

bool open_page_for_reading(const char* path, FileHandle& file, uint64_t& size, bool& writable) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!open_disk_file(path, GENERIC_READ, false, file, info)) return false;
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
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    if (!ReadFile(handle_of(file.native()), buffer, chunk, &got, &at)) return 0;
    return got;
}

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

namespace {

// A name beside `path` for a file of our own: it begins with a dot, so no
// pattern of ours matches it, and is different on each call.
std::string hidden_name_beside(const char* path) {
    const char* separator = find_last_path_separator(path);
    std::string name(path, separator ? static_cast<size_t>(separator - path + 1) : 0);
    // Pages are written from several threads at once.
    static std::atomic<uint64_t> counter = [] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32);
    }();
    uint64_t mixed = (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
    char tail[32];
    std::snprintf(tail, sizeof tail, ".dimtag-%06x", static_cast<unsigned>(mixed >> 40));
    return name + tail;
}

}  // namespace

// The file may be removed while it is still open, as on POSIX: a text that
// could not be written in full is removed before its handle is closed.
bool create_temporary_beside(const char* path, FileHandle& file, std::string& temp_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = hidden_name_beside(path);
        HANDLE handle =
            CreateFileW(to_utf16(temp_path.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.adopt(native_of(handle));
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// The page's attributes (hidden, system, archive, ...) and creation time go to
// the new text, which then no longer carries the hidden attribute it was made
// with. A read-only page never gets this far.
bool copy_file_attributes(const FileHandle& from, const FileHandle& to) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle_of(from.native()), FileBasicInfo, &basic,
                                      sizeof basic))
        return false;
    constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = basic.FileAttributes & kept;
    FILE_BASIC_INFO update = {};
    update.CreationTime = basic.CreationTime;
    update.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle_of(to.native()), FileBasicInfo, &update,
                                      sizeof update) != 0;
}

bool create_file(const char* path, FileHandle& file) {
    HANDLE handle = CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(native_of(handle));
    return true;
}

namespace {

// FILE_RENAME_INFO with its Flags, as Windows 10 1607 and later read it.
struct RenameInformation {
    DWORD flags;
    HANDLE root_directory;
    DWORD name_length;
    WCHAR name[1];
};
constexpr DWORD rename_replace_if_exists = 0x1;
constexpr DWORD rename_posix_semantics = 0x2;
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames `from` to `to`, the name of a file in the same directory, with the
// POSIX rule that a target open in another handle (our own one of the page)
// may still be replaced when it was opened to let others delete it. False
// where the system or file system lacks that rule.
bool rename_replacing_open_file(const std::wstring& from, const std::wstring& to) {
    size_t base = to.find_last_of(L"\\/");
    std::wstring name = base == std::wstring::npos ? to : to.substr(base + 1);
    HANDLE handle = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, share_all, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned char> buffer(sizeof(RenameInformation) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
    info->flags = rename_replace_if_exists | rename_posix_semantics;
    info->root_directory = nullptr;
    info->name_length = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::memcpy(info->name, name.c_str(), info->name_length);
    bool renamed = SetFileInformationByHandle(handle, file_rename_info_ex, info,
                                              static_cast<DWORD>(buffer.size())) != 0;
    CloseHandle(handle);
    return renamed;
}

}  // namespace

// The new text takes the page's name in one step; a page that another
// program holds open without letting others delete it (most editors) cannot
// be replaced, an error for that page. Our own handle of the page lets others
// delete it, but only a POSIX rename (Windows 10 1809 and later, NTFS) may
// replace a file that is open at all. Elsewhere the open page is first moved
// aside to a hidden name, as ReplaceFileW does, and the old text goes once
// our handle closes; a run killed between the two moves leaves the old text
// under that hidden name.
bool replace_file(const std::string& from, const char* to) {
    // What this system could not do once it will not do for the next page:
    // each failed try costs calls (under Wine, round trips to its server).
    // Pages are replaced from several threads at once.
    static std::atomic<bool> posix_rename_works = true, open_target_may_be_replaced = true;
    std::wstring source = to_utf16(from.c_str()), target = to_utf16(to);
    if (posix_rename_works) {
        if (rename_replacing_open_file(source, target)) return true;
        DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_INVALID_FUNCTION)
            posix_rename_works = false;
    }
    if (open_target_may_be_replaced) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    }
    // Only a file is moved aside, never a directory that has the name.
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)  // nothing to replace: a plain move
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    std::string aside = hidden_name_beside(to);
    std::wstring aside_name = to_utf16(aside.c_str());
    if (!MoveFileExW(target.c_str(), aside_name.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        MoveFileExW(aside_name.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    open_target_may_be_replaced = false;
    remove_file(aside);
    return true;
}

void remove_file(const std::string& path) {
    std::wstring name = to_utf16(path.c_str());
    if (DeleteFileW(name.c_str())) return;
    // A read-only copy of a read-only page.
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name.c_str());
}

bool is_same_file(const FileHandle& file, const char* path) {
    HANDLE other = CreateFileW(to_utf16(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = get_information(handle_of(file.native()), a) && get_information(other, b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

namespace {

void identity_from(const BY_HANDLE_FILE_INFORMATION& info, FileIdentity& identity) {
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = size_of(info);
    // The last write stands in for the change time, which this call lacks.
    const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime;
    identity.change_seconds = static_cast<int64_t>(written / 10000000);
    identity.change_nanoseconds = static_cast<int64_t>(written % 10000000) * 100;
}

}  // namespace

bool get_file_identity(const FileHandle& file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!get_information(handle_of(file.native()), info)) return false;
    identity_from(info, identity);
    return true;
}

bool get_path_identity(const char* path, FileIdentity& identity) {
    HANDLE handle =
        CreateFileW(to_utf16(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool got = get_information(handle, info);
    CloseHandle(handle);
    if (got) identity_from(info, identity);
    return got;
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
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD refused = follow ? 0 : FILE_ATTRIBUTE_REPARSE_POINT;
    if (!get_information(handle, info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & refused)) {
        CloseHandle(handle);
        return false;
    }
    try {
        dir.adopt(reinterpret_cast<NativeHandle>(new OpenDirectory{handle, std::move(path)}));
    } catch (const std::bad_alloc&) {
        CloseHandle(handle);
        return false;
    }
    return true;
}

std::wstring full_path_of(const wchar_t* path) {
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

std::atomic<uint64_t> directory_reads{0};

EntryKind kind_of(const WIN32_FIND_DATAW& found) {
    DWORD attributes = found.dwFileAttributes;
    // Hidden and system entries are passed over as names with a leading dot
    // are; links and junctions are neither followed nor processed.
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                      FILE_ATTRIBUTE_DEVICE))
        return EntryKind::other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory : EntryKind::regular;
}

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

bool open_current_directory(DirectoryHandle& dir) {
    std::wstring path = current_directory();
    return !path.empty() && open_directory_by_full_path(std::move(path), true, dir);
}

bool open_directory(const char* path, DirectoryHandle& dir) {
    std::wstring full = full_path_of(to_utf16(path).c_str());
    return !full.empty() && open_directory_by_full_path(std::move(full), true, dir);
}

bool open_subdirectory(const DirectoryHandle& parent, const char* name, DirectoryHandle& dir) {
    std::wstring path = directory_of(parent)->path;
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += to_utf16(name);
    return open_directory_by_full_path(std::move(path), false, dir);
}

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
        if (search == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND ? DirectoryRead::done
                                                          : DirectoryRead::failed;
        do {
            if (!is_dot_or_dot_dot(found.cFileName))
                entries.push_back({to_utf8(found.cFileName), kind_of(found)});
        } while (FindNextFileW(search, &found));
        if (GetLastError() != ERROR_NO_MORE_FILES) result = DirectoryRead::failed;
    } catch (const std::bad_alloc&) {
        result = DirectoryRead::out_of_memory;
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return result;
}

SystemError last_system_error(bool with_text) {
    DWORD error = GetLastError();
    SystemError result;
    result.not_found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
    result.passing = error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
                     error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
    if (!with_text) return result;
    if (error == ERROR_ACCESS_DENIED) {
        result.text = "Permission denied";  // the words of the other systems
        return result;
    }
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' '))
        --length;
    result.text.assign(text, length);
    if (result.text.empty()) result.text = "error " + std::to_string(error);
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
