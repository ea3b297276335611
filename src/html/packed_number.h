// Numbers packed 7 bits to a byte, the low bits first, the top bit set on
// every byte but the last: most take one byte. For lists kept in one block.
#pragma once

#include <cstddef>
#include <string_view>

namespace dimtag {

// Writes `number` at `out`, which has room for 10 bytes; returns its end.
inline char* put_packed_number(char* out, size_t number) {
    while (number >= 0x80) {
        *out++ = static_cast<char>(0x80 | (number & 0x7F));
        number >>= 7;
    }
    *out++ = static_cast<char>(number);
    return out;
}

// Reads the number at `at` and steps past it; never past the bytes' end.
inline size_t read_packed_number(std::string_view bytes, size_t& at) {
    size_t number = 0;
    for (unsigned shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        auto byte = static_cast<unsigned char>(bytes[at++]);
        number |= static_cast<size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    return number;
}

}  // namespace dimtag
