// The diff made from the page and its packed edits, against the diff made
// the way it was first made, from the whole new text and a table of the
// lines of both texts, for pages the modern pass changes in every way it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "html/modern_rewrite.h"
#include "run/unified_diff.h"

using namespace dimtag;

namespace {

// ---- the first way, kept here as the reference ----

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

std::string diff_from_new_text(std::string_view path, std::string_view old_text,
                               std::string_view new_text, const std::vector<PageEdit>& edits) {
    std::string out;
    if (edits.empty()) return out;
    std::vector<size_t> old_starts = line_starts(old_text);
    std::vector<size_t> new_starts = line_starts(new_text);
    // An edit at the very end of a text without a last line still needs one.
    if (old_starts.empty()) old_starts.push_back(0);
    if (new_starts.empty()) new_starts.push_back(0);
    std::vector<LineChange> changes = merged_line_changes(old_starts, new_starts, edits);

    out += "--- ";
    out.append("a/").append(path);
    out += "\n+++ ";
    out.append("b/").append(path);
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
    }
    return out;
}

// ---- the pass, both ways ----

PictureLookup look_up(const PictureName& name) {
    struct Sized {
        const char* name;
        uint32_t width, height;
    };
    static constexpr Sized kSized[] = {{"a.gif", 40, 20}, {"b.png", 1000, 12345}, {"c.gif", 1, 1},
                                       {"d.gif", 2, 3},   {"e.gif", 5, 7},        {"f.gif", 9, 9}};
    PictureLookup lookup;
    for (const Sized& sized : kSized) {
        if (name.value != sized.name) continue;
        lookup.result = PictureLookup::Result::sized;
        lookup.width = sized.width;
        lookup.height = sized.height;
    }
    return lookup;
}

std::string lines_of(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

struct PassDiffCase {
    const char* name;
    std::string page;
    bool delete_sizes = false;
};

void PrintTo(const PassDiffCase& c, std::ostream* os) {
    *os << c.name;
}

class DiffFromPackedEdits : public testing::TestWithParam<PassDiffCase> {};

TEST_P(DiffFromPackedEdits, SameAsFromTheNewText) {
    const PassDiffCase& c = GetParam();
    ModernRewriteOptions options;
    options.delete_sizes = c.delete_sizes;
    ModernPassResult whole;
    options.record_edits = true;
    rewrite_page_modern(c.page, options, look_up, whole);
    ASSERT_TRUE(whole.changed);
    std::string expected = diff_from_new_text("p.html", c.page, whole.page, whole.edits);

    ModernPassResult packed;
    options.record_edits = false;
    options.packed_edits_only = true;
    rewrite_page_modern(c.page, options, look_up, packed);
    EXPECT_TRUE(packed.changed);
    EXPECT_TRUE(packed.page.empty());  // no new text held
    EXPECT_EQ(packed.tags_changed, whole.tags_changed);
    std::string out;
    append_unified_diff("p.html", c.page, packed.packed_edits, out);
    EXPECT_EQ(out, expected);

    // Drained as it goes (a mebibyte at a time, within a hunk too): the same
    // bytes in the same order.
    std::string drained, rest;
    size_t drains = 0;
    append_unified_diff("p.html", c.page, packed.packed_edits, rest, [&](std::string& part) {
        drained += part;
        part.clear();
        ++drains;
    });
    EXPECT_EQ(drains > 0, expected.size() > (1u << 20));
    EXPECT_EQ(drained + rest, expected);
}

const std::string kPlain = "<p>text</p>\n";

INSTANTIATE_TEST_SUITE_P(
    Pages, DiffFromPackedEdits,
    testing::Values(
        PassDiffCase{"one tag", "<img src=a.gif>\n"},
        PassDiffCase{"every line", lines_of("<img src=a.gif>\n", 40)},
        PassDiffCase{"every line, one hunk of megabytes", lines_of("<img src=a.gif>\n", 70000)},
        PassDiffCase{"two pictures in turn", lines_of("<img src=a.gif>\n<img src=b.png>\n", 20)},
        PassDiffCase{
            "more pictures in turn than are named by number",
            lines_of("<img src=a.gif>\n<img src=b.png>\n<img src=c.gif>\n"
                     "<img src=d.gif>\n<img src=e.gif>\n<img src=f.gif>\n<img src=c.gif>\n",
                     10)},
        PassDiffCase{"every other line", lines_of("<img src=a.gif>\n" + kPlain, 30)},
        PassDiffCase{"groups near and far",
                     lines_of(kPlain, 2) + "<img src=a.gif>\n" + lines_of(kPlain, 6) +
                         "<img src=b.png>\n" + lines_of(kPlain, 7) + "<img src=a.gif>\n" +
                         lines_of(kPlain, 20) + "<img src=a.gif><img src=b.png>\n" + kPlain},
        PassDiffCase{"last line without a newline", lines_of(kPlain, 5) + "<img src=a.gif>"},
        PassDiffCase{"changed line then a last line without one",
                     "<img src=a.gif>\n" + lines_of(kPlain, 2) + "end"},
        PassDiffCase{"tag over lines", kPlain + "<img\nsrc=a.gif\nalt=x\n>\n" + kPlain},
        PassDiffCase{"height replaced", "<img src=b.png width=100 height=5>\n" + kPlain},
        PassDiffCase{"crlf lines", lines_of("<img src=a.gif>\r\n<p>x</p>\r\n", 5)},
        PassDiffCase{"missing pictures around", lines_of("<img src=gone.gif>\n", 9) +
                                                    "<img src=a.gif>\n" +
                                                    lines_of("<img src=gone.gif>\n", 9)},
        PassDiffCase{"delete, sizes on their own lines",
                     lines_of("<img src=a.gif\n width=1\n height=2>\n" + kPlain, 4), true},
        PassDiffCase{"delete, many on one line",
                     "<img src=a.gif" + lines_of(" width=1 height=1", 50) + ">\n", true},
        PassDiffCase{"delete, last line without a newline",
                     kPlain + "<img width=3 src=a.gif height=4>", true}));

}  // namespace
