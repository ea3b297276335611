/*
 * Walks boxes by their headers and reads their contents within bounds. A header gives the type,
 * the start of the contents and the end of the box, which is where the search for a sibling goes
 * on. BoxContents then takes such a box and hands out its bytes in order, stopping for good at the
 * first failure.
 */
#include "image/isobmff_box.h"

namespace dimtag {

BoxStatus read_box_header(PictureSource& source, uint64_t offset, uint64_t limit, Box& box) {
    if (offset >= limit) return BoxStatus::none;
    unsigned char header[16];
    size_t got = source.read_at(offset, header, 8);
    // The file's length is unknown, so reading nothing at the top level is how its end shows.
    if (got == 0 && limit == kEndOfFile) return BoxStatus::none;
    if (limit - offset < 8) return BoxStatus::bad_size;
    if (got < 8) return BoxStatus::truncated;
    uint64_t size = big_endian_32(header);
    box.type = big_endian_32(header + 4);
    box.body = offset + 8;
    if (size == 1) {
        if (limit - offset < 16) return BoxStatus::bad_size;
        if (source.read_at(offset + 8, header + 8, 8) < 8) return BoxStatus::truncated;
        size = big_endian_64(header + 8);
        box.body = offset + 16;
        if (size < 16) return BoxStatus::bad_size;
    } else if (size == 0) {
        if (limit != kEndOfFile) return BoxStatus::bad_size;
        box.end = kEndOfFile;
        return BoxStatus::found;
    } else if (size < 8) {
        return BoxStatus::bad_size;
    }
    // Compared by subtraction because offset + size could wrap; offset is below limit here, so the
    // difference cannot.
    if (size > limit - offset) return BoxStatus::bad_size;
    box.end = offset + size;
    return BoxStatus::found;
}

BoxStatus find_box(PictureSource& source, uint64_t offset, uint64_t limit, uint32_t type,
                   Box& box) {
    for (;;) {
        BoxStatus status = read_box_header(source, offset, limit, box);
        if (status != BoxStatus::found) {
            // A top-level box that claimed more than the file holds: the file
            // was cut short, rather than lacking the box.
            if (status == BoxStatus::none && limit == kEndOfFile && offset > 0) {
                unsigned char last;
                if (source.read_at(offset - 1, &last, 1) == 0) return BoxStatus::truncated;
            }
            return status;
        }
        if (box.type == type) return BoxStatus::found;
        if (box.end == kEndOfFile) return BoxStatus::none;
        // A box found with a known end is at least 8 bytes long, so the walk moves forward.
        offset = box.end;
    }
}

const char* box_status_reason(BoxStatus status, const char* when_none) {
    switch (status) {
        case BoxStatus::found: return nullptr;
        case BoxStatus::none: return when_none;
        case BoxStatus::truncated: return "truncated";
        case BoxStatus::bad_size: return "bad box size";
    }
    return when_none;
}

bool BoxContents::read(unsigned char* buffer, size_t count) {
    if (short_box_ || truncated_) return false;
    // The position never passes the end, so the difference cannot wrap. A failed call leaves the
    // position where it was.
    if (count > end_ - position_) {
        short_box_ = true;
        return false;
    }
    if (source_.read_at(position_, buffer, count) < count) {
        truncated_ = true;
        return false;
    }
    position_ += count;
    return true;
}

bool BoxContents::skip(uint64_t count) {
    if (short_box_ || truncated_) return false;
    if (count > end_ - position_) {
        short_box_ = true;
        return false;
    }
    // Skipping does not touch the source; a file that ends within the skipped bytes shows up at
    // the next read.
    position_ += count;
    return true;
}

const char* BoxContents::reason() const {
    return truncated_ ? "truncated" : "bad box contents";
}

}  // namespace dimtag
