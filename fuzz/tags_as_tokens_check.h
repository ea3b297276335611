// next_html_tag skips what it is not asked for in its own way, for speed:
// it must still find every tag that next_html_token finds, with the same
// place, name and attributes, and no other. `fail` is the target's own way
// to report a fault.
#pragma once

#include <string_view>

#include "html/html_tokenizer.h"

namespace dimtag {

template <void (*fail)()>
void check_tags_as_tokens(std::string_view page, const TagNameFilter& candidates,
                          TagInterestOf interest_of) {
    auto check = [](bool condition) {
        if (!condition) fail();
    };
    auto wanted = [&](const HtmlToken& token) {
        if (token.kind != HtmlTokenKind::start_tag && token.kind != HtmlTokenKind::end_tag)
            return TagInterest::none;
        const std::string_view name =
            page.substr(token.name_begin, token.name_end - token.name_begin);
        return interest_of(name, token.kind == HtmlTokenKind::end_tag);
    };
    HtmlTokenizer tags;
    tags.page = page;
    HtmlTokenizer tokens;
    tokens.page = page;
    HtmlToken tag;
    HtmlToken token;
    while (next_html_tag(tags, tag, candidates, interest_of)) {
        do {
            check(next_html_token(tokens, token, [](std::string_view) { return true; }));
        } while (wanted(token) == TagInterest::none);
        check(tag.kind == token.kind && tag.begin == token.begin && tag.end == token.end &&
              tag.name_begin == token.name_begin && tag.name_end == token.name_end);
        check(tags.at == tokens.at && tags.raw_text_element == tokens.raw_text_element);
        const bool with_attributes =
            tag.kind == HtmlTokenKind::start_tag && wanted(token) == TagInterest::attributes;
        check(tag.attributes.size() == (with_attributes ? token.attributes.size() : 0));
        for (size_t i = 0; i < tag.attributes.size(); ++i) {
            const HtmlAttribute& a = tag.attributes[i];
            const HtmlAttribute& b = token.attributes[i];
            check(a.space_begin == b.space_begin && a.name_begin == b.name_begin &&
                  a.name_end == b.name_end && a.value_begin == b.value_begin &&
                  a.value_end == b.value_end && a.end == b.end && a.quote == b.quote);
        }
    }
    check(tags.at == page.size());
    while (next_html_token(tokens, token, nullptr))
        check(wanted(token) == TagInterest::none);
}

}  // namespace dimtag
