// Markup found the way a browser's tokenizer finds it: tags with their
// attributes, comments, declarations, and the raw text of elements such as
// `script`. Every byte of the page belongs to exactly one token, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/ascii_case.h"

namespace dimtag {

enum class HtmlTokenKind {
    text,         // also the raw text of script, style, ... and all after <plaintext>
    start_tag,    // <name ...>
    end_tag,      // </name ...>
    comment,      // <!-- ... -->
    declaration,  // <!...>, <?...>, </ followed by other than a letter
    unfinished,   // a tag, comment or declaration that the page ends inside
};

// Offsets into the page. A value in quotes is the text between them.
struct HtmlAttribute {
    size_t space_begin = 0;  // the whitespace that stands right before the name
    size_t name_begin = 0;
    size_t name_end = 0;
    size_t value_begin = 0;  // equal to value_end when there is no value
    size_t value_end = 0;
    size_t end = 0;  // after the value and its closing quote
    char quote = 0;  // '"', '\'', or 0 when unquoted or absent
};

struct HtmlToken {
    HtmlTokenKind kind = HtmlTokenKind::text;
    size_t begin = 0;
    size_t end = 0;
    size_t name_begin = 0;  // tags only
    size_t name_end = 0;
    // Tags only; filled only when the tokenizer was asked for them.
    std::vector<HtmlAttribute> attributes;
};

struct HtmlTokenizer {
    std::string_view page;
    size_t at = 0;
    // Set by a start tag of script, style, ...: the text up to `</name`
    // comes next ("plaintext": the rest of the page). In small letters.
    std::string_view raw_text_element;
};

// Whether the attributes of a start or end tag are wanted, from its name.
using WantsAttributes = bool (*)(std::string_view name);

// The next token from `tokenizer.at` on; false at the page's end. Attributes
// are recorded for tags whose name `wants_attributes` accepts (never when it
// is null); other tags are only scanned to their end.
bool next_html_token(HtmlTokenizer& tokenizer, HtmlToken& token, WantsAttributes wants_attributes);

// A first test of a tag name against a few names, by its length and its
// first two bytes: most names on a page are turned away by one lookup,
// before any comparison, and most of the rest by a second.
class TagNameFilter {
public:
    // `names` in small letters, none longer than 15 bytes.
    constexpr explicit TagNameFilter(std::span<const std::string_view> names) {
        for (std::string_view name : names) {
            first_letters_[name.size()] |= bit_of(name.front());
            second_letters_[name.size()] |= bit_of(second_byte(name));
        }
    }
    // One that lets every name through.
    static constexpr TagNameFilter every_name() {
        TagNameFilter filter({});
        for (size_t length = 0; length < 17; ++length)
            filter.first_letters_[length] = filter.second_letters_[length] = ~uint32_t{0};
        return filter;
    }
    // One that lets through what this one or `other` lets through, and
    // maybe more.
    constexpr TagNameFilter either(const TagNameFilter& other) const {
        TagNameFilter both = *this;
        for (size_t length = 0; length < 17; ++length) {
            both.first_letters_[length] |= other.first_letters_[length];
            both.second_letters_[length] |= other.second_letters_[length];
        }
        return both;
    }
    // `name` must not be empty, as no tag name is.
    constexpr bool may_match(std::string_view name) const {
        // Longer names share the last entry, which stays empty.
        const size_t length = name.size() < 16 ? name.size() : 16;
        if ((first_letters_[length] & bit_of(name.front())) == 0) return false;
        return (second_letters_[length] & bit_of(second_byte(name))) != 0;
    }

private:
    // Letters in either case, and any other byte, by its low five bits.
    static constexpr uint32_t bit_of(char c) { return uint32_t{1} << (c & 31); }
    // A name of one letter stands for its own second.
    static constexpr char second_byte(std::string_view name) { return name[name.size() > 1]; }

    uint32_t first_letters_[17] = {};
    uint32_t second_letters_[17] = {};
};

// What a pass wants of a tag, from its name and whether it is an end tag.
enum class TagInterest { none, tag, attributes };
using TagInterestOf = TagInterest (*)(std::string_view name, bool is_end_tag);

// The next start or end tag that `interest_of` wants, read as
// next_html_token reads it (attributes only for `attributes`, and never for
// an end tag); false at the page's end. Text, comments, declarations, other
// tags and a tag the page ends inside are passed over without a token.
// `interest_of` is asked only about names that `candidates` lets through.
bool next_html_tag(HtmlTokenizer& tokenizer, HtmlToken& token, const TagNameFilter& candidates,
                   TagInterestOf interest_of);

// Tag and attribute names compared without regard to ASCII case; `lower`
// must be in small letters.
inline bool html_name_is(std::string_view name, std::string_view lower) {
    return name.size() == lower.size() && has_prefix_ignoring_case(name, 0, lower);
}

}  // namespace dimtag
