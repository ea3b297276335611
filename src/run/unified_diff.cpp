#include "run/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

constexpr size_t kContext = 3;

// The start offset of every line of `text`; lines end at LF, and a last line
// without one still counts.
std::vector<size_t> line_starts(std::string_view text) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at < text.size()) {
        starts.push_back(at);
        size_t newline = text.find('\n', at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    return starts;
}

// The index of the line that holds byte `offset`.
size_t line_of(const std::vector<size_t>& starts, size_t offset) {
    auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin() - 1);
}

// Whole lines [old_first, old_end) of the old text became lines
// [new_first, new_end) of the new one.
struct LineChange {
    size_t old_first, old_end, new_first, new_end;
};

LineChange lines_touched(const std::vector<size_t>& old_starts,
                         const std::vector<size_t>& new_starts, const PageEdit& edit) {
    size_t old_first = line_of(old_starts, edit.old_begin);
    size_t old_last = line_of(old_starts, std::max(edit.old_begin, edit.old_end) -
                                              (edit.old_end > edit.old_begin ? 1 : 0));
    size_t new_first = line_of(new_starts, edit.new_begin);
    size_t new_last = line_of(new_starts, std::max(edit.new_begin, edit.new_end) -
                                              (edit.new_end > edit.new_begin ? 1 : 0));
    return {old_first, old_last + 1, new_first, new_last + 1};
}

// Changes on one line, or on lines that overlap or follow one another, become
// one change, shown as its old lines and then its new ones, as diff shows them.
std::vector<LineChange> merged_line_changes(const std::vector<size_t>& old_starts,
                                            const std::vector<size_t>& new_starts,
                                            const std::vector<PageEdit>& edits) {
    std::vector<LineChange> changes;
    for (const PageEdit& edit : edits) {
        LineChange change = lines_touched(old_starts, new_starts, edit);
        if (!changes.empty() && change.old_first <= changes.back().old_end) {
            changes.back().old_end = std::max(changes.back().old_end, change.old_end);
            changes.back().new_end = std::max(changes.back().new_end, change.new_end);
        } else {
            changes.push_back(change);
        }
    }
    return changes;
}

void append_line(char mark, std::string_view text, const std::vector<size_t>& starts, size_t line,
                 std::string& out) {
    size_t begin = starts[line];
    size_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
    out += mark;
    out.append(text.substr(begin, end - begin));
    if (end == begin || text[end - 1] != '\n') out += "\n\\ No newline at end of file\n";
}

// "start,count" as diff writes it: a range without lines names the line before it.
std::string hunk_range(size_t first, size_t count) {
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// "PREFIX/PATH" in a diff header, quoted as git quotes it when the path holds
// a control byte (or begins with a quote, which patch would take for one):
// in double quotes, with C escapes, and every byte from 0x80 in octal. GNU
// patch reads that form. Other paths are written as they are.
void append_header_path(std::string& out, const char* prefix, std::string_view path) {
    bool quoted = path.starts_with('"');
    for (char c : path)
        quoted = quoted || is_control_byte(static_cast<unsigned char>(c));
    if (!quoted) {
        out += prefix;
        out.append(path);
        return;
    }
    out += '"';
    out += prefix;
    static constexpr char kLetters[] = "abtnvfr";  // for 7 to 13
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 7 && byte <= 13) {
            out += '\\';
            out += kLetters[byte - 7];
        } else if (is_control_byte(byte) || byte >= 0x80) {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

void append_unified_diff(std::string_view path, std::string_view old_text,
                         std::string_view new_text, const std::vector<PageEdit>& edits,
                         std::string& out, const std::function<void(std::string& out)>& drain) {
    if (edits.empty()) return;
    std::vector<size_t> old_starts = line_starts(old_text);
    std::vector<size_t> new_starts = line_starts(new_text);
    // An edit at the very end of a text without a last line still needs one.
    if (old_starts.empty()) old_starts.push_back(0);
    if (new_starts.empty()) new_starts.push_back(0);
    std::vector<LineChange> changes = merged_line_changes(old_starts, new_starts, edits);

    out += "--- ";
    append_header_path(out, "a/", path);
    out += "\n+++ ";
    append_header_path(out, "b/", path);
    out += '\n';
    size_t old_count = old_text.empty() ? 0 : old_starts.size();
    for (size_t first = 0; first < changes.size();) {
        size_t last = first;
        while (last + 1 < changes.size() &&
               changes[last + 1].old_first - changes[last].old_end <= 2 * kContext)
            ++last;
        size_t lead = std::min(kContext, changes[first].old_first);
        size_t old_begin = changes[first].old_first - lead;
        size_t new_begin = changes[first].new_first - lead;
        size_t old_end = std::min(old_count, changes[last].old_end + kContext);
        size_t new_end = changes[last].new_end + (old_end - changes[last].old_end);
        out += "@@ -" + hunk_range(old_begin, old_end - old_begin) + " +" +
               hunk_range(new_begin, new_end - new_begin) + " @@\n";
        size_t old_line = old_begin;
        for (size_t i = first; i <= last; ++i) {
            for (; old_line < changes[i].old_first; ++old_line)
                append_line(' ', old_text, old_starts, old_line, out);
            for (size_t line = changes[i].old_first; line < changes[i].old_end; ++line)
                if (!old_text.empty()) append_line('-', old_text, old_starts, line, out);
            for (size_t line = changes[i].new_first; line < changes[i].new_end; ++line)
                if (!new_text.empty()) append_line('+', new_text, new_starts, line, out);
            old_line = changes[i].old_end;
        }
        for (; old_line < old_end; ++old_line)
            append_line(' ', old_text, old_starts, old_line, out);
        first = last + 1;
        if (drain && out.size() >= (1u << 20)) drain(out);
    }
}
