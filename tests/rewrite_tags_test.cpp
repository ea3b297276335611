// The rewrite pass on its own, with pictures that exist only in a table.
#include "classic/rewrite_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/image_size.h"

using namespace dimtag;

namespace {

// One entry of the table that stands in for picture files. upper_name must be in capitals, because
// the lookup converts just the requested name.
struct FakePicture {
    const char* upper_name;
    unsigned char kind;
    uint16_t width;
    uint16_t height;
};

// ZERO.GIF is a recognised picture with a width of 0, so the pass must go by the kind and not by
// the size. HUGE.GIF has the largest sides that fit 16 bits and gives the longest text to insert.
const FakePicture kPictures[] = {
    {"LOGO.GIF", IMAGE_GIF, 40, 20},
    {"PHOTO.JPG", IMAGE_JPEG, 640, 480},
    {"ZERO.GIF", IMAGE_GIF, 0, 7},
    {"HUGE.GIF", IMAGE_GIF, 65535, 65535},
};

// Changes ASCII letters alone and ignores the locale; other bytes, quotes and tabs included, pass
// unchanged.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Knows the pictures above whatever the case of the name; records every name asked for.
unsigned char fake_probe(void* context, const char* name, uint16_t& width, uint16_t& height) {
    // Recorded before the lookup, so names that match no picture show up in the expectations too.
    // The name arrives as a C string, which is why a value with a zero byte inside is seen here
    // just up to that byte.
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    for (const FakePicture& picture : kPictures) {
        if (upper(name) == picture.upper_name) {
            width = picture.width;
            height = picture.height;
            return picture.kind;
        }
    }
    // The two sizes are left unwritten, so nothing may be read from them after this result.
    return IMAGE_NONE;
}

struct Rewritten {
    std::string text;
    std::vector<std::string> probed;
};

// Starts each page with an empty output and an empty list of names. The list is handed over as the
// probe's context, which is the pointer fake_probe casts back.
Rewritten rewrite(const std::string& page, RewriteOptions options = {}) {
    Rewritten result;
    rewrite_image_tags(page, options, fake_probe, &result.probed, result.text);
    return result;
}

using Names = std::vector<std::string>;

// One page with the exact result it must give. The flags come last and default to false, so most
// rows leave them out; a row that needs just delete_sizes has to spell out false for upper_case
// first.
struct RewriteCase {
    const char* label;
    std::string page;
    // The order of old sizes matters in these texts. Behind a source value, "width=100 height=50"
    // is dropped whole, but of "height=50 width=100" just the height goes and the width is copied,
    // because width is looked for before height.
    std::string expected;
    // Names in the order they are asked for. An empty list is a check too: the probe must not be
    // called, for example when the page ends inside the value.
    Names probed;
    // Selects WIDTH and HEIGHT for the inserted names; words already on the page keep their case.
    bool upper_case = false;
    // Drops old sizes and inserts none, yet the picture is still probed, so the name is expected
    // in the list as well.
    bool delete_sizes = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RewriteCase. It keeps raw page bytes, zeros among them, out of the test output.
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.label;
}

// The label becomes part of the test's name, so within a suite it must be unique and made of
// letters, digits and underscores.
std::string case_label(const ::testing::TestParamInfo<RewriteCase>& info) {
    return info.param.label;
}

class RewriteExample : public ::testing::TestWithParam<RewriteCase> {};

// Runs for the rows of both suites below. The text is compared byte for byte, so a changed space
// or a moved attribute fails as surely as a wrong number.
TEST_P(RewriteExample, GivesTheExactTextAndProbesTheExpectedNames) {
    const RewriteCase& c = GetParam();
    RewriteOptions options;
    options.upper_case = c.upper_case;
    options.delete_sizes = c.delete_sizes;
    Rewritten r = rewrite(c.page, options);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.probed, c.probed);
}

// A one-byte string to build pages with. Inside a literal a zero would end the text at the
// conversion to std::string, whereas joining with this keeps what follows it. The rows show that
// such a byte is no separator: "width=1" right behind it is not taken for an old size and stays.
const std::string kZero(1, '\0');

