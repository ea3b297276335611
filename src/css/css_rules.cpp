/*
 * Turns the text of a stylesheet into a flat list of style rules, with nested ones unfolded into
 * rules of their own. The text is tokenized once, and from then on the code passes around
 * half-open ranges of token indices. read_rule_list walks lists of rules and goes into grouping
 * at-rules, read_style_block walks the inside of one rule, and both append to the same vector
 * through a shared RuleReader. Each cuts its range into statements and recurses with the depth
 * raised by one, so a rule is stored before whatever is nested in it.
 */
#include "css/css_rules.h"

#include <span>

#include "common/ascii_case.h"
#include "css/css_statements.h"

namespace dimtag {

namespace {

// Blocks nested deeper than this are skipped: it keeps the work on a
// hostile stylesheet linear, and no real one comes near it.
constexpr size_t max_nesting = 32;
// Nested rules multiply their selectors with the outer ones; beyond this
// many, the rest are dropped.
constexpr size_t max_selectors = 256;

// Owns nothing: what it refers to must outlive it, and `tokens` must have been cut from `text`,
// since token offsets index into it. `rules` is a reference, so a const reader can still append.
struct RuleReader {
    std::string_view text;
    std::span<const CssToken> tokens;
    std::vector<CssRule>& rules;
};

bool is_blank(const CssToken& token) {
    return token.kind == CssTokenKind::whitespace || token.kind == CssTokenKind::comment;
}

// The text of tokens [begin, end) without the blanks at either end.
std::string trimmed_text(const RuleReader& reader, size_t begin, size_t end) {
    while (begin < end && is_blank(reader.tokens[begin]))
        ++begin;
    while (end > begin && is_blank(reader.tokens[end - 1]))
        --end;
    if (begin == end) return {};
    const size_t from = reader.tokens[begin].begin;
    return std::string(reader.text.substr(from, reader.tokens[end - 1].end - from));
}

std::vector<std::string> split_selectors(const RuleReader& reader, size_t begin, size_t end) {
    std::vector<std::string> selectors;
    size_t depth = 0;
    size_t start = begin;
    // Runs one step past the last token, so the final selector is pushed too and even an empty
    // range yields one entry. `:is(a, b), c` gives `:is(a, b)` and `c`, as the comma inside the
    // function is at depth 1.
    for (size_t at = begin; at <= end; ++at) {
        if (at == end || (depth == 0 && reader.tokens[at].kind == CssTokenKind::comma)) {
            // An empty one stays: it spoils the rule, as in a browser.
            selectors.push_back(trimmed_text(reader, start, at));
            start = at + 1;
        } else if (opens_block(reader.tokens[at].kind)) {
            ++depth;
        } else if (closes_block(reader.tokens[at].kind) && depth > 0) {
            // A stray closing bracket at depth 0 is passed over; the unsigned depth must not wrap.
            --depth;
        }
    }
    return selectors;
}

// A nested selector in the context of the outer ones: `&` stands for each
// outer selector; without one, the outer selector comes first.
std::vector<std::string> nest_selectors(const std::vector<std::string>& outer,
                                        const std::vector<std::string>& inner) {
    std::vector<std::string> selectors;
    for (const std::string& nested : inner) {
        // Working on tokens leaves an `&` inside a string or a comment untouched. With outer `a,
        // b` and inner `& c, d`, the result is `a c`, `b c`, `a d`, `b d`.
        const std::vector<CssToken> tokens = tokenize_css(nested);
        bool has_ampersand = false;
        for (const CssToken& token : tokens)
            has_ampersand |= token.kind == CssTokenKind::delim && token.value == "&";
        for (const std::string& parent : outer) {
            if (selectors.size() >= max_selectors) return selectors;
            if (nested.empty()) {
                // One empty entry is enough to spoil the rule, so it is not repeated for each
                // parent.
                selectors.emplace_back();
                break;
            }
            if (!has_ampersand) {
                selectors.push_back(parent + ' ' + nested);
                continue;
            }
            std::string selector;
            for (const CssToken& token : tokens) {
                if (token.kind == CssTokenKind::delim && token.value == "&") {
                    selector += parent;
                } else {
                    // Copies the source bytes, not `value`, which has lost its quotes and escapes.
                    selector.append(nested, token.begin, token.end - token.begin);
                }
            }
            selectors.push_back(std::move(selector));
        }
    }
    return selectors;
}

bool is_grouping_rule(const CssToken& at_keyword) {
    static constexpr std::string_view names[] = {"media",         "supports",      "layer",
                                                 "container",     "scope",         "document",
                                                 "-moz-document", "starting-style"};
    for (std::string_view name : names) {
        if (at_keyword.value.size() == name.size() &&
            has_prefix_ignoring_case(at_keyword.value, 0, name)) {
            return true;
        }
    }
    return false;
}

size_t first_solid(const RuleReader& reader, size_t at, size_t end) {
    while (at < end && is_blank(reader.tokens[at]))
        ++at;
    return at;
}

void read_rule_list(const RuleReader& reader, size_t first, size_t last, bool top_level,
                    size_t depth);

// The block (first, last) of a style rule whose selectors are `selectors`:
// its declarations, and the rules nested in it. `offset` is where the rule
// (or the at-rule that holds these declarations) begins.
void read_style_block(const RuleReader& reader, size_t offset,
                      const std::vector<std::string>& selectors, size_t first, size_t last,
                      size_t depth) {
    // An index, not a reference: the recursive calls below push into the same vector and may move
    // its elements.
    const size_t index = reader.rules.size();
    reader.rules.push_back(CssRule{offset, selectors, {}});
    // At the limit the rule stays in the list with its selectors but without declarations.
    if (depth >= max_nesting) return;
    size_t at = first;
    while (at < last) {
        const CssToken& token = reader.tokens[at];
        if (is_blank(token) || token.kind == CssTokenKind::semicolon) {
            ++at;
            continue;
        }
        const CssStatement statement = read_css_statement(reader.tokens, at, last, true);
        if (!statement.has_block) {
            if (token.kind != CssTokenKind::at_keyword) {
                read_css_declarations(reader.text, reader.tokens, at, statement.end,
                                      reader.rules[index].declarations);
            }
        } else if (token.kind == CssTokenKind::at_keyword) {
            // `img { @media (...) { max-width: 100% } }`: declarations of
            // the outer rule, under a condition.
            if (is_grouping_rule(token)) {
                // The at-rule's content becomes a separate CssRule with the same selectors.
                // `selectors` belongs to the caller, not to reader.rules, so it stays valid while
                // that vector grows.
                read_style_block(reader, token.begin, selectors, statement.block_open + 1,
                                 statement.block_close, depth + 1);
            }
        } else {
            const std::vector<std::string> nested =
                nest_selectors(selectors, split_selectors(reader, at, statement.block_open));
            read_style_block(reader, token.begin, nested, statement.block_open + 1,
                             statement.block_close, depth + 1);
        }
        // The end of a statement is past its first token, so the loop moves on even over input
        // that was skipped.
        at = statement.end;
    }
}

void read_rule_list(const RuleReader& reader, size_t first, size_t last, bool top_level,
                    size_t depth) {
    size_t at = first;
    while (at < last) {
        const CssToken& token = reader.tokens[at];
        if (is_blank(token) || (!top_level && token.kind == CssTokenKind::semicolon) ||
            (top_level && (token.kind == CssTokenKind::cdo || token.kind == CssTokenKind::cdc))) {
            ++at;
            continue;
        }
        const bool at_rule = token.kind == CssTokenKind::at_keyword;
        // A top-level style rule does not stop at `;`: in `a; b {}` the whole `a; b` is the
        // prelude. `@import` and the like do end there.
        const CssStatement statement =
            read_css_statement(reader.tokens, at, last, at_rule || !top_level);
        if (statement.has_block && depth < max_nesting) {
            if (at_rule) {
                if (is_grouping_rule(token)) {
                    // Blocks of other at-rules, such as @font-face and @keyframes, are passed over
                    // whole, so their content is not read as style rules.
                    read_rule_list(reader, statement.block_open + 1, statement.block_close, false,
                                   depth + 1);
                }
            } else if (first_solid(reader, at, statement.block_open) < statement.block_open) {
                // The test fails only for a bare `{}` block, as `at` already stands on a token
                // that is not blank.
                read_style_block(reader, token.begin,
                                 split_selectors(reader, at, statement.block_open),
                                 statement.block_open + 1, statement.block_close, depth + 1);
            }
        }
        at = statement.end;
    }
}

}  // namespace

std::vector<CssRule> read_css_rules(std::string_view stylesheet) {
    const std::vector<CssToken> tokens = tokenize_css(stylesheet);
    std::vector<CssRule> rules;
    const RuleReader reader{stylesheet, tokens, rules};
    read_rule_list(reader, 0, tokens.size(), true, 0);
    return rules;
}

}  // namespace dimtag
