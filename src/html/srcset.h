// The candidates of a srcset attribute: the first one, and the widest of
// those with a width descriptor.
#pragma once

#include <cstdint>
#include <string_view>

namespace dimtag {

struct SrcsetCandidate {
    std::string_view url;  // a view into the srcset value
    double density = 1;    // from "Nx"; "Nw" and no descriptor count as 1
};

// False when the value holds no candidate at all. Descriptors a browser
// would reject ("0x", "2x 100w", "fast") count as density 1: the first
// candidate is still the picture the author meant.
bool first_srcset_candidate(std::string_view srcset, SrcsetCandidate& candidate);

// The candidate with the largest valid "Nw" descriptor (the first of equals),
// read as a browser reads the list: a candidate whose descriptors a browser
// rejects ("100w 2x", "0w", "1.5w") carries no width. False when no candidate
// carries one: the srcset then lists densities, and its first candidate is
// the picture.
struct WidthCandidate {
    std::string_view url;  // a view into the srcset value
    uint32_t width = 0;    // N of "Nw", at most 4,294,967,295
};
bool widest_srcset_candidate(std::string_view srcset, WidthCandidate& widest);

}  // namespace dimtag
