#include "image/webp_size.h"

#include <cstring>

#include "image/byte_order.h"

namespace dimtag {

namespace {

// The RIFF header (12 bytes) and the first chunk's header (8) come before
// the fields a size is read from.
constexpr size_t kPayload = 20;

PictureSize truncated() {
    return unsized_picture(PictureKind::webp, "truncated");
}

PictureSize malformed() {
    return unsized_picture(PictureKind::webp, "malformed");
}

// A lossy key frame: a 3-byte frame tag, a start code, then 14-bit sides
// whose top two bits are a scaling hint that leaves the size alone.
PictureSize read_lossy_size(const unsigned char* header, size_t got, uint32_t chunk_size) {
    if (chunk_size < 10) return malformed();
    if (got < kPayload + 10) return truncated();
    const unsigned char* frame = header + kPayload;
    bool key_frame = (frame[0] & 1) == 0;
    if (!key_frame || frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A) return malformed();
    return sized_picture(PictureKind::webp, load_le16(frame + 6) & 0x3FFF,
                         load_le16(frame + 8) & 0x3FFF);
}

// A lossless image: a signature byte, then width - 1 and height - 1 in 14
// bits each, an alpha bit and a 3-bit version that must be 0.
PictureSize read_lossless_size(const unsigned char* header, size_t got, uint32_t chunk_size) {
    if (chunk_size < 5) return malformed();
    if (got < kPayload + 5) return truncated();
    const unsigned char* image = header + kPayload;
    uint32_t bits = load_le32(image + 1);
    if (image[0] != 0x2F || bits >> 29 != 0) return malformed();
    return sized_picture(PictureKind::webp, (bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
}

// The extended format (alpha, colour profile, metadata, animation): flags,
// three reserved bytes, then the canvas's width - 1 and height - 1 in 24
// bits each. Decoders refuse a canvas of 2^32 pixels or more.
PictureSize read_canvas_size(const unsigned char* header, size_t got, uint32_t chunk_size) {
    if (chunk_size < 10) return malformed();
    if (got < kPayload + 10) return truncated();
    uint64_t width = uint64_t{load_le24(header + kPayload + 4)} + 1;
    uint64_t height = uint64_t{load_le24(header + kPayload + 7)} + 1;
    if (width * height > UINT32_MAX) return malformed();
    return sized_picture(PictureKind::webp, static_cast<uint32_t>(width),
                         static_cast<uint32_t>(height));
}

}  // namespace

bool is_webp_signature(const unsigned char* head, size_t length) {
    return length >= 12 && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WEBP", 4) == 0;
}

PictureSize read_webp_size(PictureSource& source) {
    unsigned char header[kPayload + 10];
    size_t got = source.read_at(0, header, sizeof header);
    if (got < kPayload) return truncated();
    const unsigned char* chunk = header + 12;
    uint32_t chunk_size = load_le32(chunk + 4);
    if (std::memcmp(chunk, "VP8 ", 4) == 0) return read_lossy_size(header, got, chunk_size);
    if (std::memcmp(chunk, "VP8L", 4) == 0) return read_lossless_size(header, got, chunk_size);
    if (std::memcmp(chunk, "VP8X", 4) == 0) return read_canvas_size(header, got, chunk_size);
    return malformed();
}

}  // namespace dimtag
