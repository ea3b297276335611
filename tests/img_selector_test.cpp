// Which selectors can pick out an `img` by their last compound.
#include <gtest/gtest.h>

#include "css/img_selector.h"

using namespace dimtag;

namespace {

constexpr ImgSelector yes = ImgSelector::matches;
constexpr ImgSelector no = ImgSelector::does_not_match;
constexpr ImgSelector invalid = ImgSelector::invalid;

TEST(ImgSelector, Table) {
    struct Case {
        const char* selector;
        ImgSelector verdict;
    };
    const Case cases[] = {
        {"img", yes},
        {"IMG", yes},
        {"im\\67", yes},
        {"*", yes},
        {"img.photo#main[alt]:hover:not(.x)", yes},
        {"article > p img", yes},
        {".content img:first-child", yes},
        {"a + img", yes},
        {"a ~ img", yes},
        {"td || img", yes},
        {"svg|img", yes},
        {"*|img", yes},
        {"|img", yes},
        {"* > *", yes},
        {"img /* why */", yes},
        {"p *.x", yes},
        {".photo", no},  // no type: not taken for a picture
        {"#x", no},
        {"[src]", no},
        {":hover", no},
        {"img p", no},
        {"img > .x", no},
        {"imgs", no},
        {"picture", no},
        {"img::before", no},
        {"img:after", no},
        {"img:first-letter", no},
        {"img >", invalid},
        {"img:is(p", yes},  // an unclosed bracket closes at the end, as in CSS
        {"", invalid},
        {"img!", invalid},
        {"a[title='x y'] img", yes},
        {"a:not(.x img) p", no},
        {"img > > p", no},
        // No selector: a browser drops the rule.
        {"; img", invalid},  // after a stray `;` that ended the rule before
        {"a;img", invalid},
        {"img 'x'", invalid},
        {"img:", invalid},
        {"img.", invalid},
        {". img", invalid},
        {"img 2", invalid},
        {"@media img", invalid},
        {"/* only */", invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_img_selector(c.selector), c.verdict) << c.selector;
}

}  // namespace
