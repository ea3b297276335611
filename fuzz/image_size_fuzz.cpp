// Feeds arbitrary bytes to the size probe and checks that it ends, stays
// inside the data, moves only forward once past the header, and gives a size
// only with a picture kind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "classic/image_size.h"

using namespace dimtag;

namespace {

bool same_letters(const uint8_t* bytes, const char* word) {
    for (; *word; ++bytes, ++word) {
        int a = *bytes, b = *word;
        if (a >= 'a' && a <= 'z') a -= 'a' - 'A';
        if (a != b) return false;
    }
    return true;
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "image_size_fuzz: %s\n", why);
    std::abort();
}

// The input in a buffer of exactly its size, so that a stray access is a
// sanitizer report; every read is checked against the bounds as well.
class CheckedMemorySource : public ByteSource {
public:
    CheckedMemorySource(const uint8_t* data, size_t size)
        : bytes_(new unsigned char[size ? size : 1]), size_(size) {
        if (size) std::memcpy(bytes_.get(), data, size);
    }

    size_t read_block(unsigned char* buffer, size_t count) override {
        if (++block_reads_ > 1 || walking_) fail("block read after the header");
        size_t done = 0;
        while (done < count && position_ < size_)
            buffer[done++] = at(position_++);
        return done;
    }
    int read_byte() override {
        walking_ = true;
        count_step();
        if (position_ >= size_) {
            // The walk must stop at the end of the data, not spin on it.
            if (++reads_past_end_ > 2) fail("reads on past the end of the data");
            return -1;
        }
        last_four_ = last_four_ << 8 | at(position_);
        return at(position_++);
    }
    // The last four bytes that single-byte reads returned, oldest highest.
    uint32_t last_four() const { return last_four_; }
    void seek_to(uint64_t offset) override {
        if (walking_ || seeks_++ > 0) fail("absolute seek other than the one into the header");
        if (offset > 16) fail("seek beyond the header");
        position_ = offset;
    }
    void skip_forward(uint32_t count) override {
        walking_ = true;
        count_step();
        if (count == 0) fail("a skip that does not move");
        position_ += count;
    }

private:
    unsigned char at(uint64_t offset) const {
        if (offset >= size_) fail("read outside the data");
        return bytes_[offset];
    }
    // Every step moves on by at least one byte, so a walk over n bytes takes
    // no more than about 2n steps; far more means a loop.
    void count_step() {
        if (++steps_ > 2 * size_ + 64) fail("the walk does not end");
    }

    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_;
    uint64_t position_ = 0;
    size_t block_reads_ = 0;
    size_t seeks_ = 0;
    size_t reads_past_end_ = 0;
    size_t steps_ = 0;
    uint32_t last_four_ = 0;
    bool walking_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckedMemorySource source(data, size);
    uint16_t width = 0x1234, height = 0x5678;
    unsigned char kind = probe_image_size(source, width, height);
    if (kind != IMAGE_NONE && kind != IMAGE_GIF && kind != IMAGE_JPEG) fail("unknown kind");
    if (kind == IMAGE_NONE && (width != 0 || height != 0)) fail("a size without a picture kind");
    if (kind == IMAGE_GIF) {
        if (size < 10) fail("a GIF size from bytes the data does not hold");
        if (width != (data[6] | data[7] << 8) || height != (data[8] | data[9] << 8))
            fail("a GIF size other than the logical screen");
    }
    if (kind == IMAGE_GIF && !same_letters(data, "GIF")) fail("a GIF without its signature");
    if (kind == IMAGE_JPEG) {
        if (size < 10 || !same_letters(data + 6, "JFIF") || same_letters(data, "GIF"))
            fail("a JPEG size for data that is no JFIF file");
        // Height, then width: the last four bytes that the walk read.
        if (source.last_four() != (uint32_t{height} << 16 | width))
            fail("a JPEG size that was not read from the data");
    }
    return 0;
}
