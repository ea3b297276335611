// Reads the pixel size of a GIF or JFIF picture from its header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dimtag/file_system.h"

namespace dimtag {

enum : unsigned char { IMAGE_NONE = 0, IMAGE_GIF = 1, IMAGE_JPEG = 2 };

// What the probe needs of a picture: a block read at the start, a seek back
// into that block, single bytes and forward skips. A file implements it, and so can a test or a
// fuzzer over bytes in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `count` bytes; returns how many were read.
    virtual size_t read_block(unsigned char* buffer, size_t count) = 0;
    // Returns the next byte, or -1 at the end of the data.
    virtual int read_byte() = 0;
    // Moves to `offset` from the start; moving past the end is allowed.
    virtual void seek_to(uint64_t offset) = 0;
    // Moves `count` bytes forward; moving past the end is allowed.
    virtual void skip_forward(uint32_t count) = 0;
};

// Reads a big-endian 16-bit number; false when the data ends first.
bool read_be_word(ByteSource& source, uint16_t& value);

// Tells the kind of picture in `source` and, for IMAGE_GIF and IMAGE_JPEG,
// stores its size. IMAGE_NONE sets both sizes to 0.
unsigned char probe_image_size(ByteSource& source, uint16_t& width_out, uint16_t& height_out);

// Opens the picture `name` (absolute, or relative to `dir`) and probes it.
// When it cannot be opened, says so on standard output, returns IMAGE_NONE
// and leaves both sizes untouched.
unsigned char get_image_size(FileSystem& files, const Directory& dir, const char* name,
                             uint16_t& width_out, uint16_t& height_out);

}  // namespace dimtag
