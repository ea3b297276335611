#include "html/picture_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

using Form = PictureNameForm;

struct NameCase {
    std::string url;
    Form form;
    std::string value;
};

const char* form_name(Form form) {
    switch (form) {
        case Form::relative_path: return "relative_path";
        case Form::rooted_path: return "rooted_path";
        case Form::data: return "data";
        case Form::remote: return "remote";
        case Form::outside_site: return "outside_site";
        case Form::empty: return "empty";
        case Form::too_long: return "too_long";
    }
    return "?";
}

void expect_names(const std::vector<NameCase>& cases, const std::vector<SiteAddress>& sites = {}) {
    for (const NameCase& c : cases) {
        const PictureName name = read_picture_name(c.url, sites);
        EXPECT_STREQ(form_name(name.form), form_name(c.form)) << c.url;
        EXPECT_EQ(name.value, c.value) << c.url;
    }
}

// The addresses as --site-url reads them.
std::vector<SiteAddress> sites(const std::vector<std::string>& values) {
    std::vector<SiteAddress> read;
    for (const std::string& value : values) {
        SiteAddress site;
        std::string problem;
        EXPECT_TRUE(read_site_address(value, site, problem)) << value << ": " << problem;
        read.push_back(site);
    }
    return read;
}

TEST(PictureName, RelativeAndRootedPaths) {
    expect_names({
        {"a.png", Form::relative_path, "a.png"},
        {"img/a.png", Form::relative_path, "img/a.png"},
        {"../img/a.png", Form::relative_path, "../img/a.png"},
        {"./a.png", Form::relative_path, "./a.png"},
        {"/a.png", Form::rooted_path, "a.png"},
        {"/img/a.png", Form::rooted_path, "img/a.png"},
        {"é.png", Form::relative_path, "é.png"},
    });
}

TEST(PictureName, WhitespaceAroundIsDroppedAndLineBreaksInsideVanish) {
    expect_names({
        {"  a.png\t", Form::relative_path, "a.png"},
        {"\n\r\f /a.png \f", Form::rooted_path, "a.png"},
        {"img/\na.png", Form::relative_path, "img/a.png"},
        {"a\t b.png", Form::relative_path, "a b.png"},
        {" \t ", Form::empty, ""},
        {"/\n/host/a.png", Form::remote, ""},
        {"ht\ntp://host/a.png", Form::remote, ""},
    });
}

TEST(PictureName, SchemesOtherThanDataAreRemote) {
    expect_names({
        {"http://example.com/a.png", Form::remote, ""},
        {"HTTPS://example.com/a.png", Form::remote, ""},
        {"mailto:someone", Form::remote, ""},
        {"file:///tmp/a.png", Form::remote, ""},
        {"blob:abc", Form::remote, ""},
        {"a+b-c.d:x", Form::remote, ""},
        {"x1:y", Form::remote, ""},
        // A drive letter reads as a one-letter scheme, as in a browser.
        {"c:\\x.png", Form::remote, ""},
        {"C:/x.png", Form::remote, ""},
        // No scheme: the first byte is not a letter, or a byte before ':' is
        // not allowed in one.
        {"1a:b.png", Form::relative_path, "1a:b.png"},
        {"a_b:c.png", Form::relative_path, "a_b:c.png"},
        {"img/a:b.png", Form::relative_path, "img/a:b.png"},
        {":a.png", Form::relative_path, ":a.png"},
    });
}

TEST(PictureName, TwoSlashesOfEitherKindAreRemote) {
    expect_names({
        {"//cdn.example.com/a.png", Form::remote, ""},
        {"\\\\server\\a.png", Form::remote, ""},
        {"/\\cdn/a.png", Form::remote, ""},
        {"\\/cdn/a.png", Form::remote, ""},
        {"///a.png", Form::remote, ""},
        {"\\a.png", Form::rooted_path, "a.png"},
    });
}

TEST(PictureName, QueryAndFragmentAreCutOff) {
    expect_names({
        {"a.png?v=2", Form::relative_path, "a.png"},
        {"a.png#top", Form::relative_path, "a.png"},
        {"a.png#x?y", Form::relative_path, "a.png"},
        {"/a.png?x#y", Form::rooted_path, "a.png"},
        {"?v=2", Form::empty, ""},
        {"#top", Form::empty, ""},
        {"", Form::empty, ""},
        {"a%3F.png", Form::relative_path, "a?.png"},
    });
}

