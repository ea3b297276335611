/*
 * Recognises a GIF by its six-byte signature and takes its size from the two little-endian numbers
 * right behind it.
 */
#include "image/gif_size.h"

#include <cstring>

#include "image/byte_order.h"

namespace dimtag {

bool is_gif_signature(const unsigned char* head, size_t length) {
    return length >= 6 &&
           (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

PictureSize read_gif_size(PictureSource& source) {
    // Signature (6 bytes), then the logical screen's width and height.
    unsigned char header[10];
    // A short read would leave part of the header unset, so no side is taken from it.
    if (source.read_at(0, header, sizeof header) < sizeof header)
        return unsized_picture(PictureKind::gif, "truncated");
    return sized_picture(PictureKind::gif, load_le16(header + 6), load_le16(header + 8));
}

}  // namespace dimtag
