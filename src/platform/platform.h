// The thin layer over the operating system. Everything else in dimtag reaches
// files and directories through the FileSystem this directory implements
// (open_system_file_system), what the library needs of the system through
// these functions, and the process, its standard streams and the terminal
// through process.h's, which only the program calls; so a port to another
// system replaces this directory and nothing else. Functions return a small
// result and never print.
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

// ---- failures ----

// How many more files the process could open now, counting no further than
// `most`.
size_t spare_file_handles(size_t most);

// Makes the process's table of open files hold `count` of them at least, so
// that it need not grow once helper threads run: growing it then waits for
// every core to pass a quiescent point, tens of milliseconds on a busy or
// virtual machine, and every thread opening a file waits with it.
void make_room_for_file_handles(size_t count);

// ---- the process ----

// Called by each helper thread as it starts, so that the interrupts (SIGINT,
// SIGTERM, SIGHUP) are handled on the run's own thread, the one that writes
// standard error.
void keep_signals_from_this_thread();

// ---- names ----

// The last character of `path` that ends a directory part, or null.
const char* find_last_path_separator(const char* path);

// ---- directories ----

// How many directory listings this process has read, so that a test can see
// how often a walk reads each directory.
uint64_t directory_read_count();
// Counts one more reading of a directory.
void count_directory_read();

// ---- memory ----

// Gives the memory freed so far back to the system; for after a large page.
void give_back_freed_memory();

// ---- a file named outside the walk (a CI runner's summary file) ----

// The size of the file at `path`; 0 when there is none or it cannot be read.
uint64_t size_of_named_file(const std::string& path);
// Appends `text` to the file at `path`, which is made when missing; false
// with the system's words in `error` when not all of it could be written.
bool append_to_named_file(const std::string& path, std::string_view text, std::string& error);

}  // namespace dimtag
