// What a tag's width and height become, given what the author wrote and the
// picture's size: the author's display size stands where it agrees with the
// picture, a missing side follows from the ratio, a disagreeing height is
// brought in line with the width.
#pragma once

#include <cstdint>
#include <string_view>

namespace dimtag {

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

// Both sides inserted for a picture laid out at `width_billionths`: the
// width rounded, the height from the picture's ratio and that rounded width
// (so that the two agree on the next pass). Unchanged when the width is 0 or
// a side would not fit 32 bits.
SizeDecision sizes_at_width(uint64_t width_billionths, uint32_t picture_width,
                            uint32_t picture_height);

// The edits of a tag's width and height: each kept, inserted or given a new
// value. Where one is inserted and the other is there, it goes right behind
// the other; where both are inserted, behind the value that named the picture.
struct SideEdits {
    enum class Edit { keep, insert, replace };
    Edit width = Edit::keep;
    Edit height = Edit::keep;
    uint32_t width_value = 0;
    uint32_t height_value = 0;
};

SideEdits side_edits_of(const SizeDecision& decision);

// A tag whose inline style gives its display width (or, with
// `style_is_height`, its height) in px, as `style_billionths`: the style
// beats the attributes, so both are made to agree with it, the other side
// from the picture's ratio. One that agrees within a pixel stays; one that
// differs or cannot be read gets a new value. Nothing changes when the
// style's size is 0 or a side would not fit 32 bits.
SideEdits agree_with_style_size(const HtmlDimension& width, const HtmlDimension& height,
                                uint64_t style_billionths, bool style_is_height,
                                uint32_t picture_width, uint32_t picture_height);

}  // namespace dimtag
