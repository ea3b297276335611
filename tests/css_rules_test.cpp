// Reading the style rules of a stylesheet.
#include <gtest/gtest.h>

#include <string>

#include "css/css_rules.h"

using namespace dimtag;

namespace {

// Each rule as "OFFSET selector,selector{name=value;...}", joined by " ".
std::string describe(std::string_view stylesheet) {
    std::string out;
    for (const CssRule& rule : read_css_rules(stylesheet)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(rule.offset) + ' ';
        for (size_t i = 0; i < rule.selectors.size(); ++i)
            out += (i ? "," : "") + rule.selectors[i];
        out += '{';
        for (const CssDeclaration& declaration : rule.declarations)
            out += declaration.name + '=' + declaration.value + ';';
        out += '}';
    }
    return out;
}

TEST(CssRules, Table) {
    struct Case {
        const char* stylesheet;
        const char* rules;
    };
    const Case cases[] = {
        {"img { max-width: 100% }", "0 img{max-width=100%;}"},
        {"  a , b > c,d[x=','] {x:1}", "2 a,b > c,d[x=',']{x=1;}"},
        {"a:is(b, c) {x:1}", "0 a:is(b, c){x=1;}"},  // commas in brackets do not split
        {"/* c */ img/* d */{}", "8 img{}"},
        {"@media (max-width: 600px) { img { width: 1px } }", "28 img{width=1px;}"},
        {"@supports (display: grid) { @media print { p {x:1} } }", "43 p{x=1;}"},
        {"@layer base { a{x:1} } @container (min-width: 1px) { b{x:2} }", "14 a{x=1;} 53 b{x=2;}"},
        {"@import url(x.css); a{x:1}", "20 a{x=1;}"},
        {"@import 'x.css' a{x:1}", ""},  // an at-rule runs to its `;` or block
        {"@font-face { src: url(x) } a{x:1}", "27 a{x=1;}"},
        {"@keyframes k { from { width: 1px } } a{x:1}", "37 a{x=1;}"},
        {"<!-- a{x:1} -->", "5 a{x=1;}"},
        {"a{x:1} } b{x:2}", "0 a{x=1;} 7 } b{x=2;}"},  // a stray `}` joins the next prelude
        {"a{x:1}; b{x:2}", "0 a{x=1;} 6 ; b{x=2;}"},
        {"a{x:(;} b{x:2}", "0 a{x=(;} b{x:2};}"},  // the `(` is never closed
        {"a{x:1", "0 a{x=1;}"},
        {"a", ""},
        {"{x:1} a{x:2}", "6 a{x=2;}"},
        {"a,,b, {x:1}", "0 a,,b,{x=1;}"},  // empty selectors stay, to spoil the rule
        {"@media { a{x:1} ; b{x:2} }", "9 a{x=1;} 18 b{x=2;}"},
        // Nesting: `&` stands for the outer selector, or the outer one comes first.
        {"img, .x { &.wide { max-width: 1px } p { x:1 } }",
         "0 img,.x{} 10 img.wide,.x.wide{max-width=1px;} 36 img p,.x p{x=1;}"},
        {"img { @media (max-width: 1px) { width: 1px } height: auto }",
         "0 img{height=auto;} 6 img{width=1px;}"},
        {"a { x:1; b { y:2 } z:3 }", "0 a{x=1;z=3;} 9 a b{y=2;}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.stylesheet), c.rules) << c.stylesheet;
}

TEST(CssRules, DeepNestingStopsQuietly) {
    std::string stylesheet;
    for (int i = 0; i < 10000; ++i)
        stylesheet += "@media x{";
    stylesheet += "img{width:1px}";
    EXPECT_EQ(describe(stylesheet), "");
    std::string nested = "img{";
    for (int i = 0; i < 10000; ++i)
        nested += "&{";
    EXPECT_EQ(read_css_rules(nested).size(), 32u);
}

}  // namespace
