// One state machine for every tag, so that a tag ends where a browser ends it
// (a '>' inside a quoted value does not count); attributes are written down
// only for the tags that want them, the rest are only scanned.
#include "html/html_tokenizer.h"

#include <cstring>

namespace {

constexpr size_t not_found = static_cast<size_t>(-1);

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte classes, looked up once per byte in the loops that run over every tag.
enum : unsigned char {
    space = 1,               // whitespace
    ends_name = 2,           // whitespace, '/' or '>': a tag name ends
    ends_attribute = 4,      // whitespace, '/', '>' or '=': an attribute name ends
    ends_unquoted = 8,       // whitespace or '>': an unquoted value ends
    between_attributes = 16  // whitespace or '/'
};

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        for (unsigned char c : {' ', '\t', '\n', '\f', '\r'})
            of[c] = space | ends_name | ends_attribute | ends_unquoted | between_attributes;
        of[static_cast<unsigned char>('/')] = ends_name | ends_attribute | between_attributes;
        of[static_cast<unsigned char>('>')] = ends_name | ends_attribute | ends_unquoted;
        of[static_cast<unsigned char>('=')] = ends_attribute;
    }
};

constexpr ByteClasses byte_classes;

bool is(char c, unsigned char classes) {
    return (byte_classes.of[static_cast<unsigned char>(c)] & classes) != 0;
}

bool ends_tag_name(char c) {
    return is(c, ends_name);
}

// From just behind the tag name to just behind the '>' that ends the tag, or
// not_found when the page ends first.
size_t scan_tag_body(std::string_view page, size_t at, std::vector<HtmlAttribute>* attributes) {
    const size_t size = page.size();
    for (;;) {
        // Between attributes: whitespace and '/'.
        size_t space_begin = at;
        while (at < size && is(page[at], between_attributes)) {
            if (page[at] == '/') space_begin = at + 1;
            ++at;
        }
        if (at >= size) return not_found;
        if (page[at] == '>') return at + 1;

        HtmlAttribute attribute;
        attribute.space_begin = space_begin;
        attribute.name_begin = at;
        ++at;  // the name's first byte, whatever it is ('=' included)
        while (at < size && !is(page[at], ends_attribute))
            ++at;
        attribute.name_end = at;
        while (at < size && is(page[at], space))
            ++at;
        if (at >= size) return not_found;

        if (page[at] != '=') {
            // No value; whatever follows starts over between attributes.
            at = attribute.name_end;
            attribute.value_begin = attribute.value_end = attribute.end = at;
            if (attributes) attributes->push_back(attribute);
            continue;
        }
        ++at;
        while (at < size && is(page[at], space))
            ++at;
        if (at >= size) return not_found;

        char c = page[at];
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(page.data() + at + 1, c, size - at - 1);
            if (!close) return not_found;
            attribute.quote = c;
            attribute.value_begin = at + 1;
            attribute.value_end =
                static_cast<size_t>(static_cast<const char*>(close) - page.data());
            attribute.end = attribute.value_end + 1;
            at = attribute.end;
        } else if (c == '>') {
            attribute.value_begin = attribute.value_end = attribute.end = at;
        } else {
            attribute.value_begin = at;
            while (at < size && !is(page[at], ends_unquoted))
                ++at;
            if (at >= size) return not_found;
            attribute.value_end = attribute.end = at;
        }
        if (attributes) attributes->push_back(attribute);
    }
}

// The end of a tag whose attributes are not wanted, found without reading
// them: only a quoted value can hold a '>', so without a quote before the
// first '>' that '>' ends the tag. not_found when a quote comes first (the
// attributes must then be read) or when the page ends.
size_t quick_tag_end(std::string_view page, size_t at) {
    const char* from = page.data() + at;
    const void* close = std::memchr(from, '>', page.size() - at);
    if (!close) return not_found;
    size_t length = static_cast<size_t>(static_cast<const char*>(close) - from);
    if (std::memchr(from, '"', length) || std::memchr(from, '\'', length)) return not_found;
    return at + length + 1;
}

// The element, in small letters, whose start tag makes the text after it
// raw; empty for all others.
std::string_view raw_text_element(std::string_view name) {
    static constexpr std::string_view raw_text_elements[] = {"script",  "style",    "textarea",
                                                             "title",   "xmp",      "iframe",
                                                             "noembed", "noframes", "plaintext"};
    if (name.size() < 3 || name.size() > 9) return {};
    switch (lower_ascii(name[0])) {
        case 'i':
        case 'n':
        case 'p':
        case 's':
        case 't':
        case 'x': break;
        default: return {};
    }
    for (std::string_view element : raw_text_elements) {
        if (html_name_is(name, element)) return element;
    }
    return {};
}

