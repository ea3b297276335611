#pragma once

#include <cstddef>

#include "image/picture_size.h"
#include "image/picture_source.h"

namespace dimtag {

// True when the first bytes (`head`, up to 32 of them) open this kind of file.
bool is_jpeg_xl_signature(const unsigned char* head, size_t length);

PictureSize read_jpeg_xl_size(PictureSource& source);

}  // namespace dimtag
