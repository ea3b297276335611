#include "image/ico_size.h"

bool is_ico_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_ico_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
