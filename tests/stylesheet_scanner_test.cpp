// A run's stylesheets as the scanner reads them over the file system in
// memory: linked files from the page's directory or the root, named in
// messages as the walk reached them, missing ones at their tags, and each
// linked file's warnings said once a run whatever name leads to it.
#include "run/stylesheet_scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_file_system.h"

using namespace dimtag;

namespace {

struct Scanned {
    std::vector<StylesheetWarning> warnings;
    std::vector<MissingStylesheet> missing;
};

struct Scanner {
    Scanner() {
        files.add_file("site/css/wide.css", "img { max-width: 100% }");
        files.add_directory("site/pages");
        FileFailure failure;
        pages = files.open_directory("site/pages", failure);
        root.directory = files.open_directory("site", failure);
        root.key = "/work/site";
        root.shown = "site/";
    }
    Scanned scan(const std::string& page_name, const std::string& text) {
        ModernPassResult result;
        rewrite_page_modern(
            text, {}, [](const PictureName&) { return PictureLookup{}; }, result);
        Scanned out;
        const StylesheetPage page{page_name, *pages, pages_key, shown_pages};
        scanner.scan_page(page, text, page_imgs_of(result), result.stylesheets, out.warnings,
                          out.missing);
        return out;
    }

    MemoryFileSystem files{"/work"};
    std::shared_ptr<Directory> pages;
    std::string pages_key = "/work/site/pages";
    std::string shown_pages = "site/pages/";
    RunRoot root;
    StylesheetScanner scanner{files, root, {}};
};

TEST(StylesheetScanner, LinkedFilesFromThePageOrTheRootEachSaidOnce) {
    Scanner run;
    ASSERT_TRUE(run.pages);
    const Scanned first = run.scan("site/pages/a.html",
                                   "<link rel=stylesheet href=../css/wide.css>\n"
                                   "  <link rel=stylesheet href=gone.css><img src=a.png>");
    ASSERT_EQ(first.warnings.size(), 1u);
    EXPECT_EQ(first.warnings[0].path, "site/css/wide.css");
    EXPECT_EQ(first.warnings[0].fault, ImgLayoutFault::max_width);
    ASSERT_EQ(first.missing.size(), 1u);
    EXPECT_EQ(first.missing[0].line, 2u);
    EXPECT_EQ(first.missing[0].column, 3u);
    EXPECT_EQ(first.missing[0].name, "gone.css");

    // The same file by its '/'-rooted name, from another page.
    const Scanned second =
        run.scan("site/pages/b.html", "<link rel=stylesheet href=/css/wide.css><img src=a.png>");
    ASSERT_EQ(second.warnings.size(), 1u);
    EXPECT_TRUE(run.scanner.first_telling(first.warnings[0]));
    EXPECT_FALSE(run.scanner.first_telling(second.warnings[0]));
    EXPECT_FALSE(run.scanner.first_telling(first.warnings[0]));

    // A page's own `<style>` element is its own each time.
    const Scanned own = run.scan("site/pages/c.html", "<style>img { max-width: 50% }</style><img>");
    ASSERT_EQ(own.warnings.size(), 1u);
    EXPECT_EQ(own.warnings[0].path, "site/pages/c.html");
    EXPECT_TRUE(run.scanner.first_telling(own.warnings[0]));
    EXPECT_TRUE(run.scanner.first_telling(own.warnings[0]));

    // Without a root, a '/'-rooted link leads nowhere and is not missing.
    run.root.directory.reset();
    const Scanned rootless =
        run.scan("site/pages/d.html", "<link rel=stylesheet href=/css/wide.css><img src=a.png>");
    EXPECT_TRUE(rootless.warnings.empty());
    EXPECT_TRUE(rootless.missing.empty());
}

TEST(StylesheetScanner, MissingStylesheetsComeBeforeWhatFollowsThem) {
    const std::vector<MissingStylesheet> missing = {{1, 5, "a"}, {2, 1, "b"}, {2, 9, "c"}};
    struct Case {
        size_t next, line, column, end;
    };
    const Case cases[] = {
        {0, 1, 1, 0},
        {0, 1, 6, 1},
        {0, 2, 1, 1},
        {0, 2, 2, 2},
        {1, 3, 1, 3},
        {3, 9, 9, 3},
        {0, SIZE_MAX, SIZE_MAX, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(missing_stylesheets_before(missing, c.next, c.line, c.column), c.end)
            << c.next << " " << c.line << ":" << c.column;
    }
}

}  // namespace
