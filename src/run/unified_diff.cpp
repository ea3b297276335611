#include "run/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "html/byte_mask.h"

namespace dimtag {

namespace {

constexpr size_t kContext = 3;

// Whole lines [old_first, old_end) of the old text became lines
// [new_first, new_end) of the new one, by `edits` edits.
struct LineChange {
    size_t old_first, old_end, new_first, new_end;
    size_t edits;
};

// Newlines before an offset, for offsets that only grow: one count over the
// text however many edits it has.
struct NewlineCounter {
    std::string_view text;
    size_t at = 0;
    size_t newlines = 0;

    size_t before(size_t offset) {
        newlines += count_byte(text.substr(at, offset - at), '\n');
        at = offset;
        return newlines;
    }
};

// Lines as the diff counts them: a last line without a newline counts, and a
// text without bytes still has a line for an edit to stand on.
size_t line_count(size_t newlines, bool ends_without_newline) {
    return newlines + (ends_without_newline ? 1 : 0);
}

struct NewTextShape {
    size_t lines = 0;  // at least 1, as above
    bool empty = true;
};

// The number of lines of the new text, from the old one and the edits.
NewTextShape new_text_shape(std::string_view old_text, const EditList& edits) {
    long long newline_change = 0;
    size_t size = old_text.size();
    size_t end = 0;  // of the last edit
    bool has_last = false;
    char last = 0;
    EditList::Reader reader(edits);
    PackedEdit edit;
    while (reader.next(edit)) {
        if (edit.old_begin > end) {
            last = old_text[edit.old_begin - 1];
            has_last = true;
        }
        if (!edit.replacement.empty()) {
            last = edit.replacement.back();
            has_last = true;
        }
        std::string_view old_bytes = old_text.substr(edit.old_begin, edit.old_end - edit.old_begin);
        newline_change += static_cast<long long>(count_byte(edit.replacement, '\n')) -
                          static_cast<long long>(count_byte(old_bytes, '\n'));
        size = size - old_bytes.size() + edit.replacement.size();
        end = edit.old_end;
    }
    if (old_text.size() > end) {
        last = old_text.back();
        has_last = true;
    }
    NewTextShape shape;
    shape.empty = size == 0;
    size_t newlines =
        static_cast<size_t>(static_cast<long long>(count_byte(old_text, '\n')) + newline_change);
    shape.lines = std::max<size_t>(1, line_count(newlines, has_last && last != '\n'));
    return shape;
}

// Changes on one line, or on lines that overlap or follow one another, become
// one change, shown as its old lines and then its new ones, as diff shows them.
// A line's index is the newlines before it, within the text's lines.
std::vector<LineChange> merged_line_changes(std::string_view old_text, size_t old_lines,
                                            size_t new_lines, const EditList& edits) {
    std::vector<LineChange> changes;
    NewlineCounter old_counter{old_text};
    long long newline_change = 0;  // of the edits so far, new against old
    auto old_line = [&](size_t offset) {
        return std::min(old_counter.before(offset), old_lines - 1);
    };
    auto new_line = [&](size_t newlines) { return std::min(newlines, new_lines - 1); };
    EditList::Reader reader(edits);
    PackedEdit edit;
    while (reader.next(edit)) {
        size_t old_newlines = old_counter.before(edit.old_begin);
        size_t new_begin_newlines =
            static_cast<size_t>(static_cast<long long>(old_newlines) + newline_change);
        LineChange change;
        change.old_first = old_line(edit.old_begin);
        change.old_end =
            (edit.old_end > edit.old_begin ? old_line(edit.old_end - 1) : change.old_first) + 1;
        change.new_first = new_line(new_begin_newlines);
        size_t new_last_newlines = new_begin_newlines;
        if (!edit.replacement.empty())
            new_last_newlines +=
                count_byte(edit.replacement.substr(0, edit.replacement.size() - 1), '\n');
        change.new_end = new_line(new_last_newlines) + 1;
        change.edits = 1;
        size_t removed_newlines = old_counter.before(edit.old_end) - old_newlines;
        newline_change += static_cast<long long>(count_byte(edit.replacement, '\n')) -
                          static_cast<long long>(removed_newlines);
        if (!changes.empty() && change.old_first <= changes.back().old_end) {
            changes.back().old_end = std::max(changes.back().old_end, change.old_end);
            changes.back().new_end = std::max(changes.back().new_end, change.new_end);
            ++changes.back().edits;
        } else {
            changes.push_back(change);
        }
    }
    return changes;
}

// The diff as it is written: lines of the old text by index, moving only
// forward, and the text handed to `drain` a mebibyte at a time.
struct DiffWriter {
    std::string_view old_text;
    std::string& out;
    const std::function<void(std::string& out)>& drain;
    size_t line = 0;  // of the old text, starting at `offset`
    size_t offset = 0;

