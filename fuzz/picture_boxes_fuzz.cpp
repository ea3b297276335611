// Feeds arbitrary bytes to the AVIF/HEIC, JPEG XL and SVG readers, each
// straight past its signature test, and to the whole probe: each must end,
// read only inside the data, keep its reads in proportion to the data, and
// give either a size of at least 1x1 or a reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/isobmff_size.h"
#include "image/jpeg_xl_size.h"
#include "image/picture_probe.h"
#include "image/svg_size.h"

using namespace dimtag;

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "picture_boxes_fuzz: %s\n", why);
    std::abort();
}

// The input in a buffer of exactly its size, so that a stray access is a
// sanitizer report; counts the reads asked for.
class CountingSource : public PictureSource {
public:
    CountingSource(const uint8_t* data, size_t size)
        : bytes_(new unsigned char[size + 1]), size_(size) {
        if (size) std::memcpy(bytes_.get(), data, size);
    }
    size_t read_at(uint64_t offset, unsigned char* buffer, size_t count) override {
        ++reads;
        if (offset >= size_) return 0;
        size_t n = count < size_ - offset ? count : static_cast<size_t>(size_ - offset);
        std::memcpy(buffer, bytes_.get() + offset, n);
        return n;
    }
    size_t reads = 0;

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_;
};

void check(const PictureSize& size, const CountingSource& source, size_t length) {
    if (size.reason == nullptr && (size.width == 0 || size.height == 0)) fail("size of zero");
    if (size.reason == nullptr && size.kind == PictureKind::unknown) fail("size without a kind");
    if (size.reason != nullptr && (size.width != 0 || size.height != 0)) fail("reason with a size");
    if (source.reads > 2 * length + 64) fail("more reads than the data explains");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureSize (*const readers[])(PictureSource&) = {read_isobmff_size, read_jpeg_xl_size,
                                                      read_svg_size, probe_picture};
    for (auto reader : readers) {
        CountingSource source(data, size);
        check(reader(source), source, size);
    }
    return 0;
}
