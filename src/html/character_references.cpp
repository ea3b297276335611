#include "html/character_references.h"

std::string decode_character_references(std::string_view value) {
    return std::string(value);
}
