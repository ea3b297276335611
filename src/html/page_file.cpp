#include "html/page_file.h"

namespace dimtag {

namespace {

bool still_as_read(const char* name, const FileIdentity& read_as) {
    FileIdentity now;
    return get_path_identity(name, now) && now == read_as;
}

}  // namespace

PageReplacement replace_page_text(const char* name, const FileHandle& page,
                                  const FileIdentity* read_as, const std::string& text) {
    PageReplacement result;
    FileHandle temp;
    std::string temp_path;
    if (!create_temporary_beside(name, temp, temp_path)) {
        // Out of files or memory is worth saying; a directory we may not
        // write to is what "cannot write" says already.
        SystemError error = last_system_error();
        if (error.passing) result.write_failure = error.text;
        return result;
    }
    result.written = write_file_fully(temp, text.data(), text.size());
    if (result.written != text.size()) {
        result.write_failure = last_system_error().text;
    } else if (copy_file_attributes(page, temp)) {
        temp.close();
        // As late as can be: a save by another program until now is kept.
        if (read_as && !still_as_read(name, *read_as))
            result.page_changed = true;
        else
            result.replaced = replace_file(temp_path, name);
    }
    if (!result.replaced) remove_file(temp_path);
    return result;
}

}  // namespace dimtag
