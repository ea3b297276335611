// One state machine for every tag, so that a tag ends where a browser ends it
// (a '>' inside a quoted value does not count); attributes are written down
// only for the tags that want them, the rest are only scanned.
#include "html/html_tokenizer.h"

#include "common/ascii_chars.h"
#include "html/byte_mask.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace dimtag {

namespace {

constexpr size_t not_found = static_cast<size_t>(-1);

// Byte classes, looked up once per byte in the loops that run over every tag.
enum : unsigned char {
    space = 1,                   // whitespace
    ends_name = 2,               // whitespace, '/' or '>': a tag name ends
    ends_attribute = 4,          // whitespace, '/', '>' or '=': an attribute name ends
    ends_unquoted = 8,           // whitespace or '>': an unquoted value ends
    between_attributes = 16,     // whitespace or '/'
    letter = 32,                 // ASCII letter
    opens_markup_after_lt = 64,  // a letter, '!', '?' or '/': "<" then this opens markup
};

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        for (unsigned char c : {' ', '\t', '\n', '\f', '\r'})
            of[c] = space | ends_name | ends_attribute | ends_unquoted | between_attributes;
        of[static_cast<unsigned char>('/')] = ends_name | ends_attribute | between_attributes;
        of[static_cast<unsigned char>('>')] = ends_name | ends_attribute | ends_unquoted;
        of[static_cast<unsigned char>('=')] = ends_attribute;
        for (int c = 'a'; c <= 'z'; ++c) {
            of[c] = letter | opens_markup_after_lt;
            of[c - 'a' + 'A'] = letter | opens_markup_after_lt;
        }
        for (unsigned char c : {'!', '?', '/'})
            of[c] |= opens_markup_after_lt;
    }
};

constexpr ByteClasses byte_classes;

bool is(char c, unsigned char classes) {
    return (byte_classes.of[static_cast<unsigned char>(c)] & classes) != 0;
}

bool ends_tag_name(char c) {
    return is(c, ends_name);
}

#if !defined(__SSE2__)
// Eight bytes of the page at a time, where SSE2 cannot take sixteen.
constexpr uint64_t every_byte(unsigned char b) {
    return 0x0101010101010101u * b;
}

uint64_t load_word(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The high bit of each byte of `word` that is `c`, and no other bit: no
// carry crosses from byte to byte, so the first byte marked is the first
// `c` in the page.
uint64_t bytes_equal_to(uint64_t word, char c) {
    const uint64_t x = word ^ every_byte(static_cast<unsigned char>(c));
    return ~(((x & every_byte(0x7F)) + every_byte(0x7F)) | x) & every_byte(0x80);
}

// Where in the word, in page order, the first marked byte stands.
size_t first_marked(uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(marks)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(marks)) / 8;
}
#endif

// The first `c` from `at` on, or not_found. Most distances on a page are a
// few bytes (between tags, inside a value): the first 32 bytes are searched
// in line, sixteen at a time with SSE2 and else a word at a time, and only
// longer distances pay for a call.
size_t find_byte(std::string_view page, size_t at, char c) {
    const size_t size = page.size();
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (const size_t near = std::min(size, at + 32); at + 16 <= near; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + at));
        const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks));
    }
#else
    for (const size_t near = std::min(size, at + 32); at + 8 <= near; at += 8) {
        const uint64_t marks = bytes_equal_to(load_word(page.data() + at), c);
        if (marks != 0) return at + first_marked(marks);
    }
#endif
    if (at >= size) return not_found;
    const void* hit = std::memchr(page.data() + at, c, size - at);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - page.data()) : not_found;
}

