// A page's elements as a browser's tree builder nests them, to the degree
// that selectors need: each element's parent and previous sibling, its name
// and where its start tag is, so that its attributes can be read when a
// selector asks for them. The html, head and body elements are there even
// when their tags are not; the tags that end an element without its end tag
// (a `<p>` before a `<div>`, one `<li>` before the next, a table's cells and
// rows) end it; markup inside `<svg>` and `<math>` is read as foreign
// content, which a tag such as `<img>` breaks out of. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dimtag {

constexpr uint32_t kNoElement = UINT32_MAX;

struct ElementNode {
    uint32_t parent = kNoElement;
    uint32_t previous_sibling = kNoElement;
    // Where its start tag begins in the page; kNoTag for an element no tag
    // wrote (an implied html, head, body, tbody or tr).
    size_t tag_begin = 0;
    std::string_view name;  // as written: compared without regard to case
    bool foreign = false;   // an element of SVG or MathML
};

constexpr size_t kNoTag = SIZE_MAX;

struct ElementTree {
    std::vector<ElementNode> nodes;  // in page order; the html element first
    std::vector<uint32_t> imgs;      // the HTML img elements (`<image>` too)
};

// Told of each img element as it is added, when its ancestors and earlier
// siblings are in the tree (later ones can still come before a table, and
// a late `<html>` tag give the html element its attributes).
class ImgWatcher {
public:
    // True to stop building: the tree is then the page's up to that img.
    virtual bool img_added(const ElementTree& tree, uint32_t img) = 0;

protected:
    ~ImgWatcher() = default;
};

// Into `tree`, whose storage serves again. May throw std::bad_alloc only.
void build_element_tree(std::string_view page, ElementTree& tree, ImgWatcher* watcher = nullptr);

// May throw std::bad_alloc only.
ElementTree build_element_tree(std::string_view page);

}  // namespace dimtag
