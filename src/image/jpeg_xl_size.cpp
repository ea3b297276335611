#include "image/jpeg_xl_size.h"

#include <algorithm>
#include <cstring>

#include "image/isobmff_box.h"

namespace dimtag {

namespace {

constexpr unsigned char kContainerSignature[12] = {0x00, 0x00, 0x00, 0x0C, 'J',  'X',
                                                   'L',  ' ',  0x0D, 0x0A, 0x87, 0x0A};

// The signature, the size header and the start of the image metadata, up to
// the orientation, take at most 14 bytes; the rest is slack.
constexpr size_t kHeadBytes = 32;

struct CodestreamHead {
    unsigned char bytes[kHeadBytes];
    size_t length = 0;
};

// Appends up to `count` bytes from `offset`; false when the file ends first.
bool append_bytes(PictureSource& source, uint64_t offset, uint64_t count, CodestreamHead& head) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, kHeadBytes - head.length));
    size_t got = source.read_at(offset, head.bytes + head.length, wanted);
    head.length += got;
    return got == wanted;
}

// The container holds the codestream whole in a jxlc box, or split over jxlp
// boxes, each opening with a part counter (the top bit marking the last part).
// The head is gathered across as many parts as it spans.
const char* read_container_head(PictureSource& source, CodestreamHead& head) {
    uint64_t offset = 0;
    uint32_t next_part = 0;
    while (head.length < kHeadBytes) {
        Box box;
        BoxStatus status = read_box_header(source, offset, kEndOfFile, box);
        // Whether the parts found hold enough is for the size header to tell.
        if (status == BoxStatus::none) return next_part > 0 ? nullptr : "no codestream";
        if (status != BoxStatus::found) return box_status_reason(status, nullptr);
        if (box.type == four_letters("jxlc")) {
            if (next_part > 0) return "bad codestream parts";
            // Fewer bytes than asked for is the codestream's own business.
            append_bytes(source, box.body, box.end - box.body, head);
            return nullptr;
        }
        if (box.type == four_letters("jxlp")) {
            BoxContents contents(source, box);
            unsigned char counter[4];
            if (!contents.read(counter, 4)) return contents.reason();
            uint32_t part = big_endian_32(counter);
            if ((part & 0x7FFFFFFF) != next_part) return "bad codestream parts";
            ++next_part;
            if (!append_bytes(source, box.body + 4, box.end - box.body - 4, head)) return nullptr;
            if (part & 0x80000000) return nullptr;
        }
        if (box.end == kEndOfFile) return next_part > 0 ? nullptr : "no codestream";
        offset = box.end;
    }
    return nullptr;
}

// Bits are packed from the lowest bit of each byte up.
class BitReader {
public:
    BitReader(const unsigned char* bytes, size_t length) : bytes_(bytes), length_(length) {}

    uint32_t bits(unsigned count) {
        uint32_t value = 0;
        for (unsigned n = 0; n < count; ++n, ++position_) {
            if (position_ / 8 >= length_) {
                overrun_ = true;
                return 0;
            }
            value |= static_cast<uint32_t>(bytes_[position_ / 8] >> (position_ % 8) & 1) << n;
        }
        return value;
    }
    bool overrun() const { return overrun_; }

private:
    const unsigned char* bytes_;
    size_t length_;
    size_t position_ = 0;
    bool overrun_ = false;
};

// A side of the size header: a two-bit selector, then 9, 13, 18 or 30 bits of
// the side less one.
uint32_t read_side(BitReader& reader) {
    static constexpr unsigned kWidths[] = {9, 13, 18, 30};
    unsigned selector = reader.bits(2);
    return reader.bits(kWidths[selector]) + 1;
}

}  // namespace

bool is_jpeg_xl_signature(const unsigned char* head, size_t length) {
    if (length >= 2 && head[0] == 0xFF && head[1] == 0x0A) return true;
    return length >= sizeof kContainerSignature &&
           std::memcmp(head, kContainerSignature, sizeof kContainerSignature) == 0;
}

PictureSize read_jpeg_xl_size(PictureSource& source) {
    CodestreamHead head;
    unsigned char first[sizeof kContainerSignature];
    size_t got = source.read_at(0, first, sizeof first);
    if (got >= sizeof first && std::memcmp(first, kContainerSignature, sizeof first) == 0) {
        if (const char* reason = read_container_head(source, head))
            return unsized_picture(PictureKind::jxl, reason);
    } else {
        append_bytes(source, 0, kHeadBytes, head);
    }
    if (head.length < 2) return unsized_picture(PictureKind::jxl, "truncated");
    if (head.bytes[0] != 0xFF || head.bytes[1] != 0x0A)
        return unsized_picture(PictureKind::jxl, "bad codestream");

    BitReader reader(head.bytes + 2, head.length - 2);
    bool small = reader.bits(1);
    uint32_t height = small ? (reader.bits(5) + 1) * 8 : read_side(reader);
    unsigned ratio = reader.bits(3);
    uint32_t width = 0;
    if (ratio == 0) {
        width = small ? (reader.bits(5) + 1) * 8 : read_side(reader);
    } else {
        // Width from height: 1, 12/10, 4/3, 3/2, 16/9, 5/4, 2.
        static constexpr uint32_t kNumerators[] = {0, 1, 12, 4, 3, 16, 5, 2};
        static constexpr uint32_t kDenominators[] = {1, 1, 10, 3, 2, 9, 4, 1};
        width = static_cast<uint32_t>(uint64_t{height} * kNumerators[ratio] / kDenominators[ratio]);
    }
    // Image metadata: all_default, extra_fields, then the orientation less one.
    unsigned orientation = 1;
    if (!reader.bits(1) && reader.bits(1)) orientation = reader.bits(3) + 1;
    if (reader.overrun()) return unsized_picture(PictureKind::jxl, "truncated");
    if (orientation >= 5) return sized_picture(PictureKind::jxl, height, width);
    return sized_picture(PictureKind::jxl, width, height);
}

}  // namespace dimtag
