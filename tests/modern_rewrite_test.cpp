// The modern pass on whole pages, with pictures that exist only in a table.
// Every case also checks that the edits describe the change exactly and that
// a second pass over the result changes nothing.
#include "html/modern_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FakePicture {
    const char* path;
    PictureLookup::Result result;
    uint32_t width;
    uint32_t height;
};

constexpr auto sized = PictureLookup::Result::sized;

const FakePicture kPictures[] = {
    {"a.png", sized, 100, 50},
    {"x.png", sized, 100, 50},
    {"img/logo.gif", sized, 40, 20},
    {"photo.jpg", sized, 640, 480},
    {"wide.png", sized, 4, 1},
    {"my pic.png", sized, 30, 10},
    {"a&b.png", sized, 8, 6},
    {"rooted.png", sized, 16, 16},
    {"abc", sized, 7, 3},  // the bytes of data:,abc
    {"bad.png", PictureLookup::Result::no_size, 0, 0},
};

struct Outcome {
    std::string page;
    std::vector<std::string> findings;  // "LINE:COL kind NAME"
    std::vector<std::string> looked_up;
    size_t tags_changed = 0;
    bool wide_encoding = false;
};

const char* kind_name(FindingKind kind) {
    switch (kind) {
        case FindingKind::picture_not_found: return "not_found";
        case FindingKind::no_size: return "no_size";
        case FindingKind::name_too_long: return "too_long";
    }
    return "?";
}

// The new text rebuilt from the old one and the edits alone.
std::string apply_edits(std::string_view old_page, const ModernPassResult& result) {
    std::string rebuilt;
    size_t from = 0;
    for (const PageEdit& edit : result.edits) {
        EXPECT_LE(from, edit.old_begin);
        EXPECT_LE(edit.old_begin, edit.old_end);
        EXPECT_LE(edit.old_end, old_page.size());
        EXPECT_EQ(rebuilt.size() + (edit.old_begin - from), edit.new_begin);
        rebuilt.append(old_page.substr(from, edit.old_begin - from));
        rebuilt.append(result.page, edit.new_begin, edit.new_end - edit.new_begin);
        from = edit.old_end;
    }
    rebuilt.append(old_page.substr(std::min(from, old_page.size())));
    return rebuilt;
}

Outcome run_once(std::string_view page, const ModernRewriteOptions& options) {
    Outcome outcome;
    LookUpPicture look_up = [&](const PictureName& name) {
        const char* form = name.form == PictureNameForm::data          ? "data:"
                           : name.form == PictureNameForm::rooted_path ? "/"
                                                                       : "";
        outcome.looked_up.push_back(form + name.value);
        PictureLookup answer;
        for (const FakePicture& picture : kPictures) {
            if (name.value == picture.path) {
                answer.result = picture.result;
                answer.width = picture.width;
                answer.height = picture.height;
                if (answer.result == PictureLookup::Result::no_size)
                    answer.reason = "unknown format";
            }
        }
        return answer;
    };
    ModernPassResult result;
    rewrite_page_modern(page, options, look_up, result);
    outcome.page = result.edits.empty() ? std::string(page) : result.page;
    outcome.tags_changed = result.tags_changed;
    outcome.wide_encoding = result.wide_encoding;
    for (const Finding& finding : result.findings) {
        std::string shown = std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                            " " + kind_name(finding.kind) + " " + std::string(finding.name);
        if (!finding.reason.empty()) shown += " (" + std::string(finding.reason) + ")";
        outcome.findings.push_back(shown);
    }
    // Remote pictures are only counted.
    if (result.remote_pictures > 0)
        outcome.findings.push_back("remote: " + std::to_string(result.remote_pictures));
    EXPECT_EQ(apply_edits(page, result), outcome.page);
    // The new text comes only with edits, and edits always change the page.
    EXPECT_EQ(result.edits.empty(), result.page.empty());
    if (!result.edits.empty()) {
        EXPECT_NE(result.page, page);
    }
    return outcome;
}

Outcome run(std::string_view page, const ModernRewriteOptions& options = {}) {
    Outcome first = run_once(page, options);
    Outcome second = run_once(first.page, options);
    EXPECT_EQ(second.page, first.page) << "a second pass changed the page";
    EXPECT_EQ(second.tags_changed, 0u);
    return first;
}

using Strings = std::vector<std::string>;

struct PageCase {
    const char* label;
    std::string page;
    std::string expected;
    Strings looked_up = {};
    Strings findings = {};
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.label;
}

class ModernPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ModernPage, GivesTheExactTextLooksUpAndReports) {
    const PageCase& c = GetParam();
    Outcome outcome = run(c.page);
    EXPECT_EQ(outcome.page, c.expected);
    EXPECT_EQ(outcome.looked_up, c.looked_up);
    EXPECT_EQ(outcome.findings, c.findings);
    EXPECT_EQ(outcome.tags_changed > 0, c.page != c.expected);
}

// One row of the sizes table at least once each.
INSTANTIATE_TEST_SUITE_P(
    SizesTable, ModernPage,
    ::testing::Values(
        PageCase{"neither_inserts_both_after_src",
                 "<img src=\"a.png\" alt=\"x\">",
                 "<img src=\"a.png\" width=\"100\" height=\"50\" alt=\"x\">",
                 {"a.png"}},
        PageCase{"neither_after_unquoted_src_before_gt",
                 "<img src=a.png>",
                 "<img src=a.png width=\"100\" height=\"50\">",
                 {"a.png"}},
        PageCase{"both_agreeing_stand",
                 "<img src=a.png width=\"50\" height=\"25\">",
                 "<img src=a.png width=\"50\" height=\"25\">",
                 {"a.png"}},
        PageCase{"both_within_one_pixel_stand",
                 "<img src=a.png width=51 height=26>",
                 "<img src=a.png width=51 height=26>",
                 {"a.png"}},
        PageCase{"both_disagreeing_double_quoted",
                 "<img src=a.png width=\"60\" height=\"10\">",
                 "<img src=a.png width=\"60\" height=\"30\">",
                 {"a.png"}},
        PageCase{"both_disagreeing_single_quoted",
                 "<img src=a.png width='60' height='10px'>",
                 "<img src=a.png width='60' height='30'>",
                 {"a.png"}},
        PageCase{"both_disagreeing_unquoted",
                 "<img height=5 src=a.png width=60>",
                 "<img height=30 src=a.png width=60>",
                 {"a.png"}},
        PageCase{"replaced_height_rounds_half_away",
                 "<img src=wide.png width=10 height=1>",
                 "<img src=wide.png width=10 height=3>",
                 {"wide.png"}},
        PageCase{"only_width_inserts_height_after_it",
                 "<img width=60 src=a.png>",
                 "<img width=60 height=\"30\" src=a.png>",
                 {"a.png"}},
        PageCase{"only_width_with_unit",
                 "<img src=a.png width=\"100px\">",
                 "<img src=a.png width=\"100px\" height=\"50\">",
                 {"a.png"}},
        PageCase{"only_height_inserts_width_after_it",
                 "<img src=a.png height='10' alt=y>",
                 "<img src=a.png height='10' width=\"20\" alt=y>",
                 {"a.png"}},
        PageCase{"computed_side_at_least_one",
                 "<img src=wide.png height=1 width=1>",
                 "<img src=wide.png height=1 width=1>",
                 {"wide.png"}},
        PageCase{"only_height_computed_side_rounds",
                 "<img src=wide.png height=\"1.5\">",
                 "<img src=wide.png height=\"1.5\" width=\"6\">",
                 {"wide.png"}},
        PageCase{"relative_width_stands",
                 "<img src=a.png width=\"50%\">",
                 "<img src=a.png width=\"50%\">",
                 {"a.png"}},
        PageCase{"unreadable_height_stands",
                 "<img src=a.png width=60 height=auto>",
                 "<img src=a.png width=60 height=auto>",
                 {"a.png"}},
        PageCase{"empty_width_stands", "<img src=a.png width>", "<img src=a.png width>", {"a.png"}},
        PageCase{
            "zero_width_stands", "<img src=a.png width=0>", "<img src=a.png width=0>", {"a.png"}},
        PageCase{"zero_height_with_width_stands",
                 "<img src=a.png width=60 height=\"0\">",
                 "<img src=a.png width=60 height=\"0\">",
                 {"a.png"}},
        PageCase{"missing_picture_stands",
                 "<img src=none.png width=1>",
                 "<img src=none.png width=1>",
                 {"none.png"},
                 {"1:1 not_found none.png"}},
        PageCase{"picture_without_size_stands",
                 "<p>\n <img src=bad.png>",
                 "<p>\n <img src=bad.png>",
                 {"bad.png"},
                 {"2:2 no_size bad.png (unknown format)"}},
        PageCase{"remote_picture_stands",
                 "<img src=\"https://example.com/a.png\">",
                 "<img src=\"https://example.com/a.png\">",
                 {},
                 {"remote: 1"}},
        PageCase{"protocol_relative_is_remote",
                 "<img src=//cdn/a.png>",
                 "<img src=//cdn/a.png>",
                 {},
                 {"remote: 1"}},
        // A remote picture is only counted; the lines after it still count.
        PageCase{"lines_count_past_a_remote_picture",
                 "<p>\n<img src=//cdn/a.png>\n\n  <img src=none.png>",
                 "<p>\n<img src=//cdn/a.png>\n\n  <img src=none.png>",
                 {"none.png"},
                 {"4:3 not_found none.png", "remote: 1"}}));

