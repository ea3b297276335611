// Letter case as dimtag sees it: only A to Z and a to z are letters; every
// other byte, whatever the character set, stands for itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace dimtag {

constexpr char to_lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the bytes of `text` from `at` on begin with `word` (in small
// letters), letters compared without regard to case. Nothing after those
// bytes is looked at.
inline bool has_prefix_ignoring_case(std::string_view text, size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (to_lower_ascii(text[at + i]) != word[i]) return false;
    }
    return true;
}

}  // namespace dimtag
