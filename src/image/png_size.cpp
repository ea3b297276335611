#include "image/png_size.h"

bool is_png_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_png_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
