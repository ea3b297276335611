// Sizes a page held in memory whose pictures are held in memory too, as a
// site generator has them just before it writes its output: the page's
// warnings go to standard error, its new text to standard output.
#include <dimtag/page.h>

#include <iostream>
#include <map>
#include <string>
#include <string_view>

namespace {

// Two PNG files: a white pixel, and a white 40 x 20 logo.
constexpr char kPixelPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x78\xda\x63"
    "\xf8\x0f\x00\x01\x01\x01\x00\x1c\xb0\x8c\x99\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
    "\x82";
constexpr char kLogoPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x28\x00\x00"
    "\x00\x14\x08\x00\x00\x00\x00\xda\x2d\x20\x67\x00\x00\x00\x15\x49\x44\x41\x54\x78\xda\x63"
    "\xf8\x4f\x24\x60\x18\x55\x38\xaa\x70\x54\x21\x08\x00\x00\x8c\xb8\x1d\x0e\x98\xeb\xdd\xce"
    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The page is posts/hello.html of a site published at
// https://example.org/blog/; the last picture is a GIF in a data: URL.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<title>Hello</title>
<img src="pixel.png" alt="A pixel">
<img src="https://example.org/blog/images/logo.png" width="80" alt="The logo, twice as large">
<img src="/blog/images/missing.png" alt="Not there yet">
<img src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7">
)";

}  // namespace

int main() {
    // The site's files by their paths from its root.
    const std::map<std::string, std::string, std::less<>> pictures = {
        {"posts/pixel.png", std::string(kPixelPng, sizeof kPixelPng - 1)},
        {"images/logo.png", std::string(kLogoPng, sizeof kLogoPng - 1)},
    };
    auto resolver = [&](const dimtag::PictureRef& name) {
        // Relative names start at the page's directory, rooted ones at the
        // site's root, which is "" here: the keys above are from there.
        const std::string path = dimtag::picture_path(name, "posts", "");
        const auto found = pictures.find(path);
        if (found == pictures.end()) return dimtag::PictureAnswer::not_found();
        return dimtag::probe_picture_bytes(found->second);
    };

    dimtag::PageOptions options;
    options.site_urls = {"https://example.org/blog/"};
    const dimtag::PageResult result = dimtag::size_page(kPage, options, resolver);
    if (!result.error.empty()) {
        std::cerr << "size_page_in_memory: " << result.error << '\n';
        return 2;
    }
    for (const dimtag::PageFinding& finding : result.findings) {
        std::cerr << "posts/hello.html:" << finding.line << ':' << finding.column
                  << ": warning: " << finding.message << '\n';
    }
    std::cerr << result.tags_changed << " tags changed in " << result.edits.size() << " edits\n";
    std::cout << result.text;
    return 0;
}
