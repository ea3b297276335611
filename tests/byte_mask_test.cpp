// The masks that the tokenizer scans: the fast form must agree bit for bit
// with the plain one, in page order, at every length and position.
#include "html/byte_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace dimtag;

namespace {

TEST(ByteMask, FastAndPlainAgree) {
    std::mt19937 random(7);
    std::string bytes(64, ' ');
    for (int round = 0; round < 2000; ++round) {
        // Few distinct values, so that every mask has bits and gaps.
        for (char& c : bytes)
            c = "<>\"'\n\xff\x80 "[random() % 8];
        const size_t count = round % 2 ? 64 : random() % 65;
        for (char c : {'<', '>', '\n', '\xff', '\x80'}) {
            EXPECT_EQ(byte_mask(bytes.data(), count, c),
                      byte_mask_portable(bytes.data(), count, c));
        }
    }
}

TEST(ByteMask, BitIIsByteI) {
    std::string bytes(64, 'a');
    for (size_t at : {0u, 1u, 15u, 16u, 31u, 32u, 63u}) {
        bytes[at] = '<';
        EXPECT_EQ(byte_mask(bytes.data(), 64, '<'), uint64_t{1} << at);
        bytes[at] = 'a';
    }
    EXPECT_EQ(byte_mask(bytes.data(), 0, 'a'), 0u);
    EXPECT_EQ(byte_mask(bytes.data(), 3, 'a'), 7u);
}

TEST(ByteMask, CountsEveryByteAtEveryLength) {
    std::mt19937 random(11);
    std::string text(300, 'x');
    for (char& c : text)
        c = random() % 5 == 0 ? '\n' : 'x';
    for (size_t length = 0; length <= text.size(); ++length) {
        std::string_view part(text.data(), length);
        EXPECT_EQ(count_byte(part, '\n'),
                  static_cast<size_t>(std::count(part.begin(), part.end(), '\n')))
            << length;
    }
}

// Past 63 rounds of 64 bytes (or of 128 with AVX2) the lanes must have been
// added up; and the plain SSE2 form agrees where AVX2 is used.
TEST(ByteMask, CountsPastWhatALaneHolds) {
    for (size_t length : {4031u, 4032u, 4033u, 4047u, 4048u, 4095u, 4096u, 4097u, 8063u, 8064u,
                          8065u, 8191u, 8192u, 8193u, 20000u}) {
        const std::string text(length, '\n');
        EXPECT_EQ(count_byte(text, '\n'), length);
        EXPECT_EQ(count_byte_sse2(text, '\n'), length);
    }
}

}  // namespace
