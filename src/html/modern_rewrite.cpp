// The page is tokenized once, and only the tags that matter here come out
// of the tokenizer; attributes are lexed only in `img` and `source` tags.
// Each change is an edit against the input, and the bytes between edits are
// copied in blocks; a page without edits is not copied at all.
#include "html/modern_rewrite.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "common/ascii_chars.h"
#include "html/byte_mask.h"
#include "html/character_references.h"
#include "html/foreign_content.h"
#include "html/html_tokenizer.h"
#include "html/inline_style_sizes.h"
#include "html/size_rules.h"
#include "html/sizes_attribute.h"
#include "html/srcset.h"

namespace dimtag {

namespace {

bool starts_with_wide_byte_order_mark(std::string_view page) {
    auto starts = [&](std::string_view mark) { return page.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    return starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv) || starts("\x00\x00\xFE\xFF"sv);
}

// The tags the pass looks at, told apart by length first: most tags on a
// page are none of them.
enum class TagRole { other, img, source, picture, video, audio, link, style, foreign_root };

constexpr std::string_view role_names[] = {"img",   "image", "source", "picture", "video",
                                           "audio", "link",  "style",  "svg",     "math"};
constexpr TagNameFilter role_filter(role_names);

// A name of up to eight bytes as one word, its first byte lowest.
constexpr uint64_t packed_name(std::string_view name) {
    uint64_t word = 0;
    for (size_t i = 0; i < name.size(); ++i)
        word |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return word;
}

// The `N` bytes of `name` as packed_name packs them, each with its 0x20 bit
// set: that equals packed_name of a name of small letters alone exactly when
// `name` is that name in any case, as only a capital folds onto a small
// letter. Compared a word at a time, as most tags are none of these.
template <size_t N>
uint64_t folded_name(std::string_view name) {
    static_assert(N >= 1 && N <= 8);
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, name.data(), N);
    } else {
        word = packed_name(name.substr(0, N));
    }
    return word | (uint64_t{0x2020202020202020} >> (64 - 8 * N));
}

TagRole role_of(std::string_view name) {
    if (!role_filter.may_match(name)) return TagRole::other;
    switch (name.size()) {
        case 3: {
            const uint64_t folded = folded_name<3>(name);
            if (folded == packed_name("img")) return TagRole::img;
            return folded == packed_name("svg") ? TagRole::foreign_root : TagRole::other;
        }
        case 4: {
            const uint64_t folded = folded_name<4>(name);
            if (folded == packed_name("link")) return TagRole::link;
            return folded == packed_name("math") ? TagRole::foreign_root : TagRole::other;
        }
        case 5:
            switch (folded_name<5>(name)) {
                // The tree builder makes an `<image>` an img.
                case packed_name("image"): return TagRole::img;
                case packed_name("video"): return TagRole::video;
                case packed_name("style"): return TagRole::style;
                case packed_name("audio"): return TagRole::audio;
                default: return TagRole::other;
            }
        case 6:
            return folded_name<6>(name) == packed_name("source") ? TagRole::source : TagRole::other;
        case 7:
            return folded_name<7>(name) == packed_name("picture") ? TagRole::picture
                                                                  : TagRole::other;
        default: return TagRole::other;
    }
}

TagInterest pass_interest(std::string_view name, bool is_end_tag) {
    switch (role_of(name)) {
        case TagRole::other: return TagInterest::none;
        case TagRole::img:
        case TagRole::source:
        case TagRole::link: return is_end_tag ? TagInterest::none : TagInterest::attributes;
        case TagRole::style: return is_end_tag ? TagInterest::none : TagInterest::tag;
        case TagRole::video: return is_end_tag ? TagInterest::tag : TagInterest::attributes;
        case TagRole::picture:
        case TagRole::audio: return TagInterest::tag;
        case TagRole::foreign_root: return is_end_tag ? TagInterest::none : TagInterest::tag;
    }
    return TagInterest::none;
}

// Inside svg or math every tag counts, for the foreign elements' nesting.
constexpr TagNameFilter every_tag = TagNameFilter::every_name();

TagInterest foreign_interest(std::string_view name, bool is_end_tag) {
    const TagInterest interest = pass_interest(name, is_end_tag);
    return interest == TagInterest::none ? TagInterest::tag : interest;
}

