#include "image/svg_size.h"

bool is_svg_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_svg_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
