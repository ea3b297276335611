#pragma once

#include "dimtag/file_system.h"

namespace dimtag {

// The whole of a modern run over `files` (none when the directory the run
// starts in cannot be opened), from its arguments to its exit status.
int modern_main(int argc, char** argv, FileSystem* files);

}  // namespace dimtag
