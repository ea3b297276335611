// CSS width and height values as the size rules read them, and the width a
// `sizes` attribute gives.
#include "html/css_size_value.h"

#include <gtest/gtest.h>

#include <string>

#include "html/sizes_attribute.h"

using namespace dimtag;

namespace {

using Kind = CssSizeValue::Kind;
constexpr uint64_t px = 1000000000;

struct ValueCase {
    std::string value;
    Kind kind;
    uint64_t billionths = 0;
};

TEST(CssSizeValue, Kinds) {
    const ValueCase cases[] = {
        {"400px", Kind::px, 400 * px},
        {" 400PX\t", Kind::px, 400 * px},
        {"+1.5px", Kind::px, 1500000000},
        {".5px", Kind::px, 500000000},
        {"1e2px", Kind::px, 100 * px},
        {"0", Kind::px, 0},
        {"-0px", Kind::px, 0},
        {"4294967295px", Kind::px, 4294967295 * px},
        {"4294967296px", Kind::other_length},
        {"auto", Kind::auto_size},
        {"AUTO", Kind::auto_size},
        {"none", Kind::none},
        {"50%", Kind::percentage},
        {"20em", Kind::other_length},
        {"100vw", Kind::other_length},
        {"calc(100% - 2px)", Kind::other_length},
        {"min(400px, 50vw)", Kind::other_length},
        {"400", Kind::number},
        {"min-content", Kind::word},
        {"inherit", Kind::word},
        {"400px 2px", Kind::word},
        {"400p-x", Kind::word},
        {"-5px", Kind::invalid},
        {"-5", Kind::invalid},
        {"", Kind::invalid},
        {"  ", Kind::invalid},
    };
    for (const ValueCase& c : cases) {
        CssSizeValue value = read_css_size_value(c.value);
        EXPECT_EQ(value.kind, c.kind) << "'" << c.value << "'";
        if (c.kind == Kind::px) {
            EXPECT_EQ(value.billionths, c.billionths) << c.value;
        }
    }
}

struct SizesCase {
    std::string sizes;
    bool in_px;
    uint64_t billionths = 0;
};

TEST(SizesAttribute, WidthInPx) {
    const SizesCase cases[] = {
        {"700px", true, 700 * px},
        {"  700px  ", true, 700 * px},
        {"(max-width: 700px) 100vw, 700px", true, 700 * px},
        {"(max-width:700px)100vw,700px", true, 700 * px},
        {"(min-width: 40em) 33vw, (min-width: 20em) 50vw, 320.5px", true, 320500000000},
        {"0", true, 0},
        {"100vw", false},
        {"auto", false},
        {"auto, 700px", false},
        {"calc(100vw - 2em)", false},
        {"calc(1px, 2px), 700px", false},
        {"(min-width: 900px) 700px", false},
        {"", false},
        {"50%, 700px", true, 700 * px},
        {"foo, -1px, 400, , 700px", true, 700 * px},
        {"100vw, 700px", false},
        {"/* a, b */ 700px", true, 700 * px},
        {"70/**/0px", false},
        {"700px /* unclosed", true, 700 * px},
    };
    for (const SizesCase& c : cases) {
        uint64_t billionths = 12345;
        bool in_px = sizes_width_in_px(c.sizes, billionths);
        EXPECT_EQ(in_px, c.in_px) << "'" << c.sizes << "'";
        if (c.in_px) {
            EXPECT_EQ(billionths, c.billionths) << c.sizes;
        }
    }
}

}  // namespace
