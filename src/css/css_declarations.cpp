#include "css/css_declarations.h"

#include "common/ascii_case.h"
#include "css/css_statements.h"

namespace dimtag {

namespace {

bool is_blank(const CssToken& token) {
    return token.kind == CssTokenKind::whitespace || token.kind == CssTokenKind::comment;
}

// The last token before `end` (after `begin`) that is not blank, or `begin`
// when there is none: so end == begin means nothing is left.
size_t trim_end(std::span<const CssToken> tokens, size_t begin, size_t end) {
    while (end > begin && is_blank(tokens[end - 1]))
        --end;
    return end;
}

bool is_ident_named(const CssToken& token, std::string_view lower_name) {
    return token.kind == CssTokenKind::ident && token.value.size() == lower_name.size() &&
           has_prefix_ignoring_case(token.value, 0, lower_name);
}

// The source text of tokens [begin, end), comments out. A comment between
// two other tokens leaves a space, so that they stay apart.
std::string value_text(std::string_view text, std::span<const CssToken> tokens, size_t begin,
                       size_t end) {
    std::string value;
    bool after_comment = false;
    for (size_t at = begin; at < end; ++at) {
        const CssToken& token = tokens[at];
        if (token.kind == CssTokenKind::comment) {
            after_comment = true;
            continue;
        }
        if (after_comment && !value.empty() && !is_css_whitespace(value.back()) &&
            token.kind != CssTokenKind::whitespace) {
            value += ' ';
        }
        after_comment = false;
        value.append(text.substr(token.begin, token.end - token.begin));
    }
    return value;
}

void read_declaration(std::string_view text, std::span<const CssToken> tokens, size_t begin,
                      size_t end, std::vector<CssDeclaration>& out) {
    if (tokens[begin].kind != CssTokenKind::ident) return;
    size_t at = begin + 1;
    while (at < end && is_blank(tokens[at]))
        ++at;
    if (at >= end || tokens[at].kind != CssTokenKind::colon) return;
    ++at;
    while (at < end && is_blank(tokens[at]))
        ++at;
    size_t value_end = trim_end(tokens, at, end);
    CssDeclaration declaration;
    // `!important`, perhaps with blanks between: the last two tokens.
    if (value_end > at && is_ident_named(tokens[value_end - 1], "important")) {
        const size_t bang = trim_end(tokens, at, value_end - 1);
        if (bang > at && tokens[bang - 1].kind == CssTokenKind::delim &&
            tokens[bang - 1].value == "!") {
            declaration.important = true;
            value_end = trim_end(tokens, at, bang - 1);
        }
    }
    for (char c : tokens[begin].value)
        declaration.name += to_lower_ascii(c);
    declaration.value = value_text(text, tokens, at, value_end);
    if (declaration.value.empty() && !declaration.name.starts_with("--")) return;
    out.push_back(std::move(declaration));
}

}  // namespace

void read_css_declarations(std::string_view text, std::span<const CssToken> tokens, size_t first,
                           size_t last, std::vector<CssDeclaration>& out) {
    size_t at = first;
    while (at < last) {
        const CssTokenKind kind = tokens[at].kind;
        if (is_blank(tokens[at]) || kind == CssTokenKind::semicolon) {
            ++at;
            continue;
        }
        const CssStatement statement = read_css_statement(tokens, at, last, true);
        // A statement with a block is a nested rule or at-rule, not a declaration.
        if (!statement.has_block && kind != CssTokenKind::at_keyword) {
            read_declaration(text, tokens, at, statement.end - (statement.semicolon ? 1 : 0), out);
        }
        at = statement.end;
    }
}

std::vector<CssDeclaration> read_css_declarations(std::string_view text) {
    const std::vector<CssToken> tokens = tokenize_css(text);
    std::vector<CssDeclaration> declarations;
    read_css_declarations(text, tokens, 0, tokens.size(), declarations);
    return declarations;
}

}  // namespace dimtag
