// What a tag's `style` attribute says about the box of its picture.
#pragma once

#include <string_view>

#include "html/css_size_value.h"

namespace dimtag {

struct StyledSize {
    bool declared = false;  // by a declaration CSS keeps (not an empty or negative value)
    bool important = false;
    CssSizeValue value;
};

struct InlineStyleSizes {
    StyledSize width;
    StyledSize height;
    StyledSize max_width;
    StyledSize max_height;
};

// `style` with its character references decoded. Of several declarations of
// one property the last counts, an `!important` one before any other. May
// throw std::bad_alloc.
InlineStyleSizes read_inline_style_sizes(std::string_view style);

}  // namespace dimtag
