/*
 * Checks two ways of choosing from a srcset: the first candidate with its density, and the
 * candidate with the largest width descriptor. Both are driven by tables of srcset text and
 * expected result, with the text streamed on failure to name the row. The first choice falls back
 * to density 1 when descriptors are unusable, while the second passes over such candidates and may
 * find none.
 */
#include "html/srcset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

struct SrcsetCase {
    std::string srcset;
    std::string url;
    double density;
};

void expect_first_candidates(const std::vector<SrcsetCase>& cases) {
    for (const SrcsetCase& c : cases) {
        SrcsetCandidate candidate;
        // No row expects -7, so a call that succeeds without setting the density is caught.
        candidate.density = -7;
        ASSERT_TRUE(first_srcset_candidate(c.srcset, candidate)) << c.srcset;
        EXPECT_EQ(candidate.url, c.url) << c.srcset;
        EXPECT_EQ(candidate.density, c.density) << c.srcset;
    }
}

// A width descriptor gives density 1. Digits are needed after a decimal point but not before it:
// ".5x" is 0.5, "2.x" is invalid.
TEST(Srcset, UrlAndDescriptor) {
    expect_first_candidates({
        {"a.png", "a.png", 1},
        {"a.png 2x", "a.png", 2},
        {"a.png 1.5x, b.png 3x", "a.png", 1.5},
        {"a.png 100w, b.png 200w", "a.png", 1},
        {"a.png   \t2x  ,b.png", "a.png", 2},
        {"a.png .5x", "a.png", 0.5},
        {"a.png 2.x", "a.png", 1},
        {"a.png 1e1x", "a.png", 10},
        {"a.png 25E-1x", "a.png", 2.5},
        {"a.png\n2x", "a.png", 2},
    });
}

TEST(Srcset, LeadingWhitespaceAndCommasAreSkipped) {
    expect_first_candidates({
        {"  a.png 2x", "a.png", 2},
        {",,, a.png 2x", "a.png", 2},
        {" \t\n\f\r, ,a.png", "a.png", 1},
    });
}

// A comma ends the candidate only at the end of the URL; inside it, as in a data URL, it belongs
// to the URL.
TEST(Srcset, TrailingCommaEndsTheCandidate) {
    expect_first_candidates({
        {"a.png, b.png 2x", "a.png", 1},
        {"a.png,b.png 2x", "a.png,b.png", 2},
        {"a.png,,, 2x", "a.png", 1},
        {"a.png,", "a.png", 1},
        {"data:image/gif;base64,R0lG 2x", "data:image/gif;base64,R0lG", 2},
    });
}

// One bad or surplus descriptor spoils the whole set: "2x 3x" gives 1, not 2.
TEST(Srcset, InvalidDescriptorsCountAsDensityOne) {
    expect_first_candidates({
        {"a.png 0x", "a.png", 1},
        {"a.png -2x", "a.png", 1},
        {"a.png x", "a.png", 1},
        {"a.png 2", "a.png", 1},
        {"a.png 2X", "a.png", 1},
        {"a.png +2x", "a.png", 1},
        {"a.png 2xx", "a.png", 1},
        {"a.png 1e999x", "a.png", 1},
        {"a.png infx", "a.png", 1},
        {"a.png 0x10x", "a.png", 1},
        {"a.png 2x 100w", "a.png", 1},
        {"a.png 2x 3x", "a.png", 1},
        {"a.png fast", "a.png", 1},
        {"a.png 2x(3,4)", "a.png", 1},
    });
}

TEST(Srcset, NoCandidate) {
    for (const char* srcset : {"", "   ", ",", " , ,\t"}) {
        SrcsetCandidate candidate;
        EXPECT_FALSE(first_srcset_candidate(srcset, candidate)) << '"' << srcset << '"';
    }
}

struct WidestCase {
    std::string srcset;
    std::string url;  // empty: no candidate carries a width
    uint32_t width;
};

// On equal widths the first candidate wins. A density beside the width or a repeated width drops
// the candidate, a height beside it doesn't, and a width too large for 32 bits is held at
// 4294967295.
TEST(Srcset, WidestCandidateWithAWidthDescriptor) {
    const WidestCase cases[] = {
        {"a.png 480w, b.png 960w", "b.png", 960},
        {"b.png 960w,a.png 480w", "b.png", 960},
        {"a.png 480w, b.png 480w", "a.png", 480},
        {"a.png 2x, b.png 300w, c.png", "b.png", 300},
        {"a.png 900w 2x, b.png 300w", "b.png", 300},
        {"a.png 900w 900w, b.png 0w, c.png 1.5w, d.png -5w, e.png 30w", "e.png", 30},
        {"a.png 900w 500h, b.png 300w", "a.png", 900},
        {"a.png 900w (x, y), b.png 300w", "b.png", 300},
        {"a.png (x, y) 900w, b.png 300w", "b.png", 300},
        {"a.png, b.png 300w", "b.png", 300},
        {"a.png 99999999999w", "a.png", 4294967295u},
        {"a.png 2x, b.png 3x", "", 0},
        {"a.png", "", 0},
        {"", "", 0},
        {"a.png 100W", "", 0},
    };
    for (const WidestCase& c : cases) {
        WidthCandidate widest;
        bool found = widest_srcset_candidate(c.srcset, widest);
        EXPECT_EQ(found, !c.url.empty()) << c.srcset;
        // With nothing found, the candidate's fields are not examined.
        if (!found) continue;
        EXPECT_EQ(widest.url, c.url) << c.srcset;
        EXPECT_EQ(widest.width, c.width) << c.srcset;
    }
}

}  // namespace