TEST(PictureName, PercentEscapesAndBackslashes) {
    expect_names({
        {"my%20picture.png", Form::relative_path, "my picture.png"},
        {"%C3%A9t%C3%A9.png", Form::relative_path, "\xC3\xA9t\xC3\xA9.png"},
        {"a%2fb.png", Form::relative_path, "a/b.png"},
        {"%zz.png", Form::relative_path, "%zz.png"},
        {"a%4", Form::relative_path, "a%4"},
        {"a%", Form::relative_path, "a%"},
        {"a%%41", Form::relative_path, "a%A"},
        {"a%2541", Form::relative_path, "a%41"},
        {"img\\a.png", Form::relative_path, "img/a.png"},
        {"..\\img\\a.png", Form::relative_path, "../img/a.png"},
        // An escaped backslash is a byte of the name, not a separator.
        {"a%5Cb.png", Form::relative_path, "a\\b.png"},
        // A decoded leading slash makes the name rooted.
        {"%2Fa.png", Form::rooted_path, "a.png"},
        // A NUL would cut the path short when opened.
        {"a.png%00.txt", Form::empty, ""},
    });
}

TEST(PictureName, RootedPathsNeverClimbAboveTheRoot) {
    expect_names({
        {"/../x.png", Form::rooted_path, "x.png"},
        {"/../../../etc/x.png", Form::rooted_path, "etc/x.png"},
        {"/a/../b/x.png", Form::rooted_path, "b/x.png"},
        {"/a/./b/../x.png", Form::rooted_path, "a/x.png"},
        {"/%2e%2E/x.png", Form::rooted_path, "x.png"},
        {"/a//b.png", Form::rooted_path, "a/b.png"},
        {"\\..\\x.png", Form::rooted_path, "x.png"},
        {"/a/", Form::rooted_path, "a/"},
        {"/a/b/..", Form::rooted_path, "a/"},
        {"/a/.", Form::rooted_path, "a/"},
        {"/", Form::rooted_path, ""},
        {"/..", Form::rooted_path, ""},
        {"/...png", Form::rooted_path, "...png"},
        {"/..a/x.png", Form::rooted_path, "..a/x.png"},
    });
}

TEST(PictureName, LongNames) {
    const std::string longest(max_picture_path_length, 'a');
    expect_names({
        {longest, Form::relative_path, longest},
        {longest + "a", Form::too_long, ""},
        {"/" + longest, Form::too_long, ""},
        {"/" + longest.substr(1), Form::rooted_path, longest.substr(1)},
        // The limit applies to the decoded name.
        {std::string(max_picture_path_length, 'a') + "?query", Form::relative_path, longest},
        {"%41" + longest.substr(1), Form::relative_path, "A" + longest.substr(1)},
        {std::string(max_picture_path_length + 1, 'a') + "?q", Form::too_long, ""},
    });
}

TEST(PictureName, DataUrls) {
    expect_names({
        {"data:image/gif;base64,R0lGODlh", Form::data, "GIF89a"},
        {"DATA:image/gif;BASE64,R0lGODlh", Form::data, "GIF89a"},
        {"data:;base64,R0lGODlh", Form::data, "GIF89a"},
        {"data:image/gif;base64 ,R0lGODlh", Form::data, "GIF89a"},
        {"data:image/gif; base64,R0lGODlh", Form::data, "GIF89a"},
        {" data:image/gif;base64,R0lG ODlh\n", Form::data, "GIF89a"},
        {"data:image/gif;base64,R0lG\fOD lh", Form::data, "GIF89a"},
        {"data:;base64,QQ==", Form::data, "A"},
        {"data:;base64,QQ", Form::data, "A"},
        {"data:;base64,QUI=", Form::data, "AB"},
        {"data:;base64,QUI", Form::data, "AB"},
        {"data:;base64,QU%4A=", Form::data, "AB"},
        {"data:;base64,QQ==#frag", Form::data, "A"},
        {"data:;base64,", Form::data, ""},
        {"data:;base64,AP8=", Form::data, std::string("\x00\xFF", 2)},
        // Not base64: ";base64" is not at the end of the media type.
        {"data:;base64;x=y,QQ==", Form::data, "QQ=="},
        {"data:image/svg+xml,%3Csvg width='1'%3E", Form::data, "<svg width='1'>"},
        {"data:image/svg+xml;utf8,<svg/>", Form::data, "<svg/>"},
        {"data:,a%zzb%4", Form::data, "a%zzb%4"},
        {"data:,a?b", Form::data, "a?b"},
        {"data:,a#b", Form::data, "a"},
        {"data:,", Form::data, ""},
        {"data:text/plain;charset=x;base64x,QQ==", Form::data, "QQ=="},
    });
}

