// The stylesheets of the pages of a run: each linked file read once and
// shared by the workers, and the warnings about rules that undo the sizes,
// which a page's stylesheets give together (css/img_layout_rules.h).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dimtag/file_system.h"

#include "css/img_layout_rules.h"
#include "html/element_tree.h"
#include "html/modern_rewrite.h"

namespace dimtag {

struct StylesheetWarning {
    std::string path;  // the stylesheet as reached from where the run started, or the page
    size_t line = 0;
    size_t column = 0;
    ImgLayoutFault fault = ImgLayoutFault::width;
    // For a linked file, the same for every page that links it, so that it
    // is said once a run; empty for a `<style>` element, which one page holds.
    std::string once_key;
};

// A linked stylesheet as read: its facts and where each note's rule is.
struct ReadStylesheet {
    // The file however it is named (its device and inode, or its key when
    // the file system cannot tell them): its rules are said once a run.
    std::string identity;
    StylesheetImgFacts facts;
    std::vector<std::pair<size_t, size_t>> note_positions;  // line, column
};

class StylesheetFiles {
public:
    // The file at `path`, cached under `key`; null when it is missing, not a
    // regular file or unreadable: those are passed over without a word, as
    // a browser does. One larger than any stylesheet is passed over with a
    // note that says so.
    // `path` is absolute, or relative to `base`. `missing`, when given, is
    // set when there is no such file: the page links to nothing there.
    std::shared_ptr<const ReadStylesheet> read(const std::string& key, FileSystem& files,
                                               const Directory& base, std::string_view path,
                                               bool* missing = nullptr);

private:
    std::mutex mutex_;  // held while a file is read, so that each is read once a run
    std::map<std::string, std::shared_ptr<const ReadStylesheet>, std::less<>> files_;
    // The same files by their identity, for names not seen before.
    std::map<std::string, std::shared_ptr<const ReadStylesheet>, std::less<>> by_identity_;
    std::set<std::string, std::less<>> missing_;  // keys of files that are not there
};

// Where a linked stylesheet is, and how to name it.
struct LinkedStylesheet {
    std::shared_ptr<const ReadStylesheet> sheet;  // null: passed over
    std::string display_path;
    std::string key;
    // Its path from the page's directory, or from the root when `rooted`:
    // where the names it imports start.
    bool rooted = false;
    std::string path;
};

// Opens the stylesheet that `url` (as an `@import` writes it) names from
// `from`, or from the page for a `<style>` element's (null `from`).
using OpenImport =
    std::function<LinkedStylesheet(const LinkedStylesheet* from, std::string_view url)>;

// Lines and columns (both from 1; lines end at LF) of offsets in a text.
// Offsets that come in order are counted from the one before, so a text is
// read once however many rules it has; one that goes back starts over.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    std::pair<size_t, size_t> line_and_column(size_t offset);

private:
    std::string_view text_;
    size_t counted_to_ = 0;  // on line `line_`, which begins at `line_start_`
    size_t line_ = 1;
    size_t line_start_ = 0;
};

// A page's imgs as the pass found them.
struct PageImgs {
    size_t end = 0;  // past the last img start tag, 0 when it has none
    // Where each img start tag begins, when those are all the page's img
    // elements and not too many for the steps a selector may take (no SVG
    // or MathML, and all of them kept): the rules' selectors are tried on
    // them before any tree is built. Empty otherwise.
    std::span<const size_t> tag_begins;
};

PageImgs page_imgs_of(const ModernPassResult& pass);

constexpr size_t kMostKeptElementTreeBytes = 512u << 10;

// The warnings of a page in the order of its stylesheets and their rules,
// each stylesheet after those it imports (followed as deep as eight, each
// file once a page). `linked` holds the page's linked stylesheets in page
// order, `page` is the page's text (for its `<style>` elements and its
// elements, which the rules' selectors are matched against: only rules that
// match one of its imgs count) and `page_path` its name in messages.
// Its elements are read only as far as `imgs.end`, into `kept_tree` when
// given, whose storage serves from page to page up to
// kMostKeptElementTreeBytes. May throw std::bad_alloc
// only, or what `open_import` throws.
void find_stylesheet_warnings(std::string_view page, const std::string& page_path, PageImgs imgs,
                              const std::vector<PageStylesheet>& stylesheets,
                              const std::vector<LinkedStylesheet>& linked,
                              const OpenImport& open_import, std::vector<StylesheetWarning>& out,
                              ElementTree* kept_tree = nullptr);

}  // namespace dimtag
