// A picture file read through a small window, so that the probe's single
// bytes cost no system call each and its skips cost no reading.
#pragma once

#include <cstdint>
#include <memory>

#include "classic/image_size.h"
#include "dimtag/file_system.h"

namespace dimtag {

class FileByteSource : public ByteSource {
public:
    size_t read_block(unsigned char* buffer, size_t count) override;
    int read_byte() override;
    void seek_to(uint64_t offset) override { position_ = offset; }
    void skip_forward(uint32_t count) override { position_ += count; }

    std::unique_ptr<File> file;

private:
    bool fill_window();

    uint64_t position_ = 0;
    uint64_t window_start_ = 0;
    size_t window_length_ = 0;
    unsigned char window_[512];
};

}  // namespace dimtag
