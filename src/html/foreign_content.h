// SVG and MathML inside a page, tracked tag by tag as the tree builder
// reads foreign content: its elements are no HTML elements (an `<image>`
// there is SVG's, a `<style>` holds markup), a tag such as `<img>` or `<p>`
// breaks out of it, and the content of svg's `foreignObject`, `desc` and
// `title` and of MathML's text elements is HTML again.
#pragma once

#include <string_view>
#include <vector>

namespace dimtag {

class ForeignContent {
public:
    // Inside svg or math, and not in an HTML integration point: the next
    // tag is foreign unless it breaks out.
    bool active() const { return !open_.empty() && !open_.back().html_inside; }
    // Any foreign element open, an integration point's HTML content included.
    bool open() const { return !open_.empty(); }

    // A start tag: true when it is a foreign element's, false for an HTML
    // element (which may have ended the foreign content it stood in).
    bool start_tag(std::string_view name, bool self_closing);
    // An end tag: true when it ended a foreign element.
    bool end_tag(std::string_view name);

    // Whether every foreign element so far held foreign elements alone (no
    // tag broke out of it, none stood in an integration point) and each
    // end tag inside closed the innermost one by its name: then a tree
    // builder nests the page's HTML elements just as where there is none.
    bool plain() const { return plain_; }

private:
    struct Open {
        std::string_view name;
        bool html_inside;
    };
    std::vector<Open> open_;
    bool plain_ = true;
};

}  // namespace dimtag
