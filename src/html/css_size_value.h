// What a CSS width or height value means for the box of a picture: a length
// in px, `auto`, `none`, or something whose size only a layout knows.
#pragma once

#include <cstdint>
#include <string_view>

namespace dimtag {

struct CssSizeValue {
    enum class Kind {
        px,            // a number in px (or a bare 0); `billionths` holds it
        auto_size,     // auto
        none,          // none
        other_length,  // another unit (vw, em, ...) or a function (calc(), ...)
        percentage,    // N%
        number,        // a number other than 0 without a unit
        word,          // another keyword (min-content, inherit, ...) or anything unread
        invalid,       // nothing, or a negative number: dropped by CSS
    } kind = Kind::invalid;
    uint64_t billionths = 0;  // billionths of a pixel, for px
};

// `value` as a CSS declaration or the sizes attribute gives it, without
// comments. Units and keywords are compared without regard to ASCII case; a
// px length beyond 4,294,967,295 counts as another length.
CssSizeValue read_css_size_value(std::string_view value);

}  // namespace dimtag
