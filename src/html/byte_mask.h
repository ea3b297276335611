// Where one byte value stands in up to 64 bytes of a page, as the bits of a
// word: a search from tag to tag is then a bit scan rather than a call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            const auto hits =
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
            mask |= uint64_t{hits} << (16 * part);
        }
        return mask;
    }
#endif
    return byte_mask_portable(bytes, count, c);
}

// How many times `c` occurs in `text`, 64 bytes at a time.
inline size_t count_byte(std::string_view text, char c) {
    size_t count = 0;
    size_t at = 0;
    for (; text.size() - at >= 64; at += 64)
        count += static_cast<size_t>(std::popcount(byte_mask(text.data() + at, 64, c)));
    return count +
           static_cast<size_t>(std::popcount(byte_mask(text.data() + at, text.size() - at, c)));
}
