#include "run/page_stylesheets.h"

#include <algorithm>
#include <deque>
#include <set>

#include "common/paths.h"
#include "fs/read_whole.h"
#include "html/element_tree.h"
#include "html/selector_matching.h"
#include "run/picture_cache.h"

namespace dimtag {

namespace {

// A stylesheet larger than this is no real one, and is passed over.
constexpr uint64_t kLargestStylesheet = 64u << 20;
// Names linked beyond this many are read each time they come, rather than
// let a site of broken links grow the cache without end.
constexpr size_t kMostCachedStylesheets = 1 << 16;

}  // namespace

std::pair<size_t, size_t> LineCounter::line_and_column(size_t offset) {
    offset = std::min(offset, text_.size());
    // Starting over resets the line, its start and the counted offset together; keeping any of
    // them would spoil the next count.
    if (offset < counted_to_) *this = LineCounter(text_);
    const std::string_view since = text_.substr(counted_to_, offset - counted_to_);
    const size_t newlines = static_cast<size_t>(std::count(since.begin(), since.end(), '\n'));
    if (newlines > 0) {
        line_ += newlines;
        line_start_ = counted_to_ + since.rfind('\n') + 1;
    }
    counted_to_ = offset;
    return {line_, offset - line_start_ + 1};
}

std::shared_ptr<const ReadStylesheet> StylesheetFiles::read(const std::string& key,
                                                            FileSystem& files,
                                                            const Directory& base,
                                                            std::string_view path, bool* missing) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(key);
    if (found != files_.end()) {
        if (missing) *missing = !found->second && missing_.contains(key);
        return found->second;
    }
    std::shared_ptr<ReadStylesheet> sheet;
    FileFailure failure;
    std::unique_ptr<File> file = files.open_file(base, path, failure);
    if (!file && failure.not_found) {
        if (missing) *missing = true;
        if (files_.size() < kMostCachedStylesheets) missing_.insert(key);
    }
    FileIdentity identity;
    const std::string identity_key =
        file && file->get_identity(identity) ? file_identity_key(identity) : std::string();
    if (!identity_key.empty()) {
        const auto same = by_identity_.find(identity_key);
        if (same != by_identity_.end()) {
            if (files_.size() < kMostCachedStylesheets) files_.emplace(key, same->second);
            return same->second;
        }
    }
    uint64_t size = 0;
    const bool sized = file && file->get_size(size, failure);
    if (sized && size > kLargestStylesheet) {
        // Said, not read: a page is sized all the same.
        sheet = std::make_shared<ReadStylesheet>();
        sheet->identity = identity_key.empty() ? key : identity_key;
        sheet->facts.notes.push_back({0, ImgLayoutFault::stylesheet_too_large, false});
        sheet->note_positions.emplace_back(0, 0);
    } else if (sized) {
        std::string text(static_cast<size_t>(size), '\0');
        if (read_whole(*file, text.data(), size, failure) == size) {
            sheet = std::make_shared<ReadStylesheet>();
            sheet->identity = identity_key.empty() ? key : identity_key;
            sheet->facts = read_stylesheet_img_facts(text);
            LineCounter lines(text);
            for (const ImgLayoutNote& note : sheet->facts.notes)
                sheet->note_positions.push_back(lines.line_and_column(note.offset));
        }
    }
    if (files_.size() < kMostCachedStylesheets) {
        files_.emplace(key, sheet);
        if (sheet && !identity_key.empty()) by_identity_.emplace(identity_key, sheet);
    }
    return sheet;
}

namespace {

// Imports are followed this deep, no deeper.
constexpr size_t kDeepestImport = 8;

// One stylesheet of a page, in the order they apply.
struct PageSheet {
    const StylesheetImgFacts* facts = nullptr;
    const LinkedStylesheet* file = nullptr;  // null for a `<style>` element
    size_t text_begin = 0;                   // a `<style>` element's, in the page
};

struct SheetList {
    const OpenImport& open_import;
    std::vector<PageSheet> sheets;
    std::deque<LinkedStylesheet> imported;  // held, so that pointers to them stay
    std::set<std::string> included;         // files by identity

