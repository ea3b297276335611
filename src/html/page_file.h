// A page's file as a whole: its new text put in its place in one step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace dimtag {

struct PageReplacement {
    bool replaced = false;
    // The page's name no longer leads to the file as it was read: another
    // program saved it meanwhile, and its version stays.
    bool page_changed = false;
    uint64_t written = 0;  // bytes that reached the new file
    // Why the text could not be written in full, in the system's words, or
    // why the new file could not be made when that may pass (too many open
    // files); empty otherwise.
    std::string write_failure;
};

// Writes `text` to a new hidden file beside the page `name` (open as `page`),
// gives it the page's mode and owner, and puts it in the page's place; with
// `read_as`, only when the name still leads to the file as it was then. On
// any failure the new file is gone and the page is as it was.
PageReplacement replace_page_text(const char* name, const FileHandle& page,
                                  const FileIdentity* read_as, const std::string& text);

}  // namespace dimtag
