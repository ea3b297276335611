/*
 * Converts text between UTF-16 units and UTF-8 bytes, one code point at a time, in both
 * directions. Neither direction reports an error: to_utf8 passes an unpaired surrogate on to
 * append_utf8 as it is, and to_utf16 writes a replacement character for each byte it cannot use
 * and goes on.
 */
#include "platform/windows_text.h"

#include <cstdint>
#include <cwchar>

#include "common/utf8.h"

namespace dimtag {

std::string to_utf8(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
                // passes the low half just used.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        append_utf8(out, c);
    }
    return out;
}

std::string to_utf8(const wchar_t* text) {
    return to_utf8(text, std::wcslen(text));
}

std::wstring to_utf16(std::string_view text) {
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = text.size();
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        unsigned char b = s[i];
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; ok && k <= extra; ++k) {
            ok = i + k < length && (s[i + k] & 0xC0) == 0x80;
            if (ok) c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, such as E0 80 80 for 0, and values past 0x10FFFF. Surrogates do
        // pass, so ED A0 80 comes back as the single unit D800.
        bool shortest = extra == 0 || (extra == 1 && c >= 0x80) || (extra == 2 && c >= 0x800) ||
                        (extra == 3 && c >= 0x10000 && c < 0x110000);
        if (!ok || !shortest) {
            out += L'\uFFFD';
            // Only the lead byte is skipped, so E2 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

}  // namespace dimtag
