#pragma once

namespace dimtag {

// Says "Error: " and the message on a new line and ends the run with status 1.
[[noreturn]] void fatal_error(const char* message);

}  // namespace dimtag
