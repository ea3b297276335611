#include "platform/verbatim_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

struct VerbatimCase {
    const char* start;
    const char* path;
    const char* full;  // null: refused
};

const std::vector<VerbatimCase> kVerbatimCases = {
    // relative names start at `start`, written either way
    {"C:\\site", "blog\\index.htm", "\\\\?\\C:\\site\\blog\\index.htm"},
    {"C:\\site", "blog/img/a.png", "\\\\?\\C:\\site\\blog\\img\\a.png"},
    {"C:/site/", "blog//a.png", "\\\\?\\C:\\site\\blog\\a.png"},
    {"C:\\site", "", "\\\\?\\C:\\site"},
    // "." and ".." resolved, never above the root
    {"C:\\site\\blog", "./../img/./a.png", "\\\\?\\C:\\site\\img\\a.png"},
    {"C:\\site", "../../../../a.png", "\\\\?\\C:\\a.png"},
    {"C:\\site\\blog", "..", "\\\\?\\C:\\site"},
    {"C:\\", "..", "\\\\?\\C:\\"},
    {"C:\\site\\.\\blog\\..", "img", "\\\\?\\C:\\site\\img"},
    // full paths leave `start` aside
    {"C:\\site", "D:\\pictures\\a.png", "\\\\?\\D:\\pictures\\a.png"},
    {"C:\\site", "d:/", "\\\\?\\d:\\"},
    {"C:\\site", "\\\\server\\share\\img\\a.png", "\\\\?\\UNC\\server\\share\\img\\a.png"},
    {"C:\\site", "//server/share", "\\\\?\\UNC\\server\\share\\"},
    // rooted: the root of `start`'s drive or share
    {"C:\\site\\blog", "\\img\\a.png", "\\\\?\\C:\\img\\a.png"},
    {"\\\\server\\share\\site", "/img", "\\\\?\\UNC\\server\\share\\img"},
    {"\\\\server\\share\\site", "..\\..", "\\\\?\\UNC\\server\\share\\"},
    // drive-relative: from `start` on its drive, from the root on another
    {"C:\\site", "c:img", "\\\\?\\C:\\site\\img"},
    {"C:\\site", "D:img", "\\\\?\\D:\\img"},
    {"C:\\site", "C:", "\\\\?\\C:\\site"},
    // Windows drops closing dots and spaces of the last part, one closing
    // dot of the others, but keeps a part of three dots
    {"C:\\site", "page.htm. . ", "\\\\?\\C:\\site\\page.htm"},
    {"C:\\site", "blog.\\a.png", "\\\\?\\C:\\site\\blog\\a.png"},
    {"C:\\site", "...\\a.png", "\\\\?\\C:\\site\\...\\a.png"},
    {"C:\\site", "a.png\\", "\\\\?\\C:\\site\\a.png"},
    // verbatim paths are taken as they are, and a verbatim `start` keeps its
    // parts as the listing gave them
    {"C:\\site", "\\\\?\\C:\\x\\.\\name.", "\\\\?\\C:\\x\\.\\name."},
    {"\\\\?\\C:\\site\\name.", "img/a.png", "\\\\?\\C:\\site\\name.\\img\\a.png"},
    {"\\\\?\\C:\\site\\name.", "../x", "\\\\?\\C:\\site\\x"},
    {"\\\\?\\UNC\\server\\share\\site", "\\img", "\\\\?\\UNC\\server\\share\\img"},
    {"\\\\?\\C:\\site", "c:img", "\\\\?\\C:\\site\\img"},
    // names beyond ASCII are bytes like any other
    {"C:\\s\xC3\xADte", "\xC3\xA9t\xC3\xA9/a.png",
     "\\\\?\\C:\\s\xC3\xADte\\\xC3\xA9t\xC3\xA9\\a.png"},
    // refused: a `start` that is not full, a share without its name, devices
    {"site", "a.png", nullptr},
    {"\\site", "a.png", nullptr},
    {"C:site", "a.png", nullptr},
    {"C:\\site", "\\\\server", nullptr},
    {"C:\\site", "\\\\server\\", nullptr},
    {"C:\\site", "//./COM1", nullptr},
    {"\\\\?\\UNC\\server", "a.png", nullptr},
};

TEST(VerbatimPath, ResolvesAsWindowsDoes) {
    for (const VerbatimCase& c : kVerbatimCases) {
        std::string full = "untouched";
        bool made = verbatim_path(c.start, c.path, full);
        SCOPED_TRACE(std::string(c.start) + " + " + c.path);
        EXPECT_EQ(made, c.full != nullptr);
        if (c.full) {
            EXPECT_EQ(full, c.full);
        }
    }
}

TEST(VerbatimPath, WithoutItsPrefixAsUsersWriteIt) {
    EXPECT_EQ(path_without_verbatim_prefix("\\\\?\\C:\\site\\blog"), "C:\\site\\blog");
    EXPECT_EQ(path_without_verbatim_prefix("\\\\?\\C:\\"), "C:\\");
    EXPECT_EQ(path_without_verbatim_prefix("\\\\?\\UNC\\server\\share\\site"),
              "\\\\server\\share\\site");
    // a volume has no other name
    EXPECT_EQ(path_without_verbatim_prefix("\\\\?\\Volume{1}\\site"), "\\\\?\\Volume{1}\\site");
    EXPECT_EQ(path_without_verbatim_prefix("C:\\site"), "C:\\site");
}

}  // namespace
