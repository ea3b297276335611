#include "walk/wildcard.h"

#include "common/ascii_case.h"

namespace dimtag {

namespace {

// Classic glob with one backtrack point: on a mismatch, the last '*' takes one
// more character. Linear in practice, never worse than pattern times name.
bool glob_match(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || to_lower_ascii(pattern[p]) == to_lower_ascii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (name.empty() || name[0] == '.') return false;
    if (glob_match(pattern, name)) return true;
    if (name.find('.') != std::string_view::npos) return false;
    // A name without a dot as DOS sees it: with an empty extension.
    if (pattern.empty() || pattern.back() != '.') {
        size_t dot = pattern.rfind('.');
        if (dot == std::string_view::npos) return false;
        std::string_view extension = pattern.substr(dot + 1);
        if (extension.find_first_not_of('*') != std::string_view::npos) return false;
        return glob_match(pattern.substr(0, dot), name);
    }
    return glob_match(pattern.substr(0, pattern.size() - 1), name);
}

}  // namespace dimtag
