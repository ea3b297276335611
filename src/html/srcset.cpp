#include "html/srcset.h"

bool first_srcset_candidate(std::string_view, SrcsetCandidate&) {
    return false;
}
