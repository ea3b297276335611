// Selectors matched against a page's elements as the tree builder nests them
// (element_tree.h): types, classes, ids and attribute tests, over the four
// combinators. An element's attributes are read from its tag when a
// selector first asks for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/img_selector.h"
#include "html/element_tree.h"

namespace dimtag {

// Steps a selector may take over one page before it counts as matching.
constexpr uint64_t kMostSelectorSteps = 1u << 16;

class PageElements {
public:
    // `page` and `tree` must outlive this. The tree may grow while this is
    // in use, its earlier elements as they are: the attributes read of an
    // element are kept.
    PageElements(std::string_view page, const ElementTree& tree);

    // Whether `selector` matches one of the page's img elements. Classes,
    // ids and attribute values compare without regard to case, so that a
    // page in quirks mode is not missed. A selector whose matching would
    // take too long counts as matching. May throw std::bad_alloc only.
    bool matches_an_img(const CssSelectorParts& selector);

    // Whether `selector` matches the img element `img`, with the steps left
    // of the selector's kMostSelectorSteps for the page: one that runs out
    // matches. May throw std::bad_alloc only.
    bool matches_img(const CssSelectorParts& selector, uint32_t img, uint64_t& steps_left);

    // Whether the last compound of `selector` matches one of the imgs by
    // itself: when none does, neither does the selector. May throw
    // std::bad_alloc only.
    bool last_compound_matches_an_img(const CssSelectorParts& selector);

private:
    using Attributes = std::vector<std::pair<std::string, std::string>>;  // name in small letters

    const Attributes& attributes_of(uint32_t node);
    bool compound_matches(const CssCompound& compound, uint32_t node);
    bool matches_from(const CssSelectorParts& selector, size_t compound, uint32_t node);

    std::string_view page_;
    const ElementTree& tree_;
    std::vector<uint32_t> read_;  // each node's index in attributes_, or kNoElement
    std::vector<Attributes> attributes_;
    uint64_t steps_left_ = 0;
};

}  // namespace dimtag
