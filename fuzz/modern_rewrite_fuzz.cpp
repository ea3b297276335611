// Arbitrary pages and picture sizes through the modern pass. Byte 0 holds the
// options (bit 0 upper case, bit 1 delete sizes, bit 2 the site's own
// addresses), bytes 1 to 4 choose how the fake look-up answers; the rest is
// the page.
//
// Checks: the edits rebuild the new text from the old one exactly; each lies
// inside an `img`, `image`, `source` or `video` start tag; what they take out is only width and
// height attributes (or, when sizing, a width's or height's value) and what
// they put in is only size attributes, a width's or height's digits, or a
// value for a bare width or height; the packed edits of a run that writes
// nothing rebuild the same text, and the diff made from them is the diff made
// from the new text; and a second pass over the new text, with
// the same sizes, changes nothing. Seeds hold the attributes that steer the
// pass: style, sizes, srcset with widths, data-src, data-srcset, data-sizes.
// The page's `<style>` texts lie inside it, in order. The tokenizer's tag
// reading finds the tags its token reading finds, with the pass's names and
// with every name.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "css/img_layout_rules.h"
#include "html/foreign_content.h"
#include "html/html_tokenizer.h"
#include "html/modern_rewrite.h"
#include "run/unified_diff.h"
#include "tags_as_tokens_check.h"

using namespace dimtag;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Answers {
    uint8_t kinds;  // how often a name is found, missing or without a size
    uint8_t range;  // how large sizes get
    uint8_t salt1;
    uint8_t salt2;
};

uint64_t hash_of(std::string_view bytes, uint64_t seed) {
    uint64_t hash = 14695981039346656037ull ^ seed;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash ^ (hash >> 29);
}

PictureLookup fake_look_up(const Answers& answers, const PictureName& name) {
    uint64_t hash = hash_of(name.value, answers.salt1 | (answers.salt2 << 8) |
                                            (static_cast<uint64_t>(name.form) << 16));
    PictureLookup answer;
    unsigned choice = static_cast<unsigned>(hash % 8);
    if (choice < (answers.kinds & 7)) {
        answer.result =
            choice & 1 ? PictureLookup::Result::not_found : PictureLookup::Result::no_size;
        answer.reason = "fake";
        return answer;
    }
    answer.result = PictureLookup::Result::sized;
    uint64_t limits[] = {4, 16, 200, 5000, 70000, 0xFFFFFFFFull};
    uint64_t limit = limits[answers.range % 6];
    answer.width = static_cast<uint32_t>(1 + (hash >> 8) % limit);
    answer.height = static_cast<uint32_t>(1 + (hash >> 40) % limit);
    return answer;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

// Consumes `word` (as the options write it) from the front of `text`.
bool take(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

bool take_number(std::string_view& text) {
    size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits]))
        ++digits;
    if (digits == 0 || digits > 10 || (digits > 1 && text[0] == '0')) return false;
    text.remove_prefix(digits);
    return true;
}

bool take_size_attribute(std::string_view& text, std::string_view name) {
    return take(text, " ") && take(text, name) && take(text, "=\"") && take_number(text) &&
           take(text, "\"");
}

// Only ` width="N" height="N"`, ` height="N"` or ` width="N"`.
bool is_size_insertion(std::string_view text, bool upper_case) {
    std::string_view width = upper_case ? "WIDTH" : "width";
    std::string_view height = upper_case ? "HEIGHT" : "height";
    std::string_view rest = text;
    if (take_size_attribute(rest, width) && (rest.empty() || take_size_attribute(rest, height)))
        return rest.empty();
    rest = text;
    return take_size_attribute(rest, height) && rest.empty();
}

// Whether the bytes before `at` end with the name `width` or `height`,
// standing on its own.
bool ends_with_size_name(std::string_view page, size_t at) {
    for (std::string_view name : {"width", "height"}) {
        if (at >= name.size() &&
            equal_ignoring_case(page.substr(at - name.size(), name.size()), name) &&
            (at == name.size() || is_space(page[at - name.size() - 1]) ||
             page[at - name.size() - 1] == '/' || page[at - name.size() - 1] == '"' ||
             page[at - name.size() - 1] == '\''))
            return true;
    }
    return false;
}

// The bytes before `at` are `width` or `height`, optional whitespace, '=',
// optional whitespace and an optional quote: `at` starts a size's value.
bool starts_size_value(std::string_view page, size_t at) {
    if (at > 0 && (page[at - 1] == '"' || page[at - 1] == '\'')) --at;
    while (at > 0 && is_space(page[at - 1]))
        --at;
    if (at == 0 || page[at - 1] != '=') return false;
    --at;
    while (at > 0 && is_space(page[at - 1]))
        --at;
    return ends_with_size_name(page, at);
}

void fail() {
    std::abort();
}

