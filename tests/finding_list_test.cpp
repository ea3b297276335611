/*
 * Fills a FindingList and walks it again, checking that each finding comes back unchanged and in
 * order, and that a cleared list can be filled anew. The vector of Expected values is both the
 * input for add and the reference for the walk over the list.
 */
#include "html/finding_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

struct Expected {
    size_t line, column;
    FindingKind kind;
    std::string name, reason;
};

// Findings come back as they went in, numbers of every width and texts of
// every length included.
TEST(FindingList, GivesBackWhatWasAddedInOrder) {
    const std::vector<Expected> added = {
        {1, 1, FindingKind::picture_not_found, "a.png", ""},
        {1, 127, FindingKind::no_size, "b.png", "truncated"},
        {128, 128, FindingKind::picture_not_found, "", ""},
        {128, 1, FindingKind::name_too_long, std::string(5000, 'x'), ""},
        {size_t{1} << 40, (size_t{1} << 63) + 5, FindingKind::no_size, "c\0d", "r"},
        {SIZE_MAX, SIZE_MAX, FindingKind::picture_not_found, "last", ""},
    };
    FindingList list;
    EXPECT_TRUE(list.empty());
    for (const Expected& e : added)
        list.add(e.line, e.column, e.kind, e.name, e.reason);
    EXPECT_EQ(list.size(), added.size());
    size_t i = 0;
    for (const Finding& finding : list) {
        // A list that yields too many findings stops here, before added[i] is read out of range.
        // The check of i after the loop catches one that yields too few.
        ASSERT_LT(i, added.size());
        SCOPED_TRACE(i);
        EXPECT_EQ(finding.line, added[i].line);
        EXPECT_EQ(finding.column, added[i].column);
        EXPECT_EQ(finding.kind, added[i].kind);
        EXPECT_EQ(finding.name, added[i].name);
        EXPECT_EQ(finding.reason, added[i].reason);
        ++i;
    }
    EXPECT_EQ(i, added.size());

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    // After clear, the first finding must be the new one, not a leftover.
    list.add(3, 4, FindingKind::no_size, "again", "why");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->line, 3u);
    EXPECT_EQ(list.begin()->name, "again");
}

}  // namespace
