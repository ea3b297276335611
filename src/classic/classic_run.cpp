#include "classic/classic_run.h"

#include <cstdio>

#include "classic/backup_prompt.h"
#include "classic/update_html_file.h"
#include "platform/platform.h"

namespace dimtag {

void ClassicRun::begin_directory(const std::string&) {
    std::string here;
    std::printf("\n%s", get_current_directory_path(here) ? here.c_str() : ".");
}

void ClassicRun::visit_file(const std::string&, const char* name) {
    std::printf("\n\t%s", name);
    if (options_.backup == 1) backup_file(name);
    update_html_file(name, options_);
}

void ClassicRun::report_unenterable(const std::string&, const char* name) {
    std::string here;
    if (!get_current_directory_path(here)) here.assign(1, '.');
    std::printf("\nUnable to enter directory %s", path_in_directory(here, name).c_str());
}

}  // namespace dimtag