// The next tag the pass looks at. In foreign content every token is read,
// for its CDATA sections are text; in an HTML integration point inside it,
// every tag; elsewhere only the pass's own.
bool next_pass_tag(HtmlTokenizer& tokenizer, HtmlToken& token, const ForeignContent& foreign) {
    if (!foreign.active()) {
        return foreign.open() ? next_html_tag(tokenizer, token, every_tag, foreign_interest)
                              : next_html_tag(tokenizer, token, role_filter, pass_interest);
    }
    const std::string_view page = tokenizer.page;
    while (next_html_token(tokenizer, token,
                           [](std::string_view name) { return role_of(name) != TagRole::other; })) {
        if (token.kind == HtmlTokenKind::start_tag || token.kind == HtmlTokenKind::end_tag)
            return true;
        if (token.kind == HtmlTokenKind::declaration &&
            page.compare(token.begin, 9, "<![CDATA[") == 0) {
            const size_t close = page.find("]]>", token.begin + 9);
            tokenizer.at = close == std::string_view::npos ? page.size() : close + 3;
        }
    }
    return false;
}

// Where the elements that decide whether a `source` is sized stand open.
struct Nesting {
    bool in_picture = false;
    bool in_video = false;
    bool in_audio = false;
    // A source of the open picture was left alone because its box depends on
    // the window: the picture's img, which shares that box, is left too.
    bool picture_held = false;

    void note(TagRole role, bool opens) {
        if (role == TagRole::picture) {
            in_picture = opens;
            picture_held = false;
        }
        if (role == TagRole::video) in_video = opens;
        if (role == TagRole::audio) in_audio = opens;
    }
};

// The first attribute of each name that matters; later ones are left alone.
struct SizeAttributes {
    const HtmlAttribute* src = nullptr;
    const HtmlAttribute* srcset = nullptr;
    const HtmlAttribute* sizes = nullptr;
    const HtmlAttribute* width = nullptr;
    const HtmlAttribute* height = nullptr;
    const HtmlAttribute* style = nullptr;
    // Where lazy loaders keep the real src, srcset and sizes.
    const HtmlAttribute* data_src = nullptr;
    const HtmlAttribute* data_srcset = nullptr;
    const HtmlAttribute* data_sizes = nullptr;
};

struct Pass {
    std::string_view page;
    const ModernRewriteOptions& options;
    const LookUpPicture& look_up;
    const LookUpPicture& look_up_video;
    ModernPassResult& result;
    size_t copied = 0;  // the input up to here has reached result.page
    // Lines counted up to `counted_to`, which is on line `line`, whose
    // first byte is at `line_start`.
    size_t counted_to = 0;
    size_t line = 1;
    size_t line_start = 0;
    std::string scratch;
    // A tag's srcset and src when they have character references, and what
    // its picture's name reads as: kept from tag to tag, so that a tag costs
    // no allocation.
    std::string srcset_text;
    std::string url;
    PictureName name;
    // Set by size_tag when the tag's box depends on the window.
    bool window_dependent = false;

    std::string_view text(size_t begin, size_t end) const {
        return page.substr(begin, end - begin);
    }
    std::string_view name_of(const HtmlAttribute& attribute) const {
        return text(attribute.name_begin, attribute.name_end);
    }
    std::string_view value_of(const HtmlAttribute& attribute) const {
        return text(attribute.value_begin, attribute.value_end);
    }

    void edit(size_t old_begin, size_t old_end, std::string_view replacement) {
        if (options.packed_edits_only) {
            result.changed = true;
            result.packed_edits.add(old_begin, old_end, replacement);
            return;
        }
        std::string& out = result.page;
        if (!result.changed) out.reserve(page.size() + page.size() / 16);
        result.changed = true;
        out.append(page.data() + copied, old_begin - copied);
        size_t new_begin = out.size();
        out.append(replacement);
        copied = old_end;
        if (!options.record_edits) return;
        // A run of removed attributes is one edit, not one for each.
        std::vector<PageEdit>& edits = result.edits;
        if (!edits.empty() && edits.back().old_end == old_begin &&
            edits.back().new_end == new_begin) {
            edits.back().old_end = old_end;
            edits.back().new_end = out.size();
            return;
        }
        edits.push_back({old_begin, old_end, new_begin, out.size()});
    }

    void find(size_t tag_begin, FindingKind kind, std::string_view name,
              std::string_view reason = {}, std::string_view picture = {}) {
        if (counted_to < tag_begin) {
            // One count over the bytes since the last finding, rather than a
            // search per line.
            std::string_view since = text(counted_to, tag_begin);
            size_t newlines = count_byte(since, '\n');
            if (newlines > 0) {
                line += newlines;
                line_start = counted_to + since.rfind('\n') + 1;
            }
            counted_to = tag_begin;
        }
        result.findings.add(line, tag_begin - line_start + 1, kind, name, reason, picture);
    }
};

