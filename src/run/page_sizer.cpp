#include "run/page_sizer.h"

#include <utility>

#include "html/picture_name.h"

namespace dimtag {

bool PageSizer::size_page_text(PageJob& job, Workspace& workspace, std::string_view text,
                               bool diff_at_once) {
    lookups_.start_page(workspace.pictures);
    ModernRewriteOptions pass_options;
    pass_options.upper_case = config_.upper_case;
    pass_options.delete_sizes = config_.delete_sizes;
    pass_options.sites = sites_;
    // The new text is never held whole: a diff is made from the edits
    // alone, and a page written from them piece by piece.
    pass_options.record_edits = false;
    pass_options.packed_edits_only = true;
    ModernPassResult& result = workspace.pass_result;
    pass_options.videos = true;
    pass_options.remote = lookups_.remote_asked();
    const PagePlace place{job.directory, job.directory_key};
    const auto pictures = [&](const PictureName& picture) {
        return lookups_.look_up(picture, false, place, workspace.pictures);
    };
    const auto videos = [&](const PictureName& video) {
        return lookups_.look_up(video, true, place, workspace.pictures);
    };
    rewrite_page_modern(text, pass_options, pictures, videos, result);
    if (result.remote_pending > 0) {
        // The page is sized again when they are all in.
        lookups_.wait_for_remote(workspace.pictures);
        rewrite_page_modern(text, pass_options, pictures, videos, result);
    }
    job.findings = std::move(result.findings);
    job.remote_pictures = result.remote_pictures;
    job.remote_sized = result.remote_sized;
    job.wide_encoding = result.wide_encoding;
    if (!result.stylesheets.empty()) {
        const StylesheetPage page{job.page, *job.directory, job.directory_key, job.shown_directory};
        stylesheets_.scan_page(page, text, page_imgs_of(result), result.stylesheets,
                               job.stylesheet_warnings, job.missing_stylesheets,
                               &workspace.element_tree);
    }
    if (!result.changed) return false;

    if (!config_.write) {
        job.changed = true;
        job.tags_changed = result.tags_changed;
        if (config_.diff)
            diffs_.make_page_diff(job.page, text, result.packed_edits, job.diff, diff_at_once);
        return false;
    }
    return true;
}

}  // namespace dimtag
