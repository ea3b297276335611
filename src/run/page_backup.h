#pragma once

#include <string>

namespace dimtag {

// The name of the backup of `name`: cut at its first dot, then ".bak".
std::string backup_name_for(const char* name);

// Copies the page `from` to `to`, replacing an existing file there only once
// the copy is whole. A `to` that leads back to the page itself is a failure.
bool copy_page_to_backup(const char* from, const std::string& to);

}  // namespace dimtag
