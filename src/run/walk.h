#pragma once

#include "run/run_options.h"

// Processes every ordinary file that matches `pattern` in the current
// directory, and with `recurse` in every directory below it, deepest first.
// A pattern with a directory part is walked inside that directory. Returns in
// the directory in which it was called.
void walk_pattern(const char* pattern, const RunOptions& options);
