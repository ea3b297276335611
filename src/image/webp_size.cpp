#include "image/webp_size.h"

bool is_webp_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_webp_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