// The documented rewrites, byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Documented, RewriteExample,
    ::testing::Values(
        RewriteCase{"quoted_capitals_get_small_names",
                    "<IMG SRC=\"LOGO.GIF\">",
                    "<IMG SRC=\"LOGO.GIF\" width=40 height=20>",
                    {"LOGO.GIF"}},
        RewriteCase{"upper_case_names",
                    "<img src=logo.gif>",
                    "<img src=logo.gif WIDTH=40 HEIGHT=20>",
                    {"logo.gif"},
                    true},
        RewriteCase{"old_sizes_replaced",
                    "<img src=logo.gif width=100 height=50 border=0>",
                    "<img src=logo.gif width=40 height=20 border=0>",
                    {"logo.gif"}},
        RewriteCase{"old_sizes_behind_alt_dropped_next_cycle",
                    "<IMG SRC=\"LOGO.GIF\" ALT=\"Logo\" WIDTH=10 HEIGHT=10>",
                    "<IMG SRC=\"LOGO.GIF\" width=40 height=20 ALT=\"Logo\">",
                    {"LOGO.GIF"}},
        RewriteCase{"two_tags_in_text",
                    "<p>A <img src=logo.gif> and <img src=photo.jpg border=0 width=1 "
                    "height=1></p>",
                    "<p>A <img src=logo.gif width=40 height=20> and <img src=photo.jpg "
                    "width=640 height=480 border=0></p>",
                    {"logo.gif", "photo.jpg"}},
        RewriteCase{"width_behind_dropped_height_copied",
                    "<img src=logo.gif height=50 width=100>",
                    "<img src=logo.gif width=40 height=20 width=100>",
                    {"logo.gif"}},
        RewriteCase{"src_behind_dropped_sizes_not_probed",
                    "<img width=100 height=50 src=logo.gif>",
                    "<img src=logo.gif>",
                    {}},
        RewriteCase{"src_behind_other_word",
                    "<img border=0 src=logo.gif>",
                    "<img border=0 src=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"no_src_still_loses_sizes", "<img alt=x width=1>", "<img alt=x>", {}},
        RewriteCase{"delete_sizes_still_probes",
                    "<img src=logo.gif width=40 height=20>",
                    "<img src=logo.gif>",
                    {"logo.gif"},
                    false,
                    true},
        RewriteCase{"delete_sizes_upper_case",
                    "<img src=logo.gif width=40 height=20>",
                    "<img src=logo.gif>",
                    {"logo.gif"},
                    true,
                    true},
        RewriteCase{"missing_picture_loses_sizes",
                    "<img src=none.gif width=10 height=10>",
                    "<img src=none.gif>",
                    {"none.gif"}},
        RewriteCase{"space_after_lt",
                    "< img src=logo.gif>",
                    "< img src=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"imgx_is_a_tag",
                    "<imgx src=logo.gif>",
                    "<imgx src=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"spaces_around_equals",
                    "<img src = logo.gif>",
                    "<img src = logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"two_spaces_before_src",
                    "<img  src=logo.gif>",
                    "<img  src=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"space_before_close",
                    "<img src=logo.gif >",
                    "<img src=logo.gif width=40 height=20 >",
                    {"logo.gif"}},
        RewriteCase{"double_lt_copied", "<<img src=logo.gif>", "<<img src=logo.gif>", {}},
        RewriteCase{"line_feed_is_no_separator", "<img\nsrc=logo.gif>", "<img\nsrc=logo.gif>", {}},
        RewriteCase{"single_quotes_are_part_of_name",
                    "<img src='logo.gif'>",
                    "<img src='logo.gif'>",
                    {"'logo.gif'"}},
        RewriteCase{"tab_is_no_separator",
                    "<img src=logo.gif\twidth=5>",
                    "<img src=logo.gif\twidth=5>",
                    {"logo.gif\twidth=5"}},
        RewriteCase{"width_skipped_up_to_space",
                    "<img src=logo.gif width = 100>",
                    "<img src=logo.gif width=40 height=20 = 100>",
                    {"logo.gif"}},
        RewriteCase{"srcset_counts_as_src",
                    "<img srcset=logo.gif>",
                    "<img srcset=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"tag_ends_at_first_gt",
                    "<img src=logo.gif alt=a>b width=5>",
                    "<img src=logo.gif width=40 height=20 alt=a>b width=5>",
                    {"logo.gif"}},
        RewriteCase{"run_to_equals_passes_gt",
                    "<img src> <a href=logo.gif>",
                    "<img src> <a href=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"empty_quoted_value_takes_quote",
                    "<img src=\"\" alt=\"x\">",
                    "<img src=\"\" alt=\"x\">",
                    {"\" alt="}},
        RewriteCase{"tag_in_comment",
                    "<!-- <img src=logo.gif> -->",
                    "<!-- <img src=logo.gif width=40 height=20> -->",
                    {"logo.gif"}},
        RewriteCase{"zero_first_in_value_not_probed",
                    "<img src=" + kZero + "logo.gif width=1 height=1>",
                    "<img src=" + kZero + "logo.gif>",
                    {}},
        RewriteCase{"zero_byte_word_keeps_insertion_place",
                    "<img src=\"logo.gif\"" + kZero + " width=1>",
                    "<img src=\"logo.gif\" width=40 height=20" + kZero + ">",
                    {"logo.gif"}},
        RewriteCase{"zero_inside_value_ends_the_name",
                    "<img src=logo.gif" + kZero + "x>",
                    "<img src=logo.gif" + kZero + "x width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"zero_in_text_copied",
                    kZero + "<" + kZero + "<img" + kZero + " src=logo.gif>",
                    kZero + "<" + kZero + "<img" + kZero + " src=logo.gif width=40 height=20>",
                    {"logo.gif"}},
        RewriteCase{"width_zero",
                    "<img src=zero.gif>",
                    "<img src=zero.gif width=0 height=7>",
                    {"zero.gif"}},
        RewriteCase{"largest_sizes",
                    "<img src=huge.gif>",
                    "<img src=huge.gif width=65535 height=65535>",
                    {"huge.gif"}},
        RewriteCase{"largest_sizes_upper_case",
                    "<IMG SRC=HUGE.GIF>",
                    "<IMG SRC=HUGE.GIF WIDTH=65535 HEIGHT=65535>",
                    {"HUGE.GIF"},
                    true},
        RewriteCase{"image_word_is_no_tag",
                    "<image src=logo.gif width=1>",
                    "<image src=logo.gif width=1>",
                    {}},
        RewriteCase{"zero_byte_is_no_space",
                    "<img src=\"logo.gif\"" + kZero + "width=1>",
                    "<img src=\"logo.gif\" width=40 height=20" + kZero + "width=1>",
                    {"logo.gif"}},
        RewriteCase{"empty_page", "", "", {}},
        RewriteCase{"page_without_tags",
                    "<html>\r\n<body bgcolor=white>\x1A</body>\n",
                    "<html>\r\n<body bgcolor=white>\x1A</body>\n",
                    {}}),
    case_label);

