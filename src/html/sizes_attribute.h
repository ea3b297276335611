// The width a `sizes` attribute lays a picture out at, when that width is
// known without a layout.
#pragma once

#include <cstdint>
#include <string_view>

namespace dimtag {

// `sizes` with its character references decoded. The list is split at
// commas outside brackets; an entry is a media condition and a size, or a
// size alone. Entries whose size is not valid are passed over, as a browser
// passes them over; conditions are not weighed, so the width is that of the
// first entry without one (the last entry, in a well-formed list). True, with
// the width in billionths of a pixel, when that entry's size is in px.
bool sizes_width_in_px(std::string_view sizes, uint64_t& billionths);

}  // namespace dimtag
