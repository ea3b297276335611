// The style rules of a stylesheet, read as a browser reads them, with
// nothing loaded that it names (`@import` is not followed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "css/css_declarations.h"

namespace dimtag {

struct CssRule {
    size_t offset = 0;  // of the rule's first byte in the stylesheet
    // Split at the commas outside brackets, trimmed, comments kept (an
    // empty one, as between two commas, stays). A rule
    // nested in another has its `&` replaced by each of the outer selectors,
    // or those put in front of it.
    std::vector<std::string> selectors;
    std::vector<CssDeclaration> declarations;  // its own, in order
};

// The style rules of `stylesheet` in order, a rule before those nested in
// it; the rules inside @media, @supports, @layer, @container, @scope,
// @starting-style and @document blocks included. What does not read as a
// rule is skipped as CSS error recovery skips it. May throw std::bad_alloc
// only.
std::vector<CssRule> read_css_rules(std::string_view stylesheet);

}  // namespace dimtag
