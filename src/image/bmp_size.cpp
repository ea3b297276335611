#include "image/bmp_size.h"

bool is_bmp_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_bmp_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
