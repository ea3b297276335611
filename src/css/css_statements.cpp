/*
 * Finds where one statement in a token list stops. read_css_statement steps along the prelude and
 * hands each opening bracket to find_block_close, which returns the matching closer, so that a `;`
 * or `{` within brackets does not count. Results are token indices; `last` doubles as the answer
 * for a block that is not closed.
 */
#include "css/css_statements.h"

#include <vector>

namespace dimtag {

namespace {

CssTokenKind closing_kind(CssTokenKind open) {
    switch (open) {
        case CssTokenKind::open_square: return CssTokenKind::close_square;
        case CssTokenKind::open_curly: return CssTokenKind::close_curly;
        // Serves both `(` and a function token, which already contains its `(`.
        default: return CssTokenKind::close_paren;
    }
}

// The index of the token that closes the block opened at `open`, or `last`.
// Kept without recursion, so that deep nesting costs memory, not stack.
size_t find_block_close(std::span<const CssToken> tokens, size_t open, size_t last) {
    // The closers still owed, innermost last; one that is not next in turn is ignored. In `{ [ } ]
    // }` the first `}` is passed over, as `]` is due.
    std::vector<CssTokenKind> waiting_for{closing_kind(tokens[open].kind)};
    for (size_t at = open + 1; at < last; ++at) {
        const CssTokenKind kind = tokens[at].kind;
        if (kind == waiting_for.back()) {
            waiting_for.pop_back();
            if (waiting_for.empty()) return at;
        } else if (opens_block(kind)) {
            waiting_for.push_back(closing_kind(kind));
        }
    }
    return last;
}

}  // namespace

CssStatement read_css_statement(std::span<const CssToken> tokens, size_t at, size_t last,
                                bool semicolon_ends) {
    CssStatement statement;
    statement.begin = at;
    while (at < last) {
        const CssTokenKind kind = tokens[at].kind;
        if (kind == CssTokenKind::semicolon && semicolon_ends) {
            statement.end = at + 1;
            statement.semicolon = true;
            return statement;
        }
        if (kind == CssTokenKind::open_curly) {
            statement.has_block = true;
            statement.block_open = at;
            statement.block_close = find_block_close(tokens, at, last);
            statement.end = statement.block_close < last ? statement.block_close + 1 : last;
            return statement;
        }
        at = opens_block(kind) ? find_block_close(tokens, at, last) : at;
        // An unclosed bracket has put `at` on `last` already; stepping further would leave the
        // range.
        if (at < last) ++at;
    }
    statement.end = last;
    return statement;
}

}  // namespace dimtag
