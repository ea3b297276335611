/*
 * Builds a backup's name, keeping a name without a dot whole before the suffix.
 */
#include "fs/backup_name.h"

#include <cstring>

namespace dimtag {

std::string backup_name_for(const char* name) {
    const char* dot = std::strchr(name, '.');
    std::string backup(name, dot ? static_cast<size_t>(dot - name) : std::strlen(name));
    return backup + ".bak";
}

}  // namespace dimtag
