// The one-page call: the modern pass over a page in memory, its pictures
// looked up through the caller's resolver, its results in the public types.
#include <array>
#include <exception>
#include <new>
#include <utility>

#include "dimtag/page.h"
#include "html/modern_rewrite.h"
#include "image/picture_probe.h"
#include "lib/public_types.h"
#include "run/page_stylesheets.h"
#include "run/warning_words.h"

namespace dimtag {

namespace {

// Short enough to be held without taking memory.
constexpr const char* kOutOfMemory = "out of memory";

PictureLookup lookup_of(PictureAnswer answer) {
    PictureLookup lookup;
    switch (answer.result) {
        case PictureAnswer::Result::sized:
            lookup.result = PictureLookup::Result::sized;
            lookup.width = answer.width;
            lookup.height = answer.height;
            break;
        case PictureAnswer::Result::not_found:
            lookup.result = PictureLookup::Result::not_found;
            break;
        case PictureAnswer::Result::no_size:
            lookup.result = PictureLookup::Result::no_size;
            lookup.ratio_width = answer.width;
            lookup.ratio_height = answer.height;
            lookup.reason = std::move(answer.reason);
            lookup.identity = std::move(answer.picture);
            break;
        case PictureAnswer::Result::unreadable:
            lookup.result = PictureLookup::Result::unreadable;
            lookup.reason = std::move(answer.reason);
            break;
    }
    return lookup;
}

PictureLookup look_up_through(const PictureResolver& resolver, const PictureName& name) {
    if (name.form == PictureNameForm::data) {
        const PictureSize size = probe_picture_in_memory(name.value);
        if (size.reason) {
            PictureAnswer answer = PictureAnswer::no_size(size.reason);
            answer.width = size.ratio_width;
            answer.height = size.ratio_height;
            return lookup_of(std::move(answer));
        }
        return lookup_of(PictureAnswer::sized(size.width, size.height));
    }
    if (!resolver) return {};
    return lookup_of(resolver(public_picture_ref(name)));
}

std::string joined(const std::array<std::string_view, 5>& parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

// The public finding, with the words the command line gives it.
PageFinding public_finding(size_t line, size_t column, WarningKind kind, std::string_view name,
                           std::string_view picture, const Problem& problem) {
    PageFinding found;
    found.line = line;
    found.column = column;
    found.kind = kind;
    found.name.assign(name);
    found.reason.assign(problem.reason);
    found.picture.assign(picture);
    found.message = joined(problem.text);
    return found;
}

// The warnings of the page's `<style>` elements. Linked stylesheets are not
// read here: one of them could give img height: auto and take back a width's
// warning, so a page that links any is told only of what no other
// stylesheet takes back: padding and borders under border-box, and a
// `<style>` element passed over.
void add_style_element_warnings(std::string_view page, PageImgs imgs,
                                const std::vector<PageStylesheet>& stylesheets,
                                std::vector<PageFinding>& findings) {
    bool links = false;
    std::vector<LinkedStylesheet> linked;
    for (const PageStylesheet& stylesheet : stylesheets) {
        if (!stylesheet.linked) continue;
        links = true;
        linked.emplace_back();  // passed over
    }
    std::vector<StylesheetWarning> warnings;
    // An imported stylesheet is not read either, and counts as a link.
    const OpenImport no_imports = [&](const LinkedStylesheet*, std::string_view) {
        links = true;
        return LinkedStylesheet();
    };
    find_stylesheet_warnings(page, {}, imgs, stylesheets, linked, no_imports, warnings);
    for (const StylesheetWarning& warning : warnings) {
        if (links &&
            (warning.fault == ImgLayoutFault::width || warning.fault == ImgLayoutFault::max_width))
            continue;
        findings.push_back(public_finding(warning.line, warning.column,
                                          img_layout_warning(warning.fault), {}, {},
                                          img_layout_problem(warning.fault)));
    }
}

void size_page_or_throw(std::string_view page, const PageOptions& options,
                        const PictureResolver& resolver, PageResult& result) {
    std::vector<SiteAddress> sites;
    if (!read_site_addresses(options.site_urls, sites, result.error)) return;
    // Several addresses are aliases of one site: the first stands for them
    // all, as on the command line.
    const std::string outside = sites.empty() ? std::string() : "outside " + sites.front().given;
    ModernRewriteOptions pass_options;
    pass_options.upper_case = options.upper_case;
    pass_options.delete_sizes = options.delete_sizes;
    pass_options.sites = sites;
    pass_options.record_edits = true;
    ModernPassResult pass;
    rewrite_page_modern(
        page, pass_options,
        [&](const PictureName& name) { return look_up_through(resolver, name); }, pass);

    for (const Finding& finding : pass.findings) {
        result.findings.push_back(public_finding(finding.line, finding.column, finding.kind,
                                                 finding.name, finding.picture,
                                                 finding_problem(finding, outside)));
    }
    add_style_element_warnings(page, page_imgs_of(pass), pass.stylesheets, result.findings);
    if (pass.wide_encoding) {
        result.findings.push_back(
            public_finding(0, 0, WarningKind::wide_encoding, {}, {}, wide_encoding_problem()));
    }
    result.edits.reserve(pass.edits.size());
    for (const PageEdit& edit : pass.edits)
        result.edits.push_back({edit.old_begin, edit.old_end, edit.new_begin, edit.new_end});
    result.changed = pass.changed;
    result.tags_changed = pass.tags_changed;
    result.remote_pictures = pass.remote_pictures;
    if (pass.changed) {
        result.text = std::move(pass.page);
    } else {
        result.text.assign(page);
    }
}

}  // namespace

PageResult size_page(std::string_view page, const PageOptions& options,
                     const PictureResolver& resolver) noexcept {
    PageResult result;
    std::string error;
    try {
        size_page_or_throw(page, options, resolver, result);
        if (result.error.empty()) return result;
        error = std::move(result.error);
    } catch (const std::bad_alloc&) {
        error = kOutOfMemory;
    } catch (const std::exception& failure) {
        try {
            error = std::string("the picture resolver failed: ") + failure.what();
        } catch (const std::bad_alloc&) {
            error = kOutOfMemory;
        }
    } catch (...) {
        try {
            error = "the picture resolver failed";
        } catch (const std::bad_alloc&) {
            error = kOutOfMemory;
        }
    }
    // Nothing but the error stands.
    result = PageResult();
    result.error = std::move(error);
    return result;
}

}  // namespace dimtag
