// The thin layer over the operating system. Everything else in dimtag reaches
// files, directories and the terminal only through these functions, so a port
// to another system replaces this directory and nothing else. Functions return
// a small result and never print.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dimtag/file_system.h"

namespace dimtag {

// What the system calls an open file or directory; -1 when there is none.
using NativeHandle = std::intptr_t;

// An open file; closed when the handle goes away.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = -1;
        }
        return *this;
    }

    NativeHandle native() const { return handle_; }
    void adopt(NativeHandle handle) {
        close();
        handle_ = handle;
    }
    void close();  // the one part that differs from system to system

private:
    NativeHandle handle_ = -1;
};

// An open directory: the way into it, the way back to it and the base of its
// subdirectories' names. Closed when the handle goes away.
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    ~DirectoryHandle() { close(); }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    NativeHandle native() const { return handle_; }
    void adopt(NativeHandle handle) {
        close();
        handle_ = handle;
    }
    void close();  // the one part that differs from system to system

private:
    NativeHandle handle_ = -1;
};

// ---- files ----

// Opens an existing regular file for reading. Never blocks on a FIFO and
// never hands back anything but a regular file.
bool open_file_for_reading(const char* path, FileHandle& file);

// Opens an existing regular file for update and gives its size, refusing one
// whose mode has no write bit at all even where the system would let us
// write it (root). Symbolic links are not followed.
bool open_file_for_update(const char* path, FileHandle& file, uint64_t& size);

// Opens an existing regular file for reading only, without following a
// symbolic link, and gives its size and whether its mode has any write bit.
bool open_page_for_reading(const char* path, FileHandle& file, uint64_t& size, bool& writable);

bool get_file_size(const FileHandle& file, uint64_t& size);

// Reads up to `count` bytes at `offset`; returns how many were read (0 at the
// end of the file or on an error).
size_t read_file_at(const FileHandle& file, uint64_t offset, void* buffer, size_t count);

// Reads until `count` bytes are in or the file ends; returns how many.
uint64_t read_file_fully(const FileHandle& file, char* buffer, uint64_t count);

// Writes until all bytes are out or a write fails; returns how many went out.
uint64_t write_file_fully(const FileHandle& file, const char* data, uint64_t count);

// Creates a new, hidden, uniquely named file in the directory of `path` (the
// current directory for a bare name), for writing. `temp_path` gets its name.
bool create_temporary_beside(const char* path, FileHandle& file, std::string& temp_path);

// Gives `to` the permission bits of `from`, and its owner and group where the
// process may set them.
bool copy_file_attributes(const FileHandle& from, const FileHandle& to);

// Creates or truncates `path` for writing.
bool create_file(const char* path, FileHandle& file);

// Puts `from` in the place of `to` in one step.
bool replace_file(const std::string& from, const char* to);

void remove_file(const std::string& path);

// True when both names lead to the same file.
bool is_same_file(const FileHandle& file, const char* path);

bool get_file_identity(const FileHandle& file, FileIdentity& identity);

// The identity of the file that `path` names; a symbolic link is not followed.
bool get_path_identity(const char* path, FileIdentity& identity);

// ---- failures ----

// How many more files the process could open now, counting no further than
// `most`.
size_t spare_file_handles(size_t most);

// ---- the process ----

// Sets up the process for a run: a write past a file-size limit fails
// rather than ending the process, and an interrupt (SIGINT, SIGTERM,
// SIGHUP) removes the temporary files being written and writes out the
// pending standard error block before the process ends as that signal
// ends it.
void prepare_process_signals();

// Called by each helper thread as it starts, so that those signals are
// handled on the run's own thread, the one that writes standard error.
void keep_signals_from_this_thread();

// ---- standard error ----

// Standard error in blocks: `text` waits in a block that goes out when it is
// full, at flush_error_output, or when an interrupt ends the process. Only
// the run's own thread calls these.
void write_error_output(std::string_view text);
void flush_error_output();

// ---- names ----

// Makes `argc` and `argv` the command line in UTF-8, where main() may have
// got it in another encoding; the strings live as long as the process.
void get_command_line_in_utf8(int& argc, char**& argv);

// The last character of `path` that ends a directory part, or null.
const char* find_last_path_separator(const char* path);

// The path of `name` inside `directory`, both as the system writes them.
std::string path_in_directory(const std::string& directory, const char* name);

// ---- directories ----

// Opens the current directory; where it may be entered but not read, the
// handle still leads back to it, but its search finds nothing.
bool open_current_directory(DirectoryHandle& dir);

// Opens a directory named by the user; symbolic links on the way are followed.
bool open_directory(const char* path, DirectoryHandle& dir);

// Opens a subdirectory found by a search; a symbolic link is refused.
bool open_subdirectory(const DirectoryHandle& parent, const char* name, DirectoryHandle& dir);

// Makes `dir` the current directory.
bool enter_directory(const DirectoryHandle& dir);

bool get_current_directory_path(std::string& path);

// Appends every entry of `dir` but "." and "..", in no particular order, and
// may be read again later. Symbolic links are of kind `other`.
DirectoryRead read_directory(const DirectoryHandle& dir, std::vector<DirectoryEntry>& entries);

// Why the last function here that failed on this thread did, asked right
// after the failure: whether the name led nowhere (a missing file or
// directory, or a file where a directory was named), whether the failure may
// pass by itself (too many open files, too little memory, an interrupted
// call), and the system's own words for it ("Permission denied").
struct SystemError {
    bool not_found = false;
    bool passing = false;
    std::string text;  // empty when not asked for
};
// Without `with_text`, only the kind: a page can name a million missing
// pictures, and the words cost more than the failed open.
SystemError last_system_error(bool with_text = true);

// How many times this process has run read_directory, so that a test can see
// how often a walk reads each directory.
uint64_t directory_read_count();
// Counts one more reading of a directory.
void count_directory_read();

// ---- memory ----

// The allocator keeps what a thread frees for that thread's later use, and
// after a large block has been freed it keeps blocks up to that size too:
// with several workers, it can hold many pages' worth that no one uses.
// Call before any thread is started.
void limit_memory_kept_by_allocator();
// Gives the memory freed so far back to the system; for after a large page.
void give_back_freed_memory();

// ---- standard input and output as bytes (a page through a pipe) ----

enum class StandardInputRead { whole, too_large, failed };

// Reads standard input to its end into `text`. `too_large` when it holds more
// than `most` bytes or memory runs out, `failed` when reading fails: `text`
// then holds the bytes read so far, which are not read again.
StandardInputRead read_standard_input(std::string& text, size_t most);

// Writes `bytes` to standard output; false when not all of them could be.
bool write_standard_output(std::string_view bytes);

// Copies the rest of standard input to standard output as it comes; false
// when reading or writing fails.
bool copy_standard_input_to_output();

// ---- terminal ----

// Reads one whitespace-delimited word from standard input; false when the
// input ends before a word.
bool read_word(std::string& word);

// Reads one key: from a terminal without echo and without waiting for Enter,
// otherwise one byte. False when the input has ended.
bool read_key(int& key);

// True when standard error is a terminal.
bool standard_error_is_terminal();

// Longest path the system takes, terminator included.
size_t max_path_length();

}  // namespace dimtag
