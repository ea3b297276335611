#include "classic/image_size.h"

#include <cstdio>
#include <string_view>

#include "classic/file_byte_source.h"
#include "common/ascii_case.h"

namespace dimtag {

namespace {

// Every start-of-frame kind: 0xC0 to 0xCF but for DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(int code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers that stand alone, without a length: TEM, RST0 to RST7 and SOI.
bool is_standalone_marker(int code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD8);
}

// Walks the marker segments of a JFIF file from the APP0 length `length`,
// with the source just behind that length field, to the first frame header.
bool read_jfif_frame_size(ByteSource& source, uint16_t length, uint16_t& width, uint16_t& height) {
    for (;;) {
        if (length < 2) return false;
        // Over the rest of the segment and the 0xFF that opens the next marker.
        source.skip_forward(static_cast<uint32_t>(length - 1));
        int code = source.read_byte();
        while (code == 0xFF)
            code = source.read_byte();  // fill bytes
        if (code < 0 || code == 0xD9 || code == 0xDA) return false;
        if (is_standalone_marker(code)) {
            length = 2;  // the next marker's 0xFF follows at once
            continue;
        }
        if (!read_be_word(source, length)) return false;
        if (is_frame_header(code)) {
            // precision (1 byte), lines (2), samples per line (2)
            if (length < 7) return false;
            source.skip_forward(1);
            return read_be_word(source, height) && read_be_word(source, width);
        }
    }
}

}  // namespace

bool read_be_word(ByteSource& source, uint16_t& value) {
    int high = source.read_byte();
    int low = source.read_byte();
    if (high < 0 || low < 0) return false;
    value = static_cast<uint16_t>(high << 8 | low);
    return true;
}

unsigned char probe_image_size(ByteSource& source, uint16_t& width_out, uint16_t& height_out) {
    unsigned char header[16];
    size_t got = source.read_block(header, sizeof header);
    // Both tests and every field they use lie in the first ten bytes.
    std::string_view first_bytes(reinterpret_cast<const char*>(header), got < 10 ? 0 : got);
    if (has_prefix_ignoring_case(first_bytes, 0, "gif")) {
        width_out = static_cast<uint16_t>(header[6] | header[7] << 8);
        height_out = static_cast<uint16_t>(header[8] | header[9] << 8);
        return IMAGE_GIF;
    }
    if (has_prefix_ignoring_case(first_bytes, 6, "jfif")) {
        uint16_t app0_length = static_cast<uint16_t>(header[4] << 8 | header[5]);
        source.seek_to(6);
        uint16_t width = 0, height = 0;
        if (read_jfif_frame_size(source, app0_length, width, height)) {
            width_out = width;
            height_out = height;
            return IMAGE_JPEG;
        }
    }
    width_out = 0;
    height_out = 0;
    return IMAGE_NONE;
}

unsigned char get_image_size(FileSystem& files, const Directory& dir, const char* name,
                             uint16_t& width_out, uint16_t& height_out) {
    FileByteSource source;
    FileFailure failure;
    source.file = files.open_file(dir, name, failure);
    if (!source.file) {
        std::printf("\n\t\tGraphic file %s not found", name);
        return IMAGE_NONE;
    }
    return probe_image_size(source, width_out, height_out);
}

}  // namespace dimtag
