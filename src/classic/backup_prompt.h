#pragma once

namespace dimtag {

// Copies the page `name` to its backup beside it. When the copy fails, asks
// whether to go on without it; ends the run with status 1 when the answer is
// no (or when no answer can be read).
void backup_file(const char* name);

}  // namespace dimtag
