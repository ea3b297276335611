// The rules for the sizes written, apart from any page: reading a dimension,
// agreement within one pixel, rounding, and the density of a candidate.
#include "html/size_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace dimtag;

namespace {

using Kind = HtmlDimension::Kind;
using Action = SizeDecision::Action;

// The billionths are compared only in rows whose kind is length, so the 0 in an unreadable row is
// filler and no expectation.
struct DimensionCase {
    std::string value;
    Kind kind;
    uint64_t billionths;
};

class Dimension : public ::testing::TestWithParam<DimensionCase> {};

// The value is streamed on a kind mismatch because the row has no label of its own.
TEST_P(Dimension, IsReadAsHtmlReadsIt) {
    HtmlDimension dimension = read_html_dimension(GetParam().value);
    EXPECT_EQ(dimension.kind, GetParam().kind) << GetParam().value;
    if (GetParam().kind == Kind::length) {
        EXPECT_EQ(dimension.billionths, GetParam().billionths);
    }
}

// Lengths are fixed-point integers, which lets a fraction be compared exactly: 12.5 pixels is 12 *
// px + px / 2.
constexpr uint64_t px = billionths_per_pixel;

// Leading whitespace is skipped and reading stops at the first character that can't continue the
// number, so "100px" is 100. A percent sign directly after the number makes it unreadable, while
// "50 %" ends at the space and stays 50. Decimals past the ninth are cut, not rounded:
// 0.1234567891 gives 123456789. The whole part must fit 32 bits, so 4294967295 is read and
// 4294967296 is not.
INSTANTIATE_TEST_SUITE_P(
    Values, Dimension,
    ::testing::Values(
        DimensionCase{"100", Kind::length, 100 * px},
        DimensionCase{"  \t\n100", Kind::length, 100 * px},
        DimensionCase{"100px", Kind::length, 100 * px},
        DimensionCase{"100 200", Kind::length, 100 * px}, DimensionCase{"0", Kind::length, 0},
        DimensionCase{"007", Kind::length, 7 * px},
        DimensionCase{"12.5", Kind::length, 12 * px + px / 2},
        DimensionCase{"12.", Kind::length, 12 * px}, DimensionCase{"12.x", Kind::length, 12 * px},
        DimensionCase{"0.1234567891", Kind::length, 123456789},
        DimensionCase{"4294967295", Kind::length, 4294967295 * px},
        DimensionCase{"4294967296", Kind::unreadable, 0},
        DimensionCase{"99999999999999999999999", Kind::unreadable, 0},
        DimensionCase{"50%", Kind::unreadable, 0}, DimensionCase{"50.5%", Kind::unreadable, 0},
        DimensionCase{"50.%", Kind::unreadable, 0}, DimensionCase{"50 %", Kind::length, 50 * px},
        DimensionCase{"", Kind::unreadable, 0}, DimensionCase{"   ", Kind::unreadable, 0},
        DimensionCase{"auto", Kind::unreadable, 0}, DimensionCase{".5", Kind::unreadable, 0},
        DimensionCase{"-5", Kind::unreadable, 0}, DimensionCase{"+5", Kind::unreadable, 0}));

// A default-made dimension stands for an attribute that isn't written. It must stay distinct from
// an unreadable one: a missing height is filled in from the width, but an unreadable width leaves
// the tag alone.
HtmlDimension absent() {
    return {};
}
// The text goes through the real reader, so the result need not be of kind length: "50%" and
// "auto" come back unreadable, which some rows rely on.
HtmlDimension length(std::string value) {
    return read_html_dimension(value);
}

// The new sides default to 0 and are compared only when the action writes that side, so rows
// expecting no change leave them out.
struct DecisionCase {
    const char* label;
    HtmlDimension width;
    HtmlDimension height;
    uint32_t picture_width;
    uint32_t picture_height;
    Action action;
    uint32_t new_width = 0;
    uint32_t new_height = 0;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecisionCase; a failing row is then shown by its label.
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.label;
}

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, FollowsTheTable) {
    const DecisionCase& c = GetParam();
    SizeDecision decision = decide_sizes(c.width, c.height, c.picture_width, c.picture_height);
    EXPECT_EQ(decision.action, c.action);
    if (c.action == Action::insert_both || c.action == Action::insert_width) {
        EXPECT_EQ(decision.width, c.new_width);
    }
    // Replacing applies to the height alone; when both sides are written and disagree, the width
    // is the side that is kept.
    if (c.action == Action::insert_both || c.action == Action::insert_height ||
        c.action == Action::replace_height) {
        EXPECT_EQ(decision.height, c.new_height);
    }
}

