#include "image/png_size.h"

#include <cstring>

#include "image/byte_order.h"

namespace dimtag {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG keeps sizes below 2^31 so that they fit a signed number.
constexpr uint32_t kLargestSide = 0x7FFFFFFF;

}  // namespace

bool is_png_signature(const unsigned char* head, size_t length) {
    return length >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

PictureSize read_png_size(PictureSource& source) {
    // Signature (8), then the first chunk: length (4), type (4), and IHDR's
    // width (4) and height (4). An APNG has its animation chunk after IHDR.
    unsigned char header[24];
    if (source.read_at(0, header, sizeof header) < sizeof header)
        return unsized_picture(PictureKind::png, "truncated");
    if (std::memcmp(header + 12, "IHDR", 4) != 0 || load_be32(header + 8) != 13)
        return unsized_picture(PictureKind::png, "malformed");
    uint32_t width = load_be32(header + 16);
    uint32_t height = load_be32(header + 20);
    if (width > kLargestSide || height > kLargestSide)
        return unsized_picture(PictureKind::png, "malformed");
    return sized_picture(PictureKind::png, width, height);
}

}  // namespace dimtag
