// A worker's table of picture answers: a name is found by its bytes, not its
// hash alone, and a full or cleared table forgets every name.
#include "run/size_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

HashedName hashed(const std::string& name) {
    return {name, picture_name_hash(name)};
}

TEST(SizeMemo, FindsWhatWasAddedByItsBytes) {
    SizeMemo memo(16);
    EXPECT_EQ(memo.find(hashed("a.gif")), nullptr);
    memo.add(hashed("a.gif"), {7, 3, true});
    memo.add(hashed("missing.gif"), {0, 0, false});
    // The same hash for every name: each is told apart by its bytes.
    const std::string first = "x/1.png", second = "x/2.png";
    memo.add({first, 42}, {1, 2, true});
    memo.add({second, 42}, {3, 4, true});
    const MemoPicture* a = memo.find(hashed("a.gif"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 7u);
    EXPECT_EQ(a->height, 3u);
    EXPECT_TRUE(a->found);
    ASSERT_NE(memo.find(hashed("missing.gif")), nullptr);
    EXPECT_FALSE(memo.find(hashed("missing.gif"))->found);
    ASSERT_NE(memo.find({second, 42}), nullptr);
    EXPECT_EQ(memo.find({second, 42})->width, 3u);
    EXPECT_EQ(memo.find({first, 42})->width, 1u);
    EXPECT_EQ(memo.find({"x/3.png", 42}), nullptr);
    EXPECT_EQ(memo.find(hashed("a.gi")), nullptr);
    EXPECT_EQ(memo.size(), 4u);
}

TEST(SizeMemo, AClearedTableForgetsEveryName) {
    SizeMemo memo(16);
    for (int round = 0; round < 3; ++round) {
        memo.add(hashed("a.gif"), {7, 3, true});
        EXPECT_NE(memo.find(hashed("a.gif")), nullptr);
        memo.clear();
        EXPECT_EQ(memo.find(hashed("a.gif")), nullptr);
        EXPECT_EQ(memo.size(), 0u);
    }
    memo.add(hashed("b.gif"), {5, 5, true});
    EXPECT_EQ(memo.find(hashed("b.gif"))->width, 5u);
}

// Many names, with the table grown several times: each is still found.
TEST(SizeMemo, KeepsEveryNameUpToItsMost) {
    SizeMemo memo(1000);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back("pictures/" + std::to_string(i) + ".png");
    for (int i = 0; i < 1000; ++i)
        memo.add(hashed(names[i]), {static_cast<uint32_t>(i), 1, true});
    EXPECT_EQ(memo.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        const MemoPicture* found = memo.find(hashed(names[i]));
        ASSERT_NE(found, nullptr) << names[i];
        EXPECT_EQ(found->width, static_cast<uint32_t>(i));
    }
    // One more, and it starts over with that one.
    memo.add(hashed("last.png"), {9, 9, true});
    EXPECT_EQ(memo.size(), 1u);
    EXPECT_EQ(memo.find(hashed(names[0])), nullptr);
    EXPECT_EQ(memo.find(hashed(names[999])), nullptr);
    EXPECT_EQ(memo.find(hashed("last.png"))->width, 9u);
}

// Long names fill its bytes before its count: it starts over then too.
TEST(SizeMemo, StartsOverWhenItsBytesAreFull) {
    SizeMemo memo(4);  // 4 names of kNameBytesEach bytes
    const size_t long_size = SizeMemo::kNameBytesEach * 3 / 2;
    const std::string first(long_size, 'a'), second(long_size, 'b'), third(long_size, 'c');
    memo.add(hashed(first), {1, 1, true});
    memo.add(hashed(second), {2, 2, true});
    EXPECT_EQ(memo.size(), 2u);
    memo.add(hashed(third), {3, 3, true});
    EXPECT_EQ(memo.size(), 1u);
    EXPECT_EQ(memo.find(hashed(first)), nullptr);
    EXPECT_EQ(memo.find(hashed(third))->width, 3u);
    // A name longer than all its bytes is not kept at all.
    const std::string too_long(5 * SizeMemo::kNameBytesEach, 'd');
    memo.add(hashed(too_long), {4, 4, true});
    EXPECT_EQ(memo.find(hashed(too_long)), nullptr);
    EXPECT_EQ(memo.find(hashed(third))->width, 3u);
}

}  // namespace
