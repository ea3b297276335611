// The rewrite of a page through the real binary, with real GIF and JPEG pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

// Beside every page: LOGO.GIF 40x20, PHOTO.JPG 640x480, ZERO.GIF 0x7,
// HUGE.GIF 65535x65535 and NOTES.TXT, which is no picture. Names in the tags
// match the files' case, since Linux names are case-sensitive.
void write_pictures(const TempTree& tree, const std::string& directory = "") {
    tree.write(directory + "LOGO.GIF", make_gif(40, 20));
    tree.write(directory + "PHOTO.JPG", make_jfif(640, 480));
    tree.write(directory + "ZERO.GIF", make_gif(0, 7));
    tree.write(directory + "HUGE.GIF", make_gif(65535, 65535));
    tree.write(directory + "NOTES.TXT", "Plain notes, not a picture.\n");
}

std::string missing(const std::string& name) {
    return "\n\t\tGraphic file " + name + " not found";
}

struct CliRewriteCase {
    const char* label;
    std::vector<std::string> switches;
    std::string page;
    std::string expected;
    std::string messages;  // what follows the page's own line
};

void PrintTo(const CliRewriteCase& c, std::ostream* os) {
    *os << c.label;
}

std::string case_label(const ::testing::TestParamInfo<CliRewriteCase>& info) {
    return info.param.label;
}

class CliRewrite : public ::testing::TestWithParam<CliRewriteCase> {};

TEST_P(CliRewrite, WritesTheExactPageAndReportsMissingPictures) {
    const CliRewriteCase& c = GetParam();
    TempTree tree;
    write_pictures(tree);
    tree.write("PAGE.HTM", c.page);
    std::vector<std::string> args = c.switches;
    args.push_back("*.htm");
    RunResult r = run_dimtag(args, tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "\n" + tree.root() + "\n\tPAGE.HTM" + c.messages);
    EXPECT_EQ(tree.read("PAGE.HTM"), c.expected);
}