// The text stops inside a step: nothing is lost, nothing is added, a cut
// value is not probed.
INSTANTIATE_TEST_SUITE_P(
    CutShort, RewriteExample,
    ::testing::Values(
        RewriteCase{"after_lt", "text <", "text <", {}},
        RewriteCase{"inside_spaces", "<  ", "<  ", {}}, RewriteCase{"inside_im", "<im", "<im", {}},
        RewriteCase{"inside_im_after_spaces", "< I", "< I", {}},
        RewriteCase{"behind_img", "<img", "<img", {}},
        RewriteCase{"inside_first_word", "<imgabc", "<imgabc", {}},
        RewriteCase{"inside_later_word", "<img alt=x bor", "<img alt=x bor", {}},
        RewriteCase{"inside_src_name", "<img sr", "<img sr", {}},
        RewriteCase{"inside_run_to_equals", "<img src  ", "<img src  ", {}},
        RewriteCase{"run_to_equals_past_gt", "<img src> <b>", "<img src> <b>", {}},
        RewriteCase{"behind_equals", "<img src=", "<img src=", {}},
        RewriteCase{"inside_spaces_after_equals", "<img src=  ", "<img src=  ", {}},
        RewriteCase{"behind_opening_quote", "<img src=\"", "<img src=\"", {}},
        RewriteCase{"inside_quoted_value", "<img src=\"logo.gif", "<img src=\"logo.gif", {}},
        RewriteCase{"inside_unquoted_value", "<img src=logo.gif", "<img src=logo.gif", {}},
        RewriteCase{"quoted_value_closed_then_end",
                    "<img src=\"logo.gif\"",
                    "<img src=\"logo.gif\" width=40 height=20",
                    {"logo.gif"}},
        RewriteCase{"unquoted_value_ended_by_space",
                    "<img src=logo.gif ",
                    "<img src=logo.gif width=40 height=20 ",
                    {"logo.gif"}},
        RewriteCase{"inside_old_width",
                    "<img src=logo.gif width=1",
                    "<img src=logo.gif width=40 height=20 width=1",
                    {"logo.gif"}},
        RewriteCase{"inside_old_width_name", "<img alt=x width", "<img alt=x width", {}},
        RewriteCase{"inside_old_height", "<img alt=x height=5", "<img alt=x height=5", {}},
        RewriteCase{"inside_height_after_dropped_width",
                    "<img alt=x width=1 height=5",
                    "<img alt=x height=5",
                    {}},
        RewriteCase{"before_closing_gt",
                    "<img src=logo.gif alt=x",
                    "<img src=logo.gif width=40 height=20 alt=x",
                    {"logo.gif"}},
        RewriteCase{"cut_after_complete_tag",
                    "<img src=logo.gif><img src=photo",
                    "<img src=logo.gif width=40 height=20><img src=photo",
                    {"logo.gif"}}),
    case_label);

