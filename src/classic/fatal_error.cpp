/*
 * Ends the run through std::exit, which flushes the printed message first.
 */
#include "classic/fatal_error.h"

#include <cstdio>
#include <cstdlib>

namespace dimtag {

void fatal_error(const char* message) {
    std::printf("\nError: %s", message);
    std::exit(1);
}

}  // namespace dimtag