const std::string kZero(1, '\0');
const std::vector<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(
    Documented, CliRewrite,
    ::testing::Values(
        CliRewriteCase{"quoted_capitals_get_small_names", kNone, "<IMG SRC=\"LOGO.GIF\">",
                       "<IMG SRC=\"LOGO.GIF\" width=40 height=20>", ""},
        CliRewriteCase{"upper_case_switch",
                       {"-u"},
                       "<img src=LOGO.GIF>",
                       "<img src=LOGO.GIF WIDTH=40 HEIGHT=20>",
                       ""},
        CliRewriteCase{"old_sizes_replaced", kNone,
                       "<img src=LOGO.GIF width=100 height=50 border=0>",
                       "<img src=LOGO.GIF width=40 height=20 border=0>", ""},
        CliRewriteCase{"old_sizes_behind_alt_dropped", kNone,
                       "<IMG SRC=\"LOGO.GIF\" ALT=\"Logo\" WIDTH=10 HEIGHT=10>",
                       "<IMG SRC=\"LOGO.GIF\" width=40 height=20 ALT=\"Logo\">", ""},
        CliRewriteCase{"gif_and_jpeg_in_text", kNone,
                       "<p>A <img src=LOGO.GIF> and <img src=PHOTO.JPG border=0 width=1 "
                       "height=1></p>",
                       "<p>A <img src=LOGO.GIF width=40 height=20> and <img src=PHOTO.JPG "
                       "width=640 height=480 border=0></p>",
                       ""},
        CliRewriteCase{"width_behind_dropped_height_copied", kNone,
                       "<img src=LOGO.GIF height=50 width=100>",
                       "<img src=LOGO.GIF width=40 height=20 width=100>", ""},
        CliRewriteCase{"src_behind_dropped_sizes_copied", kNone,
                       "<img width=100 height=50 src=LOGO.GIF>", "<img src=LOGO.GIF>", ""},
        CliRewriteCase{"src_behind_other_word", kNone, "<img border=0 src=LOGO.GIF>",
                       "<img border=0 src=LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"no_src_still_loses_sizes", kNone, "<img alt=x width=1>", "<img alt=x>", ""},
        CliRewriteCase{"delete_switch",
                       {"-d"},
                       "<img src=LOGO.GIF width=40 height=20>",
                       "<img src=LOGO.GIF>",
                       ""},
        CliRewriteCase{"delete_switch_still_reports_missing_picture",
                       {"-d"},
                       "<img src=none.gif width=40 height=20>",
                       "<img src=none.gif>",
                       missing("none.gif")},
        CliRewriteCase{"missing_picture_loses_sizes", kNone,
                       "<img src=none.gif width=10 height=10>", "<img src=none.gif>",
                       missing("none.gif")},
        CliRewriteCase{"unknown_kind_loses_sizes_quietly", kNone,
                       "<img src=NOTES.TXT width=10 height=10>", "<img src=NOTES.TXT>", ""},
        CliRewriteCase{"space_after_lt", kNone, "< img src=LOGO.GIF>",
                       "< img src=LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"imgx_is_a_tag", kNone, "<imgx src=LOGO.GIF>",
                       "<imgx src=LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"spaces_around_equals", kNone, "<img src = LOGO.GIF>",
                       "<img src = LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"two_spaces_before_src", kNone, "<img  src=LOGO.GIF>",
                       "<img  src=LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"space_before_close", kNone, "<img src=LOGO.GIF >",
                       "<img src=LOGO.GIF width=40 height=20 >", ""},
        CliRewriteCase{"double_lt_copied", kNone, "<<img src=LOGO.GIF>", "<<img src=LOGO.GIF>", ""},
        CliRewriteCase{"line_feed_is_no_separator", kNone, "<img\nsrc=LOGO.GIF>",
                       "<img\nsrc=LOGO.GIF>", ""},
        CliRewriteCase{"single_quotes_are_part_of_name", kNone, "<img src='LOGO.GIF'>",
                       "<img src='LOGO.GIF'>", missing("'LOGO.GIF'")},
        CliRewriteCase{"tab_is_no_separator", kNone, "<img src=LOGO.GIF\twidth=5>",
                       "<img src=LOGO.GIF\twidth=5>", missing("LOGO.GIF\twidth=5")},
        CliRewriteCase{"width_skipped_up_to_space", kNone, "<img src=LOGO.GIF width = 100>",
                       "<img src=LOGO.GIF width=40 height=20 = 100>", ""},
        CliRewriteCase{"srcset_counts_as_src", kNone, "<img srcset=LOGO.GIF>",
                       "<img srcset=LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"tag_ends_at_first_gt", kNone, "<img src=LOGO.GIF alt=a>b width=5>",
                       "<img src=LOGO.GIF width=40 height=20 alt=a>b width=5>", ""},
        CliRewriteCase{"run_to_equals_passes_gt", kNone, "<img src> <a href=LOGO.GIF>",
                       "<img src> <a href=LOGO.GIF width=40 height=20>", ""},
        CliRewriteCase{"empty_quoted_value_takes_quote", kNone, "<img src=\"\" alt=\"x\">",
                       "<img src=\"\" alt=\"x\">", missing("\" alt=")},
        CliRewriteCase{"tag_in_comment", kNone, "<!-- <img src=LOGO.GIF> -->",
                       "<!-- <img src=LOGO.GIF width=40 height=20> -->", ""},
        CliRewriteCase{"zero_first_in_value_not_probed", kNone,
                       "<img src=" + kZero + "LOGO.GIF width=1 height=1>",
                       "<img src=" + kZero + "LOGO.GIF>", ""},
        CliRewriteCase{"zero_bytes_in_text_copied", kNone,
                       kZero + "<img src=\"LOGO.GIF\"" + kZero + " width=1>" + kZero,
                       kZero + "<img src=\"LOGO.GIF\" width=40 height=20" + kZero + ">" + kZero,
                       ""},
        CliRewriteCase{"width_zero", kNone, "<img src=ZERO.GIF>",
                       "<img src=ZERO.GIF width=0 height=7>", ""},
        CliRewriteCase{"largest_sizes",
                       {"-u"},
                       "<img src=HUGE.GIF>",
                       "<img src=HUGE.GIF WIDTH=65535 HEIGHT=65535>",
                       ""},
        CliRewriteCase{"page_without_tags_kept_byte_for_byte", kNone,
                       "<html>\r\n<body>\x1A\xFF\xFE" + kZero + "<image src=LOGO.GIF width=1>\n",
                       "<html>\r\n<body>\x1A\xFF\xFE" + kZero + "<image src=LOGO.GIF width=1>\n",
                       ""},
        CliRewriteCase{"text_ending_inside_a_tag_kept", kNone, "<img src=LOGO.GIF width=1",
                       "<img src=LOGO.GIF width=40 height=20 width=1", ""},
        CliRewriteCase{"value_cut_off_by_end_not_probed", kNone, "<img src=\"none.gif",
                       "<img src=\"none.gif", ""},
        CliRewriteCase{"empty_page_stays_empty", kNone, "", "", ""}),
    case_label);

TEST(CliRewritePaths, PicturesAreFoundBesideEachPage) {
    TempTree tree;
    tree.write("LOGO.GIF", make_gif(1, 2));
    tree.write("sub/LOGO.GIF", make_gif(40, 20));
    tree.write("INDEX.HTM", "<img src=LOGO.GIF><img src=sub/LOGO.GIF>");
    tree.write("sub/INDEX.HTM", "<img src=LOGO.GIF><img src=../LOGO.GIF><img src=sub/LOGO.GIF>");
    RunResult r = run_dimtag({"-r", "*.htm"}, tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "\n" + tree.root() + "/sub\n\tINDEX.HTM" +
                         missing("sub/LOGO.GIF") + "\n" + tree.root() + "\n\tINDEX.HTM");
    EXPECT_EQ(tree.read("INDEX.HTM"),
              "<img src=LOGO.GIF width=1 height=2><img src=sub/LOGO.GIF width=40 height=20>");
    EXPECT_EQ(tree.read("sub/INDEX.HTM"),
              "<img src=LOGO.GIF width=40 height=20><img src=../LOGO.GIF width=1 "
              "height=2><img src=sub/LOGO.GIF>");
}

TEST(CliRewritePaths, EveryMissingPictureIsReportedInTextOrder) {
    TempTree tree;
    write_pictures(tree);
    tree.write("PAGE.HTM", "<img src=b.gif><img src=LOGO.GIF><img src=a.gif><img src=b.gif>");
    RunResult r = run_dimtag({"*.htm"}, tree.root());
    EXPECT_EQ(r.out, std::string(kBanner) + "\n" + tree.root() + "\n\tPAGE.HTM" + missing("b.gif") +
                         missing("a.gif") + missing("b.gif"));
    EXPECT_EQ(tree.read("PAGE.HTM"),
              "<img src=b.gif><img src=LOGO.GIF width=40 height=20><img src=a.gif><img "
              "src=b.gif>");
}

TEST(CliRewritePaths, LargePageWithManyTagsIsRewrittenWhole) {
    TempTree tree;
    write_pictures(tree);
    std::string page, expected;
    for (int i = 0; i < 5000; ++i) {
        page += "<img src=HUGE.GIF>\n";
        expected += "<img src=HUGE.GIF width=65535 height=65535>\n";
    }
    tree.write("PAGE.HTM", page);
    RunResult r = run_dimtag({"*.htm"}, tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree.read("PAGE.HTM"), expected);
}

}  // namespace
