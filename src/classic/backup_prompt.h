#pragma once

#include "dimtag/file_system.h"

namespace dimtag {

// Copies the page `name` of `dir` to its backup beside it. When the copy
// fails, asks whether to go on without it; ends the run with status 1 when
// the answer is no (or when no answer can be read).
void backup_file(FileSystem& files, const Directory& dir, const char* name);

}  // namespace dimtag
