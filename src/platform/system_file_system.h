// The system's own files behind the FileSystem interface: on POSIX through
// directory descriptors (openat and its kin), on Windows by full paths.
#pragma once

#include <memory>
#include <string_view>

#include "dimtag/file_system.h"

namespace dimtag {

// The file system whose relative names start at `start_directory`: an
// absolute path, or "." for the directory the process is in now, which is
// then held, so that a later change of directory changes nothing.
std::unique_ptr<FileSystem> open_system_file_system(std::string_view start_directory,
                                                    FileFailure& failure);

}  // namespace dimtag
