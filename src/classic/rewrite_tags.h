// The one forward pass over a page's bytes that sizes its image tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dimtag {

struct RewriteOptions {
    bool upper_case = false;    // WIDTH= and HEIGHT= instead of width= and height=
    bool delete_sizes = false;  // drop old sizes, write none
};

// Source values up to this length are probed; longer ones are copied only.
constexpr size_t max_probed_name_length = 4095;

// Asked for the size of the picture named by a source value (zero-terminated).
// Returns the image kind; the sizes count only when it is not IMAGE_NONE.
using ProbeImage = unsigned char (*)(void* context, const char* name, uint16_t& width,
                                     uint16_t& height);

// Appends the rewritten text of `page` to `out`. Every byte of `page` reaches
// `out` in order, except old width and height attributes, and only size
// attributes are added. When `probe` is called, `out` ends with the source
// value, so its size is where the sizes will go. May throw std::bad_alloc
// while `out` grows.
void rewrite_image_tags(std::string_view page, const RewriteOptions& options, ProbeImage probe,
                        void* probe_context, std::string& out);

}  // namespace dimtag
