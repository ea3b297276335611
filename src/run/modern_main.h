#pragma once

namespace dimtag {

// The whole of a modern run, from its arguments to its exit status.
int modern_main(int argc, char** argv);

}  // namespace dimtag
