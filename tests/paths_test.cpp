// Paths as text: joined, resolved under a root, and made into keys.
#include "common/paths.h"

#include <gtest/gtest.h>

using namespace dimtag;

namespace {

TEST(Paths, Joined) {
    struct Case {
        const char* directory;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"", "a.png", "a.png"},
        {"site", "a.png", "site/a.png"},
        {"site/", "a.png", "site/a.png"},
        {"/work", "img/a.png", "/work/img/a.png"},
        {"site", "/abs/a.png", "/abs/a.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined_path(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
}

TEST(Paths, RootedNamesResolveAsABrowserResolvesThemNeverAboveTheRoot) {
    struct Case {
        const char* path;
        const char* resolved;
    };
    const Case cases[] = {
        {"img/a.png", "img/a.png"},
        {"../x", "x"},
        {"a/./b/../c.png", "a/c.png"},
        {"a//b", "a/b"},
        {"img/", "img/"},
        {"img/..", ""},
        {"a/b/..", "a/"},
        {".", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolved_rooted_path(c.path), c.resolved) << c.path;
}

TEST(Paths, CacheKeysMeetAtOneFileButKeepLaterSegments) {
    struct Case {
        const char* directory;
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"/site/blog", "../img/a.png", "/site/img/a.png"},
        {"/site", "img/a.png", "/site/img/a.png"},
        {"/site", "./img/a.png", "/site/img/a.png"},
        // A later segment may be a link: it stays.
        {"/site", "x/../a.png", "/site/x/../a.png"},
        {"/", "../../a.png", "/a.png"},
        {"/site", "/abs/a.png", "/abs/a.png"},
        // Not known absolutely: no key.
        {"site", "a.png", ""},
        // Windows' paths are one key however their separators were written.
        {"C:\\site", "a.png", "C:/site/a.png"},
        {"C:\\site\\blog", "../../a.png", "C:/a.png"},
        // Above a drive's root is its root, as above '/'.
        {"C:\\", "../a.png", "C:/a.png"},
        {"C:/", "../../x/a.png", "C:/x/a.png"},
        {"/site", "D:\\img\\a.png", "D:/img/a.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture_cache_key(c.directory, c.path), c.key) << c.directory << " + " << c.path;
}

}  // namespace