// How pages are written in the wild.
INSTANTIATE_TEST_SUITE_P(
    RealPages, ModernPage,
    ::testing::Values(
        PageCase{"documentation_page_img",
                 "<p><img alt=\"\" src='x.png' /></p>",
                 "<p><img alt=\"\" src='x.png' width=\"100\" height=\"50\" /></p>",
                 {"x.png"}},
        PageCase{"newlines_between_attributes",
                 "<img\n  class=\"logo\"\n  src=\"img/logo.gif\"\n  alt=\"Logo\"\n>",
                 "<img\n  class=\"logo\"\n  src=\"img/logo.gif\" width=\"40\" height=\"20\"\n  "
                 "alt=\"Logo\"\n>",
                 {"img/logo.gif"}},
        PageCase{"capital_names",
                 "<IMG SRC=\"a.png\" WIDTH=60>",
                 "<IMG SRC=\"a.png\" WIDTH=60 height=\"30\">",
                 {"a.png"}},
        PageCase{"query_string",
                 "<img src=\"a.png?v=3\">",
                 "<img src=\"a.png?v=3\" width=\"100\" height=\"50\">",
                 {"a.png"}},
        PageCase{"fragment",
                 "<img src=\"a.png#top\">",
                 "<img src=\"a.png#top\" width=\"100\" height=\"50\">",
                 {"a.png"}},
        PageCase{"percent_escape",
                 "<img src=\"my%20pic.png\">",
                 "<img src=\"my%20pic.png\" width=\"30\" height=\"10\">",
                 {"my pic.png"}},
        PageCase{"character_reference",
                 "<img src=\"a&amp;b.png\">",
                 "<img src=\"a&amp;b.png\" width=\"8\" height=\"6\">",
                 {"a&b.png"}},
        PageCase{"finding_names_decoded",
                 "<img src=\"no&amp;pe.png\">",
                 "<img src=\"no&amp;pe.png\">",
                 {"no&pe.png"},
                 {"1:1 not_found no&pe.png"}},
        PageCase{"rooted_name",
                 "<img src=/rooted.png>",
                 "<img src=/rooted.png width=\"16\" height=\"16\">",
                 {"/rooted.png"}},
        PageCase{"data_url",
                 "<img src=\"data:,abc\">",
                 "<img src=\"data:,abc\" width=\"7\" height=\"3\">",
                 {"data:abc"}},
        PageCase{"srcset_when_no_src",
                 "<img srcset=\"a.png 1x, big.png 2x\" alt=\"\">",
                 "<img srcset=\"a.png 1x, big.png 2x\" width=\"100\" height=\"50\" alt=\"\">",
                 {"a.png"}},
        PageCase{"srcset_when_src_empty",
                 "<img src=\"\" srcset=a.png>",
                 "<img src=\"\" srcset=a.png width=\"100\" height=\"50\">",
                 {"a.png"}},
        PageCase{"src_before_srcset",
                 "<img srcset=\"photo.jpg 2x\" src=\"a.png\">",
                 "<img srcset=\"photo.jpg 2x\" src=\"a.png\" width=\"100\" height=\"50\">",
                 {"a.png"}},
        PageCase{"srcset_density",
                 "<img srcset=\"a.png 3x\">",
                 "<img srcset=\"a.png 3x\" width=\"33\" height=\"17\">",
                 {"a.png"}},
        PageCase{"srcset_width_descriptor_counts_as_one",
                 "<img srcset=\"photo.jpg 1280w\">",
                 "<img srcset=\"photo.jpg 1280w\" width=\"640\" height=\"480\">",
                 {"photo.jpg"}},
        PageCase{"picture_sources_and_img",
                 "<picture><source srcset=\"photo.jpg 2x\" type=\"image/jpeg\"><img "
                 "src=\"a.png\"></picture>",
                 "<picture><source srcset=\"photo.jpg 2x\" width=\"320\" height=\"240\" "
                 "type=\"image/jpeg\"><img src=\"a.png\" width=\"100\" height=\"50\"></picture>",
                 {"photo.jpg", "a.png"}},
        PageCase{"source_outside_picture_untouched",
                 "<source srcset=a.png><picture></picture><source srcset=a.png>",
                 "<source srcset=a.png><picture></picture><source srcset=a.png>"},
        PageCase{"source_of_video_untouched_even_in_picture",
                 "<PICTURE><video><source srcset=a.png></video><source srcset=a.png></PICTURE>",
                 "<PICTURE><video><source srcset=a.png></video><source srcset=a.png width=\"100\" "
                 "height=\"50\"></PICTURE>",
                 {"a.png"}},
        PageCase{"source_of_audio_untouched", "<picture><audio><source srcset=a.png>",
                 "<picture><audio><source srcset=a.png>"},
        PageCase{"source_src_does_not_count", "<picture><source src=a.png>",
                 "<picture><source src=a.png>"},
        PageCase{"first_duplicate_counts",
                 "<img src=a.png src=x.png width=5 width=100>",
                 "<img src=a.png src=x.png width=5 height=\"3\" width=100>",
                 {"a.png"}},
        PageCase{"other_tags_untouched", "<a src=a.png><image src=a.png><imgs src=a.png>",
                 "<a src=a.png><image src=a.png><imgs src=a.png>"},
        PageCase{"comment_and_raw_text_untouched",
                 "<!-- <img src=a.png> --><script>x='<img src=a.png>'</script>"
                 "<textarea><img src=a.png></textarea>",
                 "<!-- <img src=a.png> --><script>x='<img src=a.png>'</script>"
                 "<textarea><img src=a.png></textarea>"},
        PageCase{"noscript_is_markup",
                 "<noscript><img src=a.png></noscript>",
                 "<noscript><img src=a.png width=\"100\" height=\"50\"></noscript>",
                 {"a.png"}},
        PageCase{"gt_in_quoted_value",
                 "<img alt=\"a > b\" src=a.png>",
                 "<img alt=\"a > b\" src=a.png width=\"100\" height=\"50\">",
                 {"a.png"}},
        PageCase{"page_ends_inside_tag",
                 "<img src=a.png>x<img src=a.png",
                 "<img src=a.png width=\"100\" height=\"50\">x<img src=a.png",
                 {"a.png"}},
        PageCase{"empty_src_and_no_srcset", "<img src=\"\"><img>", "<img src=\"\"><img>"},
        PageCase{"findings_at_each_tag",
                 "<html>\r\n<body>\n\t<p>x <img src=none.png>\n<img src=bad.png></p>",
                 "<html>\r\n<body>\n\t<p>x <img src=none.png>\n<img src=bad.png></p>",
                 {"none.png", "bad.png"},
                 {"3:7 not_found none.png", "4:1 no_size bad.png (unknown format)"}}));