// Names the pass looks at, and one with a raw text element; the start tags
// of the first five are read with their attributes, as the pass reads them.
constexpr std::string_view pass_names[] = {"img",     "image", "source", "video", "link",
                                           "picture", "audio", "style",  "svg",   "script"};
constexpr TagNameFilter pass_filter(pass_names);

TagInterest pass_like_interest(std::string_view name, bool is_end_tag) {
    for (size_t i = 0; i < std::size(pass_names); ++i) {
        if (html_name_is(name, pass_names[i]))
            return !is_end_tag && i < 5 ? TagInterest::attributes : TagInterest::tag;
    }
    return TagInterest::none;
}

constexpr TagNameFilter every_name = TagNameFilter::every_name();

TagInterest attributes_of_all(std::string_view, bool) {
    return TagInterest::attributes;
}

// The start tags that the pass may change: every `img` (an `<image>` is one),
// `source` and `video`.
struct TagRange {
    size_t begin, end;
};

std::vector<TagRange> image_tags(std::string_view page) {
    std::vector<TagRange> tags;
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    // SVG and MathML as foreign content: no raw text, CDATA sections text.
    ForeignContent foreign;
    while (next_html_token(tokenizer, token, nullptr)) {
        std::string_view name = page.substr(token.name_begin, token.name_end - token.name_begin);
        if (token.kind == HtmlTokenKind::declaration && foreign.active() &&
            page.compare(token.begin, 9, "<![CDATA[") == 0) {
            const size_t close = page.find("]]>", token.begin + 9);
            tokenizer.at = close == std::string_view::npos ? page.size() : close + 3;
        }
        if (token.kind == HtmlTokenKind::end_tag && foreign.open()) foreign.end_tag(name);
        if (token.kind != HtmlTokenKind::start_tag) continue;
        if (foreign.start_tag(name, page[token.end - 2] == '/')) {
            tokenizer.raw_text_element = {};
            continue;
        }
        if (equal_ignoring_case(name, "img") || equal_ignoring_case(name, "image") ||
            equal_ignoring_case(name, "source") || equal_ignoring_case(name, "video"))
            tags.push_back({token.begin, token.end});
    }
    return tags;
}

// Whitespace, then a width or height attribute's name and what follows it.
bool is_size_attribute(std::string_view text) {
    while (!text.empty() && is_space(text[0]))
        text.remove_prefix(1);
    for (std::string_view name : {"width", "height"}) {
        if (text.size() >= name.size() && equal_ignoring_case(text.substr(0, name.size()), name) &&
            (text.size() == name.size() || is_space(text[name.size()]) || text[name.size()] == '='))
            return true;
    }
    return false;
}