// The longest value that is still handed to the probe. Its neighbour below uses one byte more.
TEST(RewriteLongValue, ValueOf4095BytesIsProbedWhole) {
    std::string name(4091, 'a');
    name += ".gif";
    // Ties the 4091 + 4 bytes built here to the limit in the code, so a changed limit stops the
    // test here instead of leaving it to check some other length.
    ASSERT_EQ(name.size(), max_probed_name_length);
    std::string page = "<img src=" + name + " width=1>";
    Rewritten r = rewrite(page);
    // The name is in no table entry, so the old width goes and nothing is inserted.
    EXPECT_EQ(r.text, "<img src=" + name + ">");
    EXPECT_EQ(r.probed, Names{name});
}

// One byte over the limit: 4092 + 4 = 4096. Skipping the probe must not change how the tag is
// treated otherwise, so the value is copied in full and the old width still dropped.
TEST(RewriteLongValue, ValueOf4096BytesIsCopiedWholeAndNotProbed) {
    std::string name(4092, 'a');
    name += ".gif";
    // Quoted and bare values end in different ways, at the closing quote or at a space, so the
    // limit is tried with both. The quotes are not part of the length.
    for (std::string quote : {"", "\""}) {
        std::string page = "<img src=" + quote + name + quote + " width=1 alt=x>";
        Rewritten r = rewrite(page);
        EXPECT_EQ(r.text, "<img src=" + quote + name + quote + " alt=x>");
        EXPECT_TRUE(r.probed.empty());
    }
}

TEST(RewriteLongValue, QuotedValueOf4095BytesIsProbedWhole) {
    // 4087 slashes and the 8 bytes of "logo.gif" make 4095, with the quotes outside the count.
    std::string name = std::string(4087, '/') + "logo.gif";
    ASSERT_EQ(name.size(), max_probed_name_length);
    std::vector<std::string> probed;
    std::string out;
    // Knows every picture, so the sizes show that the whole name was taken.
    auto tail_probe = [](void* context, const char* n, uint16_t& w, uint16_t& h) {
        static_cast<std::vector<std::string>*>(context)->push_back(n);
        w = 3;
        h = 4;
        // The cast fixes the lambda's return type to unsigned char, which the conversion to the
        // probe's type requires.
        return static_cast<unsigned char>(IMAGE_GIF);
    };
    rewrite_image_tags("<img src=\"" + name + "\">", {}, tail_probe, &probed, out);
    EXPECT_EQ(out, "<img src=\"" + name + "\" width=3 height=4>");
    EXPECT_EQ(probed, Names{name});
}

