// The tokenizer on its own: each page is shown as its tokens, one after the
// other, with the attributes of every tag.
#include "html/html_tokenizer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

using namespace dimtag;

namespace {

bool every_tag(std::string_view) {
    return true;
}

std::string show_attribute(std::string_view page, const HtmlAttribute& attribute) {
    std::string shown(page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin));
    if (attribute.end == attribute.name_end) return shown;
    std::string quote = attribute.quote ? std::string(1, attribute.quote) : std::string();
    shown += "=" + quote;
    shown += page.substr(attribute.value_begin, attribute.value_end - attribute.value_begin);
    return shown + quote;
}

// Tokens as "kind(bytes)", tags as "<name attr=value ...>"; also checks that
// the tokens cover the page, in order, with nothing left out.
std::string tokens_of(std::string_view page, WantsAttributes wants = every_tag) {
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    std::string shown;
    size_t expected_begin = 0;
    while (next_html_token(tokenizer, token, wants)) {
        EXPECT_EQ(token.begin, expected_begin);
        EXPECT_GT(token.end, token.begin);
        expected_begin = token.end;
        if (!shown.empty()) shown += ' ';
        std::string_view bytes = page.substr(token.begin, token.end - token.begin);
        std::string_view name = page.substr(token.name_begin, token.name_end - token.name_begin);
        switch (token.kind) {
            case HtmlTokenKind::text: shown += "text(" + std::string(bytes) + ")"; break;
            case HtmlTokenKind::comment: shown += "comment(" + std::string(bytes) + ")"; break;
            case HtmlTokenKind::declaration: shown += "decl(" + std::string(bytes) + ")"; break;
            case HtmlTokenKind::unfinished:
                shown += "unfinished(" + std::string(bytes) + ")";
                break;
            case HtmlTokenKind::start_tag:
            case HtmlTokenKind::end_tag:
                shown += token.kind == HtmlTokenKind::start_tag ? "<" : "</";
                shown += name;
                for (const HtmlAttribute& attribute : token.attributes)
                    shown += " " + show_attribute(page, attribute);
                shown += ">";
                break;
        }
    }
    EXPECT_EQ(expected_begin, page.size());
    return shown;
}

struct TokenCase {
    const char* label;
    std::string page;
    std::string tokens;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.label;
}

class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, AreFoundAsABrowserFindsThem) {
    EXPECT_EQ(tokens_of(GetParam().page), GetParam().tokens);
}

// The tags wanted from the page, read with next_html_tag: start tags with
// their attributes, end tags bare.
std::string wanted_tags_of(std::string_view page) {
    static constexpr std::string_view wanted_names[] = {"p", "img", "script", "a", "b"};
    static constexpr TagNameFilter candidates(wanted_names);
    auto interest = [](std::string_view name, bool is_end_tag) {
        for (std::string_view wanted : wanted_names) {
            if (html_name_is(name, wanted))
                return is_end_tag ? TagInterest::tag : TagInterest::attributes;
        }
        return TagInterest::none;
    };
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    std::string shown;
    while (next_html_tag(tokenizer, token, candidates, interest)) {
        if (!shown.empty()) shown += ' ';
        shown += token.kind == HtmlTokenKind::start_tag ? "<" : "</";
        shown += page.substr(token.name_begin, token.name_end - token.name_begin);
        for (const HtmlAttribute& attribute : token.attributes)
            shown += " " + show_attribute(page, attribute);
        shown += ">";
    }
    return shown;
}

// The same tags, picked out of every token with next_html_token.
std::string wanted_tags_among_tokens(std::string_view page) {
    std::string shown;
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    while (next_html_token(tokenizer, token, every_tag)) {
        if (token.kind != HtmlTokenKind::start_tag && token.kind != HtmlTokenKind::end_tag)
            continue;
        std::string_view name = page.substr(token.name_begin, token.name_end - token.name_begin);
        bool wanted = false;
        for (std::string_view w : {"p", "img", "script", "a", "b"})
            wanted = wanted || html_name_is(name, w);
        if (!wanted) continue;
        if (!shown.empty()) shown += ' ';
        shown += token.kind == HtmlTokenKind::start_tag ? "<" : "</";
        shown += name;
        if (token.kind == HtmlTokenKind::start_tag) {
            for (const HtmlAttribute& attribute : token.attributes)
                shown += " " + show_attribute(page, attribute);
        }
        shown += ">";
    }
    return shown;
}