TEST(ModernPass, UpperCaseNames) {
    ModernRewriteOptions options;
    options.upper_case = true;
    EXPECT_EQ(run("<img src=a.png>", options).page, "<img src=a.png WIDTH=\"100\" HEIGHT=\"50\">");
    EXPECT_EQ(run("<img src=a.png width=60>", options).page,
              "<img src=a.png width=60 HEIGHT=\"30\">");
}

TEST(ModernPass, DeleteRemovesEverySizeAndLooksNothingUp) {
    ModernRewriteOptions options;
    options.delete_sizes = true;
    Outcome outcome =
        run("<img src=a.png width=1\n height='2' WIDTH=\"3\"/><img/width=4>"
            "<picture><source srcset=a.png height=5></picture><a width=6><source width=7>",
            options);
    EXPECT_EQ(outcome.page,
              "<img src=a.png /><img/><picture><source srcset=a.png></picture><a width=6>"
              "<source width=7>");
    EXPECT_TRUE(outcome.looked_up.empty());
    EXPECT_TRUE(outcome.findings.empty());
    EXPECT_EQ(outcome.tags_changed, 3u);
}

TEST(ModernPass, DeleteKeepsNeighboursApart) {
    ModernRewriteOptions options;
    options.delete_sizes = true;
    EXPECT_EQ(run("<img alt=x height='2'src=a.png>", options).page, "<img alt=x src=a.png>");
    EXPECT_EQ(run("<img alt=x\n height=\"2\"/>", options).page, "<img alt=x\n />");
    // Without its sizes `alt` would take the value 5: the tag stays as it is.
    EXPECT_EQ(run("<img alt width height='2'=5>", options).page, "<img alt width height='2'=5>");
    EXPECT_EQ(run("<img alt height='1' =x>", options).page, "<img alt height='1' =x>");
    EXPECT_EQ(run("<img src=\"a\"width=1 height=2>", options).page, "<img src=\"a\">");
}

