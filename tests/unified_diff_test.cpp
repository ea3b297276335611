// The unified diff built from the pass's edits: hunks, context, line counts
// and the last line without a newline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/unified_diff.h"

using namespace dimtag;

namespace {

// Applies `edits` (given on the old text, new bytes inline) and returns the
// new text with the edits' new ranges filled in.
struct Change {
    // A half-open byte range of the old text that `text` replaces; equal ends make a pure
    // insertion.
    size_t begin, end;
    std::string text;
};

// Changes must come in ascending order without overlap, because each step copies the untouched
// bytes from `at` up to the next `begin`, and that unsigned subtraction would wrap if a change lay
// behind `at`. Edits are appended to `edits`, so callers pass it in empty.
std::string apply(const std::string& old_text, const std::vector<Change>& changes,
                  std::vector<PageEdit>& edits) {
    std::string out;
    size_t at = 0;
    for (const Change& c : changes) {
        out.append(old_text, at, c.begin - at);
        // Built before the new bytes go into `out`, so its size is where the new range begins. For
        // "a b c" with "1" at 1 and "2" at 3, the edits become 1,1,1,2 and 3,3,4,5: the second new
        // range is shifted by the one byte the first inserted.
        PageEdit edit{c.begin, c.end, out.size(), out.size() + c.text.size()};
        out += c.text;
        edits.push_back(edit);
        at = c.end;
    }
    out.append(old_text, at);
    return out;
}

std::string lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

struct DiffCase {
    const char* name;
    std::string old_text;
    std::vector<Change> changes;
    std::string expected;
};

// GoogleTest finds this by argument lookup and shows the case's name in messages instead of
// dumping the struct's bytes.
void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class UnifiedDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiff, FromEdits) {
    const DiffCase& c = GetParam();
    std::vector<PageEdit> edits;
    std::string new_text = apply(c.old_text, c.changes, edits);
    std::string out;
    append_unified_diff("site/a.html", c.old_text, new_text, edits, out);
    EXPECT_EQ(out, c.expected);
}