SizeAttributes find_size_attributes(const Pass& pass, const HtmlToken& tag) {
    SizeAttributes found;
    for (const HtmlAttribute& attribute : tag.attributes) {
        std::string_view name = pass.name_of(attribute);
        const HtmlAttribute** slot = nullptr;
        // By length first: most attributes of a tag are none of these.
        switch (name.size()) {
            case 3:
                if (folded_name<3>(name) == packed_name("src")) slot = &found.src;
                break;
            case 5:
                switch (folded_name<5>(name)) {
                    case packed_name("width"): slot = &found.width; break;
                    case packed_name("sizes"): slot = &found.sizes; break;
                    case packed_name("style"): slot = &found.style; break;
                    default: break;
                }
                break;
            case 6:
                switch (folded_name<6>(name)) {
                    case packed_name("srcset"): slot = &found.srcset; break;
                    case packed_name("height"): slot = &found.height; break;
                    default: break;
                }
                break;
            case 8:
                if (html_name_is(name, "data-src")) slot = &found.data_src;
                break;
            case 10:
                if (html_name_is(name, "data-sizes")) slot = &found.data_sizes;
                break;
            case 11:
                if (html_name_is(name, "data-srcset")) slot = &found.data_srcset;
                break;
            default: break;
        }
        if (slot && !*slot) *slot = &attribute;
    }
    return found;
}

bool is_width_or_height(std::string_view name) {
    return html_name_is(name, "width") || html_name_is(name, "height");
}

bool same_attribute(std::string_view old_page, const HtmlAttribute& old_attribute,
                    std::string_view new_tag, const HtmlAttribute& new_attribute) {
    auto part = [](std::string_view text, size_t begin, size_t end) {
        return text.substr(begin, end - begin);
    };
    return part(old_page, old_attribute.name_begin, old_attribute.name_end) ==
               part(new_tag, new_attribute.name_begin, new_attribute.name_end) &&
           part(old_page, old_attribute.value_begin, old_attribute.value_end) ==
               part(new_tag, new_attribute.value_begin, new_attribute.value_end) &&
           old_attribute.quote == new_attribute.quote &&
           (old_attribute.end == old_attribute.name_end) ==
               (new_attribute.end == new_attribute.name_end);
}

// Whether `new_tag` reads as the same tag with only the sizes gone: the
// bytes around a removed attribute can run together (`alt width=1 =x` would
// give `alt` the value `x`).
bool reads_as_tag_without_sizes(const Pass& pass, const HtmlToken& tag, std::string_view new_tag) {
    HtmlTokenizer tokenizer;
    tokenizer.page = new_tag;
    HtmlToken reread;
    if (!next_html_token(tokenizer, reread, [](std::string_view) { return true; }) ||
        reread.kind != HtmlTokenKind::start_tag || reread.end != new_tag.size()) {
        return false;
    }
    size_t next = 0;
    for (const HtmlAttribute& attribute : tag.attributes) {
        if (is_width_or_height(pass.name_of(attribute))) continue;
        if (next >= reread.attributes.size() ||
            !same_attribute(pass.page, attribute, new_tag, reread.attributes[next])) {
            return false;
        }
        ++next;
    }
    return next == reread.attributes.size();
}

// Every width and height goes, with the whitespace before it, duplicates too.
// The whitespace stays when the next attribute follows without any of its
// own (after a quoted value). When the tag would read otherwise without them,
// it stays as it is.
bool delete_sizes(Pass& pass, const HtmlToken& tag) {
    struct Range {
        size_t begin, end;
    };
    std::vector<Range> removed;
    for (const HtmlAttribute& attribute : tag.attributes) {
        if (!is_width_or_height(pass.name_of(attribute))) continue;
        char next = pass.page[attribute.end];  // the tag's '>' at the latest
        bool separated = is_ascii_whitespace(next) || next == '>';
        removed.push_back(
            {separated ? attribute.space_begin : attribute.name_begin, attribute.end});
    }
    if (removed.empty()) return false;

    std::string& new_tag = pass.scratch;
    new_tag.clear();
    size_t from = tag.begin;
    for (const Range& range : removed) {
        new_tag.append(pass.text(from, range.begin));
        from = range.end;
    }
    new_tag.append(pass.text(from, tag.end));
    if (!reads_as_tag_without_sizes(pass, tag, new_tag)) return false;

    for (const Range& range : removed)
        pass.edit(range.begin, range.end, {});
    return true;
}

// A value with its character references decoded: the value itself when it
// has none, as most have, or else `storage`.
std::string_view decoded_value(std::string_view value, std::string& storage) {
    if (value.find('&') == std::string_view::npos) return value;
    decode_character_references(value, storage);
    return storage;
}

HtmlDimension read_dimension_attribute(const Pass& pass, const HtmlAttribute* attribute) {
    if (!attribute) return {};
    std::string storage;
    return read_html_dimension(decoded_value(pass.value_of(*attribute), storage));
}

