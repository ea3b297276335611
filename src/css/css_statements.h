// Cutting a list of CSS tokens into statements, as CSS error recovery does:
// a statement runs to a `;` outside any block, or to the end of its first
// `{}` block. Brackets nest (`()`, `[]`, `{}`, functions); a closing bracket
// that matches no open one is an ordinary token.
#pragma once

#include <cstddef>
#include <span>

#include "css/css_tokenizer.h"

namespace dimtag {

struct CssStatement {
    size_t begin = 0;  // tokens [begin, end); `end` is past the `;` or `}`
    size_t end = 0;
    bool semicolon = false;  // ended by a `;` (the last of its tokens)
    bool has_block = false;
    // With a block: the tokens of its prelude are [begin, block_open), those
    // inside it (block_open, block_close). An unclosed block runs to the end
    // of the tokens, and block_close is that end.
    size_t block_open = 0;
    size_t block_close = 0;
};

// The statement that begins at token `at` (before `last`). `semicolon_ends`:
// false for a rule at the top of a stylesheet, whose prelude may hold `;`.
CssStatement read_css_statement(std::span<const CssToken> tokens, size_t at, size_t last,
                                bool semicolon_ends);

}  // namespace dimtag
