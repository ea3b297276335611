/*
 * Builds the messages, the progress line and the closing summary of a run and writes them to
 * standard error. Paths and texts pass through escaped_name, or are first checked to need no
 * escaping. Whatever prints a full line calls erase_progress first, so a message never lands on
 * the end of a drawn progress line; progress_shown_ is the state that links the two. finish comes
 * last, since it flushes what is still held.
 */
#include "run/modern_report.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "run/escaped_name.h"

namespace {

// Printable ASCII, which escaped_name leaves as it is.
bool is_plain_text(std::string_view text) {
    bool plain = true;
    // Subtracting 0x20 and going unsigned makes one comparison do for both ends: 0x1F wraps to
    // 0xFF and fails, '~' gives 0x5E and passes, 0x7F gives 0x5F and fails.
    for (char c : text)
        plain &= static_cast<unsigned char>(c - 0x20) < 0x5F;
    return plain;
}

char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Progress depends on the terminal alone, so a quiet run still draws it.
Reporter::Reporter(bool quiet) : quiet_(quiet), show_progress_(standard_error_is_terminal()) {}

// Lines go out in blocks; the progress line, drawn after what came before
// it, is erased in the block that follows it.
void Reporter::erase_progress() {
    if (!progress_shown_) return;
    write_error_output("\r\033[K");
    progress_shown_ = false;
}

void Reporter::print_line(const std::string& line) {
    erase_progress();
    write_error_output(line);
    write_error_output("\n");
}

void Reporter::warn_at(std::string_view path, size_t line, size_t column, std::string_view text) {
    if (quiet_) return;
    print_line(escaped_name(path) + ":" + std::to_string(line) + ":" + std::to_string(column) +
               ": warning: " + escaped_name(text));
}

void Reporter::warn_at(std::string_view path, size_t line, size_t column,
                       std::initializer_list<std::string_view> text) {
    if (quiet_) return;
    // At most 54 of the 64 are used: two numbers of 20 digits, two colons, 11 bytes of ": warning:
    // " and the LF. put_text checks no bounds, so a longer fixed text needs a larger figure.
    size_t size = path.size() + 64;  // the numbers, colons, "warning" and LF
    bool plain = is_plain_text(path);
    for (std::string_view part : text) {
        size += part.size();
        plain = plain && is_plain_text(part);
    }
    if (!plain) {
        std::string joined;
        for (std::string_view part : text)
            joined += part;
        // A std::string argument picks the string_view overload, which escapes, so this does not
        // recurse.
        warn_at(path, line, column, joined);
        return;
    }
    // Made in a buffer kept from line to line, as escaped_name would leave it.
    if (line_.size() < size) line_.resize(size);
    char* out = line_.data();
    out = put_text(out, path);
    *out++ = ':';
    // Twenty digits hold the largest 64-bit value, so the conversion cannot run out of room.
    out = std::to_chars(out, out + 20, line).ptr;
    *out++ = ':';
    out = std::to_chars(out, out + 20, column).ptr;
    out = put_text(out, ": warning: ");
    for (std::string_view part : text)
        out = put_text(out, part);
    *out++ = '\n';
    erase_progress();
    // line_ never shrinks and may end in bytes of a longer earlier line, hence the explicit
    // length.
    write_error_output(std::string_view(line_.data(), static_cast<size_t>(out - line_.data())));
}

void Reporter::warn(std::string_view path, std::string_view text) {
    if (quiet_) return;
    print_line(escaped_name(path) + ": warning: " + escaped_name(text));
}

// Not silenced by quiet_, unlike the warnings.
void Reporter::error(std::string_view path, std::string_view text) {
    print_line(escaped_name(path) + ": error: " + escaped_name(text));
}

void Reporter::progress(size_t pages, std::string_view directory) {
    if (!show_progress_) return;
    auto now = std::chrono::steady_clock::now();
    // The wait applies only while the line is on screen: once a message has erased it, the next
    // call redraws at once.
    if (progress_shown_ && now - last_drawn_ < std::chrono::milliseconds(100)) return;
    last_drawn_ = now;
    // The end of a long directory path says most about where the run is.
    constexpr size_t kWidest = 60;
    std::string shown = escaped_name(directory.empty() ? std::string_view(".") : directory);
    // An 80-byte path keeps its last 57 bytes after the dots, 60 in all.
    if (shown.size() > kWidest) shown = "..." + shown.substr(shown.size() - (kWidest - 3));
    std::string line = "\r\033[K" + counted(pages, "page", "pages") + "  " + shown;
    write_error_output(line);
    flush_error_output();
    progress_shown_ = true;
}

void Reporter::finish(const RunCounts& counts, bool nothing_written) {
    erase_progress();
    if (quiet_) {
        flush_error_output();
        return;
    }
    const char* changed = nothing_written ? " to change" : " changed";
    std::string line = "dimtag: " + counted(counts.pages_walked, "page", "pages") + " walked, " +
                       counted(counts.pages_changed, "page", "pages") + changed + ", " +
                       counted(counts.tags_changed, "tag", "tags") + changed + ", " +
                       counted(counts.pictures_not_found, "picture", "pictures") + " not found, " +
                       counted(counts.remote_pictures, "remote picture", "remote pictures") +
                       " passed over";
    if (counts.page_errors > 0) line += ", " + counted(counts.page_errors, "error", "errors");
    print_line(line);
    flush_error_output();
}
