#include "html/page_file.h"

uint64_t replace_page_text(const char* name, const FileHandle& page, const std::string& text,
                           bool& replaced) {
    replaced = false;
    FileHandle temp;
    std::string temp_path;
    if (!create_temporary_beside(name, temp, temp_path)) return 0;
    uint64_t written = write_file_fully(temp, text.data(), text.size());
    if (written == text.size() && copy_file_attributes(page, temp)) {
        temp.close();
        replaced = replace_file(temp_path, name);
    }
    if (!replaced) remove_file(temp_path);
    return written;
}
