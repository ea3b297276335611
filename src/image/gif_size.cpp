#include "image/gif_size.h"

bool is_gif_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_gif_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