// The pass's own reading skips the rest in its own way; it must still
// end every tag, comment and raw text exactly where the full reading does.
TEST_P(Tokens, WantedTagsAreTheSameWhenTheRestIsSkipped) {
    EXPECT_EQ(wanted_tags_of(GetParam().page), wanted_tags_among_tokens(GetParam().page));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Tokens,
    ::testing::Values(
        TokenCase{"plain_text", "just words", "text(just words)"},
        TokenCase{"start_and_end_tags", "<p>a</p>", "<p> text(a) </p>"},
        TokenCase{"three_value_forms", "<img a=\"1 2\" b='3 4' c=5>",
                  "<img a=\"1 2\" b='3 4' c=5>"},
        TokenCase{"attribute_without_value", "<input checked disabled>",
                  "<input checked disabled>"},
        TokenCase{"spaces_around_equals", "<img src = \"x.png\"\n\talt\r=\fy>",
                  "<img src=\"x.png\" alt=y>"},
        TokenCase{"gt_inside_quotes_does_not_end_tag", "<a title=\"a>b\" href='c>d'>e",
                  "<a title=\"a>b\" href='c>d'> text(e)"},
        TokenCase{"gt_ends_unquoted_value", "<a href=x>y\">", "<a href=x> text(y\">)"},
        TokenCase{"quote_inside_unquoted_value", "<a b=c\"d e=f>", "<a b=c\"d e=f>"},
        TokenCase{"quote_inside_name_starts_no_value", "<a b\"c=\"d>\" e>", "<a b\"c=\"d>\" e>"},
        TokenCase{"equals_may_start_a_name", "<a =\"x>\" y>", "<a =\"x> text(\" y>)"},
        TokenCase{"slash_separates_attributes", "<img/src=x.png/ alt=\"\"/>",
                  "<img src=x.png/ alt=\"\">"},
        TokenCase{"self_closing", "<br/><img src=\"a\" />", "<br> <img src=\"a\">"},
        TokenCase{"quoted_value_runs_into_next_name", "<img src=\"a\"alt=b>",
                  "<img src=\"a\" alt=b>"},
        TokenCase{"missing_value_before_gt", "<img src=>x", "<img src=> text(x)"},
        TokenCase{"duplicate_attributes_all_recorded", "<img SRC=a src=b>", "<img SRC=a src=b>"},
        TokenCase{"tag_name_case_kept", "<IMG Src=a></Img>", "<IMG Src=a> </Img>"},
        TokenCase{"end_tag_attributes_not_recorded", "</p class=\"x>\">y", "</p> text(y)"},
        TokenCase{"lt_not_followed_by_letter_is_text", "a < b <1 <", "text(a < b <1 <)"},
        TokenCase{"comment", "a<!-- <img src=x> -->b",
                  "text(a) comment(<!-- <img src=x> -->) text(b)"},
        TokenCase{"empty_comments", "<!--><!---><!---->x",
                  "comment(<!-->) comment(<!--->) comment(<!---->) text(x)"},
        TokenCase{"comment_with_gt_inside", "<!-- a > b -- > c -->",
                  "comment(<!-- a > b -- > c -->)"},
        TokenCase{
            "declarations", "<!DOCTYPE html><?xml v?><!x><![CDATA[<img>]]>",
            "decl(<!DOCTYPE html>) decl(<?xml v?>) decl(<!x>) decl(<![CDATA[<img>) text(]]>)"},
        TokenCase{"end_tag_without_letter_is_declaration", "</ img src=x></>",
                  "decl(</ img src=x>) decl(</>)"},
        TokenCase{"script_is_raw_text", "<script>if (a<b) x='<img src=y>'</script>z",
                  "<script> text(if (a<b) x='<img src=y>') </script> text(z)"},
        TokenCase{"raw_text_end_tag_any_case", "<STYLE>a</style >b",
                  "<STYLE> text(a) </style> text(b)"},
        TokenCase{"raw_text_needs_name_and_delimiter", "<title>a</titles></title/>",
                  "<title> text(a</titles>) </title>"},
        TokenCase{"empty_raw_text", "<textarea></textarea>", "<textarea> </textarea>"},
        TokenCase{"raw_text_to_page_end", "<xmp><img src=a></xm", "<xmp> text(<img src=a></xm)"},
        TokenCase{"every_raw_text_element",
                  "<iframe><b></iframe><noembed><b></noembed><noframes><b></noframes>",
                  "<iframe> text(<b>) </iframe> <noembed> text(<b>) </noembed> <noframes> "
                  "text(<b>) </noframes>"},
        TokenCase{"plaintext_takes_the_rest", "<plaintext>a</plaintext><img>",
                  "<plaintext> text(a</plaintext><img>)"},
        TokenCase{"noscript_and_template_are_markup", "<noscript><img src=a></noscript>",
                  "<noscript> <img src=a> </noscript>"},
        TokenCase{"page_ends_in_tag_name", "a<im", "text(a) unfinished(<im)"},
        TokenCase{"page_ends_in_attributes", "<img src=\"a.png\" alt",
                  "unfinished(<img src=\"a.png\" alt)"},
        TokenCase{"page_ends_in_quoted_value", "<img src=\"a>", "unfinished(<img src=\"a>)"},
        TokenCase{"page_ends_after_equals", "<img src= ", "unfinished(<img src= )"},
        TokenCase{"page_ends_in_comment", "<!-- a --", "unfinished(<!-- a --)"},
        TokenCase{"page_ends_in_declaration", "<!DOCTYPE", "unfinished(<!DOCTYPE)"},
        TokenCase{"page_ends_after_end_tag_slash", "x</", "text(x) unfinished(</)"},
        TokenCase{"unfinished_script_tag_leaves_no_raw_text", "<script src=\"a",
                  "unfinished(<script src=\"a)"}));

