// What a tag's picture name means: a local path, bytes of a data: URL, a
// remote URL, or nothing to size.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "html/site_address.h"

namespace dimtag {

enum class PictureNameForm {
    relative_path,  // relative to the page's directory
    rooted_path,    // began with '/', or a URL into the site: relative to the root directory
    data,           // `value` holds the decoded bytes of a data: URL
    remote,         // another scheme, or '//': passed over without a word
    outside_site,   // began with '/' but lies outside the site's path: broken on the server
    empty,          // nothing left to size: passed over
    too_long,       // a path longer than 4,095 bytes: passed over with a warning
};

struct PictureName {
    PictureNameForm form = PictureNameForm::empty;
    // The path (cut at '?' or '#', '%XX' decoded, backslashes as slashes, a
    // rooted path without its leading '/' and the site's path) or the data:
    // URL's bytes.
    std::string value;
};

// The URL a remote name is fetched from: an http: or https: URL as it stands
// (spaces and control bytes at its ends dropped, tabs and line breaks in it
// gone), a "//" name as https:. Empty for any other scheme.
std::string remote_fetch_url(std::string_view url);

// Longest path that is probed.
constexpr size_t max_picture_path_length = 4095;

// Reads a URL whose character references are already decoded. A rooted
// path has its '.' and '..' segments resolved without climbing above the
// root ("/../x" is "x"); a relative one is left to the OS. "c:\x.png" has a
// one-letter scheme and is remote, as in a browser. A data: URL without a
// comma or with broken base64 is data with no bytes, so it is reported as a
// picture without a size. A name whose decoded path holds a NUL is empty.
//
// With the site's own addresses, an http(s) or "//" URL on a site's host
// whose path lies within that site's path is a rooted path, what follows
// the site's path; a rooted name is that too, or, within none of the
// sites' paths, outside the site. When several paths hold a name, the
// longest counts. The site's path itself, with its trailing '/' or without,
// is the root directory, which is no picture.
PictureName read_picture_name(std::string_view url, std::span<const SiteAddress> sites = {});
// The same into `name`, whose buffer is kept from one name to the next.
void read_picture_name(std::string_view url, std::span<const SiteAddress> sites, PictureName& name);

// The path to open for a relative or rooted name: joined to the page's
// directory or to the root directory (both given without a trailing '/', or
// empty for the current directory).
std::string picture_path(const PictureName& name, std::string_view page_directory,
                         std::string_view root_directory);

}  // namespace dimtag
