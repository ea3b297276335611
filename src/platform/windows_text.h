// Names are UTF-8 everywhere in dimtag and UTF-16 only at the Win32 calls. A
// name the system gives that is not valid UTF-16 (an unpaired surrogate) is
// carried as WTF-8, so that it still leads back to its file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dimtag {

std::string to_utf8(const wchar_t* text, size_t length);
std::string to_utf8(const wchar_t* text);

// A byte that does not begin a well-formed sequence becomes U+FFFD, which
// names no file that a listing could have found.
std::wstring to_utf16(std::string_view text);

}  // namespace dimtag
