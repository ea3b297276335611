#pragma once

#include <string_view>

namespace dimtag {

// Matches a file name against a DOS wildcard pattern: letters without regard
// to case, '*' any run of characters, '?' exactly one. As under DOS, a name
// without a dot also matches where its empty extension would ("*.*", "*.").
// A hidden name (one that begins with '.') never matches.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace dimtag