// A written side agrees when it is the exact value rounded down or up. Width 10 of a 3:2 picture
// gives 6.67, so 6 and 7 stay and 8 becomes 7. One agreeing direction is enough: 2 by 150 of a
// 1:100 picture stays because height 150 gives width 1.5. A height of 50.5 beside an exact 50 is
// replaced though only half a pixel off. Computed sides round half up and are at least 1: 10 / 4 =
// 2.5 gives 3, 1 / 4 gives 1. A side beyond 32 bits leaves the tag as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows, Decision,
    ::testing::Values(
        DecisionCase{"neither", absent(), absent(), 640, 480, Action::insert_both, 640, 480},
        DecisionCase{"both_exact", length("320"), length("240"), 640, 480, Action::unchanged},
        DecisionCase{"both_height_is_floor", length("10"), length("6"), 3, 2, Action::unchanged},
        DecisionCase{"both_height_is_ceiling", length("10"), length("7"), 3, 2, Action::unchanged},
        DecisionCase{"both_height_two_off", length("10"), length("8"), 3, 2, Action::replace_height,
                     0, 7},
        DecisionCase{"both_width_within_one_pixel", length("2"), length("150"), 1, 100,
                     Action::unchanged},
        DecisionCase{"both_fraction_agrees", length("50.5"), length("25"), 100, 50,
                     Action::unchanged},
        DecisionCase{"both_fraction_height_never_whole", length("100"), length("50.5"), 100, 50,
                     Action::replace_height, 0, 50},
        DecisionCase{"both_not_agreeing", length("60"), length("10"), 100, 50,
                     Action::replace_height, 0, 30},
        DecisionCase{"replace_rounds_half_away_from_zero", length("10"), length("9"), 4, 1,
                     Action::replace_height, 0, 3},
        DecisionCase{"replace_rounds_fraction_half_up", length("101.0"), length("10"), 100, 50,
                     Action::replace_height, 0, 51},
        DecisionCase{"replace_rounds_below_half_down", length("9"), length("9"), 4, 1,
                     Action::replace_height, 0, 2},
        DecisionCase{"computed_side_at_least_one", length("1"), length("9"), 4, 1,
                     Action::replace_height, 0, 1},
        DecisionCase{"only_width", length("60"), absent(), 100, 50, Action::insert_height, 0, 30},
        DecisionCase{"only_width_rounds_half_up", length("5"), absent(), 100, 50,
                     Action::insert_height, 0, 3},
        DecisionCase{"only_width_tiny_gives_one", length("1"), absent(), 1000, 1,
                     Action::insert_height, 0, 1},
        DecisionCase{"only_height", absent(), length("10"), 100, 50, Action::insert_width, 20},
        DecisionCase{"only_height_rounds", absent(), length("1"), 3, 2, Action::insert_width, 2},
        DecisionCase{"relative_width", length("50%"), absent(), 100, 50, Action::unchanged},
        DecisionCase{"relative_height_with_width", length("50"), length("10%"), 100, 50,
                     Action::unchanged},
        DecisionCase{"unreadable_width", length("auto"), length("10"), 100, 50, Action::unchanged},
        DecisionCase{"zero_width", length("0"), absent(), 100, 50, Action::unchanged},
        DecisionCase{"zero_height", length("60"), length("0"), 100, 50, Action::unchanged},
        DecisionCase{"tiny_fraction_is_zero", length("0.0000000001"), absent(), 100, 50,
                     Action::unchanged},
        DecisionCase{"computed_side_too_large_leaves_tag", length("4294967295"), absent(), 1,
                     4294967295u, Action::unchanged},
        DecisionCase{"largest_sides_agree", length("4294967295"), length("4294967295"), 4294967295u,
                     4294967295u, Action::unchanged}));

using Edit = SideEdits::Edit;

// The style fixes one side, the height if style_is_height is set and otherwise the width; the
// other follows from the picture's proportions. Each side gets its own edit, unlike the single
// action of a SizeDecision.
struct StyleCase {
    const char* label;
    HtmlDimension width;
    HtmlDimension height;
    uint64_t style_billionths;
    bool style_is_height;
    uint32_t picture_width;
    uint32_t picture_height;
    Edit width_edit;
    Edit height_edit;
    uint32_t new_width = 0;
    uint32_t new_height = 0;
};

