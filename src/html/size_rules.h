// What a tag's width and height become, given what the author wrote and the
// picture's size: the author's display size stands where it agrees with the
// picture, a missing side follows from the ratio, a disagreeing height is
// brought in line with the width.
#pragma once

#include <cstdint>
#include <string_view>

// A width or height value as HTML reads a dimension: optional whitespace,
// digits, an optional fraction, then anything ("100px" is 100).
struct HtmlDimension {
    enum class Kind {
        absent,      // no such attribute
        length,      // a number of pixels
        unreadable,  // a percentage, no leading digits, or beyond 4,294,967,295
    } kind = Kind::absent;
    // In billionths of a pixel; fraction digits beyond the ninth are dropped.
    uint64_t billionths = 0;
};

constexpr uint64_t billionths_per_pixel = 1000000000;

// `value` with its character references already decoded.
HtmlDimension read_html_dimension(std::string_view value);

// The picture's size in CSS pixels at a srcset density: round(pixels /
// density), half away from zero, at least 1. A density that is not a
// positive number counts as 1. Zero when the result does not fit 32 bits.
uint32_t size_at_density(uint32_t pixels, double density);

struct SizeDecision {
    enum class Action {
        unchanged,
        insert_both,    // ` width="W" height="H"` behind the value that named the picture
        insert_height,  // behind the width
        insert_width,   // behind the height
        replace_height,
    } action = Action::unchanged;
    uint32_t width = 0;   // for insert_both and insert_width
    uint32_t height = 0;  // for insert_both, insert_height and replace_height
};

// The rule for a tag with the given width and height and a picture of
// `picture_width` x `picture_height` CSS pixels (both at least 1). A side
// computed from the ratio is rounded half away from zero and is at least 1;
// when it would not fit 32 bits, the tag stays as it is.
SizeDecision decide_sizes(const HtmlDimension& width, const HtmlDimension& height,
                          uint32_t picture_width, uint32_t picture_height);
