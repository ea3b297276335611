// Reading the declarations of a `style` attribute or a rule's block.
#include <gtest/gtest.h>

#include <string>

#include "css/css_declarations.h"

using namespace dimtag;

namespace {

// Each declaration as "name=value" with a trailing "!" when important,
// joined by " | ".
std::string describe(std::string_view text) {
    std::string out;
    for (const CssDeclaration& declaration : read_css_declarations(text)) {
        if (!out.empty()) out += " | ";
        out += declaration.name + "=" + declaration.value + (declaration.important ? "!" : "");
    }
    return out;
}

TEST(CssDeclarations, Table) {
    struct Case {
        const char* text;
        const char* declarations;
    };
    const Case cases[] = {
        {"width: 400px", "width=400px"},
        {"WIDTH:400PX;Height : auto ;", "width=400PX | height=auto"},
        {"  max-width : 100% !important ", "max-width=100%!"},
        {"width:1px ! /* why */ IMPORTANT", "width=1px!"},
        {"width: 1px !importantx", "width=1px !importantx"},
        {"width: /* a */ 1px /* b */", "width=1px"},
        {"margin: 1px/**/2px", "margin=1px 2px"},  // a comment keeps tokens apart
        {"margin: 1px /**/ 2px", "margin=1px  2px"},
        {"font: 'a;b' 12px; width: 2px", "font='a;b' 12px | width=2px"},
        {"background: url(a;b.png); width: 3px", "background=url(a;b.png) | width=3px"},
        {"background: url('a;b.png'); width: 3px", "background=url('a;b.png') | width=3px"},
        {"x: f(a;b); width: 4px", "x=f(a;b) | width=4px"},
        {"wi\\64th: 5px", "width=5px"},  // escapes in names resolved
        {"width:", ""},                  // an empty value is invalid
        {"--gap:;width:6px", "--gap= | width=6px"},
        {"width 7px; height: 8px", "height=8px"},  // no colon: skipped to the `;`
        {"+width: 1px; height: 9px", "height=9px"},
        {"@media x { width: 1px } height: 10px", "height=10px"},
        {"@import 'x.css'; width: 11px", "width=11px"},
        {"&:hover { width: 1px } width: 12px", "width=12px"},  // a nested rule is no declaration
        {"img { width: 1px }; height: 13px", "height=13px"},
        {"width: 14px; width: 15px", "width=14px | width=15px"},
        {"width: 16px; }", "width=16px"},  // a stray `}` spoils only its own part
        {"width: 17px; } height: 18px", "width=17px"},
        {"width: 19px; [ height: 1px; ] height: 20px", "width=19px"},  // `[` starts no name
        {"width: \"open", "width=\"open"},
        {"width: 21px /* open", "width=21px"},
        {"", ""},
        {";;; /**/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.text), c.declarations) << c.text;
}

}  // namespace