// From just behind the tag name to just behind the '>' that ends the tag, or
// not_found when the page ends first. Attributes are recorded only when
// `attributes` is given.
// Made twice: without recording, most of each step's bookkeeping drops out.
template <bool recording>
size_t scan_tag_body_as(std::string_view page, size_t at, std::vector<HtmlAttribute>* attributes) {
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
            if (recording) attributes->push_back(attribute);
            continue;
        }
        ++at;
        while (at < size && is(page[at], space))
            ++at;
        if (at >= size) return not_found;

        char c = page[at];
        if (c == '"' || c == '\'') {
            size_t close = find_byte(page, at + 1, c);
            if (close == not_found) return not_found;
            attribute.quote = c;
            attribute.value_begin = at + 1;
            attribute.value_end = close;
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
        if (recording) attributes->push_back(attribute);
    }
}

size_t scan_tag_body(std::string_view page, size_t at, std::vector<HtmlAttribute>* attributes) {
    return attributes ? scan_tag_body_as<true>(page, at, attributes)
                      : scan_tag_body_as<false>(page, at, nullptr);
}

constexpr std::string_view raw_text_elements[] = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
constexpr TagNameFilter raw_text_filter(raw_text_elements);

// The element, in small letters, whose start tag makes the text after it
// raw; empty for all others.
std::string_view raw_text_element(std::string_view name) {
    if (!raw_text_filter.may_match(name)) return {};
    for (std::string_view element : raw_text_elements) {
        if (html_name_is(name, element)) return element;
    }
    return {};
}

// Where the raw text that starts at `at` ends: the '<' of `</name` followed
// by whitespace, '/' or '>', or the page's end.
size_t raw_text_end(std::string_view page, size_t at, std::string_view name) {
    const size_t size = page.size();
    if (name == "plaintext") return size;
    for (;;) {
        size_t candidate = find_byte(page, at, '<');
        if (candidate == not_found) return size;
        size_t name_at = candidate + 2;
        if (name_at + name.size() < size && page[candidate + 1] == '/' &&
            html_name_is(page.substr(name_at, name.size()), name) &&
            ends_tag_name(page[name_at + name.size()])) {
            return candidate;
        }
        at = candidate + 1;
    }
}

// The '<' signs of a page, found 64 bytes at a time and kept as the bits
// of a word, so that going from one tag to the next is a bit scan.
class LessThanSigns {
public:
    LessThanSigns(std::string_view page, size_t at) : page_(page) { load(at); }

    // The first '<' from `at` on, or not_found. `at` never goes back.
    size_t next(size_t at) {
        for (;;) {
            const size_t offset = at - begin_;
            if (offset < 64) {
                const uint64_t ahead = bits_ >> offset;
                if (ahead != 0) return at + static_cast<unsigned>(std::countr_zero(ahead));
                at = begin_ + 64;
            }
            if (at >= page_.size()) return not_found;
            if (bits_ == 0 && at == begin_ + 64) {
                // A whole block without one: a long run of text, which
                // memchr crosses faster.
                at = find_byte(page_, at, '<');
                if (at == not_found) return not_found;
            }
            load(at);
        }
    }

private:
    void load(size_t at) {
        begin_ = at;
        bits_ = at < page_.size()
                    ? byte_mask(page_.data() + at, std::min<size_t>(64, page_.size() - at), '<')
                    : 0;
    }

    std::string_view page_;
    size_t begin_ = 0;  // bit i of bits_ stands for the byte at begin_ + i
    uint64_t bits_ = 0;
};

// The next '<' from `at` on that opens markup, or not_found.
size_t next_markup(std::string_view page, size_t at) {
    LessThanSigns signs(page, at);
    for (;;) {
        size_t candidate = signs.next(at);
        if (candidate == not_found || candidate + 1 >= page.size()) return not_found;
        if (is(page[candidate + 1], opens_markup_after_lt)) return candidate;
        at = candidate + 1;
    }
}

// Whether the markup whose '<' is at `begin` is a tag: a letter follows,
// or '/' and a letter.
bool is_tag(std::string_view page, size_t begin, bool& is_end_tag) {
    is_end_tag = page[begin + 1] == '/';
    size_t name_begin = begin + 1 + is_end_tag;
    return name_begin < page.size() && is_ascii_letter(page[name_begin]);
}

