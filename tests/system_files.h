// The system's file system for tests that open files by absolute paths.
#pragma once

#include <memory>

#include "dimtag/file_system.h"

namespace dimtag {

inline FileSystem& system_files() {
    static const std::unique_ptr<FileSystem> files = [] {
        FileFailure failure;
        return open_system_file_system("/", failure);
    }();
    return *files;
}

// A directory for names that are absolute anyway.
inline const Directory& filesystem_root() {
    static const std::shared_ptr<Directory> root = [] {
        FileFailure failure;
        return system_files().open_directory("/", failure);
    }();
    return *root;
}

}  // namespace dimtag
