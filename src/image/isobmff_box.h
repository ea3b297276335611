// The boxes of ISO base media files (AVIF, HEIC) and of the JPEG XL container:
// a 32-bit big-endian size and a four-letter type; a size of 1 is followed by a
// 64-bit size, a size of 0 runs to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/picture_source.h"

namespace dimtag {

// The parent of top-level boxes: the file, whose length is not known ahead.
inline constexpr uint64_t kEndOfFile = UINT64_MAX;

constexpr uint32_t four_letters(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[3]));
}

inline uint32_t big_endian_16(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
}

inline uint32_t big_endian_32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

inline uint64_t big_endian_64(const unsigned char* bytes) {
    return static_cast<uint64_t>(big_endian_32(bytes)) << 32 | big_endian_32(bytes + 4);
}

struct Box {
    uint32_t type = 0;
    uint64_t body = 0;  // where the contents start
    uint64_t end = 0;   // just past the box; kEndOfFile when it runs to the end
};

enum class BoxStatus : unsigned char {
    found,
    none,       // the parent ends here: no box, or none of the type sought
    truncated,  // the file ends inside a box header
    bad_size,   // a size smaller than the header, or past the parent's end
};

// Reads the header of the box at `offset` inside a parent that ends at `limit`
// (kEndOfFile for top-level boxes). A size of 0 is only taken at the top level,
// where it means the rest of the file.
BoxStatus read_box_header(PictureSource& source, uint64_t offset, uint64_t limit, Box& box);

// Walks the boxes from `offset` to `limit` to the first of `type`.
BoxStatus find_box(PictureSource& source, uint64_t offset, uint64_t limit, uint32_t type, Box& box);

// The reason given when a walk stops without the box it needed.
const char* box_status_reason(BoxStatus status, const char* when_none);

// Reads the contents of one box in order, never past its end.
class BoxContents {
public:
    BoxContents(PictureSource& source, const Box& box)
        : source_(source), position_(box.body), end_(box.end) {}

    // False, with `short_box()` or `truncated()` telling why, when the bytes are
    // not all there.
    bool read(unsigned char* buffer, size_t count);
    bool skip(uint64_t count);
    bool short_box() const { return short_box_; }
    bool truncated() const { return truncated_; }
    // The reason for a failed read: "truncated" or "bad box contents".
    const char* reason() const;

private:
    PictureSource& source_;
    uint64_t position_;
    uint64_t end_;
    bool short_box_ = false;
    bool truncated_ = false;
};

}  // namespace dimtag
