// Which selectors can pick out an `img` by their last compound.
#include <gtest/gtest.h>

#include "css/img_selector.h"

namespace {

TEST(ImgSelector, Table) {
    struct Case {
        const char* selector;
        bool matches;
    };
    const Case cases[] = {
        {"img", true},
        {"IMG", true},
        {"im\\67", true},
        {"*", true},
        {"img.photo#main[alt]:hover:not(.x)", true},
        {"article > p img", true},
        {".content img:first-child", true},
        {"a + img", true},
        {"a ~ img", true},
        {"td || img", true},
        {"svg|img", true},
        {"*|img", true},
        {"|img", true},
        {"* > *", true},
        {"img /* why */", true},
        {"p *.x", true},
        {".photo", false},  // no type: not taken for a picture
        {"#x", false},
        {"[src]", false},
        {":hover", false},
        {"img p", false},
        {"img > .x", false},
        {"imgs", false},
        {"picture", false},
        {"img::before", false},
        {"img:after", false},
        {"img:first-letter", false},
        {"img >", false},
        {"img:is(p", true},  // an unclosed bracket closes at the end, as in CSS
        {"", false},
        {"img!", false},
        {"a[title='x y'] img", true},
        {"a:not(.x img) p", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selector_can_match_img(c.selector), c.matches) << c.selector;
}

}  // namespace
