// A run in modern mode: the walk, the modern pass and probe on every page,
// pages written only when they change, findings on standard error.
#pragma once

#include "run/modern_options.h"

namespace dimtag {

// Runs every pattern and returns the exit status: 0 when the run finished, 1
// with --check when a page would change, 2 when a page had an error.
int run_modern(const ModernOptions& options);

}  // namespace dimtag
