#include "html/character_references.h"

#include <algorithm>
#include <cstdint>

#include "common/ascii_chars.h"
#include "common/utf8.h"
#include "html/named_references.h"

namespace dimtag {

namespace {

constexpr uint32_t replacement_character = 0xFFFD;
constexpr uint32_t beyond_unicode = 0x110000;

// What a browser makes of &#N; for N in 0x80..0x9F: the page was most likely
// written in windows-1252. Zero where the code point stands as it is.
constexpr uint16_t windows_1252_c1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

uint32_t code_point_for_number(uint32_t number) {
    if (number == 0 || number >= beyond_unicode) return replacement_character;
    if (number >= 0xD800 && number <= 0xDFFF) return replacement_character;
    if (number >= 0x80 && number <= 0x9F && windows_1252_c1[number - 0x80] != 0) {
        return windows_1252_c1[number - 0x80];
    }
    return number;
}

// Reads "&#..." at `at`. Returns the bytes used, or 0 when no digit follows
// (then the text stays as written).
size_t decode_numeric_reference(std::string_view value, size_t at, std::string& out) {
    size_t pos = at + 2;  // past "&#"
    const bool hex = pos < value.size() && (value[pos] == 'x' || value[pos] == 'X');
    if (hex) ++pos;
    const unsigned base = hex ? 16 : 10;
    const size_t digits_begin = pos;
    uint32_t number = 0;
    while (pos < value.size()) {
        const int digit = hex ? hex_digit_value(value[pos])
                              : (is_ascii_digit(value[pos]) ? value[pos] - '0' : -1);
        if (digit < 0) break;
        // Past the end of Unicode the exact number no longer matters; stay
        // there so that long runs of digits cannot overflow.
        if (number < beyond_unicode) number = number * base + static_cast<uint32_t>(digit);
        ++pos;
    }
    if (pos == digits_begin) return 0;
    if (pos < value.size() && value[pos] == ';') ++pos;
    append_utf8(out, code_point_for_number(number));
    return pos - at;
}

// The longest name in the table, with its ';'.
constexpr size_t kLongestName = 32;

const NamedReference* find_named_reference(std::string_view name) {
    const NamedReference* begin = kNamedReferences;
    const NamedReference* end = kNamedReferences + kNamedReferenceCount;
    const NamedReference* found = std::lower_bound(
        begin, end, name, [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return found != end && found->name == name ? found : nullptr;
}

// Reads "&name" at `at` as HTML reads it in an attribute value: the longest
// name of the table that the text begins with. One without its ';' that is
// followed by '=' or a letter or digit stays as written, so that query
// strings written without escaping survive. Returns the bytes used, or 0
// when the text stays.
size_t decode_named_reference(std::string_view value, size_t at, std::string& out) {
    const std::string_view rest = value.substr(at + 1, kLongestName);
    size_t run = 0;
    while (run < rest.size() && is_ascii_alphanumeric(rest[run]))
        ++run;
    if (run == 0) return 0;
    const size_t longest = run < rest.size() && rest[run] == ';' ? run + 1 : run;
    for (size_t length = longest; length > 0; --length) {
        const NamedReference* reference = find_named_reference(rest.substr(0, length));
        if (!reference) continue;
        if (rest[length - 1] != ';') {
            const size_t next = at + 1 + length;
            if (next < value.size() && (value[next] == '=' || is_ascii_alphanumeric(value[next])))
                return 0;
        }
        out += reference->value;
        return length + 1;
    }
    return 0;
}

}  // namespace

std::string decode_character_references(std::string_view value) {
    std::string out;
    decode_character_references(value, out);
    return out;
}

void decode_character_references(std::string_view value, std::string& out) {
    out.clear();
    out.reserve(value.size());
    size_t pos = 0;
    while (pos < value.size()) {
        // The bytes up to the next '&' stand as they are.
        const size_t amp = std::min(value.find('&', pos), value.size());
        out.append(value, pos, amp - pos);
        pos = amp;
        if (pos == value.size()) break;
        size_t used = 0;
        if (pos + 1 < value.size() && value[pos + 1] == '#') {
            used = decode_numeric_reference(value, pos, out);
        } else {
            used = decode_named_reference(value, pos, out);
        }
        if (used == 0) {
            out += '&';
            used = 1;
        }
        pos += used;
    }
}

}  // namespace dimtag
