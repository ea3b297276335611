#include "image/jpeg_size.h"

bool is_jpeg_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_jpeg_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
