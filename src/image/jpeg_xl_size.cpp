#include "image/jpeg_xl_size.h"

bool is_jpeg_xl_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_jpeg_xl_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