void append_number(std::string& out, uint32_t number) {
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void append_size_attribute(std::string& out, bool upper_case, bool is_width, uint32_t number) {
    if (is_width)
        out += upper_case ? " WIDTH=\"" : " width=\"";
    else
        out += upper_case ? " HEIGHT=\"" : " height=\"";
    append_number(out, number);
    out += '"';
}

bool has_value(const HtmlAttribute* attribute) {
    return attribute && attribute->value_end > attribute->value_begin;
}

// A src (or a source's srcset) that a lazy loader puts in place of the real
// one: none, nothing but spaces, or a data: URL.
bool is_placeholder(const Pass& pass, const HtmlAttribute* attribute) {
    if (!attribute) return true;
    std::string storage;
    std::string_view url = decoded_value(pass.value_of(*attribute), storage);
    // As a browser takes a URL: control bytes and spaces at the start go.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= ' ')
        url.remove_prefix(1);
    return url.empty() || has_prefix_ignoring_case(url, 0, "data:");
}

// How the tag's inline style decides, before the table does.
struct StyleDecision {
    enum class Rule {
        table,              // the table of the attributes
        agree_with_width,   // the style's px width is the display size
        agree_with_height,  // the style's px height is
        unchanged,          // a size only a layout knows
    } rule = Rule::table;
    // For agree_with_*, the style's size; for the table, a px width that
    // comes with `height: auto` (0 when there is none).
    uint64_t billionths = 0;
};

StyleDecision decide_by_style(const InlineStyleSizes& style) {
    using Kind = CssSizeValue::Kind;
    using Rule = StyleDecision::Rule;
    auto is = [](const StyledSize& size, Kind kind) {
        return size.declared && size.value.kind == kind;
    };
    auto caps = [](const StyledSize& size) {
        return size.declared && size.value.kind != Kind::none;
    };
    StyleDecision decision;
    if (is(style.height, Kind::auto_size)) {
        // The height follows the ratio: only the attributes' ratio matters.
        if (is(style.width, Kind::px)) decision.billionths = style.width.value.billionths;
        return decision;
    }
    if (caps(style.max_width) || caps(style.max_height)) {
        decision.rule = Rule::unchanged;
    } else if (!style.width.declared && !style.height.declared) {
        decision.rule = Rule::table;
    } else if (is(style.width, Kind::px) && !style.height.declared) {
        decision.rule = Rule::agree_with_width;
        decision.billionths = style.width.value.billionths;
    } else if (is(style.height, Kind::px) && !style.width.declared) {
        decision.rule = Rule::agree_with_height;
        decision.billionths = style.height.value.billionths;
    } else {
        decision.rule = Rule::unchanged;  // both in px, or a size in %, em, calc(), ...
    }
    return decision;
}

// Writes the edits of the tag's width and height, in page order.
void write_side_edits(Pass& pass, const SizeAttributes& found, const HtmlAttribute& naming,
                      const SideEdits& edits) {
    using Edit = SideEdits::Edit;
    struct Change {
        size_t begin, end;            // in the page
        size_t text_begin, text_end;  // in scratch
    };
    Change changes[3];
    size_t count = 0;
    std::string& scratch = pass.scratch;
    scratch.clear();
    const bool upper_case = pass.options.upper_case;
    auto add = [&](size_t begin, size_t end, size_t text_begin) {
        changes[count++] = {begin, end, text_begin, scratch.size()};
    };
    auto replace_value = [&](const HtmlAttribute& attribute, uint32_t number) {
        const size_t from = scratch.size();
        if (attribute.end == attribute.name_end) {
            // A name without a value gets one.
            scratch += "=\"";
            append_number(scratch, number);
            scratch += '"';
            add(attribute.name_end, attribute.name_end, from);
        } else {
            append_number(scratch, number);
            add(attribute.value_begin, attribute.value_end, from);
        }
    };
    if (edits.width == Edit::replace) replace_value(*found.width, edits.width_value);
    if (edits.height == Edit::replace) replace_value(*found.height, edits.height_value);
    const size_t from = scratch.size();
    if (edits.width == Edit::insert && edits.height == Edit::insert) {
        append_size_attribute(scratch, upper_case, true, edits.width_value);
        append_size_attribute(scratch, upper_case, false, edits.height_value);
        add(naming.end, naming.end, from);
    } else if (edits.width == Edit::insert) {
        append_size_attribute(scratch, upper_case, true, edits.width_value);
        add(found.height->end, found.height->end, from);
    } else if (edits.height == Edit::insert) {
        append_size_attribute(scratch, upper_case, false, edits.height_value);
        add(found.width->end, found.width->end, from);
    }
    // In page order; a value given to a bare name comes before an insertion
    // right behind it.
    for (size_t i = 1; i < count; ++i) {
        for (size_t j = i; j > 0 && changes[j].begin < changes[j - 1].begin; --j)
            std::swap(changes[j], changes[j - 1]);
    }
    for (size_t i = 0; i < count; ++i) {
        const Change& change = changes[i];
        pass.edit(change.begin, change.end,
                  std::string_view(scratch).substr(change.text_begin,
                                                   change.text_end - change.text_begin));
    }
}

// What write_sizes needs to know of an img or source beyond its picture's
// size.
struct PictureTerms {
    bool by_width = false;  // a srcset of widths: `sizes` lays the picture out
    // No size but a ratio (`picture`'s): one side completed, nothing else.
    bool ratio_only = false;
    bool held = false;  // looked at and warned of, never changed
    size_t tag_begin = 0;
    std::string_view url;
    const PictureLookup* picture = nullptr;
};

bool write_sizes(Pass& pass, const SizeAttributes& found, const HtmlAttribute& naming,
                 uint32_t width, uint32_t height, const HtmlAttribute* sizes,
                 const PictureTerms& terms = {});

void say_no_size(Pass& pass, const PictureTerms& terms) {
    pass.find(terms.tag_begin, FindingKind::no_size, terms.url, terms.picture->reason,
              terms.picture->identity);
}

// Counts what a remote name's look-up answered, and says why it could not
// be fetched; false when there is no size to go on with.
bool count_remote_answer(Pass& pass, size_t at, std::string_view url,
                         const PictureLookup& picture) {
    using Result = PictureLookup::Result;
    switch (picture.result) {
        case Result::pending: ++pass.result.remote_pending; return false;
        case Result::passed_over: ++pass.result.remote_pictures; return false;
        case Result::cannot_fetch:
            pass.find(at, FindingKind::cannot_fetch, url, picture.reason);
            return false;
        case Result::sized: ++pass.result.remote_sized; return true;
        default: return true;
    }
}

// Looks the tag's picture up and writes what the rules say; true when the
// tag changed. `held`: an img whose picture's source was left alone, looked
// up for its warnings but not changed.
bool size_tag(Pass& pass, const HtmlToken& tag, bool is_img, bool held) {
    SizeAttributes found = find_size_attributes(pass, tag);

    // A lazy loader's placeholder is never sized: the picture is the one
    // the loader will put in its place.
    const HtmlAttribute* src = is_img ? found.src : nullptr;
    const HtmlAttribute* srcset = found.srcset;
    const HtmlAttribute* sizes = found.sizes;
    if ((has_value(found.data_src) || has_value(found.data_srcset)) &&
        is_placeholder(pass, is_img ? found.src : found.srcset)) {
        // The loader copies over what it has; what it leaves stays, but
        // for a placeholder.
        src = is_img ? found.data_src : nullptr;
        if (found.data_srcset)
            srcset = found.data_srcset;
        else if (!is_img || is_placeholder(pass, found.srcset))
            srcset = nullptr;
        if (found.data_sizes) sizes = found.data_sizes;
    }

    // With width descriptors the browser lays the picture out at the width
    // `sizes` gives, whatever `src` says: the widest candidate gives the ratio.
    const HtmlAttribute* naming = nullptr;
    std::string_view url;
    double density = 1;
    bool by_width = false;
    if (srcset) {
        const std::string_view srcset_text =
            decoded_value(pass.value_of(*srcset), pass.srcset_text);
        WidthCandidate widest;
        SrcsetCandidate first;
        if (widest_srcset_candidate(srcset_text, widest)) {
            naming = srcset;
            url = widest.url;
            by_width = true;
        } else if (!has_value(src) && first_srcset_candidate(srcset_text, first)) {
            naming = srcset;
            url = first.url;
            density = first.density;
        }
    }
    if (!naming && has_value(src)) {
        naming = src;
        url = decoded_value(pass.value_of(*src), pass.url);
    }
    if (!naming) return false;

    PictureName& name = pass.name;
    read_picture_name(url, pass.options.sites, name);
    switch (name.form) {
        case PictureNameForm::empty: return false;
        case PictureNameForm::remote:
            name.value = pass.options.remote ? remote_fetch_url(url) : std::string();
            if (name.value.empty()) {
                ++pass.result.remote_pictures;
                return false;
            }
            break;
        case PictureNameForm::too_long:
            pass.find(tag.begin, FindingKind::name_too_long, url);
            return false;
        case PictureNameForm::outside_site:
            pass.find(tag.begin, FindingKind::outside_site, url);
            return false;
        case PictureNameForm::relative_path:
        case PictureNameForm::rooted_path:
        case PictureNameForm::data: break;
    }
    PictureLookup picture = pass.look_up(name);
    if (name.form == PictureNameForm::remote && !count_remote_answer(pass, tag.begin, url, picture))
        return false;
    if (picture.result == PictureLookup::Result::not_found) {
        pass.find(tag.begin, FindingKind::picture_not_found, url);
        return false;
    }
    if (picture.result == PictureLookup::Result::unreadable) {
        pass.find(tag.begin, FindingKind::unreadable, url, picture.reason);
        return false;
    }
    // A picture without a size that keeps a ratio completes a tag that
    // gives one side, and nothing else.
    PictureTerms terms;
    terms.by_width = by_width;
    terms.ratio_only = picture.result == PictureLookup::Result::no_size &&
                       picture.ratio_width > 0 && picture.ratio_height > 0;
    terms.held = held;
    terms.tag_begin = tag.begin;
    terms.url = url;
    terms.picture = &picture;
    if (picture.result == PictureLookup::Result::no_size && !terms.ratio_only) {
        say_no_size(pass, terms);
        return false;
    }
    const bool ratio_only = terms.ratio_only;
    uint32_t width = ratio_only ? picture.ratio_width : size_at_density(picture.width, density);
    uint32_t height = ratio_only ? picture.ratio_height : size_at_density(picture.height, density);
    if (width == 0 || height == 0) return false;
    return write_sizes(pass, found, *naming, width, height, by_width ? sizes : nullptr, terms);
}

// Writes what the rules say of a tag whose picture is laid out at width x
// height; `sizes` when the srcset has width descriptors. True when the tag
// changed.
bool write_sizes(Pass& pass, const SizeAttributes& found, const HtmlAttribute& naming,
                 uint32_t width, uint32_t height, const HtmlAttribute* sizes,
                 const PictureTerms& terms) {
    StyleDecision by_style;
    if (found.style) {
        std::string storage;
        by_style = decide_by_style(
            read_inline_style_sizes(decoded_value(pass.value_of(*found.style), storage)));
    }
    HtmlDimension width_attribute = read_dimension_attribute(pass, found.width);
    HtmlDimension height_attribute = read_dimension_attribute(pass, found.height);
    SideEdits edits;
    using Rule = StyleDecision::Rule;
    switch (by_style.rule) {
        case Rule::unchanged: return false;
        case Rule::agree_with_width:
        case Rule::agree_with_height:
            edits = agree_with_style_size(width_attribute, height_attribute, by_style.billionths,
                                          by_style.rule == Rule::agree_with_height, width, height);
            break;
        case Rule::table: {
            SizeDecision decision = decide_sizes(width_attribute, height_attribute, width, height);
            if (terms.ratio_only && decision.action == SizeDecision::Action::insert_both) {
                say_no_size(pass, terms);
                return false;
            }
            if (decision.action == SizeDecision::Action::insert_both) {
                // The width the tag lays the picture out at, where it says.
                uint64_t laid_out = by_style.billionths;
                bool known = laid_out > 0;
                if (!known && sizes) {
                    std::string storage;
                    known =
                        sizes_width_in_px(decoded_value(pass.value_of(*sizes), storage), laid_out);
                }
                if (known) {
                    decision = sizes_at_width(laid_out, width, height);
                } else if (terms.by_width) {
                    // Laid out at a width only the window gives: no
                    // attribute keeps that box.
                    pass.window_dependent = true;
                    pass.find(terms.tag_begin, FindingKind::window_dependent_sizes, terms.url);
                    return false;
                }
            }
            edits = side_edits_of(decision);
            break;
        }
    }
    if (terms.ratio_only) {
        // One side inserted, the other kept: a picture that keeps its ratio
        // inside the box it is given may well be drawn in another on purpose.
        using Edit = SideEdits::Edit;
        const bool one_side_given = by_style.rule == Rule::agree_with_width ||
                                    by_style.rule == Rule::agree_with_height ||
                                    (edits.width == Edit::insert) != (edits.height == Edit::insert);
        const bool completes =
            one_side_given && edits.width != Edit::replace && edits.height != Edit::replace;
        if (!completes) {
            if (!found.width || !found.height) say_no_size(pass, terms);
            return false;
        }
    }
    if (terms.held) return false;
    if (edits.width == SideEdits::Edit::keep && edits.height == SideEdits::Edit::keep) return false;
    write_side_edits(pass, found, naming, edits);
    return true;
}

// What became of one name of a video.
struct VideoAnswer {
    bool sized = false;
    bool has_finding = false;  // a name that gives no size, with `kind` and `reason`
    FindingKind kind = FindingKind::picture_not_found;
    std::string name, reason, identity;
    PictureLookup video;
};

VideoAnswer look_up_video_name(Pass& pass, std::string url) {
    VideoAnswer answer;
    PictureName name = read_picture_name(url, pass.options.sites);
    answer.name = std::move(url);
    if (name.form == PictureNameForm::remote) {
        name.value = pass.options.remote ? remote_fetch_url(answer.name) : std::string();
        if (name.value.empty()) {
            ++pass.result.remote_pictures;
            return answer;
        }
    }
    switch (name.form) {
        case PictureNameForm::empty: return answer;
        case PictureNameForm::too_long: answer.kind = FindingKind::name_too_long; break;
        case PictureNameForm::outside_site: answer.kind = FindingKind::outside_site; break;
        case PictureNameForm::remote:
        case PictureNameForm::relative_path:
        case PictureNameForm::rooted_path:
        case PictureNameForm::data: {
            answer.video = pass.look_up_video(name);
            using Result = PictureLookup::Result;
            switch (answer.video.result) {
                case Result::sized:
                    answer.sized = answer.video.width > 0 && answer.video.height > 0;
                    if (name.form == PictureNameForm::remote) ++pass.result.remote_sized;
                    return answer;
                case Result::pending: ++pass.result.remote_pending; return answer;
                case Result::passed_over: ++pass.result.remote_pictures; return answer;
                case Result::cannot_fetch: answer.kind = FindingKind::cannot_fetch; break;
                case Result::not_found: answer.kind = FindingKind::picture_not_found; break;
                case Result::unreadable: answer.kind = FindingKind::unreadable; break;
                case Result::no_size: answer.kind = FindingKind::no_size; break;
            }
            answer.reason = answer.video.reason;
            answer.identity = answer.video.identity;
            break;
        }
    }
    answer.has_finding = true;
    return answer;
}

void say_video_finding(Pass& pass, size_t at, const VideoAnswer& answer) {
    if (!answer.has_finding) return;
    pass.find(at, answer.kind, answer.name, answer.reason, answer.identity);
}

// A video's size comes from its `src`, or else from the first of its
// `source` children that gives one. What its names lack is said at the
// `video` tag, the tag that gets the sizes: a source's name that is not
// there always, the others only when no source gives a size.
bool size_video(Pass& pass, const HtmlTokenizer& tokenizer, const HtmlToken& tag) {
    SizeAttributes found = find_size_attributes(pass, tag);
    if (has_value(found.src)) {
        VideoAnswer answer =
            look_up_video_name(pass, decode_character_references(pass.value_of(*found.src)));
        if (!answer.sized) {
            say_video_finding(pass, tag.begin, answer);
            return false;
        }
        return write_sizes(pass, found, *found.src, answer.video.width, answer.video.height,
                           nullptr);
    }
    HtmlTokenizer ahead = tokenizer;
    HtmlToken child;
    std::vector<VideoAnswer> unsized;
    VideoAnswer chosen;
    while (!chosen.sized && next_html_tag(ahead, child, role_filter, pass_interest)) {
        TagRole role = role_of(pass.text(child.name_begin, child.name_end));
        // Its end tag, or a tag that cannot stand inside it.
        if (role == TagRole::video || role == TagRole::audio) break;
        if (role != TagRole::source || child.kind != HtmlTokenKind::start_tag) continue;
        const HtmlAttribute* src = nullptr;
        for (const HtmlAttribute& attribute : child.attributes) {
            if (html_name_is(pass.name_of(attribute), "src")) {
                src = &attribute;
                break;
            }
        }
        if (!has_value(src)) continue;
        VideoAnswer answer =
            look_up_video_name(pass, decode_character_references(pass.value_of(*src)));
        if (answer.sized)
            chosen = std::move(answer);
        else if (answer.has_finding)
            unsized.push_back(std::move(answer));
    }
    for (const VideoAnswer& answer : unsized) {
        if (!chosen.sized || answer.kind == FindingKind::picture_not_found ||
            answer.kind == FindingKind::outside_site) {
            say_video_finding(pass, tag.begin, answer);
        }
    }
    if (!chosen.sized) return false;
    // No attribute names the video: the sizes go right behind the tag's name.
    HtmlAttribute after_name;
    after_name.end = tag.name_end;
    return write_sizes(pass, found, after_name, chosen.video.width, chosen.video.height, nullptr);
}

// Whether a `rel` value names a stylesheet that applies: its space-separated
// words hold `stylesheet`, and not `alternate` (a style the reader may pick).
bool rel_is_stylesheet(std::string_view rel) {
    bool stylesheet = false;
    size_t at = 0;
    while (at < rel.size()) {
        while (at < rel.size() && is_ascii_whitespace(rel[at]))
            ++at;
        size_t end = at;
        while (end < rel.size() && !is_ascii_whitespace(rel[end]))
            ++end;
        const std::string_view word = rel.substr(at, end - at);
        if (html_name_is(word, "alternate")) return false;
        stylesheet |= html_name_is(word, "stylesheet");
        at = end;
    }
    return stylesheet;
}

void note_linked_stylesheet(Pass& pass, const HtmlToken& tag) {
    const HtmlAttribute* rel = nullptr;
    const HtmlAttribute* href = nullptr;
    for (const HtmlAttribute& attribute : tag.attributes) {
        const std::string_view name = pass.name_of(attribute);
        if (!rel && html_name_is(name, "rel")) rel = &attribute;
        if (!href && html_name_is(name, "href")) href = &attribute;
    }
    if (!rel || !href || !rel_is_stylesheet(decode_character_references(pass.value_of(*rel))))
        return;
    std::string given = decode_character_references(pass.value_of(*href));
    PictureName name = read_picture_name(given, pass.options.sites);
    if (name.form != PictureNameForm::relative_path && name.form != PictureNameForm::rooted_path)
        return;
    PageStylesheet stylesheet;
    stylesheet.linked = true;
    stylesheet.name = std::move(name);
    stylesheet.href = std::move(given);
    stylesheet.tag_begin = tag.begin;
    pass.result.stylesheets.push_back(std::move(stylesheet));
}

// The text of the `style` element that `tag` opens runs to its end tag; a
// copy of the tokenizer finds it, and the pass skips it as before.
void note_style_element(Pass& pass, const HtmlTokenizer& tokenizer, const HtmlToken& tag) {
    HtmlTokenizer ahead = tokenizer;
    HtmlToken text;
    PageStylesheet stylesheet;
    stylesheet.text_begin = stylesheet.text_end = tag.end;
    if (next_html_token(ahead, text, nullptr) && text.kind == HtmlTokenKind::text &&
        text.begin == tag.end) {
        stylesheet.text_end = text.end;
    }
    if (stylesheet.text_end > stylesheet.text_begin)
        pass.result.stylesheets.push_back(std::move(stylesheet));
}

}  // namespace

