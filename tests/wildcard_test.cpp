#include "walk/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

const std::vector<WildcardCase> kWildcardCases = {
    // plain names, without regard to case
    {"index.htm", "index.htm", true},
    {"INDEX.HTM", "index.htm", true},
    {"index.htm", "INDEX.HTM", true},
    {"InDeX.hTm", "iNdEx.HtM", true},
    {"index.htm", "index.html", false},
    {"index.html", "index.htm", false},
    {"index.htm", "xindex.htm", false},
    // only A-Z and a-z fold: other bytes must be equal
    {"\xC4.htm", "\xE4.htm", false},
    {"[.htm", "{.htm", false},
    {"@.htm", "`.htm", false},
    // '*': any run, the empty one included
    {"*.htm", "a.htm", true},
    {"*.htm", ".htm", false},  // hidden
    {"*.htm", "a.b.htm", true},
    {"*.htm", "a.html", false},
    {"*.htm*", "a.html", true},
    {"*", "anything.at.all", true},
    {"a*", "a", true},
    {"a*b", "ab", true},
    {"a*b", "axxbxxb", true},
    {"a*b", "axxbxxc", false},
    {"*a*b*c*", "xaxbxcx", true},
    {"*a*b*c*", "xcxbxax", false},
    {"**.htm", "page.htm", true},
    // '?': exactly one character
    {"?.htm", "a.htm", true},
    {"?.htm", "ab.htm", false},
    {"?.htm", ".htm", false},
    {"page?.htm", "page1.htm", true},
    {"page?.htm", "page.htm", false},
    {"???", "abc", true},
    {"???", "ab", false},
    {"*?", "a", true},
    {"?*", "", false},
    // DOS: a name without a dot has an empty extension
    {"*.*", "readme", true},
    {"*.*", "read.me", true},
    {"*.", "readme", true},
    {"*.", "read.me", false},
    {"read*.*", "readme", true},
    {"read*.*", "other", false},
    {"readme.", "readme", true},
    {"readme.", "README", true},
    {"readme.*", "readme", true},
    {"readme.**", "readme", true},
    {"readme.h*", "readme", false},
    {"*.htm", "readme", false},
    {"*", "readme", true},
    // hidden names never match, whatever the pattern
    {"*", ".hidden", false},
    {"*.*", ".hidden", false},
    {".*", ".hidden", false},
    {".hidden", ".hidden", false},
    {"?hidden", ".hidden", false},
    {"*", ".", false},
    {"*", "..", false},
    // degenerate patterns and names
    {"", "a", false},
    {"", "", false},
    {"*", "", false},
    // a leading '-' is an ordinary character
    {"-r", "-r", true},
    {"-R", "-r", true},
    {"-r", "r", false},
};

TEST(WildcardMatch, TableOfCases) {
    for (const WildcardCase& c : kWildcardCases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

// One backtrack point keeps a hostile pattern from blowing up.
TEST(WildcardMatch, ManyStarsOnALongNameStillAnswer) {
    std::string name(4000, 'a');
    EXPECT_FALSE(wildcard_match("*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(wildcard_match("*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