TEST(StyleSize, AttributesAreMadeToAgreeWithIt) {
    // Both sides come from the unrounded style length: 400.5 gives width 401, but height 400.5 *
    // 1000 / 1600 = 250.31, so 250 and not the 251 that 401 would give. Here unreadable and zero
    // attributes are replaced, where decide_sizes leaves them. A zero style, or another side too
    // large for 32 bits, keeps both attributes, so a tag never gets just half of a pair.
    const StyleCase cases[] = {
        {"none", absent(), absent(), 400 * px, false, 1600, 1000, Edit::insert, Edit::insert, 400,
         250},
        {"both_replaced", length("1600"), length("1000"), 400 * px, false, 1600, 1000,
         Edit::replace, Edit::replace, 400, 250},
        {"agreeing_within_a_pixel", length("401"), length("251"), 400500000000, false, 1600, 1000,
         Edit::keep, Edit::keep},
        {"fraction_rounds_half_away", absent(), absent(), 400500000000, false, 1600, 1000,
         Edit::insert, Edit::insert, 401, 250},
        {"by_height", length("1600"), absent(), 100 * px, true, 1600, 1000, Edit::replace,
         Edit::insert, 160, 100},
        {"unreadable_or_zero_replaced", length("50%"), length("0"), 400 * px, false, 1600, 1000,
         Edit::replace, Edit::replace, 400, 250},
        {"other_side_at_least_one", absent(), absent(), 1 * px, false, 1000, 1, Edit::insert,
         Edit::insert, 1, 1},
        {"zero_style_changes_nothing", absent(), absent(), 0, false, 1600, 1000, Edit::keep,
         Edit::keep},
        {"other_side_too_large_changes_nothing", absent(), absent(), 4294967295 * px, false, 1, 2,
         Edit::keep, Edit::keep},
    };
    for (const StyleCase& c : cases) {
        SideEdits edits =
            agree_with_style_size(c.width, c.height, c.style_billionths, c.style_is_height,
                                  c.picture_width, c.picture_height);
        EXPECT_EQ(edits.width, c.width_edit) << c.label;
        EXPECT_EQ(edits.height, c.height_edit) << c.label;
        // A kept side has no value to check; the rows leave it at 0.
        if (c.width_edit != Edit::keep) {
            EXPECT_EQ(edits.width_value, c.new_width) << c.label;
        }
        if (c.height_edit != Edit::keep) {
            EXPECT_EQ(edits.height_value, c.new_height) << c.label;
        }
    }
}

// The height is 700 * 800 / 1280 = 437.5, rounded up to 438.
TEST(SizesAtWidth, HeightFollowsTheRoundedWidth) {
    SizeDecision decision = sizes_at_width(700 * px, 1280, 800);
    EXPECT_EQ(decision.action, Action::insert_both);
    EXPECT_EQ(decision.width, 700u);
    EXPECT_EQ(decision.height, 438u);
    // 1400.4 px of a 1:7 picture is written as 1400, and the height must
    // agree with that width on the next pass.
    decision = sizes_at_width(1400400000000, 1, 7);
    EXPECT_EQ(decision.width, 1400u);
    EXPECT_EQ(decision.height, 9800u);  // not round(1400.4 * 7) = 9803
    EXPECT_EQ(sizes_at_width(0, 10, 10).action, Action::unchanged);
    // The width fits 32 bits but the height would be twice that, so neither side is written.
    EXPECT_EQ(sizes_at_width(4294967295 * px, 1, 2).action, Action::unchanged);
}

// 101 / 2 = 50.5 goes up to 51 and 100 / 3 = 33.3 down to 33. 1 / 3 would round to 0 and is raised
// to 1, and a density below one enlarges: 10 / 0.5 = 20.
TEST(SizeAtDensity, RoundsHalfAwayFromZeroAndIsAtLeastOne) {
    EXPECT_EQ(size_at_density(100, 1), 100u);
    EXPECT_EQ(size_at_density(100, 2), 50u);
    EXPECT_EQ(size_at_density(101, 2), 51u);
    EXPECT_EQ(size_at_density(100, 3), 33u);
    EXPECT_EQ(size_at_density(50, 3), 17u);
    EXPECT_EQ(size_at_density(1, 3), 1u);
    EXPECT_EQ(size_at_density(10, 0.5), 20u);
}

// Zero, negative, NaN and infinite densities leave the size as it is. A result past 32 bits, such
// as 4294967295 / 0.5, returns 0, which can't be mistaken for a size since real results are at
// least 1.
TEST(SizeAtDensity, OddDensitiesCountAsOneAndHugeResultsAsNone) {
    EXPECT_EQ(size_at_density(100, 0), 100u);
    EXPECT_EQ(size_at_density(100, -2), 100u);
    EXPECT_EQ(size_at_density(100, std::numeric_limits<double>::quiet_NaN()), 100u);
    EXPECT_EQ(size_at_density(100, std::numeric_limits<double>::infinity()), 100u);
    EXPECT_EQ(size_at_density(4294967295u, 0.5), 0u);
    EXPECT_EQ(size_at_density(100, 1e-300), 0u);
}

}  // namespace
