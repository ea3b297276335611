// Where one byte value stands in up to 64 bytes of a page, as the bits of a
// word: a search from tag to tag is then a bit scan rather than a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace dimtag {

// Bit i is set when bytes[i] == c, for i below `count` (at most 64).
inline uint64_t byte_mask_portable(const char* bytes, size_t count, char c) {
    uint64_t mask = 0;
    for (size_t i = 0; i < count; ++i)
        mask |= uint64_t{bytes[i] == c} << i;
    return mask;
}

// The same; sixteen bytes at a time where the processor has SSE2 (every
// x86-64 does).
inline uint64_t byte_mask(const char* bytes, size_t count, char c) {
#if defined(__SSE2__)
    if (count == 64) {
        const __m128i wanted = _mm_set1_epi8(c);
        // Written out rather than looped: this runs for every 64 bytes of a
        // page, and the compiler keeps a loop of four.
        auto hits = [&](int part) -> uint64_t {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        };
        return hits(0) | hits(1) << 16 | hits(2) << 32 | hits(3) << 48;
    }
#endif
    return byte_mask_portable(bytes, count, c);
}

// How many times `c` occurs in `text`, sixteen bytes at a time with SSE2:
// each of sixteen byte lanes counts its own matches, four a round of 64
// bytes, for up to 63 rounds before they are added up, so that no lane
// passes 255.
inline size_t count_byte_sse2(std::string_view text, char c) {
    size_t count = 0;
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    // Each matching byte is -1 in its lane.
    auto matches = [&](size_t offset) {
        return _mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + offset)), wanted);
    };
    auto add_up = [&](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_extract_epi16(sums, 4));
    };
    while (text.size() - at >= 64) {
        __m128i lanes = _mm_setzero_si128();
        for (size_t round = 0; round < 63 && text.size() - at >= 64; ++round, at += 64) {
            const __m128i first = _mm_add_epi8(matches(at), matches(at + 16));
            const __m128i second = _mm_add_epi8(matches(at + 32), matches(at + 48));
            lanes = _mm_sub_epi8(lanes, _mm_add_epi8(first, second));
        }
        add_up(lanes);
    }
    __m128i lanes = _mm_setzero_si128();
    for (; text.size() - at >= 16; at += 16)
        lanes = _mm_sub_epi8(lanes, matches(at));
    add_up(lanes);
#endif
    for (; at < text.size(); ++at)
        count += text[at] == c;
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define DIMTAG_COUNT_BYTE_AVX2 1
// The same over the whole 128-byte blocks of `text`, 32 lanes wide, on a
// processor with AVX2 (asked at run time: the build assumes only SSE2).
__attribute__((target("avx2"))) inline size_t count_byte_avx2_blocks(std::string_view text,
                                                                     char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    auto matches = [&](size_t offset) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + offset)), wanted);
    };
    size_t count = 0;
    size_t at = 0;
    while (text.size() - at >= 128) {
        __m256i lanes = _mm256_setzero_si256();
        for (size_t round = 0; round < 63 && text.size() - at >= 128; ++round, at += 128) {
            const __m256i first = _mm256_add_epi8(matches(at), matches(at + 32));
            const __m256i second = _mm256_add_epi8(matches(at + 64), matches(at + 96));
            lanes = _mm256_sub_epi8(lanes, _mm256_add_epi8(first, second));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        count += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<size_t>(_mm256_extract_epi64(sums, 3));
    }
    return count;
}
#endif

// How many times `c` occurs in `text`: the bytes between a page's findings,
// for their lines.
inline size_t count_byte(std::string_view text, char c) {
#if defined(DIMTAG_COUNT_BYTE_AVX2)
    if (text.size() >= 128 && __builtin_cpu_supports("avx2")) {
        const size_t blocks = text.size() / 128 * 128;
        return count_byte_avx2_blocks(text.substr(0, blocks), c) +
               count_byte_sse2(text.substr(blocks), c);
    }
#endif
    return count_byte_sse2(text, c);
}

}  // namespace dimtag
