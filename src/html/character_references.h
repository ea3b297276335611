// Character references in attribute values, decoded as HTML decodes them.
#pragma once

#include <string>
#include <string_view>

namespace dimtag {

// Decodes &amp; &lt; &gt; &quot; &apos; &#N; &#xH; (numeric ones to UTF-8).
// A numeric reference may lack its ';', and so may &amp &lt &gt &quot when
// the next byte is not '=', a letter or a digit. Other named references stay
// as written.
std::string decode_character_references(std::string_view value);

}  // namespace dimtag
