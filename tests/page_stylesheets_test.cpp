// The stylesheets a page names or holds, and the warnings they give together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "html/modern_rewrite.h"
#include "run/page_stylesheets.h"

using namespace dimtag;

namespace {

// The page's stylesheets: "link:FORM:PATH" or "style:TEXT".
std::vector<std::string> stylesheets_of(std::string_view page, bool delete_sizes = false) {
    ModernRewriteOptions options;
    options.delete_sizes = delete_sizes;
    ModernPassResult result;
    rewrite_page_modern(
        page, options, [](const PictureName&) { return PictureLookup{}; }, result);
    std::vector<std::string> out;
    for (const PageStylesheet& stylesheet : result.stylesheets) {
        if (stylesheet.linked) {
            out.push_back(std::string("link:") +
                          (stylesheet.name.form == PictureNameForm::rooted_path ? "/" : ".") + ":" +
                          stylesheet.name.value);
        } else {
            out.push_back("style:" +
                          std::string(page.substr(stylesheet.text_begin,
                                                  stylesheet.text_end - stylesheet.text_begin)));
        }
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(PageStylesheets, FoundInPageOrder) {
    struct Case {
        const char* page;
        Names stylesheets;
    };
    const Case cases[] = {
        {"<link rel=stylesheet href=a.css>", {"link:.:a.css"}},
        {"<LINK REL=' Preload\tSTYLESHEET ' HREF='/css/a%20b.css?v=1#x'>", {"link:/:css/a b.css"}},
        {"<link href=a.css rel=stylesheet><link rel=stylesheet href=b.css rel=icon>",
         {"link:.:a.css", "link:.:b.css"}},
        {"<link rel=stylesheet href=a.css href=b.css>", {"link:.:a.css"}},  // the first counts
        {"<link rel=stylesheet href='&#97;.css'>", {"link:.:a.css"}},
        {"<link rel=stylesheets href=a.css><link rel=icon href=b.css>", {}},
        {"<link rel='alternate stylesheet' href=a.css>", {}},
        {"<link rel=stylesheet href=http://x/a.css><link rel=stylesheet href=''>", {}},
        {"<link rel=stylesheet href='data:text/css,img{}'>", {}},
        {"<link rel=stylesheet>", {}},
        {"<style>img{}</style>", {"style:img{}"}},
        {"<Style media=screen>a</STYLE ><style></style><style>b", {"style:a", "style:b"}},
        {"<style><img src=x></style>", {"style:<img src=x>"}},  // style text is not markup
        {"<!-- <style>a</style> --><script><style>b</style></script>", {}},
        {"<style>a</style><link rel=stylesheet href=b.css><style>c</style>",
         {"style:a", "link:.:b.css", "style:c"}},
        {"<textarea><link rel=stylesheet href=a.css></textarea>", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stylesheets_of(c.page), c.stylesheets) << c.page;
}

TEST(PageStylesheets, NotLookedForWhenSizesAreDeleted) {
    EXPECT_EQ(stylesheets_of("<style>a</style><link rel=stylesheet href=b.css>", true), Names{});
}

TEST(PageStylesheets, StyleElementDoesNotHideTheTagsAfterIt) {
    ModernPassResult result;
    std::vector<std::string> looked_up;
    rewrite_page_modern(
        "<style>p{}</style><img src=a.png><style></style><img src=b.png>", {},
        [&](const PictureName& name) {
            looked_up.push_back(name.value);
            return PictureLookup{};
        },
        result);
    EXPECT_EQ(looked_up, (Names{"a.png", "b.png"}));
}

TEST(PageStylesheets, FoldedPaths) {
    struct Case {
        const char* path;
        const char* folded;
    };
    const Case cases[] = {
        {"site/blog/../css/a.css", "site/css/a.css"},
        {"site/./css//a.css", "site/css/a.css"},
        {"../site/../../x.css", "../../x.css"},
        {"a/../..", ".."},
        {"/x/../../a.css", "/a.css"},
        {"a/..", "."},
        {"a.css", "a.css"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folded_path(c.path), c.folded) << c.path;
}

TEST(PageStylesheets, LineAndColumn) {
    using Position = std::pair<size_t, size_t>;
    LineCounter lines("ab\ncd\r\n\nef");
    EXPECT_EQ(lines.line_and_column(0), (Position{1, 1}));
    EXPECT_EQ(lines.line_and_column(1), (Position{1, 2}));
    EXPECT_EQ(lines.line_and_column(4), (Position{2, 2}));
    EXPECT_EQ(lines.line_and_column(4), (Position{2, 2}));
    EXPECT_EQ(lines.line_and_column(8), (Position{4, 1}));  // CR LF ends one line, at its LF
    EXPECT_EQ(lines.line_and_column(3), (Position{2, 1}));  // back: counted again
    EXPECT_EQ(lines.line_and_column(9), (Position{4, 2}));
}

LinkedStylesheet linked_as(std::shared_ptr<const ReadStylesheet> sheet, std::string display,
                           std::string key) {
    LinkedStylesheet file;
    file.sheet = std::move(sheet);
    file.display_path = std::move(display);
    file.key = std::move(key);
    return file;
}

const OpenImport no_imports = [](const LinkedStylesheet*, std::string_view) {
    return LinkedStylesheet();
};

// A linked sheet gives its facts; the page's own `<style>` rules are placed
// in the page.
TEST(PageStylesheets, WarningsOfAPage) {
    const std::string page = "<p>\n <style>\n img { max-width: 100% }</style><img src=a.png>";
    auto file = std::make_shared<ReadStylesheet>();
    file->identity = "/s/css/a.css";
    file->facts = read_stylesheet_img_facts("img { box-sizing: border-box; border: 1px solid }");
    file->note_positions = {{1, 1}};
    ModernPassResult result;
    rewrite_page_modern(
        "<link rel=stylesheet href=a.css>" + page, {},
        [](const PictureName&) { return PictureLookup{}; }, result);
    ASSERT_EQ(result.stylesheets.size(), 2u);
    for (PageStylesheet& stylesheet : result.stylesheets) {
        stylesheet.text_begin -= 32;  // as if the link were not in the page
        stylesheet.text_end -= 32;
    }
    std::vector<StylesheetWarning> warnings;
    find_stylesheet_warnings(page, "p.html", {page.size(), {}}, result.stylesheets,
                             {linked_as(file, "css/a.css", "/s/css/a.css")}, no_imports, warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].path, "css/a.css");
    EXPECT_EQ(warnings[0].fault, ImgLayoutFault::padding_or_border);
    EXPECT_FALSE(warnings[0].once_key.empty());
    EXPECT_EQ(warnings[1].path, "p.html");
    EXPECT_EQ(warnings[1].line, 3u);
    EXPECT_EQ(warnings[1].column, 2u);
    EXPECT_EQ(warnings[1].fault, ImgLayoutFault::max_width);
    EXPECT_TRUE(warnings[1].once_key.empty());

    // A linked sheet that could not be read counts for nothing.
    warnings.clear();
    find_stylesheet_warnings(page, "p.html", {page.size(), {}}, result.stylesheets,
                             {linked_as(nullptr, "css/a.css", "/s/css/a.css")}, no_imports,
                             warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].path, "p.html");
}

// A rule counts when it matches an img element of the page: told from the
// img tags alone where SVG or MathML cannot make them other elements, else
// from the tree, read as far as what is still open could change a warning.
TEST(PageStylesheets, RulesMatchTheImgElements) {
    struct Case {
        const char* label;
        const char* page;
        size_t warnings;
        bool told_by_tags;  // the img tags are the img elements
    };
    const Case cases[] = {
        {"class_of_an_img", "<style>.a { width: 1px }</style><img class=a src=x>", 1, true},
        {"class_of_another", "<style>.a { width: 1px }</style><p class=a><img src=x>", 0, true},
        {"an_ancestor_wanted", "<style>div img { width: 1px }</style><p><img src=x>", 0, true},
        {"an_ancestor_there", "<style>div img { width: 1px }</style><div><img src=x>", 1, true},
        {"height_auto_of_the_first_img",
         "<style>img { max-width: 100% } .nav img { height: auto }</style>"
         "<div class=nav><img src=x></div><img src=y>",
         0, true},
        {"height_auto_of_none",
         "<style>img { max-width: 100% } .nav img { height: auto }</style><div><img src=x>", 1,
         true},
        {"moved_before_the_table_later",
         "<style>div ~ table img { width: 1px }</style><table><tr><td><img src=x></td></tr>"
         "<div></div></table><img src=y>",
         1, true},
        {"late_html_tag",
         "<style>.x img { width: 1px }</style><img src=a><html class=x><img src=b>", 1, true},
        {"plain_svg_before",
         "<style>.a { width: 1px }</style><svg><g><path/></g></svg><img class=a src=x>", 1, true},
        // `</div>` ends the svg: the style element after it is raw text.
        {"end_tag_out_of_svg",
         "<style>.a { width: 1px }</style><div><svg></div><style><img class=a src=x></style>", 0,
         false},
        {"img_breaks_out_of_svg", "<style>svg img { width: 1px }</style><svg><img src=x>", 0,
         false},
        {"html_in_foreign_object",
         "<style>.a { width: 1px }</style><svg><foreignObject><img class=a src=x>", 1, false},
        {"foreign_html_end_tag",
         "<style>.a { width: 1px }</style><svg><html></html></svg><img class=a src=x>", 1, false},
    };
    for (const Case& c : cases) {
        ModernPassResult result;
        rewrite_page_modern(
            c.page, {}, [](const PictureName&) { return PictureLookup{}; }, result);
        const PageImgs imgs = page_imgs_of(result);
        EXPECT_EQ(!imgs.tag_begins.empty(), c.told_by_tags) << c.label;
        std::vector<StylesheetWarning> by_tags, by_tree;
        find_stylesheet_warnings(c.page, "p.html", imgs, result.stylesheets, {}, no_imports,
                                 by_tags);
        find_stylesheet_warnings(c.page, "p.html", {imgs.end, {}}, result.stylesheets, {},
                                 no_imports, by_tree);
        EXPECT_EQ(by_tags.size(), c.warnings) << c.label;
        EXPECT_EQ(by_tree.size(), c.warnings) << c.label;
    }
}

TEST(PageStylesheets, FileLinkedTwiceSaysItsRulesOnce) {
    auto file = std::make_shared<ReadStylesheet>();
    file->identity = "/s/a.css";
    file->facts = read_stylesheet_img_facts("img { width: 50% }");
    file->note_positions = {{1, 1}};
    ModernPassResult result;
    rewrite_page_modern(
        "<link rel=stylesheet href=a.css><link rel=stylesheet href=./a.css>", {},
        [](const PictureName&) { return PictureLookup{}; }, result);
    ASSERT_EQ(result.stylesheets.size(), 2u);
    const LinkedStylesheet same = linked_as(file, "a.css", "/s/a.css");
    std::vector<StylesheetWarning> warnings;
    find_stylesheet_warnings("<img src=a.png>", "p.html", {15, {}}, result.stylesheets,
                             {same, same}, no_imports, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].fault, ImgLayoutFault::width);
}

}  // namespace