void rewrite_page_modern(std::string_view page, const ModernRewriteOptions& options,
                         const LookUpPicture& look_up, ModernPassResult& result) {
    rewrite_page_modern(page, options, look_up, look_up, result);
}

void rewrite_page_modern(std::string_view page, const ModernRewriteOptions& options,
                         const LookUpPicture& look_up, const LookUpPicture& look_up_video,
                         ModernPassResult& result) {
    result.page.clear();
    result.findings.clear();
    result.edits.clear();
    result.packed_edits.clear();
    result.changed = false;
    result.tags_changed = 0;
    result.remote_pictures = 0;
    result.img_tags = 0;
    result.img_tags_end = 0;
    result.img_tag_begins.clear();
    result.tangled_foreign_content = false;
    result.remote_sized = 0;
    result.remote_pending = 0;
    result.stylesheets.clear();
    result.wide_encoding = starts_with_wide_byte_order_mark(page);
    if (result.wide_encoding) return;

    Pass pass{page, options, look_up, look_up_video, result, 0, 0, 1, 0, {}, {}, {}, {}};
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    Nesting nesting;
    ForeignContent foreign;
    while (next_pass_tag(tokenizer, token, foreign)) {
        const std::string_view name = pass.text(token.name_begin, token.name_end);
        TagRole role = role_of(name);
        bool opens = token.kind == HtmlTokenKind::start_tag;
        if (!opens && foreign.open() && foreign.end_tag(name)) continue;
        if (opens && (foreign.open() || role == TagRole::foreign_root)) {
            const bool self_closing = token.end >= 2 && page[token.end - 2] == '/';
            if (foreign.start_tag(name, self_closing)) {
                // Foreign content has no raw text: `<svg><style>` holds markup.
                tokenizer.raw_text_element = {};
                continue;
            }
        }
        if (role == TagRole::other || role == TagRole::foreign_root) continue;
        nesting.note(role, opens);
        if (!opens) continue;
        if (role == TagRole::link || role == TagRole::style) {
            if (options.delete_sizes) continue;
            if (role == TagRole::link) {
                note_linked_stylesheet(pass, token);
            } else {
                note_style_element(pass, tokenizer, token);
            }
            continue;
        }
        if (role == TagRole::video && options.videos) {
            bool changed = options.delete_sizes ? delete_sizes(pass, token)
                                                : size_video(pass, tokenizer, token);
            if (changed) ++result.tags_changed;
            continue;
        }
        bool is_img = role == TagRole::img;
        result.img_tags += is_img;
        if (is_img) {
            result.img_tags_end = token.end;
            if (result.img_tag_begins.size() < kKeptImgTagBegins)
                result.img_tag_begins.push_back(token.begin);
        }
        bool is_sized = is_img || (role == TagRole::source && nesting.in_picture &&
                                   !nesting.in_video && !nesting.in_audio);
        if (!is_sized) continue;
        if (options.delete_sizes) {
            if (delete_sizes(pass, token)) ++result.tags_changed;
            continue;
        }
        const bool held = is_img && nesting.in_picture && nesting.picture_held;
        pass.window_dependent = false;
        if (size_tag(pass, token, is_img, held)) ++result.tags_changed;
        if (!is_img && pass.window_dependent) nesting.picture_held = true;
    }
    result.tangled_foreign_content = !foreign.plain();
    if (result.changed && !options.packed_edits_only)
        result.page.append(page.data() + pass.copied, page.size() - pass.copied);
}

}  // namespace dimtag
