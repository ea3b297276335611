#include "platform/windows_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace dimtag {

bool get_information(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(handle, &info) != 0;
}

bool get_information_by_name(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool got = get_information(handle, info);
    CloseHandle(handle);
    return got;
}

uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool is_read_only(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void identity_from(const BY_HANDLE_FILE_INFORMATION& info, FileIdentity& identity) {
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = size_of(info);
    const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime;
    identity.change_seconds = static_cast<int64_t>(written / 10000000);
    identity.change_nanoseconds = static_cast<int64_t>(written % 10000000) * 100;
}

HANDLE open_disk_file(const std::wstring& path, DWORD access, bool follow,
                      BY_HANDLE_FILE_INFORMATION& info) {
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle =
        CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A directory is refused as access denied, but it is no file.
        DWORD attributes = GetLastError() == ERROR_ACCESS_DENIED ? GetFileAttributesW(path.c_str())
                                                                 : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            SetLastError(ERROR_FILE_NOT_FOUND);
        else if (attributes != INVALID_FILE_ATTRIBUTES)
            SetLastError(ERROR_ACCESS_DENIED);
        return handle;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK || !get_information(handle, info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(handle);
        SetLastError(ERROR_FILE_NOT_FOUND);  // no disk file by that name
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

HANDLE open_directory_handle(const std::wstring& path, bool follow, DWORD share) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD refused = follow ? 0 : FILE_ATTRIBUTE_REPARSE_POINT;
    if (!get_information(handle, info)) {
        DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & refused)) {
        CloseHandle(handle);
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool leads_to_same_file(HANDLE file, const std::wstring& path) {
    HANDLE other = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = get_information(file, a) && get_information(other, b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

namespace {

// A name for a file of our own: it begins with a dot, so no pattern of ours
// matches it, and is different on each call.
std::wstring hidden_file_name() {
    // Pages are written from several threads at once.
    static std::atomic<uint64_t> counter = [] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32);
    }();
    uint64_t mixed = (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
    wchar_t name[32];
    std::swprintf(name, sizeof name / sizeof name[0], L".dimtag-%06x",
                  static_cast<unsigned>(mixed >> 40));
    return name;
}

std::wstring directory_part(const std::wstring& path) {
    size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

}  // namespace

HANDLE create_hidden_file(const std::wstring& directory, std::wstring& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = directory + hidden_file_name();
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// A read-only page never gets this far.
bool copy_basic_attributes(HANDLE from, HANDLE to) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic)) return false;
    constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = basic.FileAttributes & kept;
    FILE_BASIC_INFO update = {};
    update.CreationTime = basic.CreationTime;
    update.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(to, FileBasicInfo, &update, sizeof update) != 0;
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
    DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return renamed;
}

}  // namespace

// A page that another program holds open without letting others delete it
// (most editors) cannot be replaced, an error for that page. Our own handle
// of the page lets others delete it, but only a POSIX rename (Windows 10 1809
// and later, NTFS) may replace a file that is open at all. Elsewhere the open
// page is first moved aside to a hidden name, as ReplaceFileW does, and the
// old text goes once our handle closes; a run killed between the two moves
// leaves the old text under that hidden name.
bool put_file_in_place(const std::wstring& source, const std::wstring& target) {
    // What this system could not do once it will not do for the next page:
    // each failed try costs calls (under Wine, round trips to its server).
    // Pages are replaced from several threads at once.
    static std::atomic<bool> posix_rename_works = true, open_target_may_be_replaced = true;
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
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::wstring aside = directory_part(target) + hidden_file_name();
    if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD error = GetLastError();
        MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(error);
        return false;
    }
    open_target_may_be_replaced = false;
    remove_file_by_name(aside);
    return true;
}

void remove_file_by_name(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return;
    // A read-only copy of a read-only page.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

bool is_passed_over(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN |
                          FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) != 0;
}

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool is_not_found_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

bool is_passing_error(DWORD error) {
    return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
           error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
}

std::string error_words(DWORD error) {
    if (error == ERROR_ACCESS_DENIED) return "Permission denied";  // the words of the other systems
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' '))
        --length;
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

}  // namespace dimtag
