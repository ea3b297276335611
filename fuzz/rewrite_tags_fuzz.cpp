// Arbitrary pages through the rewrite pass. Byte 0 holds the options (bit 0
// upper case, bit 1 delete sizes), byte 1 picks which names the fake probe
// knows and their sizes; the rest is the page.
//
// Checks: the output equals that of a plain byte-at-a-time model of the
// scanner; taking out the attributes inserted behind each probe gives the
// input less the dropped width and height attributes, and nothing else; the
// model's own output is exactly that too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "classic/image_size.h"
#include "classic/rewrite_tags.h"

using namespace dimtag;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Probed {
    std::string name;
    size_t output_size;     // where the insertion, if any, begins
    std::string insertion;  // what the pass must put there
};

struct FakeProbe {
    uint8_t selector = 0;
    RewriteOptions options;
    const std::string* out = nullptr;
    std::vector<Probed> calls;
};

unsigned char fake_probe(void* context, const char* name, uint16_t& width, uint16_t& height) {
    FakeProbe& probe = *static_cast<FakeProbe*>(context);
    size_t length = std::strlen(name);
    check(length >= 1 && length <= max_probed_name_length);
    unsigned char first = static_cast<unsigned char>(name[0]);
    Probed call{name, probe.out ? probe.out->size() : 0, ""};
    unsigned char kind = IMAGE_NONE;
    if ((first + probe.selector) % 4 != 0) {
        kind = (first & 1) ? IMAGE_GIF : IMAGE_JPEG;
        // Spans 0 to 65535 as the selector and the name vary.
        width = static_cast<uint16_t>((length * 257u + probe.selector * 131u) *
                                      ((probe.selector & 0x80) ? 521u : 1u));
        height = static_cast<uint16_t>(first * probe.selector * 67u);
        if (!probe.options.delete_sizes) {
            call.insertion =
                (probe.options.upper_case ? " WIDTH=" : " width=") + std::to_string(width) +
                (probe.options.upper_case ? " HEIGHT=" : " height=") + std::to_string(height);
        }
    }
    probe.calls.push_back(call);
    return kind;
}

bool prefix_ignoring_case(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool space_or_close(char c) {
    return c == ' ' || c == '>';
}

// The scanner as plainly as it can be put, one byte at a time, recording where
// it inserts (by input position) and which input ranges it drops.
struct Model {
    Model(std::string_view page, FakeProbe& fake) : in(page), probe(fake) {}

    std::string_view in;
    FakeProbe& probe;
    size_t i = 0;
    std::string out;
    std::vector<std::pair<size_t, std::string>> insertions;
    std::vector<std::pair<size_t, size_t>> drops;

    bool more() const { return i < in.size(); }
    void copy() { out += in[i++]; }

    bool source_attribute() {
        while (more() && in[i] != '=')
            copy();
        if (!more()) return false;
        copy();
        while (more() && in[i] == ' ')
            copy();
        if (!more()) return false;
        bool quoted = in[i] == '"';
        if (quoted) {
            copy();
            if (!more()) return false;
        }
        std::string name(1, in[i]);
        copy();
        while (more() && (quoted ? in[i] != '"' : !space_or_close(in[i]))) {
            name += in[i];
            copy();
        }
        if (!more()) return false;
        if (quoted) copy();
        if (name[0] != '\0' && name.size() <= max_probed_name_length) {
            uint16_t width = 0, height = 0;
            size_t before = probe.calls.size();
            fake_probe(&probe, name.c_str(), width, height);
            const std::string& insertion = probe.calls.at(before).insertion;
            if (!insertion.empty()) {
                out += insertion;
                insertions.emplace_back(i, insertion);
            }
        }
        return true;
    }

    bool drop_attribute() {
        size_t end = i + 1;
        while (end < in.size() && !space_or_close(in[end]))
            ++end;
        if (end >= in.size()) return false;
        drops.emplace_back(i, end);
        i = end;
        return true;
    }

    bool tag() {
        for (;;) {
            if (!more()) return false;
            if (in[i] == '>') return true;
            copy();
            while (more() && !space_or_close(in[i]))
                copy();
            if (!more()) return false;
            if (prefix_ignoring_case(in, i, " src") && !source_attribute()) return false;
            if (prefix_ignoring_case(in, i, " width") && !drop_attribute()) return false;
            if (prefix_ignoring_case(in, i, " height") && !drop_attribute()) return false;
        }
    }

    void run() {
        while (more()) {
            if (in[i] != '<') {
                copy();
                continue;
            }
            copy();
            while (more() && in[i] == ' ')
                copy();
            if (!more()) break;
            if (!prefix_ignoring_case(in, i, "img")) {
                copy();
                continue;
            }
            if (!tag()) break;
            copy();
        }
        out.append(in.substr(i));
    }
};

// The input with the dropped ranges taken out, and with the insertions put in
// when `insert` is set.
std::string apply(std::string_view in, const Model& model, bool insert) {
    std::string text;
    size_t next_insertion = 0, next_drop = 0;
    for (size_t at = 0; at <= in.size(); ++at) {
        while (insert && next_insertion < model.insertions.size() &&
               model.insertions[next_insertion].first == at) {
            text += model.insertions[next_insertion++].second;
        }
        if (next_drop < model.drops.size() && model.drops[next_drop].first == at) {
            at = model.drops[next_drop++].second - 1;
            continue;
        }
        if (at < in.size()) text += in[at];
    }
    check(next_insertion == model.insertions.size() || !insert);
    check(next_drop == model.drops.size());
    return text;
}

void check_drops_are_size_attributes(std::string_view in, const Model& model) {
    for (auto [start, end] : model.drops) {
        check(prefix_ignoring_case(in, start, " width") ||
              prefix_ignoring_case(in, start, " height"));
        for (size_t at = start + 1; at < end; ++at)
            check(!space_or_close(in[at]));
        check(end < in.size() && space_or_close(in[end]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    RewriteOptions options;
    options.upper_case = data[0] & 1;
    options.delete_sizes = data[0] & 2;
    // An exact-size copy, so that ASan sees any read past the page's end.
    std::vector<char> bytes(data + 2, data + size);
    std::string_view page(bytes.data(), bytes.size());

    FakeProbe model_probe{data[1], options, nullptr, {}};
    Model model(page, model_probe);
    model.run();
    check_drops_are_size_attributes(page, model);
    check(apply(page, model, true) == model.out);

    FakeProbe pass_probe{data[1], options, nullptr, {}};
    std::string out;
    pass_probe.out = &out;
    rewrite_image_tags(page, options, fake_probe, &pass_probe, out);
    check(out == model.out);
    check(pass_probe.calls.size() == model_probe.calls.size());
    for (size_t k = 0; k < pass_probe.calls.size(); ++k) {
        check(pass_probe.calls[k].name == model_probe.calls[k].name);
    }

    // Take out what was inserted, at the places the probe calls mark.
    std::string stripped;
    size_t from = 0;
    for (const Probed& call : pass_probe.calls) {
        if (call.insertion.empty()) continue;
        check(call.output_size >= from);
        check(out.compare(call.output_size, call.insertion.size(), call.insertion) == 0);
        stripped.append(out, from, call.output_size - from);
        from = call.output_size + call.insertion.size();
    }
    stripped.append(out, from);
    check(stripped == apply(page, model, false));
    if (model.drops.empty()) check(stripped == page);
    return 0;
}
