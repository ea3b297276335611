// A run in modern mode: the walk, the modern pass and probe on every page,
// pages written only when they change, everything found told to an
// observer (run_site, in dimtag/run.h); and the same for one page read from
// standard input and written to standard output.
#pragma once

#include <string>

#include "dimtag/run.h"

namespace dimtag {

// The page on standard input: its relative names start at `base` (from
// where `files` starts), its '/'-rooted ones at the configuration's root,
// by default the base too. Standard output gets all of it, sized or not,
// when the configuration writes.
RunCounts run_standard_input(const RunConfig& config, const std::string& base, FileSystem& files,
                             RunObserver& observer);

}  // namespace dimtag