TEST(ModernPass, CountsChangedTags) {
    Outcome outcome = run("<img src=a.png><img src=a.png width=100 height=50><img src=x.png>");
    EXPECT_EQ(outcome.tags_changed, 2u);
}

TEST(ModernPass, LongNameIsReportedNotLookedUp) {
    std::string name(5000, 'n');
    Outcome outcome = run("<img src=" + name + ">");
    EXPECT_TRUE(outcome.looked_up.empty());
    EXPECT_EQ(outcome.findings, Strings{"1:1 too_long " + name});
}

TEST(ModernPass, WidePagesAreLeftAlone) {
    for (std::string page : {std::string("\xFF\xFE<\0i\0", 6), std::string("\xFE\xFF\0<", 4),
                             std::string("\0\0\xFE\xFF", 4)}) {
        page += "<img src=a.png>";
        Outcome outcome = run(page);
        EXPECT_TRUE(outcome.wide_encoding);
        EXPECT_EQ(outcome.page, page);
        EXPECT_TRUE(outcome.looked_up.empty());
    }
    Outcome utf8 = run("\xEF\xBB\xBF<img src=a.png>");
    EXPECT_FALSE(utf8.wide_encoding);
    EXPECT_EQ(utf8.page, "\xEF\xBB\xBF<img src=a.png width=\"100\" height=\"50\">");
}

TEST(ModernPass, EditsAreExactRanges) {
    ModernPassResult result;
    LookUpPicture look_up = [](const PictureName&) {
        return PictureLookup{PictureLookup::Result::sized, 100, 50, ""};
    };
    rewrite_page_modern("<img src=a width=60 height=9><img src=b>", {}, look_up, result);
    ASSERT_EQ(result.edits.size(), 2u);
    EXPECT_EQ(result.edits[0].old_begin, 27u);
    EXPECT_EQ(result.edits[0].old_end, 28u);
    EXPECT_EQ(result.page.substr(result.edits[0].new_begin, 2), "30");
    EXPECT_EQ(result.edits[0].new_end - result.edits[0].new_begin, 2u);
    EXPECT_EQ(result.edits[1].old_begin, 39u);
    EXPECT_EQ(result.edits[1].old_end, 39u);
    EXPECT_EQ(result.page.substr(result.edits[1].new_begin,
                                 result.edits[1].new_end - result.edits[1].new_begin),
              " width=\"100\" height=\"50\"");
}

}  // namespace

// A run of width and height attributes removed by -d is one edit, however
// many there are; a pass that records no edits writes the same text.
TEST(ModernPass, TouchingChangesAreOneEditAndEditsAreOptional) {
    std::string page = "<img src=a";
    for (int i = 0; i < 1000; ++i)
        page += " width=1 height=2";
    page += "> <img src=b width=3>";
    LookUpPicture look_up = [](const PictureName&) { return PictureLookup{}; };
    ModernRewriteOptions options;
    options.delete_sizes = true;
    ModernPassResult result;
    rewrite_page_modern(page, options, look_up, result);
    EXPECT_EQ(result.page, "<img src=a> <img src=b>");
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.tags_changed, 2u);
    ASSERT_EQ(result.edits.size(), 2u);
    EXPECT_EQ(result.edits[0].old_begin, 10u);
    EXPECT_EQ(result.edits[0].old_end, 10u + 17000u);
    EXPECT_EQ(result.edits[0].new_begin, result.edits[0].new_end);

    options.record_edits = false;
    ModernPassResult unrecorded;
    rewrite_page_modern(page, options, look_up, unrecorded);
    EXPECT_EQ(unrecorded.page, result.page);
    EXPECT_TRUE(unrecorded.changed);
    EXPECT_TRUE(unrecorded.edits.empty());
}
