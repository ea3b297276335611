#include "image/jpeg_size.h"

#include <cstring>

#include "image/byte_order.h"

namespace dimtag {

namespace {

// What is read at each marker: 0xFF, the code, the segment length, and the
// first 14 bytes of the segment, enough for a frame header's size and for
// an Exif block's header and the TIFF header behind it.
constexpr size_t kMarkerBlock = 18;

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

// Every start-of-frame kind: 0xC0 to 0xCF but for DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(unsigned char code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers without a length: TEM and RST0 to RST7.
bool is_standalone_marker(unsigned char code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

// Bytes outside every segment (fill bytes and stray bytes between segments)
// that a picture may hold before it counts as malformed. Real files have a
// few; a run of zeros gigabytes long would otherwise be read to its end.
constexpr uint64_t kMostBytesOutsideSegments = 1 << 20;

enum class MarkerSearch { found, ended, too_far };

// Reads the block of the marker at or after `offset` and moves `offset` to
// it. As in libjpeg, fill bytes (0xFF) and stray bytes before a marker are
// passed over, and 0xFF 0x00 is no marker; `passed_over` counts them.
MarkerSearch find_marker(PictureSource& source, uint64_t& offset, unsigned char* block, size_t& got,
                         uint64_t& passed_over) {
    for (;;) {
        got = source.read_at(offset, block, kMarkerBlock);
        if (got < 2) return MarkerSearch::ended;
        size_t i = 0;
        while (i + 1 < got && !(block[i] == 0xFF && block[i + 1] != 0xFF && block[i + 1] != 0))
            ++i;
        if (i == 0) return MarkerSearch::found;
        // Either the marker starts further on, or the block's last byte may open one.
        offset += i;
        passed_over += i;
        if (passed_over > kMostBytesOutsideSegments) return MarkerSearch::too_far;
        if (i + 1 < got) {
            got = source.read_at(offset, block, kMarkerBlock);
            return got >= 2 ? MarkerSearch::found : MarkerSearch::ended;
        }
    }
}

class ExifOrder {
public:
    explicit ExifOrder(bool little_endian) : little_endian_(little_endian) {}
    uint16_t u16(const unsigned char* p) const {
        return little_endian_ ? load_le16(p) : load_be16(p);
    }
    uint32_t u32(const unsigned char* p) const {
        return little_endian_ ? load_le32(p) : load_be32(p);
    }

private:
    bool little_endian_;
};

// The orientation in IFD0 of the Exif block whose first 14 bytes are in
// `head` and which is `length` bytes long from `start`; 0 when it has none,
// or when the directory does not lie wholly inside the segment. Only IFD0
// is read, so no chain of directories is ever followed. As in browsers, an
// entry that is not one short is passed over and a value other than 1 to 8
// counts as 1.
unsigned read_exif_orientation(PictureSource& source, uint64_t start, uint32_t length,
                               const unsigned char* head) {
    // "Exif" and two zero bytes, then the TIFF header: byte order, 42, IFD0's offset.
    if (length < 14 || std::memcmp(head, "Exif\0\0", 6) != 0) return 0;
    const unsigned char* tiff = head + 6;
    bool little_endian = std::memcmp(tiff, "II\x2A\0", 4) == 0;
    if (!little_endian && std::memcmp(tiff, "MM\0\x2A", 4) != 0) return 0;
    ExifOrder order(little_endian);
    uint64_t tiff_start = start + 6;
    uint64_t tiff_length = length - 6;

    uint64_t directory = order.u32(tiff + 4);
    unsigned char count_bytes[2];
    if (directory + 2 > tiff_length || source.read_at(tiff_start + directory, count_bytes, 2) < 2)
        return 0;
    uint64_t count = order.u16(count_bytes);
    if (directory + 2 + count * 12 > tiff_length) return 0;

    // Entry: tag (2 bytes), type (2), value count (4), and a value of up to
    // four bytes in place.
    for (uint64_t i = 0; i < count; ++i) {
        unsigned char entry[12];
        if (source.read_at(tiff_start + directory + 2 + i * 12, entry, 12) < 12) return 0;
        if (order.u16(entry) != kOrientationTag || order.u16(entry + 2) != kShortType ||
            order.u32(entry + 4) != 1)
            continue;
        unsigned orientation = order.u16(entry + 8);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 0;
}

PictureSize truncated() {
    return unsized_picture(PictureKind::jpeg, "truncated");
}

PictureSize malformed() {
    return unsized_picture(PictureKind::jpeg, "malformed");
}

}  // namespace

bool is_jpeg_signature(const unsigned char* head, size_t length) {
    return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Walks the segments from the one after SOI to the first frame header,
// jumping over each by its length. Orientation comes from the first Exif
// APP1 segment on the way that has one.
PictureSize read_jpeg_size(PictureSource& source) {
    uint64_t offset = 2;
    unsigned orientation = 0;  // none found yet
    uint64_t passed_over = 0;
    for (;;) {
        unsigned char block[kMarkerBlock];
        size_t got = 0;
        MarkerSearch search = find_marker(source, offset, block, got, passed_over);
        if (search == MarkerSearch::ended) return truncated();
        if (search == MarkerSearch::too_far) return malformed();
        unsigned char code = block[1];
        if (is_standalone_marker(code)) {
            offset += 2;
            continue;
        }
        // A second SOI, the end of the picture or a scan before any frame.
        if (code == 0xD8 || code == 0xD9 || code == 0xDA) return malformed();
        if (got < 4) return truncated();
        uint16_t length = load_be16(block + 2);
        if (length < 2) return malformed();
        if (is_frame_header(code)) {
            // Precision (1 byte), lines (2), samples per line (2).
            if (length < 7) return malformed();
            if (got < 9) return truncated();
            uint32_t height = load_be16(block + 5);
            uint32_t width = load_be16(block + 7);
            // Orientations 5 to 8 turn the picture by a quarter.
            if (orientation >= 5) return sized_picture(PictureKind::jpeg, height, width);
            return sized_picture(PictureKind::jpeg, width, height);
        }
        if (code == 0xE1 && orientation == 0 && got == kMarkerBlock &&
            std::memcmp(block + 4, "Exif\0\0", 6) == 0)
            orientation = read_exif_orientation(source, offset + 4, length - 2u, block + 4);
        offset += 2u + length;
    }
}

}  // namespace dimtag
