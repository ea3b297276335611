// Random access to a picture's bytes: a file read through a small window, or
// bytes in memory (a data: URL, a test, a fuzzer). Readers ask for the bytes
// at an offset and must cope with getting fewer than they asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dimtag {

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Copies up to `count` bytes from `offset` into `buffer`; returns how many
    // were copied, fewer only at the end of the data or on a read error.
    virtual size_t read_at(uint64_t offset, unsigned char* buffer, size_t count) = 0;
};

class MemoryPictureSource : public PictureSource {
public:
    explicit MemoryPictureSource(std::string_view bytes) : bytes_(bytes) {}
    size_t read_at(uint64_t offset, unsigned char* buffer, size_t count) override;

private:
    std::string_view bytes_;
};

}  // namespace dimtag