size_t tag_name_end(std::string_view page, size_t at) {
    const size_t size = page.size();
    while (at < size && !ends_tag_name(page[at]))
        ++at;
    return at;
}

// The end of a comment or declaration that starts at `begin`, or not_found.
size_t other_markup_end(std::string_view page, size_t begin) {
    if (page.compare(begin, 4, "<!--") == 0) {
        // From the first dash, so that <!--> and <!---> end where they stand.
        size_t close = page.find("-->", begin + 2);
        return close == std::string_view::npos ? not_found : close + 3;
    }
    size_t close = find_byte(page, begin + 2, '>');
    return close == not_found ? not_found : close + 1;
}

// Reads the markup at tokenizer.at, which opens markup.
void read_markup(HtmlTokenizer& tokenizer, HtmlToken& token, WantsAttributes wants_attributes) {
    std::string_view page = tokenizer.page;
    const size_t begin = tokenizer.at;
    token.begin = begin;
    size_t end = not_found;

    bool is_end_tag = false;
    if (is_tag(page, begin, is_end_tag)) {
        token.kind = is_end_tag ? HtmlTokenKind::end_tag : HtmlTokenKind::start_tag;
        token.name_begin = begin + 1 + is_end_tag;
        token.name_end = tag_name_end(page, token.name_begin);
        std::string_view name = page.substr(token.name_begin, token.name_end - token.name_begin);
        bool wanted = !is_end_tag && wants_attributes && wants_attributes(name);
        end = scan_tag_body(page, token.name_end, wanted ? &token.attributes : nullptr);
        if (end != not_found && !is_end_tag) tokenizer.raw_text_element = raw_text_element(name);
    } else {
        token.kind = page[begin + 1] == '!' && page.compare(begin, 4, "<!--") == 0
                         ? HtmlTokenKind::comment
                         : HtmlTokenKind::declaration;
        end = other_markup_end(page, begin);
    }

    if (end == not_found) {
        token.kind = HtmlTokenKind::unfinished;
        token.attributes.clear();
        end = page.size();
    }
    token.end = end;
    tokenizer.at = end;
}

// A tag that may matter to next_html_tag; its body is not read yet.
struct TagStart {
    size_t begin = 0;
    size_t name_begin = 0;
    size_t name_end = 0;
    bool is_end_tag = false;
};

// The next tag from `at` on whose name `candidates` lets through or that
// may open raw text; false at the page's end, or when the page ends inside
// a tag. Text, comments, declarations and the other tags, most of a page,
// are passed over here, in a loop that holds no more than the scan's own
// state, so that it stays in registers.
// `start_candidates` are `candidates` and the raw text elements, so that
// each tag takes one lookup.
bool next_candidate_tag(std::string_view page, LessThanSigns& signs_now, size_t& at_now,
                        const TagNameFilter& candidates, const TagNameFilter& start_candidates,
                        TagStart& tag) {
    const char* const data = page.data();
    const size_t size = page.size();
    const size_t last_begin = size - 3;  // size is 3 at least
    LessThanSigns signs = signs_now;
    size_t at = at_now;
    bool found = false;
    for (;;) {
        const size_t begin = signs.next(at);
        if (begin > last_begin) break;  // not_found too
        at = begin + 1;
        // Start tags and end tags part here: pages alternate them in patterns
        // (cells, rows, items) that the processor learns, and reading on
        // need not wait for the test, as it must when the name's place is
        // computed from it.
        const unsigned char after = byte_classes.of[static_cast<unsigned char>(data[begin + 1])];
        size_t name_begin = begin + 1;
        bool is_end_tag = false;
        if ((after & letter) == 0) {
            if ((after & opens_markup_after_lt) == 0) continue;  // a '<' in text
            is_end_tag = data[begin + 1] == '/' && is_ascii_letter(data[begin + 2]);
            if (!is_end_tag) {
                at = other_markup_end(page, begin);
                if (at == not_found) break;
                continue;
            }
            name_begin = begin + 2;
        }
        const size_t name_end = tag_name_end(page, name_begin + 1);
        const std::string_view name(data + name_begin, name_end - name_begin);
        if ((is_end_tag ? candidates : start_candidates).may_match(name)) {
            tag = {begin, name_begin, name_end, is_end_tag};
            found = true;
            break;
        }
        if (name_end < size && data[name_end] == '>') {  // most tags: <p>, </td>
            at = name_end + 1;
            continue;
        }
        at = scan_tag_body_as<false>(page, name_end, nullptr);
        if (at == not_found) break;  // the page ends inside the tag
    }
    signs_now = signs;
    at_now = at;
    return found;
}

}  // namespace

