// What a tag's picture name means: a local path, bytes of a data: URL, a
// remote URL, or nothing to size.
#pragma once

#include <string>
#include <string_view>

enum class PictureNameForm {
    relative_path,  // relative to the page's directory
    rooted_path,    // began with '/': relative to the root directory
    data,           // `value` holds the decoded bytes of a data: URL
    remote,         // another scheme, or '//': passed over without a word
    empty,          // nothing left to size: passed over
    too_long,       // a path longer than 4,095 bytes: passed over with a warning
};

struct PictureName {
    PictureNameForm form = PictureNameForm::empty;
    // The path (cut at '?' or '#', '%XX' decoded, backslashes as slashes, a
    // rooted path without its leading '/') or the data: URL's bytes.
    std::string value;
};

// Longest path that is probed.
constexpr size_t max_picture_path_length = 4095;

// Reads a URL whose character references are already decoded. A rooted
// path has its '.' and '..' segments resolved without climbing above the
// root ("/../x" is "x"); a relative one is left to the OS. "c:\x.png" has a
// one-letter scheme and is remote, as in a browser. A data: URL without a
// comma or with broken base64 is data with no bytes, so it is reported as a
// picture without a size. A name whose decoded path holds a NUL is empty.
PictureName read_picture_name(std::string_view url);

// The path to open for a relative or rooted name: joined to the page's
// directory or to the root directory (both given without a trailing '/', or
// empty for the current directory).
std::string picture_path(const PictureName& name, std::string_view page_directory,
                         std::string_view root_directory);
