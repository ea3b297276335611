#include "common/fatal_error.h"

#include <cstdio>
#include <cstdlib>

void fatal_error(const char* message) {
    std::printf("\nError: %s", message);
    std::exit(1);
}
