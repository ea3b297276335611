// A page's file as a whole: its new text put in its place in one step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Writes `text` to a new hidden file beside the page `name` (open as `page`),
// gives it the page's mode and owner, and puts it in the page's place.
// Returns how many bytes reached the new file; on any failure the new file is
// gone and the page is as it was.
uint64_t replace_page_text(const char* name, const FileHandle& page, const std::string& text,
                           bool& replaced);
