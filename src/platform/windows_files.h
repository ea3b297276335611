// The Win32 file calls that the platform layer and WindowsFileSystem share.
// Paths are UTF-16 as the system takes them; errors are left in
// GetLastError().
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dimtag/file_system.h"

namespace dimtag {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool get_information(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info);

// The information of what `path` names, without following a link.
bool get_information_by_name(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);

uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info);

bool is_read_only(const BY_HANDLE_FILE_INFORMATION& info);

// What a file is: its volume, its index on it, its size and its last write,
// which stands in for the change time that this call lacks.
void identity_from(const BY_HANDLE_FILE_INFORMATION& info, FileIdentity& identity);

// Opens a file on disk (never a device, a pipe or a directory); others may
// go on reading, writing and renaming it, as on POSIX. With `follow` false a
// symbolic link or junction is refused rather than followed. Gives
// INVALID_HANDLE_VALUE when there is no such file.
HANDLE open_disk_file(const std::wstring& path, DWORD access, bool follow,
                      BY_HANDLE_FILE_INFORMATION& info);

// Opens a directory, which keeps it as long as the handle is open; `share`
// says what others may do meanwhile. With `follow` false a junction or
// symbolic link is refused (ERROR_DIRECTORY, as for a file).
HANDLE open_directory_handle(const std::wstring& path, bool follow, DWORD share);

// True when `path` leads to the file open as `file`.
bool leads_to_same_file(HANDLE file, const std::wstring& path);

// Creates a new, hidden, uniquely named file in `directory` (a path ending in
// a separator, or empty for the current directory), for writing; `path` gets
// its name. The file may be removed while it is still open.
HANDLE create_hidden_file(const std::wstring& directory, std::wstring& path);

// Gives `to` the attributes (hidden, system, archive, ...) and creation time
// of `from`, and so takes away the hidden attribute it was made with.
bool copy_basic_attributes(HANDLE from, HANDLE to);

// Puts the file `source` in the place of `target`, in the same directory, in
// one step.
bool put_file_in_place(const std::wstring& source, const std::wstring& target);

void remove_file_by_name(const std::wstring& path);

// Entries that a listing shows as neither file nor directory: links and
// junctions, which are never followed, and hidden and system entries, passed
// over as names with a leading dot are.
bool is_passed_over(DWORD attributes);

bool is_dot_or_dot_dot(const wchar_t* name);

// Whether an error means that the name led nowhere, and whether it may pass
// by itself (too many open files, too little memory).
bool is_not_found_error(DWORD error);
bool is_passing_error(DWORD error);

// The system's words for `error`, as the other systems put them where they
// differ ("Permission denied").
std::string error_words(DWORD error);

}  // namespace dimtag
