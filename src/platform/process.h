// The process's side of the platform layer, which only the program calls
// (src/cli/ and src/classic/): its signals, standard streams, command line,
// allocator settings and terminal, and the names classic mode makes. The
// library never sets any of these up for its caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dimtag {

// ---- the process ----

// Sets up the process for a run: a write past a file-size limit fails
// rather than ending the process, and an interrupt (SIGINT, SIGTERM,
// SIGHUP) removes the temporary files being written and writes out the
// pending standard error block before the process ends as that signal
// ends it.
void prepare_process_signals();

// For a modern run: a write to a closed pipe (SIGPIPE, when not ignored)
// removes the temporary files being written too, before the process ends as
// that signal ends it; and a closed standard stream is held by an empty one,
// so that no file the run opens takes its number and gets what is written
// to the stream (writes to standard output then fail).
void prepare_modern_process();

// The cores this process may run on: those its CPU affinity allows where
// the system has one (a container or `taskset` may allow fewer than the
// machine has); 0 when unknown.
size_t usable_cores();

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

// The path of `name` inside `directory`, both as the system writes them.
std::string path_in_directory(const std::string& directory, const char* name);

// ---- memory ----

// The allocator keeps what a thread frees for that thread's later use, and
// after a large block has been freed it keeps blocks up to that size too:
// with several workers, it can hold many pages' worth that no one uses.
// `threads` is how many will allocate at once. Call before any thread is
// started.
void limit_memory_kept_by_allocator(size_t threads);
// ---- standard input and output as bytes (a page through a pipe) ----

enum class StandardInputRead { whole, too_large, failed };

// Reads standard input to its end into `text`. `too_large` when it holds more
// than `most` bytes or memory runs out, `failed` when reading fails: `text`
// then holds the bytes read so far, which are not read again.
StandardInputRead read_standard_input(std::string& text, size_t most);

// Writes `bytes` to standard output; false when not all of them could be.
bool write_standard_output(std::string_view bytes);

// Standard output for what a run reports, through the C library's buffer.
// The first failure is kept: later writes are passed over, and
// standard_output_failure gives the system's words for it ("Broken pipe");
// it is empty while every write has gone out. Only the run's own thread
// calls these.
void put_standard_output(std::string_view bytes);
// Writes out what is buffered; false when that or an earlier write failed.
bool flush_standard_output();
std::string standard_output_failure();
bool standard_output_failed();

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