    // The stylesheets `facts` imports, each before its own imports' rules.
    void add_imports(const StylesheetImgFacts& facts, const LinkedStylesheet* from, size_t depth) {
        if (depth >= kDeepestImport) return;
        for (const CssImport& import : facts.imports) {
            LinkedStylesheet file = open_import(from, import.url);
            if (!file.sheet || !included.insert(file.sheet->identity).second) continue;
            imported.push_back(std::move(file));
            const LinkedStylesheet& held = imported.back();
            add_imports(held.sheet->facts, &held, depth + 1);
            sheets.push_back({&held.sheet->facts, &held, 0});
        }
    }
};

// What a rule can change of what is said, were it to match an img.
struct RuleReach {
    bool width_note = false;      // it has one of width or max-width
    bool own_border_box = false;  // a note of padding or border under its own border-box
    bool padding_note = false;    // one under another rule's border-box
};

// Matches the rules that need the page's elements against each img as the
// tree builder adds it, and stops the building as soon as those not yet
// matched could change no warning, whichever of them match. A rule that
// matches an img of the tree so far matches one of the whole page's (later
// elements only add ways to match), so what is matched holds.
class RuleMatcher final : public ImgWatcher {
public:
    RuleMatcher(std::string_view page, const ElementTree& tree,
                const std::vector<PageSheet>& sheets, ImgRuleVerdicts& matched)
        : elements_(page, tree), sheets_(sheets), matched_(matched) {
        for (size_t s = 0; s < sheets.size(); ++s) {
            const StylesheetImgFacts& facts = *sheets[s].facts;
            std::vector<RuleReach> reach(facts.rules.size());
            for (const ImgLayoutNote& note : facts.notes) {
                if (is_passed_over(note.fault)) continue;
                RuleReach& rule = reach[note.rule];
                if (note.fault != ImgLayoutFault::padding_or_border) {
                    rule.width_note = width_notes_ = true;
                } else if (note.own_border_box) {
                    rule.own_border_box = true;
                } else {
                    rule.padding_note = padding_notes_ = true;
                }
            }
            for (size_t r = 0; r < facts.rules.size(); ++r) {
                const ImgLayoutRule& rule = facts.rules[r];
                if (matched[s][r]) {
                    note_matched(rule);
                } else if (!rule.every_img) {
                    pending_.push_back(
                        {s, r, reach[r],
                         std::vector<uint64_t>(rule.selectors.size(), kMostSelectorSteps)});
                }
            }
        }
    }

    // Whether a rule not matched yet could change what is said.
    bool undecided() const {
        bool may_border_box = page_.sets_border_box;
        for (const Pending& pending : pending_)
            may_border_box |= rule_of(pending).border_box;
        for (const Pending& pending : pending_) {
            const ImgLayoutRule& rule = rule_of(pending);
            const RuleReach& reach = pending.reach;
            if (reach.own_border_box) return true;
            if (!page_.sets_height_auto && (reach.width_note || (rule.height_auto && width_notes_)))
                return true;
            if (padding_notes_ && !page_.sets_content_box &&
                ((reach.padding_note && page_.sets_border_box) ||
                 (rule.border_box && !page_.sets_border_box) ||
                 (rule.content_box && may_border_box)))
                return true;
        }
        return false;
    }

