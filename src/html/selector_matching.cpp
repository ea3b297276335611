// Right to left, as browsers match: the last compound against an img, then
// each combinator's candidates for the compound before it, with a bound on
// the steps that a selector of many descendant combinators over a deep page
// could otherwise take.
#include "html/selector_matching.h"

#include "common/ascii_case.h"
#include "common/ascii_chars.h"
#include "html/character_references.h"
#include "html/html_tokenizer.h"

namespace dimtag {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && has_prefix_ignoring_case(a, 0, b);
}

// `b` in small letters; `a` any.
bool contains_ignoring_case(std::string_view a, std::string_view b) {
    if (b.empty()) return false;
    for (size_t at = 0; at + b.size() <= a.size(); ++at)
        if (has_prefix_ignoring_case(a, at, b)) return true;
    return false;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether the whitespace-separated words of `list` hold `word`.
bool has_word(std::string_view list, std::string_view word) {
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && is_ascii_whitespace(list[at]))
            ++at;
        size_t end = at;
        while (end < list.size() && !is_ascii_whitespace(list[end]))
            ++end;
        if (end > at && same_ignoring_case(list.substr(at, end - at), word)) return true;
        at = end;
    }
    return false;
}

bool attribute_test_holds(const CssAttributeTest& test, std::string_view value) {
    const std::string wanted = lower(test.value);
    const std::string have = lower(value);
    switch (test.match) {
        case 0: return true;
        case '=': return have == wanted;
        case '~': return has_word(have, wanted);
        case '|': return have == wanted || (have.starts_with(wanted + "-"));
        case '^': return !wanted.empty() && have.starts_with(wanted);
        case '$': return !wanted.empty() && have.ends_with(wanted);
        case '*': return contains_ignoring_case(have, wanted);
        default: return true;
    }
}

}  // namespace

PageElements::PageElements(std::string_view page, const ElementTree& tree)
    : page_(page), tree_(tree) {}

const PageElements::Attributes& PageElements::attributes_of(uint32_t node) {
    if (node >= read_.size()) read_.resize(tree_.nodes.size(), kNoElement);
    if (read_[node] != kNoElement) return attributes_[read_[node]];
    read_[node] = static_cast<uint32_t>(attributes_.size());
    attributes_.emplace_back();
    const size_t begin = tree_.nodes[node].tag_begin;
    if (begin == kNoTag) return attributes_.back();
    HtmlTokenizer tokenizer;
    tokenizer.page = page_;
    tokenizer.at = begin;
    HtmlToken token;
    if (!next_html_token(tokenizer, token, [](std::string_view) { return true; }))
        return attributes_.back();
    Attributes& found = attributes_.back();
    for (const HtmlAttribute& attribute : token.attributes) {
        std::string name =
            lower(page_.substr(attribute.name_begin, attribute.name_end - attribute.name_begin));
        bool seen = false;
        for (const auto& [known, value] : found)
            seen = seen || known == name;
        if (seen) continue;  // the first of a name counts
        found.emplace_back(std::move(name), decode_character_references(page_.substr(
                                                attribute.value_begin,
                                                attribute.value_end - attribute.value_begin)));
    }
    return found;
}

bool PageElements::compound_matches(const CssCompound& compound, uint32_t node) {
    const ElementNode& element = tree_.nodes[node];
    if (!compound.type.empty() && !same_ignoring_case(element.name, compound.type)) return false;
    if (compound.ids.empty() && compound.classes.empty() && compound.attributes.empty())
        return true;
    const Attributes& attributes = attributes_of(node);
    auto value_of = [&](std::string_view name) -> const std::string* {
        for (const auto& [known, value] : attributes)
            if (known == name) return &value;
        return nullptr;
    };
    for (const std::string& id : compound.ids) {
        const std::string* value = value_of("id");
        if (!value || !same_ignoring_case(*value, id)) return false;
    }
    for (const std::string& name : compound.classes) {
        const std::string* value = value_of("class");
        if (!value || !has_word(*value, name)) return false;
    }
    for (const CssAttributeTest& test : compound.attributes) {
        const std::string* value = value_of(test.name);
        if (!value || !attribute_test_holds(test, *value)) return false;
    }
    return true;
}

bool PageElements::matches_from(const CssSelectorParts& selector, size_t compound, uint32_t node) {
    if (steps_left_ == 0) return true;
    --steps_left_;
    if (!compound_matches(selector.compounds[compound], node)) return false;
    if (compound == 0) return true;
    const size_t before = compound - 1;
    const ElementNode& element = tree_.nodes[node];
    switch (selector.combinators[before]) {
        case CssCombinator::child:
            return element.parent != kNoElement && matches_from(selector, before, element.parent);
        case CssCombinator::descendant:
            for (uint32_t up = element.parent; up != kNoElement; up = tree_.nodes[up].parent)
                if (matches_from(selector, before, up)) return true;
            return false;
        case CssCombinator::next_sibling:
            return element.previous_sibling != kNoElement &&
                   matches_from(selector, before, element.previous_sibling);
        case CssCombinator::later_sibling:
            for (uint32_t back = element.previous_sibling; back != kNoElement;
                 back = tree_.nodes[back].previous_sibling)
                if (matches_from(selector, before, back)) return true;
            return false;
    }
    return true;
}

bool PageElements::matches_an_img(const CssSelectorParts& selector) {
    uint64_t steps_left = kMostSelectorSteps;
    for (uint32_t img : tree_.imgs)
        if (matches_img(selector, img, steps_left)) return true;
    return false;
}

bool PageElements::last_compound_matches_an_img(const CssSelectorParts& selector) {
    if (selector.compounds.empty()) return !tree_.imgs.empty();
    for (uint32_t img : tree_.imgs)
        if (compound_matches(selector.compounds.back(), img)) return true;
    return false;
}

bool PageElements::matches_img(const CssSelectorParts& selector, uint32_t img,
                               uint64_t& steps_left) {
    if (selector.compounds.empty() || steps_left == 0) return true;
    steps_left_ = steps_left;
    const bool matches = matches_from(selector, selector.compounds.size() - 1, img);
    steps_left = steps_left_;
    return matches || steps_left == 0;
}

}  // namespace dimtag
