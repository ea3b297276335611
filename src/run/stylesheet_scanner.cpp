#include "run/stylesheet_scanner.h"

#include <optional>
#include <utility>

#include "common/paths.h"
#include "html/picture_name.h"

namespace dimtag {

// A linked stylesheet is named in messages by the page's directory (or the
// root) as the walk reached it, joined with its path.
void StylesheetScanner::scan_page(const StylesheetPage& page, std::string_view text, PageImgs imgs,
                                  const std::vector<PageStylesheet>& stylesheets,
                                  std::vector<StylesheetWarning>& warnings,
                                  std::vector<MissingStylesheet>& missing, ElementTree* kept_tree) {
    std::vector<LinkedStylesheet> linked;
    std::optional<LineCounter> lines;  // only for a page that links a missing file
    for (const PageStylesheet& stylesheet : stylesheets) {
        if (!stylesheet.linked) continue;
        const bool rooted = stylesheet.name.form == PictureNameForm::rooted_path;
        bool not_there = false;
        LinkedStylesheet file = open_stylesheet(page, rooted, stylesheet.name.value, &not_there);
        if (not_there) {
            if (!lines) lines.emplace(text);
            const auto [line, column] = lines->line_and_column(stylesheet.tag_begin);
            missing.push_back({line, column, stylesheet.href});
        }
        linked.push_back(std::move(file));
    }
    // An import's relative name starts where the stylesheet that imports it
    // is (the page's for a `<style>` element).
    const auto open_import = [&](const LinkedStylesheet* from, std::string_view url) {
        const PictureName name = read_picture_name(url, sites_);
        if (name.form == PictureNameForm::rooted_path)
            return open_stylesheet(page, true, name.value);
        if (name.form != PictureNameForm::relative_path) return LinkedStylesheet();
        if (!from) return open_stylesheet(page, false, name.value);
        const size_t slash = from->path.rfind('/');
        const std::string directory =
            slash == std::string::npos ? std::string() : from->path.substr(0, slash + 1);
        return open_stylesheet(page, from->rooted, directory + name.value);
    };
    find_stylesheet_warnings(text, page.page, imgs, stylesheets, linked, open_import, warnings,
                             kept_tree);
}

bool StylesheetScanner::first_telling(const StylesheetWarning& warning) {
    return warning.once_key.empty() || warned_.insert(warning.once_key).second;
}

// A linked stylesheet at `value`, from the page's directory or the root.
LinkedStylesheet StylesheetScanner::open_stylesheet(const StylesheetPage& page, bool rooted,
                                                    const std::string& value, bool* missing) {
    LinkedStylesheet file;
    file.rooted = rooted;
    file.path = value;
    if (rooted && !root_.directory) return file;
    const std::string path = value.empty() ? std::string(".") : value;
    file.key = picture_cache_key(rooted ? root_.key : page.directory_key, path);
    if (file.key.empty()) file.key = path;
    const std::string& shown_directory = rooted ? root_.shown : page.shown_directory;
    file.display_path = folded_path(joined_path(shown_directory, value));
    file.sheet = stylesheet_files_.read(file.key, files_,
                                        rooted ? *root_.directory : page.directory, path, missing);
    return file;
}

size_t missing_stylesheets_before(const std::vector<MissingStylesheet>& missing, size_t next,
                                  size_t line, size_t column) {
    while (next < missing.size() &&
           std::pair(missing[next].line, missing[next].column) < std::pair(line, column))
        ++next;
    return next;
}

}  // namespace dimtag
