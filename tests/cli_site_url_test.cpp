// --site-url from the command line: a generator's output, whose pictures are
// named by the site's own absolute URLs and by its sub-path, sized as the
// server would serve them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

const std::string kSized40x20 = " width=\"40\" height=\"20\"";

// A project site's output as a generator writes it for
// https://example.org/project/: pictures under its own address in every form.
void write_project_site(const TempTree& tree) {
    tree.write("public/images/logo.gif", make_gif(40, 20));
    tree.write("public/images/photo.jpg", make_jfif(60, 40));
    tree.write("public/images/my logo.gif", make_gif(40, 20));
    tree.write("public/posts/first/index.html",
               "<img src=\"https://example.org/project/images/logo.gif\">\n"
               "<img src=\"//EXAMPLE.org:443/project/images/logo.gif?v=3\" alt=\"\">\n"
               "<img src=\"/project/images/logo.gif\">\n"
               "<img srcset=\"https://example.org/project/images/photo.jpg 2x\">\n"
               "<img src=\"http://example.org/project/images/missing.gif\">\n"
               "<img src=\"/images/logo.gif\">\n"
               "<img src=\"https://example.org/project/\">\n"
               "<img src=\"https://example.org/other/logo.gif\">\n"
               "<img src=\"https://cdn.example.net/logo.gif\">\n"
               "<img src=\"../../images/logo.gif\">\n");
    tree.write("public/index.html", "<p><img src='/project/images/my%20logo.gif'></p>\n");
}

TEST(CliSiteUrl, OwnAddressesAreSizedAndRootedNamesOutsideTheSiteReported) {
    TempTree tree;
    write_project_site(tree);
    RunResult r = run_dimtag({"--site-url", "https://example.org/project", "-r", "public/*.html"},
                             tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "public/posts/first/index.html:5:1: warning: picture not found: "
              "http://example.org/project/images/missing.gif\n"
              "public/posts/first/index.html:6:1: warning: picture not found: /images/logo.gif "
              "(outside https://example.org/project)\n"
              "public/posts/first/index.html:7:1: warning: picture not found: "
              "https://example.org/project/\n"
              "dimtag: 2 pages walked, 2 pages changed, 6 tags changed, 3 pictures not found, 2 "
              "remote pictures passed over\n");
    EXPECT_EQ(tree.read("public/posts/first/index.html"),
              "<img src=\"https://example.org/project/images/logo.gif\"" + kSized40x20 +
                  ">\n"
                  "<img src=\"//EXAMPLE.org:443/project/images/logo.gif?v=3\"" +
                  kSized40x20 +
                  " alt=\"\">\n"
                  "<img src=\"/project/images/logo.gif\"" +
                  kSized40x20 +
                  ">\n"
                  "<img srcset=\"https://example.org/project/images/photo.jpg 2x\" width=\"30\" "
                  "height=\"20\">\n"
                  "<img src=\"http://example.org/project/images/missing.gif\">\n"
                  "<img src=\"/images/logo.gif\">\n"
                  "<img src=\"https://example.org/project/\">\n"
                  "<img src=\"https://example.org/other/logo.gif\">\n"
                  "<img src=\"https://cdn.example.net/logo.gif\">\n"
                  "<img src=\"../../images/logo.gif\"" +
                  kSized40x20 + ">\n");
    EXPECT_EQ(tree.read("public/index.html"),
              "<p><img src='/project/images/my%20logo.gif'" + kSized40x20 + "></p>\n");

    // Sized, the site has nothing more to change.
    RunResult check = run_dimtag(
        {"--check", "--quiet", "--site-url=https://example.org/project/", "-r", "public/*.html"},
        tree.root());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "");
}

// Without the option nothing changes: the site's absolute URLs are remote and
// its sub-path is no directory of the output. The summary says which address
// would find the pictures.
TEST(CliSiteUrl, WithoutTheOptionOwnAddressesAreRemoteAndTheSubPathNotFound) {
    TempTree tree;
    write_project_site(tree);
    RunResult r = run_dimtag({"--check", "-r", "public/*.html"}, tree.root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "public/posts/first/index.html\n");
    EXPECT_EQ(r.err,
              "public/posts/first/index.html:3:1: warning: picture not found: "
              "/project/images/logo.gif\n"
              "public/index.html:1:4: warning: picture not found: "
              "/project/images/my%20logo.gif\n"
              "dimtag: 2 pages walked, 1 page to change, 2 tags to change, 2 pictures not found "
              "(--site-url /project/ would find 2), 7 remote pictures passed over\n");
}