    // With the page's img elements known by their tags: a rule none of whose
    // selectors ends in a compound that one of them matches cannot match,
    // and one whose selector is such a compound alone matches.
    void try_img_tags(std::string_view page, std::span<const size_t> tag_begins) {
        ElementTree imgs;  // each without parent or siblings
        for (size_t begin : tag_begins) {
            imgs.imgs.push_back(static_cast<uint32_t>(imgs.nodes.size()));
            imgs.nodes.push_back({kNoElement, kNoElement, begin, "img", false});
        }
        PageElements elements(page, imgs);
        for (size_t i = 0; i < pending_.size();) {
            const ImgLayoutRule& rule = rule_of(pending_[i]);
            bool may_match = false, matches = false;
            for (const CssSelectorParts& selector : rule.selectors) {
                if (!elements.last_compound_matches_an_img(selector)) continue;
                may_match = true;
                matches |= selector.compounds.size() <= 1;
            }
            if (may_match && !matches) {
                ++i;
                continue;
            }
            if (matches) {
                matched_[pending_[i].sheet][pending_[i].rule] = true;
                note_matched(rule);
            }
            pending_[i] = std::move(pending_.back());
            pending_.pop_back();
        }
    }

    bool img_added(const ElementTree&, uint32_t img) override {
        bool newly_matched = false;
        for (size_t i = 0; i < pending_.size();) {
            Pending& pending = pending_[i];
            const ImgLayoutRule& rule = rule_of(pending);
            bool matches = false;
            for (size_t k = 0; k < rule.selectors.size() && !matches; ++k)
                matches = elements_.matches_img(rule.selectors[k], img, pending.steps_left[k]);
            if (!matches) {
                ++i;
                continue;
            }
            matched_[pending.sheet][pending.rule] = true;
            note_matched(rule);
            newly_matched = true;
            pending_[i] = std::move(pending_.back());
            pending_.pop_back();
        }
        return newly_matched && !undecided();
    }

    // Rules that matched no img as the tree grew, against the whole tree:
    // the elements that came before a table after it, and a late `<html>`
    // tag's attributes, may match them now.
    void match_the_rest(std::string_view page, const ElementTree& tree) {
        PageElements elements(page, tree);
        for (const Pending& pending : pending_) {
            for (const CssSelectorParts& selector : rule_of(pending).selectors) {
                if (elements.matches_an_img(selector)) {
                    matched_[pending.sheet][pending.rule] = true;
                    break;
                }
            }
        }
    }

private:
    struct Pending {
        size_t sheet;
        size_t rule;
        RuleReach reach;
        std::vector<uint64_t> steps_left;  // of each selector
    };

    const ImgLayoutRule& rule_of(const Pending& pending) const {
        return sheets_[pending.sheet].facts->rules[pending.rule];
    }

    void note_matched(const ImgLayoutRule& rule) {
        page_.sets_height_auto |= rule.height_auto;
        page_.sets_border_box |= rule.border_box;
        page_.sets_content_box |= rule.content_box;
    }

    PageElements elements_;
    const std::vector<PageSheet>& sheets_;
    ImgRuleVerdicts& matched_;
    std::vector<Pending> pending_;  // rules not matched yet that need the elements
    PageImgFacts page_;             // of the rules matched so far
    bool width_notes_ = false;      // of any rule
    bool padding_notes_ = false;    // under another rule's border-box, of any rule
};

// Which rules match an img of the page. A rule whose selector is plain
// `img` or `*` matches when the page has an img; the others need the page's
// elements, which are read only as far as those rules could change what is
// said.
ImgRuleVerdicts match_rules(std::string_view page, PageImgs imgs,
                            const std::vector<PageSheet>& sheets, ElementTree& tree) {
    const bool page_has_img = imgs.end > 0;
    ImgRuleVerdicts matched(sheets.size());
    for (size_t s = 0; s < sheets.size(); ++s) {
        const std::vector<ImgLayoutRule>& rules = sheets[s].facts->rules;
        matched[s].assign(rules.size(), false);
        for (size_t r = 0; r < rules.size(); ++r)
            matched[s][r] = page_has_img && rules[r].every_img;
    }
    if (!page_has_img) return matched;
    RuleMatcher matcher(page, tree, sheets, matched);
    if (!imgs.tag_begins.empty() && matcher.undecided())
        matcher.try_img_tags(page, imgs.tag_begins);
    if (!matcher.undecided()) return matched;
    // Later elements stand after every img: no selector of one sees them.
    const std::string_view read = page.substr(0, std::min(imgs.end, page.size()));
    build_element_tree(read, tree, &matcher);
    if (matcher.undecided()) matcher.match_the_rest(page, tree);
    // A large tree's blocks would come from the system and go back each
    // page; what is kept stays bounded for each worker.
    if (tree.nodes.capacity() * sizeof(ElementNode) + tree.imgs.capacity() * sizeof(uint32_t) >
        kMostKeptElementTreeBytes)
        tree = ElementTree();
    return matched;
}

}  // namespace