void check_edits(std::string_view page, const ModernPassResult& result,
                 const ModernRewriteOptions& options) {
    std::string rebuilt;
    size_t from = 0;
    const std::vector<TagRange> tags =
        result.edits.empty() ? std::vector<TagRange>() : image_tags(page);
    size_t tag = 0;
    for (const PageEdit& edit : result.edits) {
        // Inside the tag: after its name, before its '>'.
        while (tag < tags.size() && tags[tag].end <= edit.old_begin)
            ++tag;
        check(tag < tags.size() && tags[tag].begin + 4 <= edit.old_begin &&
              edit.old_end < tags[tag].end);
        check(from <= edit.old_begin && edit.old_begin <= edit.old_end &&
              edit.old_end <= page.size());
        check(edit.new_begin == rebuilt.size() + (edit.old_begin - from));
        check(edit.new_begin <= edit.new_end && edit.new_end <= result.page.size());
        std::string_view old_text = page.substr(edit.old_begin, edit.old_end - edit.old_begin);
        std::string_view new_text(result.page.data() + edit.new_begin,
                                  edit.new_end - edit.new_begin);
        check(old_text != new_text);
        if (options.delete_sizes) {
            check(new_text.empty() && is_size_attribute(old_text));
        } else {
            // A value given to a bare width or height, or a value replaced
            // (an empty one too), and then sizes inserted: changes that
            // touch are one edit.
            std::string_view rest = new_text;
            std::string_view after_value = rest;
            if (old_text.empty() && take(after_value, "=\"") && take_number(after_value) &&
                take(after_value, "\"")) {
                check(ends_with_size_name(page, edit.old_begin));
                rest = after_value;
            } else if (!old_text.empty() || (!rest.empty() && rest[0] != ' ')) {
                check(take_number(rest));
                check(starts_size_value(page, edit.old_begin));
            }
            check(rest.empty() || is_size_insertion(rest, options.upper_case));
        }
        rebuilt.append(page.substr(from, edit.old_begin - from));
        rebuilt.append(new_text);
        from = edit.old_end;
    }
    rebuilt.append(page.substr(from));
    check(result.edits.empty() ? result.page.empty() : rebuilt == result.page);
    check(rebuilt != page || result.edits.empty());
    check(result.tags_changed <= result.edits.size());
    check((result.tags_changed == 0) == result.edits.empty());
    check(result.changed == !result.edits.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    ModernRewriteOptions options;
    options.upper_case = data[0] & 1;
    options.delete_sizes = data[0] & 2;
    // A project site with an alias at another host's root.
    static const std::vector<SiteAddress> sites = [] {
        std::vector<SiteAddress> read(2);
        std::string problem;
        check(read_site_address("https://example.org/project/", read[0], problem));
        check(read_site_address("//Project.example.net:8080", read[1], problem));
        return read;
    }();
    if (data[0] & 4) options.sites = sites;
    options.videos = data[0] & 8;
    options.remote = data[0] & 16;
    Answers answers{data[1], data[2], data[3], data[4]};
    // An exact-size copy, so that ASan sees any read past the page's end.
    std::vector<char> bytes(data + 5, data + size);
    std::string_view page(bytes.data(), bytes.size());
    check_tags_as_tokens<fail>(page, pass_filter, pass_like_interest);
    check_tags_as_tokens<fail>(page, every_name, attributes_of_all);

    LookUpPicture look_up = [&](const PictureName& name) {
        check(name.form == PictureNameForm::relative_path ||
              name.form == PictureNameForm::rooted_path || name.form == PictureNameForm::data ||
              (options.remote && name.form == PictureNameForm::remote &&
               (name.value.starts_with("http") || name.value.starts_with("HTTP") ||
                name.value.size() > 4)));
        check(!options.delete_sizes);
        return fake_look_up(answers, name);
    };
    // Videos get answers of their own, as a run's cache of videos gives them.
    Answers video_answers{answers.kinds, answers.range, static_cast<uint8_t>(answers.salt1 ^ 0x5A),
                          answers.salt2};
    LookUpPicture look_up_video = [&](const PictureName& name) {
        check(options.videos && !options.delete_sizes);
        return fake_look_up(video_answers, name);
    };
    ModernPassResult first;
    rewrite_page_modern(page, options, look_up, look_up_video, first);
    if (first.wide_encoding) {
        check(first.page.empty() && first.edits.empty() && first.findings.empty());
        return 0;
    }
    check_edits(page, first, options);
    size_t findings = 0;
    for (const Finding& finding : first.findings) {
        check(finding.line >= 1 && finding.column >= 1);
        ++findings;
    }
    check(findings == first.findings.size());
    // Stylesheets: linked local files, and `<style>` texts inside the page,
    // in order; the texts go through the stylesheet reader too.
    check(!options.delete_sizes || first.stylesheets.empty());
    size_t after_style = 0;
    for (const PageStylesheet& stylesheet : first.stylesheets) {
        if (stylesheet.linked) {
            check(stylesheet.name.form == PictureNameForm::relative_path ||
                  stylesheet.name.form == PictureNameForm::rooted_path);
            continue;
        }
        check(after_style <= stylesheet.text_begin && stylesheet.text_begin < stylesheet.text_end &&
              stylesheet.text_end <= page.size());
        after_style = stylesheet.text_end;
        read_stylesheet_img_facts(
            page.substr(stylesheet.text_begin, stylesheet.text_end - stylesheet.text_begin));
    }

    // A run that writes nothing keeps the edits packed: they rebuild the same
    // text, and its diff from them is the one made from the new text.
    ModernRewriteOptions packed_options = options;
    packed_options.record_edits = false;
    packed_options.packed_edits_only = true;
    ModernPassResult packed;
    rewrite_page_modern(page, packed_options, look_up, look_up_video, packed);
    check(packed.page.empty() && packed.edits.empty() && packed.changed == first.changed);
    check(packed.tags_changed == first.tags_changed);
    check(packed.findings.size() == first.findings.size());
    std::string rebuilt;
    size_t from = 0;
    EditList::Reader reader(packed.packed_edits);
    PackedEdit edit;
    while (reader.next(edit)) {
        check(from <= edit.old_begin && edit.old_begin <= edit.old_end &&
              edit.old_end <= page.size());
        rebuilt.append(page.substr(from, edit.old_begin - from));
        rebuilt.append(edit.replacement);
        from = edit.old_end;
    }
    rebuilt.append(page.substr(from));
    check(first.edits.empty() ? packed.packed_edits.empty() : rebuilt == first.page);
    std::string from_packed, from_new_text;
    append_unified_diff("p.html", page, packed.packed_edits, from_packed);
    append_unified_diff("p.html", page, first.page, first.edits, from_new_text);
    check(from_packed == from_new_text);

    std::string_view new_page = first.edits.empty() ? page : std::string_view(first.page);
    ModernPassResult second;
    rewrite_page_modern(new_page, options, look_up, look_up_video, second);
    check(second.page.empty());
    check(second.edits.empty() && second.tags_changed == 0);
    check(second.findings.size() == first.findings.size());
    check(second.remote_pictures == first.remote_pictures);
    check(second.stylesheets.size() == first.stylesheets.size());
    return 0;
}
