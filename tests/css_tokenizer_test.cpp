// The CSS tokenizer on cases that matter to the stylesheet reader; the shared
// parsing tests (css_parsing_tests_test.cpp) cover the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/css_tokenizer.h"

using namespace dimtag;

namespace {

// Each token as KIND:VALUE (or KIND alone), joined by spaces.
std::string describe_tokens(std::string_view text) {
    std::string out;
    for (const CssToken& token : tokenize_css(text)) {
        static const char* const names[] = {
            "comment", "ws",    "ident",  "function", "at",  "hash", "string", "bad-string", "url",
            "bad-url", "delim", "number", "%",        "dim", "cdo",  "cdc",    ":",          ";",
            ",",       "[",     "]",      "(",        ")",   "{",    "}"};
        if (!out.empty()) out += ' ';
        out += names[static_cast<int>(token.kind)];
        if (!token.value.empty()) out += "=" + token.value;
    }
    return out;
}

TEST(CssTokenizer, Kinds) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"img{max-width:100%}", "ident=img { ident=max-width : % }"},
        {"/* a */b", "comment ident=b"},
        {"/* open", "comment"},
        {"a/**/b", "ident=a comment ident=b"},
        {"@media (min-width:40em)", "at=media ws ( ident=min-width : dim=em )"},
        {"\\69 mg", "ident=img"},        // a hex escape eats one space
        {"i\\mg", "ident=img"},          // an escaped letter is itself
        {"\\0 ", "ident=\xEF\xBF\xBD"},  // 0 is not a character
        {"\\110000 x", "ident=\xEF\xBF\xBDx"},
        {"\\41\r\nb", "ident=Ab"},  // CR LF is one space
        {"'a\\'b'", "string=a'b"},
        {"\"a\nb\"", "bad-string ws ident=b string"},
        {"'a\\\nb'", "string=ab"},  // an escaped line break vanishes
        {"url(x.png)", "url=x.png"},
        {"URL( x.png )", "url=x.png"},
        {"url('x.png')", "function=url string=x.png )"},
        {"url(a b)", "bad-url"},
        {"url(a\"b) c", "bad-url ws ident=c"},
        {"url(a\\)b)", "url=a)b"},
        {"#main #1a", "hash=main ws hash=1a"},
        {"1.5e2px -3 +.5% 4.", "dim=px ws number ws % ws number delim=."},
        {"<!-- a -->", "cdo ws ident=a ws cdc"},
        {"--x: 1", "ident=--x : ws number"},
        {"\\\n", "delim=\\ ws"},         // a backslash before a line break escapes nothing
        {"a\\", "ident=a\xEF\xBF\xBD"},  // at the end it stands for U+FFFD
        {"caf\xC3\xA9", "ident=caf\xC3\xA9"},
        {"!important", "delim=! ident=important"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe_tokens(c.text), c.tokens) << c.text;
}

TEST(CssTokenizer, NulReadsAsReplacementCharacter) {
    EXPECT_EQ(describe_tokens(std::string_view("a\0b", 3)),
              "ident=a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(describe_tokens(std::string_view("'\0'", 3)), "string=\xEF\xBF\xBD");
}

TEST(CssTokenizer, TokensCoverTheTextInOrder) {
    const std::string_view texts[] = {"a { b: c; } /* x", "url(  'x' ) \"y",
                                      "@a #b .c 1e 2e+ 3E-4"};
    for (std::string_view text : texts) {
        size_t at = 0;
        for (const CssToken& token : tokenize_css(text)) {
            EXPECT_EQ(token.begin, at) << text;
            EXPECT_GT(token.end, token.begin) << text;
            at = token.end;
        }
        EXPECT_EQ(at, text.size()) << text;
    }
}

TEST(CssTokenizer, Numbers) {
    struct Case {
        const char* text;
        double value;
        bool integer;
        size_t number_length;
    };
    const Case cases[] = {
        {"12", 12, true, 2},       {"-0.5", -0.5, false, 4}, {"+.25em", 0.25, false, 4},
        {"1e3", 1000, false, 3},   {"1e+2%", 100, false, 4}, {"2e", 2, true, 1},
        {"3E-1px", 0.3, false, 4},
    };
    for (const Case& c : cases) {
        const CssToken token = read_css_token(c.text, 0);
        EXPECT_DOUBLE_EQ(token.number, c.value) << c.text;
        EXPECT_EQ(token.integer, c.integer) << c.text;
        EXPECT_EQ(token.number_end, c.number_length) << c.text;
    }
}

}  // namespace
