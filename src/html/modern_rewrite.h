// The modern pass over a page: tags read as a browser reads them, sizes that
// respect the author's written into `img` and `picture` `source` tags. Pure:
// page bytes and a way to size a picture in, new page bytes and findings out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/edit_list.h"
#include "html/finding_list.h"
#include "html/picture_name.h"

namespace dimtag {

struct ModernRewriteOptions {
    bool upper_case = false;    // WIDTH= and HEIGHT=
    bool delete_sizes = false;  // remove every width and height, size nothing
    // The site's own addresses, which make its absolute names local.
    std::span<const SiteAddress> sites;
    bool record_edits = true;  // a diff needs them; a run that only writes does not
    // Only the edits, packed, in ModernPassResult::packed_edits: no new text
    // and no PageEdit list. A diff of a large page needs no more.
    bool packed_edits_only = false;
    // `video` tags too: sized from `look_up_video`, and cleared by
    // delete_sizes. Without it they are left as they are.
    bool videos = false;
    // Remote http(s) names go to the look-up too, as PictureNameForm::remote
    // with the URL to fetch as the value ("//" names as https:).
    bool remote = false;
};

// The answer to "how large is this picture?", in the picture's own pixels.
struct PictureLookup {
    // `unreadable`: it could not be opened for a reason that may pass (too
    // many open files), which is the `reason`.
    // For remote names: `pending`, asked for and not yet in (the page is
    // sized again once it is); `cannot_fetch` (why in `reason`); and
    // `passed_over`, not to be fetched.
    enum class Result {
        sized,
        not_found,
        no_size,
        unreadable,
        pending,
        cannot_fetch,
        passed_over
    } result = Result::not_found;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string reason;  // for no_size and unreadable
    // For no_size: the picture itself, so that however many tags and names
    // lead to it, it is reported once. Empty: each tag's picture is its own.
    std::string identity;
    // For no_size: a ratio the picture keeps without a size (an SVG with only
    // a viewBox), which completes a tag that gives one side; 0 when none.
    uint32_t ratio_width = 0;
    uint32_t ratio_height = 0;
};

// Asked once for every sized tag whose name is a local path or a data: URL.
using LookUpPicture = std::function<PictureLookup(const PictureName& name)>;

// One change: the bytes [old_begin, old_end) of the page became the bytes
// [new_begin, new_end) of the new text. Edits come in page order; changes
// that touch one another are one edit.
struct PageEdit {
    size_t old_begin = 0;
    size_t old_end = 0;
    size_t new_begin = 0;
    size_t new_end = 0;
};

// A stylesheet the page uses: a `<link rel="stylesheet">` that names a
// local file, or the text of a `<style>` element.
struct PageStylesheet {
    bool linked = false;
    PictureName name;       // linked: a relative or rooted path
    std::string href;       // linked: as the page gives it, references decoded
    size_t tag_begin = 0;   // linked: the `<link>` tag's '<'
    size_t text_begin = 0;  // a `<style>` element's text: the page's bytes
    size_t text_end = 0;    // [text_begin, text_end)
};

// Img start tags whose places a pass keeps: more are no common page's.
constexpr size_t kKeptImgTagBegins = 1024;

struct ModernPassResult {
    // The new text when there are edits; empty when nothing changed, so that
    // a page left alone costs no copy.
    std::string page;
    FindingList findings;
    std::vector<PageEdit> edits;  // with ModernRewriteOptions::record_edits
    EditList packed_edits;        // with ModernRewriteOptions::packed_edits_only
    bool changed = false;         // the new text differs from the page
    size_t tags_changed = 0;
    size_t remote_pictures = 0;  // passed over, only counted
    size_t img_tags = 0;         // img start tags, sized or not
    // Past the last img start tag: what comes later stands after every img,
    // where no selector of one looks.
    size_t img_tags_end = 0;
    // Where the first kKeptImgTagBegins img start tags begin (their '<'),
    // for the stylesheets' selectors to be tried on before a page's elements
    // are read.
    std::vector<size_t> img_tag_begins;
    // SVG or MathML that a tree builder could read otherwise than the pass
    // does (ForeignContent::plain): the img tags may not be the img elements.
    bool tangled_foreign_content = false;
    size_t remote_sized = 0;                  // with `remote`: tags whose remote picture has a size
    size_t remote_pending = 0;                // with `remote`: names whose answer is not in
    std::vector<PageStylesheet> stylesheets;  // in page order; none when deleting sizes
    bool wide_encoding = false;               // UTF-16/32 byte order mark: page left alone
};

// May throw std::bad_alloc; nothing else.
void rewrite_page_modern(std::string_view page, const ModernRewriteOptions& options,
                         const LookUpPicture& look_up, ModernPassResult& result);

// As above; with ModernRewriteOptions::videos, a video's size (its own
// pixels, turned) comes from `look_up_video`.
void rewrite_page_modern(std::string_view page, const ModernRewriteOptions& options,
                         const LookUpPicture& look_up, const LookUpPicture& look_up_video,
                         ModernPassResult& result);

}  // namespace dimtag
