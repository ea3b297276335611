// The stylesheets of a run's pages as the run scans them: linked files found
// from the page's directory or the root (each read once a run, for every
// worker), imports followed, and the warnings said in their order, each
// linked file's once a run.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dimtag/file_system.h"
#include "html/modern_rewrite.h"
#include "html/site_address.h"
#include "run/page_stylesheets.h"
#include "run/picture_lookup_service.h"

namespace dimtag {

// A linked stylesheet that is not there, at its `<link>` tag.
struct MissingStylesheet {
    size_t line = 0;
    size_t column = 0;
    std::string name;  // as the page gives it
};

// Where a page is, for its stylesheets' names.
struct StylesheetPage {
    const std::string& page;  // as reached from where the run started, for messages
    const Directory& directory;
    const std::string& directory_key;    // its absolute path, for keys
    const std::string& shown_directory;  // as the walk reached it, for messages
};

class StylesheetScanner {
public:
    // `root` and `sites` are read at each scan; the root moves between
    // patterns, while no page is being scanned.
    StylesheetScanner(FileSystem& files, const RunRoot& root, std::span<const SiteAddress> sites)
        : files_(files), root_(root), sites_(sites) {}

    // The warnings of a page's `stylesheets` (as the pass found them in
    // `text`) and the linked ones that are missing, in page order, the
    // page's elements read into `kept_tree` when given. Safe to call from
    // every worker at once. May throw std::bad_alloc.
    void scan_page(const StylesheetPage& page, std::string_view text, PageImgs imgs,
                   const std::vector<PageStylesheet>& stylesheets,
                   std::vector<StylesheetWarning>& warnings,
                   std::vector<MissingStylesheet>& missing, ElementTree* kept_tree = nullptr);

    // Whether `warning` is to be said now: a linked file's once a run (the
    // first time it comes), a `<style>` element's always. On the run's own
    // thread, in walk order.
    bool first_telling(const StylesheetWarning& warning);

private:
    LinkedStylesheet open_stylesheet(const StylesheetPage& page, bool rooted,
                                     const std::string& value, bool* missing = nullptr);

    FileSystem& files_;
    const RunRoot& root_;
    std::span<const SiteAddress> sites_;
    StylesheetFiles stylesheet_files_;
    std::set<std::string> warned_;
};

// Past the missing stylesheets from `next` on that come before `line` and
// `column`, so that they are said in page order among the tags' findings.
size_t missing_stylesheets_before(const std::vector<MissingStylesheet>& missing, size_t next,
                                  size_t line, size_t column);

}  // namespace dimtag
