// Reading a whole file through the FileSystem interface.
#pragma once

#include <cstdint>

#include "dimtag/file_system.h"

namespace dimtag {

// Reads the first `count` bytes of `file` into `buffer`; returns how many
// were read, fewer when the file ends first or a read fails (`failure`).
uint64_t read_whole(File& file, char* buffer, uint64_t count, FileFailure& failure);

// True when `file` holds exactly `size` bytes, all of them read into
// `buffer`: a file that grew or shrank since it was measured is not.
bool read_exactly(File& file, char* buffer, uint64_t size, FileFailure& failure);

}  // namespace dimtag
