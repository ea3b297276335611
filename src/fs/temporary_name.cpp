/*
 * Accepts only the prefix plus six letters or digits, so ".dimtag-a1B2c3" passes.
 */
#include <cctype>
#include <string_view>

#include "dimtag/file_system.h"

namespace dimtag {

bool is_temporary_name(std::string_view name) {
    constexpr std::string_view kPrefix = ".dimtag-";
    if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix)) return false;
    // The cast keeps bytes above 127 from reaching isalnum as negative values.
    for (char c : name.substr(kPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace dimtag
