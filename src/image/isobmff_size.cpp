#include "image/isobmff_size.h"

bool is_isobmff_signature(const unsigned char*, size_t) {
    return false;
}

PictureSize read_isobmff_size(PictureSource&) {
    return unsized_picture(PictureKind::unknown, "not a web picture format");
}
