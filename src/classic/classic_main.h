// The classic command line: single-dash switches, then wildcards.
#pragma once

namespace dimtag {

// Runs the classic command line in full, its banner first; returns the exit
// status.
int classic_main(int argc, char** argv);

}  // namespace dimtag
