#pragma once

#include <string>

namespace dimtag {

// The name of the backup of `name`: cut at its first dot, then ".bak".
std::string backup_name_for(const char* name);

}  // namespace dimtag