const std::string kHeader = "--- a/site/a.html\n+++ b/site/a.html\n";
// 20 lines, "line 1" to "line 20"; line N starts at byte offset of its text.
const std::string kTwenty = lines(1, 20);
size_t at_line(int n) {
    return kTwenty.find("line " + std::to_string(n) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnifiedDiff,
    testing::Values(
        DiffCase{"InsertInFirstLine",
                 "<img src=a>\nb\nc\nd\ne\n",
                 {{10, 10, " w=1"}},
                 kHeader + "@@ -1,4 +1,4 @@\n-<img src=a>\n+<img src=a w=1>\n b\n c\n d\n"},
        DiffCase{"MiddleLineHasContextBothSides",
                 kTwenty,
                 {{at_line(10) + 7, at_line(10) + 7, "x"}},
                 kHeader + "@@ -7,7 +7,7 @@\n line 7\n line 8\n line 9\n-line 10\n+line 10x\n line "
                           "11\n line 12\n line 13\n"},
        DiffCase{"TwoEditsOnOneLineAreOneChange",
                 "a b c\n",
                 {{1, 1, "1"}, {3, 3, "2"}},
                 kHeader + "@@ -1,1 +1,1 @@\n-a b c\n+a1 b2 c\n"},
        DiffCase{"ChangesOnFollowingLinesAreOneBlock",
                 "a\nb\nc\n",
                 {{1, 1, "1"}, {3, 3, "2"}},
                 kHeader + "@@ -1,3 +1,3 @@\n-a\n-b\n+a1\n+b2\n c\n"},
        DiffCase{"NearbyChangesShareAHunk",
                 kTwenty,
                 {{at_line(5), at_line(5), ">"}, {at_line(11), at_line(11), ">"}},
                 kHeader +
                     "@@ -2,13 +2,13 @@\n line 2\n line 3\n line 4\n-line 5\n+>line 5\n line 6\n "
                     "line 7\n line 8\n line 9\n line 10\n-line 11\n+>line 11\n line 12\n line "
                     "13\n line 14\n"},
        DiffCase{"DistantChangesGetTwoHunks",
                 kTwenty,
                 {{at_line(2), at_line(2), ">"}, {at_line(19), at_line(19), ">"}},
                 kHeader +
                     "@@ -1,5 +1,5 @@\n line 1\n-line 2\n+>line 2\n line 3\n line 4\n line 5\n"
                     "@@ -16,5 +16,5 @@\n line 16\n line 17\n line 18\n-line 19\n+>line 19\n "
                     "line 20\n"},
        DiffCase{"RemovalJoinsTwoLines",
                 "a\n<img src=x\n width=3>\nb\n",
                 {{12, 21, ""}},
                 kHeader + "@@ -1,4 +1,3 @@\n a\n-<img src=x\n- width=3>\n+<img src=x>\n b\n"},
        DiffCase{"LastLineWithoutNewline",
                 "a\n<img src=x>",
                 {{12, 12, " w=1"}},
                 kHeader + "@@ -1,2 +1,2 @@\n a\n-<img src=x>\n\\ No newline at end of file\n+<img "
                           "src=x w=1>\n\\ No newline at end of file\n"}),
    [](const testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// Without edits even the two file name lines must be missing, so an unchanged page adds nothing to
// the output.
TEST(UnifiedDiffTest, NoEditsNoOutput) {
    std::string out;
    append_unified_diff("a.html", "text\n", "text\n", {}, out);
    EXPECT_EQ(out, "");
}

}  // namespace

// A path with a control byte, or that begins with a quote, is quoted as git
// quotes it (C escapes; from 0x80 in octal), which GNU patch reads; any
// other path is written as it is.
TEST(UnifiedDiffTest, PathsWithControlBytesAreQuotedAsGitQuotesThem) {
    struct Case {
        std::string path;
        std::string old_name;
        std::string new_name;
    };
    // The first path holds quotes, a backslash and bytes from 0x80, yet stays bare, since none of
    // these calls for quoting on its own. Once a control byte does, as in the third, they are all
    // escaped too, and the "a/" or "b/" prefix goes inside the quotes.
    const Case cases[] = {
        {"caf\xC3\xA9 \"x\"\\y.html", "a/caf\xC3\xA9 \"x\"\\y.html", "b/caf\xC3\xA9 \"x\"\\y.html"},
        {"a\nb.html", "\"a/a\\nb.html\"", "\"b/a\\nb.html\""},
        {"\033[2J\t\x7F/caf\xC3\xA9\\\".html", "\"a/\\033[2J\\t\\177/caf\\303\\251\\\\\\\".html\"",
         "\"b/\\033[2J\\t\\177/caf\\303\\251\\\\\\\".html\""},
        {"\"q.html", "\"a/\\\"q.html\"", "\"b/\\\"q.html\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Replaces one byte by one byte, so the hunk is the same for each path and just the name
        // lines vary.
        std::vector<PageEdit> edits{{0, 1, 0, 1}};
        std::string out;
        append_unified_diff(c.path, "x\n", "y\n", edits, out);
        EXPECT_EQ(out, "--- " + c.old_name + "\n+++ " + c.new_name + "\n@@ -1,1 +1,1 @@\n-x\n+y\n");
    }
}

// A drained diff comes out in pieces of whole hunks that add up to the diff
// made in one piece.
TEST(UnifiedDiffTest, DrainedDiffIsTheSameDiffInPieces) {
    std::string old_text;
    std::vector<Change> changes;
    for (int i = 0; i < 200000; ++i) {
        // The offset is taken before the line is appended, so size plus 4 falls right after "<img"
        // of the line about to be added. Changed lines are ten apart, leaving nine between them,
        // more than two contexts of three can cover. That makes 20000 separate hunks, over 5 MB of
        // diff, enough for several pieces.
        if (i % 10 == 5) changes.push_back({old_text.size() + 4, old_text.size() + 4, " w=1"});
        old_text += "<img src=picture-" + std::to_string(i) + ".png>\n";
    }
    std::vector<PageEdit> edits;
    std::string new_text = apply(old_text, changes, edits);
    std::string whole;
    append_unified_diff("a.html", old_text, new_text, edits, whole);

    std::vector<std::string> pieces;
    std::string rest;
    // Copies the buffer and then empties it; text left in it would turn up again in the next
    // piece. What is written after the last drain stays in `rest`.
    append_unified_diff("a.html", old_text, new_text, edits, rest, [&](std::string& out) {
        pieces.push_back(out);
        out.clear();
    });
    // With fewer than two pieces no seam between drained pieces would be tested.
    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (const std::string& piece : pieces) {
        // Draining waits until at least 1 MiB has gathered, and the check on `rest` below holds
        // the other side: a remainder of that size should have been drained.
        EXPECT_GE(piece.size(), 1u << 20);
        EXPECT_TRUE(piece.ends_with('\n'));
        joined += piece;
    }
    EXPECT_EQ(joined + rest, whole);
    EXPECT_LT(rest.size(), 1u << 20);
}
