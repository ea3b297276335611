// The scanner looks at fixed places only: a tag is "<", spaces, "img"; in it,
// words are cut at spaces and '>', and a " src", " width" or " height" is
// noticed only right behind a word. Everything it does not change is copied
// as it stands. When the text ends in the middle of a step, the pass stops
// and the rest is copied unchanged.
#include "classic/rewrite_tags.h"

#include <charconv>
#include <cstring>

#include "classic/image_size.h"
#include "common/ascii_case.h"

namespace dimtag {

namespace {

// Bytes that pass through unchanged are not copied one by one: `copied`
// marks how far the input has reached `out`, and the run up to the read
// position is appended in one block only where the output departs from the
// input (an insertion, a dropped attribute) and at the end.
struct Pass {
    std::string_view in;
    size_t at = 0;
    size_t copied = 0;
    std::string& out;

    bool at_end() const { return at >= in.size(); }
    char byte() const { return in[at]; }

    void copy_byte() { ++at; }

    // Copies bytes up to the first one for which `stop` holds; false when the
    // text ends first.
    template <typename Stop>
    bool copy_until(Stop stop) {
        while (at < in.size() && !stop(in[at]))
            ++at;
        return at < in.size();
    }

    void flush() {
        out.append(in.data() + copied, at - copied);
        copied = at;
    }

    void skip_to(size_t end) {
        flush();
        at = copied = end;
    }
};

bool is_not_space(char c) {
    return c != ' ';
}
bool is_space_or_close(char c) {
    return c == ' ' || c == '>';
}

void append_size_attributes(std::string& out, const RewriteOptions& options, uint16_t width,
                            uint16_t height) {
    char digits[8];
    out += options.upper_case ? " WIDTH=" : " width=";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, width).ptr);
    out += options.upper_case ? " HEIGHT=" : " height=";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, height).ptr);
}

// The source attribute, from the space before its name to the end of its
// value; inserts the sizes behind the value. False when the text ends first.
bool rewrite_source_attribute(Pass& pass, const RewriteOptions& options, ProbeImage probe,
                              void* probe_context) {
    if (!pass.copy_until([](char c) { return c == '='; })) return false;
    pass.copy_byte();
    if (!pass.copy_until(is_not_space)) return false;

    bool quoted = pass.byte() == '"';
    if (quoted) {
        pass.copy_byte();
        if (pass.at_end()) return false;
    }
    // The value's first byte is taken whatever it is.
    size_t value_start = pass.at;
    pass.copy_byte();
    bool closed = quoted ? pass.copy_until([](char c) { return c == '"'; })
                         : pass.copy_until(is_space_or_close);
    if (!closed) return false;
    std::string_view value = pass.in.substr(value_start, pass.at - value_start);
    if (quoted) pass.copy_byte();

    if (value[0] == '\0' || value.size() > max_probed_name_length) return true;
    char name[max_probed_name_length + 1];
    std::memcpy(name, value.data(), value.size());
    name[value.size()] = '\0';
    uint16_t width = 0, height = 0;
    pass.flush();
    if (probe(probe_context, name, width, height) != IMAGE_NONE && !options.delete_sizes) {
        append_size_attributes(pass.out, options, width, height);
    }
    return true;
}

// Drops " width..." or " height..." up to the next space or '>'. Drops
// nothing and returns false when the text ends first.
bool skip_attribute(Pass& pass) {
    size_t end = pass.at + 1;
    while (end < pass.in.size() && !is_space_or_close(pass.in[end]))
        ++end;
    if (end >= pass.in.size()) return false;
    pass.skip_to(end);
    return true;
}

// From just behind "img" to the '>' that ends the tag, which stays unread.
bool rewrite_tag_body(Pass& pass, const RewriteOptions& options, ProbeImage probe,
                      void* probe_context) {
    for (;;) {
        if (pass.at_end()) return false;
        if (pass.byte() == '>') return true;
        pass.copy_byte();  // a word: its first byte whatever it is, then up to a space or '>'
        if (!pass.copy_until(is_space_or_close)) return false;
        if (has_prefix_ignoring_case(pass.in, pass.at, " src") &&
            !rewrite_source_attribute(pass, options, probe, probe_context)) {
            return false;
        }
        if (has_prefix_ignoring_case(pass.in, pass.at, " width") && !skip_attribute(pass)) {
            return false;
        }
        if (has_prefix_ignoring_case(pass.in, pass.at, " height") && !skip_attribute(pass)) {
            return false;
        }
    }
}

}  // namespace

void rewrite_image_tags(std::string_view page, const RewriteOptions& options, ProbeImage probe,
                        void* probe_context, std::string& out) {
    Pass pass{page, 0, 0, out};
    while (!pass.at_end()) {
        const void* tag = std::memchr(page.data() + pass.at, '<', page.size() - pass.at);
        if (!tag) break;
        pass.at = static_cast<size_t>(static_cast<const char*>(tag) - page.data());

        pass.copy_byte();
        if (!pass.copy_until(is_not_space)) break;
        if (!has_prefix_ignoring_case(page, pass.at, "img")) {
            pass.copy_byte();  // not looked at, even when it is another '<'
            continue;
        }
        if (!rewrite_tag_body(pass, options, probe, probe_context)) break;
        pass.copy_byte();  // the '>'
    }
    pass.at = page.size();
    pass.flush();
}

}  // namespace dimtag
