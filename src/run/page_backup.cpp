#include "run/page_backup.h"

#include <cstring>

#include "platform/platform.h"

namespace dimtag {

// Copies `from` to a hidden file beside `to` and puts it in `to`'s place, as a
// copy command would replace an existing backup, but never leaving a partial
// one. A backup name that leads back to the page itself counts as a failure.
bool copy_page_to_backup(const char* from, const std::string& to) {
    FileHandle source;
    if (!open_file_for_reading(from, source)) return false;
    if (to == from || is_same_file(source, to.c_str())) return false;

    FileHandle temp;
    std::string temp_path;
    if (!create_temporary_beside(to.c_str(), temp, temp_path)) return false;
    bool copied = copy_file_attributes(source, temp);
    static char buffer[1 << 16];
    uint64_t offset = 0;
    while (copied) {
        size_t got = read_file_at(source, offset, buffer, sizeof buffer);
        if (got == 0) break;
        copied = write_file_fully(temp, buffer, got) == got;
        offset += got;
    }
    uint64_t size = 0;
    copied = copied && get_file_size(source, size) && size == offset;
    temp.close();
    if (copied && replace_file(temp_path, to.c_str())) return true;
    remove_file(temp_path);
    return false;
}

std::string backup_name_for(const char* name) {
    const char* dot = std::strchr(name, '.');
    std::string backup(name, dot ? static_cast<size_t>(dot - name) : std::strlen(name));
    return backup + ".bak";
}

}  // namespace dimtag
