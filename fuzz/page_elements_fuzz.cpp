// Arbitrary pages through the element tree and selector matching: the input
// is a selector, a NUL byte, then the page.
//
// Checks: every element's parent comes before it, its earlier siblings share
// that parent and their chain ends; the imgs are elements named img, in page order; a tag's
// place lies inside the page, at a '<'; matching ends, and a selector that
// matches every img matches when there is one; a tree built into used
// storage, with a watcher that never stops it, is the same; where the pass
// finds foreign content plain, its img tags are the tree's img elements.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "css/img_selector.h"
#include "html/element_tree.h"
#include "html/modern_rewrite.h"
#include "html/selector_matching.h"

using namespace dimtag;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct CountingWatcher final : ImgWatcher {
    size_t imgs = 0;
    bool img_added(const ElementTree& tree, uint32_t img) override {
        check(img + 1 == tree.nodes.size() && tree.imgs.back() == img);
        ++imgs;
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view selector =
        split == std::string_view::npos ? "img" : input.substr(0, split);
    const std::string_view page = split == std::string_view::npos ? input : input.substr(split + 1);

    const ElementTree tree = build_element_tree(page);
    check(!tree.nodes.empty() && tree.nodes[0].parent == kNoElement);
    for (uint32_t i = 1; i < tree.nodes.size(); ++i) {
        const ElementNode& node = tree.nodes[i];
        check(node.parent < i);
        // Siblings share the parent, and their chain ends (one moved before
        // a table comes later than the table).
        size_t steps = 0;
        for (uint32_t back = node.previous_sibling; back != kNoElement;
             back = tree.nodes[back].previous_sibling) {
            check(back < tree.nodes.size() && tree.nodes[back].parent == node.parent);
            check(++steps < tree.nodes.size());
        }
        if (node.tag_begin != kNoTag) {
            check(node.tag_begin < page.size() && page[node.tag_begin] == '<');
        }
    }
    uint32_t last = 0;
    for (uint32_t img : tree.imgs) {
        check(img > last && img < tree.nodes.size());
        check(tree.nodes[img].name == "img");
        last = img;
    }

    ElementTree again;
    build_element_tree("<svg><p><table><img>", again);
    CountingWatcher watcher;
    build_element_tree(page, again, &watcher);
    check(watcher.imgs == tree.imgs.size() && again.imgs == tree.imgs &&
          again.nodes.size() == tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const ElementNode &a = tree.nodes[i], &b = again.nodes[i];
        check(a.parent == b.parent && a.previous_sibling == b.previous_sibling &&
              a.tag_begin == b.tag_begin && a.name == b.name && a.foreign == b.foreign);
    }

    ModernPassResult pass;
    rewrite_page_modern(
        page, {}, [](const PictureName&) { return PictureLookup{}; }, pass);
    if (!pass.wide_encoding && !pass.tangled_foreign_content &&
        pass.img_tag_begins.size() == pass.img_tags) {
        check(pass.img_tags == tree.imgs.size());
        for (size_t i = 0; i < tree.imgs.size(); ++i)
            check(pass.img_tag_begins[i] == tree.nodes[tree.imgs[i]].tag_begin);
    }

    PageElements elements(page, tree);
    CssSelectorParts parts;
    if (read_img_selector(selector, &parts) == ImgSelector::matches) elements.matches_an_img(parts);
    CssSelectorParts every;
    read_img_selector("*", &every);
    check(elements.matches_an_img(every) == !tree.imgs.empty());
    return 0;
}
