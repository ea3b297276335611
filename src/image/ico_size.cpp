#include "image/ico_size.h"

#include <algorithm>

#include "image/byte_order.h"

namespace dimtag {

namespace {

// Header: reserved 0 (2 bytes), type (2: 1 icon, 2 cursor), entry count (2).
constexpr size_t kHeader = 6;
// Each directory entry opens with its width and height in a byte each.
constexpr size_t kEntry = 16;
// Entries read at a time, so that even 65,535 of them take few reads.
constexpr size_t kEntriesPerRead = 256;

PictureKind kind_of(const unsigned char* head) {
    return head[2] == 1 ? PictureKind::ico : PictureKind::cur;
}

// A side of 256 does not fit a byte and is stored as 0.
uint32_t entry_side(unsigned char stored) {
    return stored == 0 ? 256 : stored;
}

}  // namespace

bool is_ico_signature(const unsigned char* head, size_t length) {
    return length >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) &&
           head[3] == 0;
}

PictureSize read_ico_size(PictureSource& source) {
    unsigned char header[kHeader];
    size_t got = source.read_at(0, header, sizeof header);
    PictureKind kind = got >= 3 ? kind_of(header) : PictureKind::ico;
    if (got < sizeof header) return unsized_picture(kind, "truncated");
    size_t count = load_le16(header + 4);
    if (count == 0) return unsized_picture(kind, "no entries");

    // The largest entry is the one a browser shows when nothing smaller is asked for.
    uint32_t width = 0, height = 0;
    unsigned char entries[kEntriesPerRead * kEntry];
    for (size_t done = 0; done < count;) {
        size_t batch = std::min(count - done, kEntriesPerRead);
        size_t bytes = batch * kEntry;
        if (source.read_at(kHeader + done * kEntry, entries, bytes) < bytes)
            return unsized_picture(kind, "truncated");
        for (size_t i = 0; i < batch; ++i) {
            uint32_t w = entry_side(entries[i * kEntry]);
            uint32_t h = entry_side(entries[i * kEntry + 1]);
            if (w * h > width * height) {
                width = w;
                height = h;
            }
        }
        done += batch;
    }
    return sized_picture(kind, width, height);
}

}  // namespace dimtag