bool next_html_token(HtmlTokenizer& tokenizer, HtmlToken& token, WantsAttributes wants_attributes) {
    std::string_view page = tokenizer.page;
    const size_t begin = tokenizer.at;
    if (begin >= page.size()) return false;
    token.attributes.clear();
    token.name_begin = token.name_end = 0;
    token.begin = begin;

    if (!tokenizer.raw_text_element.empty()) {
        size_t end = raw_text_end(page, begin, tokenizer.raw_text_element);
        tokenizer.raw_text_element = {};
        if (end > begin) {
            token.kind = HtmlTokenKind::text;
            token.end = tokenizer.at = end;
            return true;
        }
    }

    const size_t markup = next_markup(page, begin);
    if (markup == begin) {
        read_markup(tokenizer, token, wants_attributes);
        return true;
    }
    token.kind = HtmlTokenKind::text;
    token.end = tokenizer.at = markup == not_found ? page.size() : markup;
    return true;
}

bool next_html_tag(HtmlTokenizer& tokenizer, HtmlToken& token, const TagNameFilter& candidates,
                   TagInterestOf interest_of) {
    const std::string_view page = tokenizer.page;
    const char* const data = page.data();
    const size_t size = page.size();
    size_t at = tokenizer.at;
    if (!tokenizer.raw_text_element.empty()) {
        at = raw_text_end(page, at, tokenizer.raw_text_element);
        tokenizer.raw_text_element = {};
    }
    // A whole tag takes three bytes at least: what starts later is not one.
    if (size < 3) {
        tokenizer.at = size;
        return false;
    }
    LessThanSigns signs(page, at);
    const TagNameFilter start_candidates = candidates.either(raw_text_filter);
    TagStart tag;
    while (next_candidate_tag(page, signs, at, candidates, start_candidates, tag)) {
        const std::string_view name(data + tag.name_begin, tag.name_end - tag.name_begin);
        const TagInterest interest =
            candidates.may_match(name) ? interest_of(name, tag.is_end_tag) : TagInterest::none;
        const bool with_attributes = interest == TagInterest::attributes && !tag.is_end_tag;
        if (with_attributes) token.attributes.clear();
        size_t end = tag.name_end + 1;
        if (tag.name_end >= size || data[tag.name_end] != '>') {
            end = scan_tag_body(page, tag.name_end, with_attributes ? &token.attributes : nullptr);
            if (end == not_found) break;  // the page ends inside the tag
        }
        at = end;
        if (!tag.is_end_tag && raw_text_filter.may_match(name)) {
            const std::string_view raw_text = raw_text_element(name);
            if (!raw_text.empty()) {
                if (interest == TagInterest::none) {
                    at = raw_text_end(page, at, raw_text);
                    continue;
                }
                tokenizer.raw_text_element = raw_text;
            }
        }
        if (interest == TagInterest::none) continue;
        if (!with_attributes) token.attributes.clear();
        token.kind = tag.is_end_tag ? HtmlTokenKind::end_tag : HtmlTokenKind::start_tag;
        token.begin = tag.begin;
        token.end = end;
        token.name_begin = tag.name_begin;
        token.name_end = tag.name_end;
        tokenizer.at = end;
        return true;
    }
    tokenizer.at = size;
    return false;
}

}  // namespace dimtag
