/*
 * Runs dimtag on a tree with one page and one 40 by 20 picture, then checks exit status, printed
 * listing and rewritten tag.
 */
#include <gtest/gtest.h>

#include "cli_harness.h"

TEST(Smoke, SizesTheImageOfAPage) {
    TempTree tree;
    tree.write("LOGO.GIF", make_gif(40, 20));
    tree.write("INDEX.HTM", "<IMG SRC=\"LOGO.GIF\">");
    RunResult r = run_dimtag({"*.htm"}, tree.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "\n" + tree.root() + "\n\tINDEX.HTM");
    EXPECT_EQ(tree.read("INDEX.HTM"), "<IMG SRC=\"LOGO.GIF\" width=40 height=20>");
}
