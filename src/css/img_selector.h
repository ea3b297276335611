// Whether a selector can pick out an `img` element by its last compound
// selector: that compound names the type `img` (any case, with or without a
// namespace prefix) or `*`, followed by any classes, ids, attributes and
// pseudo-classes. A compound without a type (`.photo`) does not count: it
// matches far more than pictures, and its author may well mean no picture.
// Nor does one that ends in a pseudo-element (`img::after`), which styles
// another box than the picture's.
#pragma once

#include <string_view>

bool selector_can_match_img(std::string_view selector);