    void seek(size_t to_line) {  // never back
        for (; line < to_line && offset < old_text.size(); ++line) {
            size_t newline = old_text.find('\n', offset);
            offset = newline == std::string_view::npos ? old_text.size() : newline + 1;
        }
        line = to_line;
    }

    void line_done() {
        if (drain && out.size() >= (1u << 20)) drain(out);
    }

    void old_line(char mark, size_t index) {
        seek(index);
        size_t newline = old_text.find('\n', offset);
        size_t end = newline == std::string_view::npos ? old_text.size() : newline + 1;
        out += mark;
        out.append(old_text.substr(offset, end - offset));
        if (end == offset || old_text[end - 1] != '\n') out += "\n\\ No newline at end of file\n";
        line_done();
    }

    // New lines, as bytes stream in: each line begins with '+'.
    bool at_line_start = true;
    void new_bytes(std::string_view bytes) {
        while (!bytes.empty()) {
            if (at_line_start) out += '+';
            size_t newline = bytes.find('\n');
            if (newline == std::string_view::npos) {
                out.append(bytes);
                at_line_start = false;
                return;
            }
            out.append(bytes.substr(0, newline + 1));
            bytes.remove_prefix(newline + 1);
            at_line_start = true;
            line_done();
        }
    }

    // The old lines of `change` with its edits made, read from `reader`.
    // `at` is where the change's first old line begins.
    void new_lines(const LineChange& change, size_t at, EditList::Reader& reader) {
        PackedEdit edit;
        for (size_t i = 0; i < change.edits && reader.next(edit); ++i) {
            new_bytes(old_text.substr(at, edit.old_begin - at));
            new_bytes(edit.replacement);
            at = edit.old_end;
        }
        seek(change.old_end);
        if (offset > at) new_bytes(old_text.substr(at, offset - at));
        if (!at_line_start) {
            out += "\n\\ No newline at end of file\n";
            at_line_start = true;
        }
    }
};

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

void append_unified_diff(std::string_view path, std::string_view old_text, const EditList& edits,
                         std::string& out, const std::function<void(std::string& out)>& drain) {
    if (edits.empty()) return;
    size_t old_newlines = count_byte(old_text, '\n');
    size_t old_count = line_count(old_newlines, !old_text.empty() && old_text.back() != '\n');
    NewTextShape new_shape = new_text_shape(old_text, edits);
    std::vector<LineChange> changes =
        merged_line_changes(old_text, std::max<size_t>(1, old_count), new_shape.lines, edits);

    out += "--- ";
    append_header_path(out, "a/", path);
    out += "\n+++ ";
    append_header_path(out, "b/", path);
    out += '\n';
    DiffWriter writer{old_text, out, drain};
    EditList::Reader reader(edits);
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
                writer.old_line(' ', old_line);
            writer.seek(changes[i].old_first);
            size_t change_begin = writer.offset;
            for (size_t line = changes[i].old_first; line < changes[i].old_end; ++line)
                if (!old_text.empty()) writer.old_line('-', line);
            if (new_shape.empty) {
                PackedEdit skipped;
                for (size_t e = 0; e < changes[i].edits; ++e)
                    reader.next(skipped);
            } else {
                writer.new_lines(changes[i], change_begin, reader);
            }
            old_line = changes[i].old_end;
        }
        for (; old_line < old_end; ++old_line)
            writer.old_line(' ', old_line);
        first = last + 1;
        writer.line_done();
    }
}

void append_unified_diff(std::string_view path, std::string_view old_text,
                         std::string_view new_text, const std::vector<PageEdit>& edits,
                         std::string& out, const std::function<void(std::string& out)>& drain) {
    EditList packed;
    for (const PageEdit& edit : edits)
        packed.add(edit.old_begin, edit.old_end,
                   new_text.substr(edit.new_begin, edit.new_end - edit.new_begin));
    append_unified_diff(path, old_text, packed, out, drain);
}

}  // namespace dimtag
