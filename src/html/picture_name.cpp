#include "html/picture_name.h"

PictureName read_picture_name(std::string_view) {
    return {};
}

std::string picture_path(const PictureName& name, std::string_view, std::string_view) {
    return name.value;
}