// The rest of a name after the site's path is read under --root; a path
// given alone makes the sub-path local but no absolute URL.
TEST(CliSiteUrl, RestOfTheNameIsReadUnderTheRoot) {
    TempTree tree;
    tree.write("static/img/logo.gif", make_gif(40, 20));
    tree.write("pages/a.html",
               "<img src=/project/img/logo.gif><img src=https://example.org/project/img/logo.gif>");
    RunResult r =
        run_dimtag({"--root", "static", "--site-url", "/project", "pages/*.html"}, tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "dimtag: 1 page walked, 1 page changed, 1 tag changed, 0 pictures not found, 1 "
              "remote picture passed over\n");
    EXPECT_EQ(tree.read("pages/a.html"), "<img src=/project/img/logo.gif" + kSized40x20 +
                                             "><img src=https://example.org/project/img/logo.gif>");
}

// Aliases: each of the site's addresses makes its names local; a rooted name
// outside all of them names the first.
TEST(CliSiteUrl, SeveralAddressesAreAliasesOfOneSite) {
    TempTree tree;
    tree.write("logo.gif", make_gif(40, 20));
    const std::string page =
        "<img src=https://example.org/project/logo.gif>\n"
        "<img src=http://WWW.Example.org:80/project/logo.gif>\n"
        "<img src=https://project.example.net:8443/project/logo.gif>\n"
        "<img src=https://project.example.net:8443/logo.gif>\n"
        "<img src=https://project.example.net/project/logo.gif>\n"
        "<img src=/logo.gif>\n";
    tree.write("a.html", page);
    RunResult r = run_dimtag(
        {"--site-url=https://example.org/project/", "--site-url=https://www.example.org/project/",
         "--site-url=https://project.example.net:8443/project/", "*.html"},
        tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "a.html:6:1: warning: picture not found: /logo.gif (outside "
              "https://example.org/project/)\n"
              "dimtag: 1 page walked, 1 page changed, 3 tags changed, 1 picture not found, 2 "
              "remote pictures passed over\n");
    EXPECT_EQ(tree.read("a.html"),
              "<img src=https://example.org/project/logo.gif" + kSized40x20 +
                  ">\n"
                  "<img src=http://WWW.Example.org:80/project/logo.gif" +
                  kSized40x20 +
                  ">\n"
                  "<img src=https://project.example.net:8443/project/logo.gif" +
                  kSized40x20 + ">\n" +
                  page.substr(page.find("<img src=https://project.example.net:8443/logo.gif")));
}

struct HintCase {
    const char* what;
    std::vector<std::string> args;
    std::string summary_end;  // the summary from its pictures not found on
};

// Without --site-url, '/'-rooted names that are missing but there without
// their first folder make the summary say, once, which --site-url finds them:
// the folder that finds the most tags.
TEST(CliSiteUrl, SummarySaysWhichSiteUrlWouldFindMissingRootedNames) {
    const std::vector<HintCase> cases = {
        {"two tags of one picture found, one not",
         {"--dry-run", "public/blog.html"},
         "3 pictures not found (--site-url /blog/ would find 2), 0 remote pictures passed over\n"},
        {"the folder that finds most wins",
         {"--dry-run", "public/blog.html", "public/other.html"},
         "4 pictures not found (--site-url /blog/ would find 2), 0 remote pictures passed over\n"},
        {"a name without a folder, or not there either: no hint",
         {"--dry-run", "public/plain.html"},
         "2 pictures not found, 0 remote pictures passed over\n"},
        {"rooted after spaces, by a backslash or by '%2F'",
         {"--dry-run", "public/spelled.html"},
         "3 pictures not found (--site-url /blog/ would find 3), 0 remote pictures passed over\n"},
        {"with --site-url given there is nothing to guess",
         {"--dry-run", "--site-url", "/docs/", "public/blog.html"},
         "3 pictures not found, 0 remote pictures passed over\n"},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.write("public/images/a.gif", make_gif(4, 2));
        tree.write("public/blog.html",
                   "<img src=/blog/images/a.gif><img src=\"/blog/images/a.gif?v=2\">"
                   "<img src=/blog/images/b.gif>");
        tree.write("public/other.html", "<img src=/other/images/a.gif>");
        tree.write("public/plain.html", "<img src=/a.gif><img src=/blog/b.gif>");
        tree.write("public/spelled.html",
                   "<img src=\" \t/blog/images/a.gif\"><img src=\\blog\\images\\a.gif>"
                   "<img src=%2Fblog/images/a.gif>");
        RunResult r = run_dimtag(c.args, tree.root());
        EXPECT_EQ(r.status, 0);
        const size_t at = r.err.find(" pictures not found");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(at - 1), c.summary_end);
        EXPECT_EQ(r.err.find("would find"), r.err.rfind("would find"));
    }
}

}  // namespace
