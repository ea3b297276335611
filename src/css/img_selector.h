// Whether a selector can pick out an `img` element by its last compound
// selector: that compound names the type `img` (any case, with or without a
// namespace prefix) or `*`, followed by any classes, ids, attributes and
// pseudo-classes. A compound without a type (`.photo`) does not count: it
// matches far more than pictures, and its author may well mean no picture.
// Nor does one that ends in a pseudo-element (`img::after`), which styles
// another box than the picture's.
#pragma once

#include <string_view>

namespace dimtag {

enum class ImgSelector {
    matches,
    does_not_match,
    // Not a selector at all (`; img` after a stray semicolon, an empty one
    // between commas): a browser drops the whole rule.
    invalid,
};

ImgSelector read_img_selector(std::string_view selector);

}  // namespace dimtag
