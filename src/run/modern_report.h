// What a modern run says on standard error: problems in the form compilers
// use, a progress line on a terminal, and the closing summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

struct RunCounts {
    size_t pages_walked = 0;
    size_t pages_changed = 0;
    size_t tags_changed = 0;
    size_t pictures_not_found = 0;
    size_t remote_pictures = 0;
    size_t page_errors = 0;
};

// Paths and texts are printed with their control bytes escaped (see
// escaped_name), so that no name can split a line or drive the terminal.
class Reporter {
public:
    explicit Reporter(bool quiet);

    // "PATH:LINE:COL: warning: TEXT"
    void warn_at(std::string_view path, size_t line, size_t column, std::string_view text);
    // The same with TEXT the parts joined: a page can have a million of
    // these, and none builds a string of its own.
    void warn_at(std::string_view path, size_t line, size_t column,
                 std::initializer_list<std::string_view> text);
    // "PATH: warning: TEXT"
    void warn(std::string_view path, std::string_view text);
    // "PATH: error: TEXT"
    void error(std::string_view path, std::string_view text);

    // Redraws the progress line, at most ten times a second.
    void progress(size_t pages, std::string_view directory);
    // Erases the progress line and, unless quiet, prints the summary.
    void finish(const RunCounts& counts, bool nothing_written);

private:
    void print_line(const std::string& line);
    void erase_progress();

    std::string line_;  // the line being made, kept from one to the next
    bool quiet_;
    bool show_progress_;
    bool progress_shown_ = false;
    std::chrono::steady_clock::time_point last_drawn_{};
};
