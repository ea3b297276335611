// The first candidate of a srcset attribute.
#pragma once

#include <string_view>

struct SrcsetCandidate {
    std::string_view url;  // a view into the srcset value
    double density = 1;    // from "Nx"; "Nw" and no descriptor count as 1
};

// False when the value holds no candidate at all. Descriptors a browser
// would reject ("0x", "2x 100w", "fast") count as density 1: the first
// candidate is still the picture the author meant.
bool first_srcset_candidate(std::string_view srcset, SrcsetCandidate& candidate);