TEST(PictureName, BrokenDataUrlsGiveNoBytes) {
    expect_names({
        {"data:image/gif;base64", Form::data, ""},
        {"data:", Form::data, ""},
        {"data:;base64,Q", Form::data, ""},
        {"data:;base64,QQ=", Form::data, ""},
        {"data:;base64,QQ===", Form::data, ""},
        {"data:;base64,Q=Q=", Form::data, ""},
        {"data:;base64,QQ!!", Form::data, ""},
        {"data:;base64,QQ-_", Form::data, ""},
    });
}

TEST(PictureName, SiteUrlsOnTheSitesHostWithinItsPathAreRooted) {
    expect_names(
        {
            {"https://example.org/project/images/a.png", Form::rooted_path, "images/a.png"},
            {"https://example.org/project/a.png", Form::rooted_path, "a.png"},
            {"HTTPS://EXAMPLE.org/project/a.png", Form::rooted_path, "a.png"},
            // Either scheme: a site's http: links still name its pictures.
            {"http://example.org/project/a.png", Form::rooted_path, "a.png"},
            {"//example.org/project/a.png", Form::rooted_path, "a.png"},
            {"https://example.org:443/project/a.png", Form::rooted_path, "a.png"},
            {"http://example.org:80/project/a.png", Form::rooted_path, "a.png"},
            {"//example.org:443/project/a.png", Form::rooted_path, "a.png"},
            {"//example.org:80/project/a.png", Form::rooted_path, "a.png"},
            {"https://someone@example.org/project/a.png", Form::rooted_path, "a.png"},
            {"https://evil.example@example.org/project/a.png", Form::rooted_path, "a.png"},
            {"https:\\\\example.org\\project\\a.png", Form::rooted_path, "a.png"},
            {"https:///example.org/project/a.png", Form::rooted_path, "a.png"},
            {" https://example.org/project/a.png\n", Form::rooted_path, "a.png"},
            {"https://example.org/project/a%20b.png?v=2#x", Form::rooted_path, "a b.png"},
            {"https://example.org/%70roject/a.png", Form::rooted_path, "a.png"},
            {"https://example.org/project//img/./a.png", Form::rooted_path, "img/a.png"},
            {"https://example.org/project/../project/a.png", Form::rooted_path, "a.png"},
            // The site's address itself names its root directory, as "/"
            // does without --site-url: no picture.
            {"https://example.org/project/", Form::rooted_path, ""},
            {"https://example.org/project", Form::rooted_path, ""},
            {"https://example.org/project?page=2", Form::rooted_path, ""},
        },
        sites({"https://example.org/project/"}));
}

TEST(PictureName, SiteUrlsElsewhereStayRemote) {
    expect_names(
        {
            // Another path on the host may be another site.
            {"https://example.org/a.png", Form::remote, ""},
            {"https://example.org/other/a.png", Form::remote, ""},
            {"https://example.org/projectx/a.png", Form::remote, ""},
            {"https://example.org/Project/a.png", Form::remote, ""},
            {"https://example.org/project/../a.png", Form::remote, ""},
            {"https://example.org", Form::remote, ""},
            // Another host or port.
            {"https://cdn.example.org/project/a.png", Form::remote, ""},
            {"https://example.org.evil.example/project/a.png", Form::remote, ""},
            {"https://example.org@evil.example/project/a.png", Form::remote, ""},
            {"https://evil.example/example.org/project/a.png", Form::remote, ""},
            {"https://example.org:8443/project/a.png", Form::remote, ""},
            {"http://example.org:443/project/a.png", Form::remote, ""},
            {"https://example.org:x/project/a.png", Form::remote, ""},
            // Not http(s), or not an authority.
            {"ftp://example.org/project/a.png", Form::remote, ""},
            {"https:example.org/project/a.png", Form::remote, ""},
            {"https:/example.org/project/a.png", Form::remote, ""},
            // Names that were never absolute are read as before.
            {"a.png", Form::relative_path, "a.png"},
            {"../project/a.png", Form::relative_path, "../project/a.png"},
            {"data:,x", Form::data, "x"},
            {"", Form::empty, ""},
            {"https://example.org/project/" + std::string(max_picture_path_length, 'a'),
             Form::too_long, ""},
        },
        sites({"https://example.org/project/"}));
}

