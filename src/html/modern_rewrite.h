// The modern pass over a page: tags read as a browser reads them, sizes that
// respect the author's written into `img` and `picture` `source` tags. Pure:
// page bytes and a way to size a picture in, new page bytes and findings out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "html/picture_name.h"

struct ModernRewriteOptions {
    bool upper_case = false;    // WIDTH= and HEIGHT=
    bool delete_sizes = false;  // remove every width and height, size nothing
};

// The answer to "how large is this picture?", in the picture's own pixels.
struct PictureLookup {
    enum class Result { sized, not_found, no_size } result = Result::not_found;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string reason;  // for no_size
};

// Asked once for every sized tag whose name is a local path or a data: URL.
using LookUpPicture = std::function<PictureLookup(const PictureName& name)>;

enum class FindingKind {
    picture_not_found,  // "picture not found: NAME"
    no_size,            // "no size in picture: NAME (REASON)"
    name_too_long,      // a path over 4,095 bytes
    remote,             // not printed; counted in the summary
};

struct Finding {
    // Of the tag's '<', from 1; lines end at LF. 0 for a remote picture,
    // which is only counted: finding the line costs a count of the page.
    size_t line = 0;
    size_t column = 0;  // byte column of the '<', from 1
    FindingKind kind = FindingKind::picture_not_found;
    std::string name;    // the name as written, character references decoded
    std::string reason;  // for no_size
};

// One change: the bytes [old_begin, old_end) of the page became the bytes
// [new_begin, new_end) of the new text. Edits come in page order.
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
    size_t text_begin = 0;  // a `<style>` element's text: the page's bytes
    size_t text_end = 0;    // [text_begin, text_end)
};

struct ModernPassResult {
    // The new text when there are edits; empty when nothing changed, so that
    // a page left alone costs no copy.
    std::string page;
    std::vector<Finding> findings;
    std::vector<PageEdit> edits;
    size_t tags_changed = 0;
    std::vector<PageStylesheet> stylesheets;  // in page order; none when deleting sizes
    bool wide_encoding = false;               // UTF-16/32 byte order mark: page left alone
};

// May throw std::bad_alloc; nothing else.
void rewrite_page_modern(std::string_view page, const ModernRewriteOptions& options,
                         const LookUpPicture& look_up, ModernPassResult& result);
