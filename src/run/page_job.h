// A page as the run hands it from the walk to a worker and back, and what a
// worker reuses from page to page.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dimtag/file_system.h"
#include "html/element_tree.h"
#include "html/finding_list.h"
#include "html/modern_rewrite.h"
#include "run/picture_lookup_service.h"
#include "run/run_errors.h"
#include "run/stylesheet_scanner.h"

namespace dimtag {

// A page of the walk, and what handling it found, said when its turn comes.
struct PageJob {
    std::string page;  // as reached from where the run started, for messages
    std::string name;  // in its directory
    std::shared_ptr<Directory> directory;
    std::string shown_directory;  // the directory of its relative names, for messages
    std::string directory_key;    // that directory's absolute path, for picture keys
    OpenedPage opened;            // none when it could not be opened
    FindingList findings;
    size_t remote_pictures = 0;
    size_t remote_sized = 0;
    std::vector<StylesheetWarning> stylesheet_warnings;
    std::vector<MissingStylesheet> missing_stylesheets;
    bool wide_encoding = false;
    bool changed = false;
    size_t tags_changed = 0;
    PageError error;  // empty when there was none
    std::string diff;
};

// What one worker reuses from page to page.
struct alignas(64) Workspace {  // its own cache lines: workers write to theirs all the time
    // A fresh string per page would be filled with zeros first, which costs
    // as much as reading the page into it.
    std::string page_buffer;
    ModernPassResult pass_result;
    PictureMemo pictures;
    ElementTree element_tree;  // for the stylesheets' selectors, kept up to a bound
};

}  // namespace dimtag
