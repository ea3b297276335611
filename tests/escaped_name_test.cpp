#include "cli/escaped_name.h"

#include <gtest/gtest.h>

#include <string>

using namespace dimtag;

using namespace std::string_literals;

TEST(EscapedName, ControlBytesAreEscapedAsGnuToolsDo) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"site/blog/index.html", "site/blog/index.html"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.png",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.png"},
        // Backslashes stay as they are in a name that needs no escape.
        {"img\\a.png", "img\\a.png"},
        {"a\nb.html", "a\\nb.html"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"\033]0;title\007", "\\033]0;title\\a"},
        {"nul\0end"s, "nul\\000end"},
        {"\x1F\x7F", "\\037\\177"},
        // Once escaped, a backslash is doubled, so that "\\n" cannot be read as a break.
        {"a\\n\nb", "a\\\\n\\nb"},
        // C1 controls, which some terminals obey, and bytes that are not UTF-8.
        {"c\xC2\x9B"
         "2J",
         "c\\302\\2332J"},
        {"\xC2\xA0", "\xC2\xA0"},
        {"x\xFFy", "x\\377y"},
        {"\xC3", "\\303"},
        {"\xC0\xAF", "\\300\\257"},
        {"\xE0\x80\xAF", "\\340\\200\\257"},
        {"\xED\xA0\x80", "\\355\\240\\200"},
        {"\xF4\x90\x80\x80", "\\364\\220\\200\\200"},
        {"\xE2\x82", "\\342\\202"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaped_name(c.name), c.shown);
    }
}