TEST(PictureName, RootedNamesOutsideTheSitesPathAreOutsideTheSite) {
    const std::vector<NameCase> cases = {
        {"/project/images/a.png", Form::rooted_path, "images/a.png"},
        {"/project/sub/../a.png", Form::rooted_path, "a.png"},
        {"/%70roject/a.png", Form::rooted_path, "a.png"},
        {"\\project\\a.png", Form::rooted_path, "a.png"},
        {"/project/", Form::rooted_path, ""},
        {"/project", Form::rooted_path, ""},
        {"/a.png", Form::outside_site, ""},
        {"/images/a.png", Form::outside_site, ""},
        {"/projectx/a.png", Form::outside_site, ""},
        {"/project/../a.png", Form::outside_site, ""},
        {"/", Form::outside_site, ""},
        {"a.png", Form::relative_path, "a.png"},
    };
    expect_names(cases, sites({"https://example.org/project/"}));
    // Given as a path alone, or without its trailing '/': the same.
    expect_names(cases, sites({"/project"}));
    expect_names(cases, sites({"https://example.org/project"}));
}

TEST(PictureName, SiteAtTheHostsRootHoldsEveryRootedName) {
    expect_names(
        {
            {"/a.png", Form::rooted_path, "a.png"},
            {"/", Form::rooted_path, ""},
            {"https://example.org/img/a.png", Form::rooted_path, "img/a.png"},
            {"https://example.org", Form::rooted_path, ""},
            {"https://example.org?x", Form::rooted_path, ""},
            {"https://example.org:8080/a.png", Form::remote, ""},
        },
        sites({"https://example.org"}));
}

TEST(PictureName, PathGivenAloneLeavesEveryAbsoluteUrlRemote) {
    expect_names(
        {
            {"https://example.org/project/a.png", Form::remote, ""},
            {"//example.org/project/a.png", Form::remote, ""},
            {"/project/a.png", Form::rooted_path, "a.png"},
            {"/a.png", Form::outside_site, ""},
        },
        sites({"/project/"}));
}

TEST(PictureName, EscapedSitePathMatchesNamesEscapedOrNot) {
    expect_names(
        {
            {"/my%20project/a.png", Form::rooted_path, "a.png"},
            {"/my project/a.png", Form::rooted_path, "a.png"},
            {"https://example.org/my%20project/a.png", Form::rooted_path, "a.png"},
            {"/my%2520project/a.png", Form::outside_site, ""},
        },
        sites({"https://example.org/my%20project/"}));
}

TEST(PictureName, SeveralSiteAddressesAreAliases) {
    expect_names(
        {
            {"https://example.org/project/a.png", Form::rooted_path, "a.png"},
            {"http://www.example.org:8080/project/a.png", Form::rooted_path, "a.png"},
            {"https://www.example.org/project/a.png", Form::remote, ""},
            {"https://project.example.com/a.png", Form::rooted_path, "a.png"},
            // On that host the site starts at the root.
            {"https://project.example.com/project/a.png", Form::rooted_path, "project/a.png"},
            {"https://example.org/a.png", Form::remote, ""},
            // A rooted name: the longest path that holds it counts.
            {"/project/a.png", Form::rooted_path, "a.png"},
            {"/a.png", Form::rooted_path, "a.png"},
        },
        sites({"https://example.org/project/", "http://www.example.org:8080/project",
               "https://project.example.com/"}));
    expect_names(
        {
            {"https://example.org/project/a.png", Form::rooted_path, "a.png"},
            {"https://example.org/b.png", Form::remote, ""},
            {"/project/docs/a.png", Form::rooted_path, "a.png"},
            {"/project/a.png", Form::rooted_path, "a.png"},
            {"/docs/a.png", Form::outside_site, ""},
        },
        sites({"/project/docs/", "https://example.org/project/"}));
}

struct PathCase {
    PictureName name;
    std::string page_directory;
    std::string root_directory;
    std::string path;
};

TEST(PictureName, PathsJoinTheRightDirectory) {
    const std::vector<PathCase> cases = {
        {{Form::relative_path, "a.png"}, "site/blog", "root", "site/blog/a.png"},
        {{Form::relative_path, "../a.png"}, "site/blog", "root", "site/blog/../a.png"},
        {{Form::relative_path, "a.png"}, "", "root", "a.png"},
        {{Form::rooted_path, "img/a.png"}, "site/blog", "site", "site/img/a.png"},
        {{Form::rooted_path, "img/a.png"}, "site/blog", "", "img/a.png"},
        {{Form::rooted_path, "a.png"}, "site", "/", "/a.png"},
        {{Form::relative_path, "a.png"}, "/", "", "/a.png"},
        {{Form::relative_path, "a.png"}, "site/", "", "site/a.png"},
        {{Form::rooted_path, ""}, "site/blog", "site", "site"},
        {{Form::rooted_path, ""}, "site/blog", "", "."},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(picture_path(c.name, c.page_directory, c.root_directory), c.path)
            << c.name.value << " in " << c.page_directory << " / " << c.root_directory;
    }
}

}  // namespace