PageImgs page_imgs_of(const ModernPassResult& pass) {
    // Fewer imgs than steps: a selector tried on each runs out of none.
    static_assert(kKeptImgTagBegins < kMostSelectorSteps);
    PageImgs imgs{pass.img_tags_end, {}};
    if (!pass.tangled_foreign_content && pass.img_tag_begins.size() == pass.img_tags)
        imgs.tag_begins = pass.img_tag_begins;
    return imgs;
}

void find_stylesheet_warnings(std::string_view page, const std::string& page_path, PageImgs imgs,
                              const std::vector<PageStylesheet>& stylesheets,
                              const std::vector<LinkedStylesheet>& linked,
                              const OpenImport& open_import, std::vector<StylesheetWarning>& out,
                              ElementTree* kept_tree) {
    // The facts of every stylesheet first: a rule warns or not by all of them.
    std::deque<StylesheetImgFacts> own_facts;  // of the `<style>` elements
    SheetList list{open_import, {}, {}, {}};
    size_t next_linked = 0;
    for (const PageStylesheet& stylesheet : stylesheets) {
        if (stylesheet.linked) {
            const LinkedStylesheet& file = linked.at(next_linked++);
            // A file linked twice, by any names, says its rules once.
            if (!file.sheet || !list.included.insert(file.sheet->identity).second) continue;
            list.add_imports(file.sheet->facts, &file, 1);
            list.sheets.push_back({&file.sheet->facts, &file, 0});
        } else {
            own_facts.push_back(read_stylesheet_img_facts(
                page.substr(stylesheet.text_begin, stylesheet.text_end - stylesheet.text_begin)));
            list.add_imports(own_facts.back(), nullptr, 1);
            list.sheets.push_back({&own_facts.back(), nullptr, stylesheet.text_begin});
        }
    }
    const std::vector<PageSheet>& sheets = list.sheets;
    ElementTree own_tree;
    const ImgRuleVerdicts matched =
        match_rules(page, imgs, sheets, kept_tree ? *kept_tree : own_tree);
    std::vector<const StylesheetImgFacts*> facts;
    for (const PageSheet& sheet : sheets)
        facts.push_back(sheet.facts);
    const PageImgFacts together = combine_img_facts(facts, &matched);
    LineCounter page_lines(page);
    for (size_t s = 0; s < sheets.size(); ++s) {
        const PageSheet& sheet = sheets[s];
        const std::vector<ImgLayoutNote>& notes = sheet.facts->notes;
        for (size_t i = 0; i < notes.size(); ++i) {
            const ImgLayoutNote& note = notes[i];
            const bool rule_matches = is_passed_over(note.fault) || matched[s][note.rule];
            if (!img_layout_note_warns(note, together, rule_matches)) continue;
            if (sheet.file) {
                const auto [line, column] = sheet.file->sheet->note_positions[i];
                out.push_back({sheet.file->display_path, line, column, note.fault,
                               sheet.file->sheet->identity + '\n' + std::to_string(note.offset) +
                                   '\n' + std::to_string(static_cast<int>(note.fault))});
            } else {
                const auto [line, column] =
                    page_lines.line_and_column(sheet.text_begin + note.offset);
                out.push_back({page_path, line, column, note.fault, {}});
            }
        }
    }
}

}  // namespace dimtag
