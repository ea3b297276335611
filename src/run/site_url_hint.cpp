#include "run/site_url_hint.h"

#include <algorithm>

#include "html/picture_name.h"

namespace dimtag {

void SiteUrlHint::note_missing(std::string_view name, FileSystem& files, const RunRoot& root) {
    if (!root.directory) return;
    // Without sites a name reads as rooted only when its first byte past
    // the spaces and control bytes is a slash, or a '%' that may decode to
    // one: most missing names are not read at all.
    const auto first = std::find_if(name.begin(), name.end(),
                                    [](char c) { return static_cast<unsigned char>(c) > ' '; });
    if (first == name.end() || (*first != '/' && *first != '\\' && *first != '%')) return;
    const PictureName read = read_picture_name(name);
    if (read.form != PictureNameForm::rooted_path) return;
    const size_t slash = read.value.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == read.value.size()) return;
    const std::string key = root.key + '\0' + read.value;
    auto known = names_.find(key);
    if (known == names_.end()) {
        if (names_.size() >= kMostHintNames) return;
        FileFailure failure;
        const bool there =
            files.open_file(*root.directory, read.value.substr(slash + 1), failure) != nullptr;
        known = names_.emplace(key, there ? read.value.substr(0, slash) : "").first;
    }
    if (!known->second.empty()) ++folders_[known->second];
}

void SiteUrlHint::choose(RunCounts& counts) const {
    for (const auto& [folder, found] : folders_) {
        if (found <= counts.found_with_site_url_hint) continue;
        counts.site_url_hint = "/" + folder + "/";
        counts.found_with_site_url_hint = found;
    }
}

}  // namespace dimtag
