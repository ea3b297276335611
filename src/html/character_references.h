// Character references in attribute values, decoded as HTML decodes them.
#pragma once

#include <string>
#include <string_view>

namespace dimtag {

// Decodes every named reference of HTML's table and &#N; &#xH; (numeric
// ones to UTF-8). A numeric reference may lack its ';', and so may the named
// ones that HTML allows without it (&amp, &copy, &eacute...) when the next
// byte is not '=', a letter or a digit.
std::string decode_character_references(std::string_view value);
// The same into `out`, whose buffer is kept from one value to the next.
void decode_character_references(std::string_view value, std::string& out);

}  // namespace dimtag
