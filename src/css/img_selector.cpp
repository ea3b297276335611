#include "css/img_selector.h"

#include <vector>

#include "common/ascii_case.h"
#include "css/css_tokenizer.h"

namespace {

bool is_delim(const CssToken& token, char c) {
    return token.kind == CssTokenKind::delim && token.value.size() == 1 && token.value[0] == c;
}

bool is_named(const CssToken& token, std::string_view lower_name) {
    return token.value.size() == lower_name.size() &&
           has_prefix_ignoring_case(token.value, 0, lower_name);
}

bool is_open(CssTokenKind kind) {
    return kind == CssTokenKind::open_square || kind == CssTokenKind::open_paren ||
           kind == CssTokenKind::function || kind == CssTokenKind::open_curly;
}
bool is_close(CssTokenKind kind) {
    return kind == CssTokenKind::close_square || kind == CssTokenKind::close_paren ||
           kind == CssTokenKind::close_curly;
}

// The index after the block or function that opens at `at`.
size_t skip_block(const std::vector<CssToken>& tokens, size_t at) {
    size_t depth = 0;
    for (; at < tokens.size(); ++at) {
        if (is_open(tokens[at].kind)) {
            ++depth;
        } else if (is_close(tokens[at].kind) && --depth == 0) {
            return at + 1;
        }
    }
    return at;
}

// The pseudo-elements that CSS 2 wrote with one colon.
bool is_old_pseudo_element(const CssToken& token) {
    return is_named(token, "before") || is_named(token, "after") || is_named(token, "first-line") ||
           is_named(token, "first-letter");
}

}  // namespace

bool selector_can_match_img(std::string_view selector) {
    std::vector<CssToken> tokens;
    for (CssToken& token : tokenize_css(selector))
        if (token.kind != CssTokenKind::comment) tokens.push_back(std::move(token));
    while (!tokens.empty() && tokens.back().kind == CssTokenKind::whitespace)
        tokens.pop_back();

    // The last compound begins after the last combinator outside brackets.
    size_t compound = 0;
    for (size_t at = 0; at < tokens.size();) {
        const CssToken& token = tokens[at];
        if (is_open(token.kind)) {
            at = skip_block(tokens, at);
            continue;
        }
        const bool column =
            is_delim(token, '|') && at + 1 < tokens.size() && is_delim(tokens[at + 1], '|');
        if (token.kind == CssTokenKind::whitespace || is_delim(token, '>') ||
            is_delim(token, '+') || is_delim(token, '~')) {
            compound = at + 1;
        } else if (column) {
            compound = at + 2;
            ++at;
        }
        ++at;
    }
    size_t at = compound;
    while (at < tokens.size() && tokens[at].kind == CssTokenKind::whitespace)
        ++at;
    if (at >= tokens.size()) return false;

    // A namespace prefix: `ns|img`, `*|img`, `|img`.
    if (at + 1 < tokens.size() && is_delim(tokens[at + 1], '|') &&
        (tokens[at].kind == CssTokenKind::ident || is_delim(tokens[at], '*'))) {
        at += 2;
    } else if (is_delim(tokens[at], '|')) {
        ++at;
    }
    if (at >= tokens.size()) return false;
    const CssToken& type = tokens[at];
    if (!is_delim(type, '*') && !(type.kind == CssTokenKind::ident && is_named(type, "img"))) {
        return false;
    }
    ++at;
    while (at < tokens.size()) {
        const CssToken& token = tokens[at];
        if (is_delim(token, '.') && at + 1 < tokens.size() &&
            tokens[at + 1].kind == CssTokenKind::ident) {
            at += 2;
        } else if (token.kind == CssTokenKind::hash) {
            ++at;
        } else if (token.kind == CssTokenKind::open_square) {
            at = skip_block(tokens, at);
        } else if (token.kind == CssTokenKind::colon && at + 1 < tokens.size()) {
            const CssToken& name = tokens[at + 1];
            if (name.kind == CssTokenKind::ident) {
                if (is_old_pseudo_element(name)) return false;
                at += 2;
            } else if (name.kind == CssTokenKind::function) {
                at = skip_block(tokens, at + 1);
            } else {
                return false;  // `::` begins a pseudo-element, anything else is no selector
            }
        } else {
            return false;
        }
    }
    return true;
}