// Whether the '<' at `at` opens markup rather than being text.
bool opens_markup(std::string_view page, size_t at) {
    if (at + 1 >= page.size()) return false;
    char next = page[at + 1];
    return is_ascii_letter(next) || next == '!' || next == '?' || next == '/';
}

// Where the raw text that starts at `at` ends: the '<' of `</name` followed
// by whitespace, '/' or '>', or the page's end.
size_t raw_text_end(std::string_view page, size_t at, std::string_view name) {
    const size_t size = page.size();
    while (at < size) {
        const void* lt = std::memchr(page.data() + at, '<', size - at);
        if (!lt) break;
        size_t candidate = static_cast<size_t>(static_cast<const char*>(lt) - page.data());
        size_t name_at = candidate + 2;
        if (name_at + name.size() < size && page[candidate + 1] == '/' &&
            html_name_is(page.substr(name_at, name.size()), name) &&
            ends_tag_name(page[name_at + name.size()])) {
            return candidate;
        }
        at = candidate + 1;
    }
    return size;
}

// Text from `at` to the next '<' that opens markup, or the page's end.
size_t text_end(std::string_view page, size_t at) {
    const size_t size = page.size();
    while (at < size) {
        const void* lt = std::memchr(page.data() + at, '<', size - at);
        if (!lt) break;
        size_t candidate = static_cast<size_t>(static_cast<const char*>(lt) - page.data());
        if (opens_markup(page, candidate)) return candidate;
        at = candidate + 1;
    }
    return size;
}

void read_markup(HtmlTokenizer& tokenizer, HtmlToken& token, WantsAttributes wants_attributes) {
    std::string_view page = tokenizer.page;
    const size_t size = page.size();
    const size_t begin = tokenizer.at;
    token.begin = begin;
    char next = page[begin + 1];
    size_t end = not_found;

    if (is_ascii_letter(next) ||
        (next == '/' && begin + 2 < size && is_ascii_letter(page[begin + 2]))) {
        token.kind = next == '/' ? HtmlTokenKind::end_tag : HtmlTokenKind::start_tag;
        size_t at = begin + (next == '/' ? 2 : 1);
        token.name_begin = at;
        while (at < size && !ends_tag_name(page[at]))
            ++at;
        token.name_end = at;
        std::string_view name = page.substr(token.name_begin, at - token.name_begin);
        bool wanted =
            token.kind == HtmlTokenKind::start_tag && wants_attributes && wants_attributes(name);
        if (at < size && !wanted) end = quick_tag_end(page, at);
        if (at < size && end == not_found)
            end = scan_tag_body(page, at, wanted ? &token.attributes : nullptr);
        if (end != not_found && token.kind == HtmlTokenKind::start_tag) {
            tokenizer.raw_text_element = raw_text_element(name);
        }
    } else if (page.compare(begin, 4, "<!--") == 0) {
        token.kind = HtmlTokenKind::comment;
        // From the first dash, so that <!--> and <!---> end where they stand.
        size_t close = page.find("-->", begin + 2);
        if (close != std::string_view::npos) end = close + 3;
    } else {
        token.kind = HtmlTokenKind::declaration;
        const void* close = std::memchr(page.data() + begin + 2, '>', size - (begin + 2));
        if (close) end = static_cast<size_t>(static_cast<const char*>(close) - page.data()) + 1;
    }

    if (end == not_found) {
        token.kind = HtmlTokenKind::unfinished;
        token.attributes.clear();
        end = size;
    }
    token.end = end;
    tokenizer.at = end;
}

}  // namespace

bool html_name_is(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (lower_ascii(name[i]) != lower[i]) return false;
    }
    return true;
}

bool next_html_token(HtmlTokenizer& tokenizer, HtmlToken& token, WantsAttributes wants_attributes) {
    std::string_view page = tokenizer.page;
    const size_t begin = tokenizer.at;
    if (begin >= page.size()) return false;
    token.attributes.clear();
    token.name_begin = token.name_end = 0;
    token.begin = begin;

    if (!tokenizer.raw_text_element.empty()) {
        std::string_view element = tokenizer.raw_text_element;
        size_t end = element == "plaintext" ? page.size() : raw_text_end(page, begin, element);
        tokenizer.raw_text_element = {};
        if (end > begin) {
            token.kind = HtmlTokenKind::text;
            token.end = tokenizer.at = end;
            return true;
        }
    }

    if (page[begin] == '<' && opens_markup(page, begin)) {
        read_markup(tokenizer, token, wants_attributes);
        return true;
    }
    token.kind = HtmlTokenKind::text;
    token.end = tokenizer.at = text_end(page, begin + 1);
    return true;
}
