#include "image/bmp_size.h"

#include "image/byte_order.h"

namespace dimtag {

namespace {

// The file header is 14 bytes; the info header follows, opening with its own size.
constexpr size_t kInfo = 14;

// The core header of OS/2 1.x (12 bytes) has 16-bit unsigned sides; every
// later one, from OS/2 2.x's 16 to 64 bytes to Windows' 40, 52, 56, 108
// and 124, has 32-bit signed ones.
bool is_known_info_size(uint32_t size) {
    return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

}  // namespace

bool is_bmp_signature(const unsigned char* head, size_t length) {
    return length >= 2 && head[0] == 'B' && head[1] == 'M';
}

PictureSize read_bmp_size(PictureSource& source) {
    unsigned char header[kInfo + 12];
    size_t got = source.read_at(0, header, sizeof header);
    if (got < kInfo + 4) return unsized_picture(PictureKind::bmp, "truncated");
    uint32_t info_size = load_le32(header + kInfo);
    if (!is_known_info_size(info_size)) return unsized_picture(PictureKind::bmp, "malformed");
    if (info_size == 12) {
        if (got < kInfo + 8) return unsized_picture(PictureKind::bmp, "truncated");
        return sized_picture(PictureKind::bmp, load_le16(header + kInfo + 4),
                             load_le16(header + kInfo + 6));
    }
    if (got < kInfo + 12) return unsized_picture(PictureKind::bmp, "truncated");
    uint32_t width = load_le32(header + kInfo + 4);
    uint32_t height = load_le32(header + kInfo + 8);
    if (width > INT32_MAX) return unsized_picture(PictureKind::bmp, "malformed");
    // A negative height stores the rows top-down; the picture is as tall.
    if (height > INT32_MAX) height = 0u - height;
    return sized_picture(PictureKind::bmp, width, height);
}

}  // namespace dimtag