// A tag grows from 18 to 43 bytes, about 2.4 times, so an output buffer sized at twice the input
// would be too small. 20,000 tags take the page from 360,000 to 860,000 bytes.
TEST(RewriteGrowth, OutputMayOutgrowTwiceTheInput) {
    const std::string tag = "<img src=huge.gif>";
    const std::string sized = "<img src=huge.gif width=65535 height=65535>";
    std::string page, expected;
    for (int i = 0; i < 20000; ++i) {
        page += tag;
        expected += sized;
    }
    Rewritten r = rewrite(page);
    // Checks the premise first: should the texts above change so that the growth is less than
    // double, the test stops here instead of passing without meaning.
    ASSERT_GT(r.text.size(), 2 * page.size());
    EXPECT_EQ(r.text, expected);
    // The same picture is asked for once per tag; the pass keeps no answers from earlier tags.
    EXPECT_EQ(r.probed.size(), 20000u);
}

// The pass adds to the caller's string and must not clear it, so a caller that reuses a buffer has
// to empty it first.
TEST(RewriteOutput, IsAppendedBehindWhatTheBufferHolds) {
    std::vector<std::string> probed;
    std::string out = "kept";
    rewrite_image_tags("<img src=logo.gif>", {}, fake_probe, &probed, out);
    EXPECT_EQ(out, "kept<img src=logo.gif width=40 height=20>");
}

// The returned kind decides, not the sizes. This probe writes 1 and 2 but reports no picture, so
// neither may reach the text, while the old width is still removed.
TEST(RewriteProbe, SizesAreIgnoredWhenThePictureIsNotRecognised) {
    std::vector<std::string> probed;
    std::string out;
    auto liar = [](void*, const char*, uint16_t& w, uint16_t& h) {
        w = 1;
        h = 2;
        return static_cast<unsigned char>(IMAGE_NONE);
    };
    rewrite_image_tags("<img src=a.gif width=9>", {}, liar, &probed, out);
    EXPECT_EQ(out, "<img src=a.gif>");
}

}  // namespace

namespace {

// Context for a probe that looks at the output while the pass is still writing it. `out` must
// point to the very string given to the pass and stay valid during the call.
struct OutputAtProbe {
    const std::string* out;
    std::vector<std::string> seen;
};

unsigned char record_output(void* context, const char*, uint16_t& width, uint16_t& height) {
    auto& record = *static_cast<OutputAtProbe*>(context);
    // Stores a copy, because the string goes on growing after the probe returns.
    record.seen.push_back(*record.out);
    width = 1;
    height = 2;
    return IMAGE_GIF;
}

// Fixes the order of work: the source value, with its closing quote if it has one, is written out
// before the probe is called, and the sizes come after. Holding back text or inserting sizes in a
// later pass would give the same final page but fail here.
TEST(RewriteProbe, OutputEndsWithTheSourceValueWhenTheProbeIsCalled) {
    std::string out;
    OutputAtProbe record{&out, {}};
    rewrite_image_tags("ab <img src= l><p> <IMG alt=x SRC=\"m\" width=3>", {}, record_output,
                       &record, out);
    // The second snapshot already holds the first tag's sizes, so a tag is finished before the
    // next one is probed. The space between "=" and "l" is kept in the output, as is the space
    // before the value in the first snapshot.
    EXPECT_EQ(record.seen, Names({"ab <img src= l",
                                  "ab <img src= l width=1 height=2><p> <IMG alt=x SRC=\"m\""}));
    // After the second probe the new sizes follow the quoted value directly, and the old width=3
    // behind it is gone.
    EXPECT_EQ(out, "ab <img src= l width=1 height=2><p> <IMG alt=x SRC=\"m\" width=1 height=2>");
}

}  // namespace