// The filter lets its own names through in either case, and turns away
// names that share a length and a first letter with one of them.
TEST(TagNameFilter, LetsItsNamesThroughAndTurnsMostOthersAway) {
    static constexpr std::string_view names[] = {"a", "img", "script", "source", "title", "h1"};
    static constexpr TagNameFilter filter(names);
    for (std::string_view name : {"a", "A", "img", "IMG", "Img", "script", "SCRIPT", "source",
                                  "Source", "title", "TITLE", "h1", "H1"})
        EXPECT_TRUE(filter.may_match(name)) << name;
    for (std::string_view name : {"b", "p", "div", "ins", "strong", "sample", "table", "tr", "h",
                                  "scripts", "abcdefghijklmnopq"})
        EXPECT_FALSE(filter.may_match(name)) << name;
    // One made of two lets through the names of both.
    static constexpr std::string_view others[] = {"td", "table"};
    static constexpr TagNameFilter both = filter.either(TagNameFilter(others));
    for (std::string_view name : {"a", "img", "script", "TD", "table", "Title"})
        EXPECT_TRUE(both.may_match(name)) << name;
    EXPECT_TRUE(TagNameFilter::every_name().may_match("anything-at-all"));
}

// Pages put together at random from the bytes and words that steer the
// tokenizer, long enough to cross the blocks it reads in: the wanted tags
// are the same when the rest is skipped.
TEST(TokensOfRandomPages, WantedTagsAreTheSameWhenTheRestIsSkipped) {
    static constexpr char bytes[] =
        "<>/\"'= \t\n\f\r\v\0\x80"
        "abp!?x";
    static constexpr std::string_view words[] = {
        "IMG",   "img", "script", "</script",  "ScRiPt",   "style",
        "title", "xmp", "iframe", "<!--",      "-->",      "--",
        "src",   "=\"", "='",     "plaintext", "textarea", "0123456789abcdef"};
    std::mt19937 random(31);
    for (int round = 0; round < 4000; ++round) {
        std::string page;
        const unsigned count = random() % 160;
        for (unsigned i = 0; i < count; ++i) {
            if (random() % 3 != 0)
                page += bytes[random() % (sizeof bytes - 1)];
            else
                page += words[random() % std::size(words)];
        }
        ASSERT_EQ(wanted_tags_of(page), wanted_tags_among_tokens(page)) << "page: " << page;
    }
}

// Tags, comments and raw text that straddle the 64-byte blocks in which
// the skipping reader looks for '<': every offset up to two blocks.
TEST(Tokenizer, SkippingIsExactAcrossBlocks) {
    const std::string markup =
        "<p title='a > b'>x</p><!-- <img src=c> --><script>if (a<b) '<img>'</script>"
        "<a href=\"x\">y</a><img alt=\"<img>\" src=d.png><b>z</b>< img><img src=e";
    for (size_t padding = 0; padding <= 130; ++padding) {
        std::string page = std::string(padding, 'x') + markup + std::string(padding % 7, '<');
        SCOPED_TRACE(padding);
        EXPECT_EQ(wanted_tags_of(page), wanted_tags_among_tokens(page));
    }
}

TEST(Tokenizer, RecordsAttributesOnlyWhenAsked) {
    auto only_img = [](std::string_view name) { return html_name_is(name, "img"); };
    EXPECT_EQ(tokens_of("<a href=x><img src=y></a>", only_img), "<a> <img src=y> </a>");
    EXPECT_EQ(tokens_of("<a href=x>", nullptr), "<a>");
}

TEST(Tokenizer, GivesTheWhitespaceBeforeEachAttribute) {
    std::string_view page = "<img a=1 \n b\t/ c>";
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    ASSERT_TRUE(next_html_token(tokenizer, token, every_tag));
    ASSERT_EQ(token.attributes.size(), 3u);
    auto space = [&](const HtmlAttribute& a) {
        return std::string(page.substr(a.space_begin, a.name_begin - a.space_begin));
    };
    EXPECT_EQ(space(token.attributes[0]), " ");
    EXPECT_EQ(space(token.attributes[1]), " \n ");
    EXPECT_EQ(space(token.attributes[2]), " ");
    EXPECT_EQ(token.attributes[1].end, token.attributes[1].name_end);
}

TEST(Tokenizer, NamesCompareWithoutCase) {
    EXPECT_TRUE(html_name_is("PiCtUrE", "picture"));
    EXPECT_FALSE(html_name_is("pictures", "picture"));
    EXPECT_FALSE(
        html_name_is("p\xc3\xaf"
                     "cture",
                     "picture"));
}

}  // namespace
