// The first candidate of a srcset attribute.
#pragma once

#include <string_view>

struct SrcsetCandidate {
    std::string_view url;  // a view into the srcset value
    double density = 1;    // from "Nx"; "Nw" and no descriptor count as 1
};

// False when the value holds no candidate at all.
bool first_srcset_candidate(std::string_view srcset, SrcsetCandidate& candidate);
