#include "html/picture_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/ascii_chars.h"
#include "common/paths.h"

namespace dimtag {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_slash(char c) {
    return c == '/' || c == '\\';
}

// The steps below return a view of their input when they leave it as it is,
// which is what most names need, and otherwise fill `storage` and return a
// view of that.

// The bytes that the steps below look for: one sweep over a name tells
// which of them it has, and most names have none.
enum ByteRole : unsigned char {
    kVanishes = 1,  // tabs and line breaks, which trim_url drops
    kPathMark = 2,  // '?', '#', '\\', '%' and NUL, which the path's steps read
};

constexpr std::array<unsigned char, 256> kByteRoles = [] {
    std::array<unsigned char, 256> roles{};
    for (char c : {'\t', '\n', '\r'})
        roles[static_cast<unsigned char>(c)] = kVanishes;
    for (char c : {'?', '#', '\\', '%', '\0'})
        roles[static_cast<unsigned char>(c)] = kPathMark;
    return roles;
}();

unsigned char byte_roles_one_by_one(std::string_view text) {
    unsigned char roles = 0;
    for (char c : text)
        roles |= kByteRoles[static_cast<unsigned char>(c)];
    return roles;
}

// Eight bytes a step: a word without a byte below '&' (every role's but two),
// a '?' or a backslash has no role, and one with such a byte is read byte by
// byte. (A byte below n, or a zero byte, leaves its high bit in these.)
unsigned char byte_roles(std::string_view text) {
    constexpr uint64_t kLow = 0x0101010101010101, kHigh = 0x8080808080808080;
    auto has_byte_below = [&](uint64_t word, uint64_t n) {
        return ((word - n * kLow) & ~word & kHigh) != 0;
    };
    auto has_byte = [&](uint64_t word, uint64_t c) { return has_byte_below(word ^ (c * kLow), 1); };
    unsigned char roles = 0;
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (has_byte_below(word, '&') || has_byte(word, '?') || has_byte(word, '\\'))
            roles |= byte_roles_one_by_one(text.substr(at, 8));
    }
    return roles | byte_roles_one_by_one(text.substr(at));
}

// As a browser takes a URL from an attribute: control bytes and spaces at
// either end are dropped, and tabs and line breaks inside vanish. `roles`:
// the roles of its bytes.
std::string_view trim_url(std::string_view url, std::string& storage, unsigned char& roles) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20)
        url.remove_suffix(1);
    roles = byte_roles(url);
    if (!(roles & kVanishes)) return url;
    auto vanishes = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    storage.clear();
    for (char c : url) {
        if (!vanishes(c)) storage += c;
    }
    return storage;
}

// Backslashes as slashes, as a browser reads them in a path.
std::string_view with_slashes(std::string_view path, std::string& storage) {
    if (path.find('\\') == std::string_view::npos) return path;
    storage.assign(path);
    std::replace(storage.begin(), storage.end(), '\\', '/');
    return storage;
}

// The scheme before the first ':', or an empty view when the URL has none.
std::string_view url_scheme(std::string_view url) {
    if (url.empty() || !is_ascii_letter(url[0])) return {};
    for (size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return url.substr(0, i);
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

// %XX becomes the byte; a '%' without two hex digits stays as it is.
std::string_view percent_decode(std::string_view text, std::string& out) {
    if (text.find('%') == std::string_view::npos) return text;
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            out +=
                static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (is_ascii_digit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 as browsers forgive it: whitespace anywhere, '=' padding optional.
// False for anything else.
bool forgiving_base64_decode(std::string_view text, std::string& bytes) {
    std::string data;
    data.reserve(text.size());
    for (char c : text) {
        if (!is_ascii_whitespace(c)) data += c;
    }
    if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
        data.pop_back();
        if (data.back() == '=') data.pop_back();
    }
    if (data.size() % 4 == 1) return false;
    bytes.clear();
    bytes.reserve(data.size() / 4 * 3 + 2);
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : data) {
        const int value = base64_value(c);
        if (value < 0) return false;
        buffer = (buffer << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return true;
}

// The bytes of a data: URL (given without "data:"), as a browser decodes
// them. A URL without a comma or with broken base64 gives no bytes, so the
// picture is reported as one without a size, as a broken picture would be.
std::string data_url_bytes(std::string_view rest) {
    rest = rest.substr(0, rest.find('#'));
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return {};
    std::string_view media_type = rest.substr(0, comma);
    while (!media_type.empty() && is_ascii_whitespace(media_type.back())) {
        media_type.remove_suffix(1);
    }
    bool base64 = false;
    constexpr std::string_view base64_word = "base64";
    if (media_type.size() >= base64_word.size() &&
        equals_ignoring_ascii_case(media_type.substr(media_type.size() - base64_word.size()),
                                   base64_word)) {
        std::string_view before = media_type.substr(0, media_type.size() - base64_word.size());
        while (!before.empty() && before.back() == ' ')
            before.remove_suffix(1);
        base64 = !before.empty() && before.back() == ';';
    }
    std::string storage;
    std::string body(percent_decode(rest.substr(comma + 1), storage));
    if (!base64) return body;
    std::string bytes;
    if (!forgiving_base64_decode(body, bytes)) return {};
    return bytes;
}

// Whether a resolved rooted path lies within a site's path: begins with it,
// or is it without its trailing '/'.
bool lies_within(std::string_view path, std::string_view site_path) {
    return path.starts_with(site_path) ||
           (path.size() + 1 == site_path.size() && site_path.starts_with(path));
}

// The site whose path is the longest that holds `path`, among those on
// `host` when one is given; null when there is none.
const SiteAddress* site_holding(std::string_view path, std::span<const SiteAddress> sites,
                                const UrlAuthority* host) {
    const SiteAddress* holding = nullptr;
    for (const SiteAddress& site : sites) {
        if (host && !is_site_host(site, *host)) continue;
        if (!lies_within(path, site.path)) continue;
        if (!holding || site.path.size() > holding->path.size()) holding = &site;
    }
    return holding;
}

// The authority of an http(s) URL (`after_scheme` follows its ':') or of a
// "//" name (empty `scheme`), when it is a site's host.
bool names_a_site_host(std::string_view scheme, std::string_view after_scheme,
                       std::span<const SiteAddress> sites, UrlAuthority& authority) {
    int default_port = 0;
    if (equals_ignoring_ascii_case(scheme, "http"))
        default_port = 80;
    else if (equals_ignoring_ascii_case(scheme, "https"))
        default_port = 443;
    else if (!scheme.empty())
        return false;
    if (!read_url_authority(after_scheme, default_port, authority)) return false;
    return std::any_of(sites.begin(), sites.end(),
                       [&](const SiteAddress& site) { return is_site_host(site, authority); });
}

}  // namespace

PictureName read_picture_name(std::string_view url, std::span<const SiteAddress> sites) {
    PictureName result;
    read_picture_name(url, sites, result);
    return result;
}

void read_picture_name(std::string_view url, std::span<const SiteAddress> sites,
                       PictureName& result) {
    result.form = PictureNameForm::empty;
    result.value.clear();
    std::string trimmed_storage;
    unsigned char roles = 0;
    std::string_view name = trim_url(url, trimmed_storage, roles);

    // An absolute URL on a site's host: its path is read as a rooted name.
    UrlAuthority site_host;
    bool on_site_host = false;
    const std::string_view scheme = url_scheme(name);
    if (!scheme.empty()) {
        if (equals_ignoring_ascii_case(scheme, "data")) {
            result.form = PictureNameForm::data;
            result.value = data_url_bytes(name.substr(scheme.size() + 1));
            return;
        }
        on_site_host = !sites.empty() &&
                       names_a_site_host(scheme, name.substr(scheme.size() + 1), sites, site_host);
        if (!on_site_host) {
            result.form = PictureNameForm::remote;
            return;
        }
        name = site_host.rest;
        roles = kPathMark;  // not known for the rest
    } else if (name.size() >= 2 && is_slash(name[0]) && is_slash(name[1])) {
        on_site_host = !sites.empty() && names_a_site_host({}, name, sites, site_host);
        if (!on_site_host) {
            result.form = PictureNameForm::remote;
            return;
        }
        name = site_host.rest;
        roles = kPathMark;
    }

    // Backslashes turn to slashes before decoding, so "%5C" stays a byte of
    // the name, as it does in a browser.
    std::string slashed_storage;
    std::string decoded_storage;
    std::string_view path = name;
    if (roles & kPathMark) {
        const auto query_or_fragment =
            std::find_if(name.begin(), name.end(), [](char c) { return c == '?' || c == '#'; });
        path = percent_decode(
            with_slashes(name.substr(0, static_cast<size_t>(query_or_fragment - name.begin())),
                         slashed_storage),
            decoded_storage);
    }
    if (path.empty()) {
        if (!on_site_host) return;
        path = "/";  // the host's own root: "https://example.org?x"
    }
    // A NUL byte cannot be part of a file's name, and the OS would cut the
    // path there and open another file.
    if ((roles & kPathMark) && path.find('\0') != std::string_view::npos) return;
    if (path.size() > max_picture_path_length) {
        result.form = PictureNameForm::too_long;
        return;
    }
    if (path[0] == '/') {
        result.form = PictureNameForm::rooted_path;
        result.value = resolved_rooted_path(path);
        if (sites.empty()) return;
        const SiteAddress* site =
            site_holding(result.value, sites, on_site_host ? &site_host : nullptr);
        if (!site) {
            // Another path on the site's host may be another site; a rooted
            // name can only mean this one.
            result.form = on_site_host ? PictureNameForm::remote : PictureNameForm::outside_site;
            result.value.clear();
            return;
        }
        result.value.erase(0, std::min(site->path.size(), result.value.size()));
    } else {
        result.form = PictureNameForm::relative_path;
        result.value.assign(path);
    }
}

std::string picture_path(const PictureName& name, std::string_view page_directory,
                         std::string_view root_directory) {
    const std::string_view directory =
        name.form == PictureNameForm::rooted_path ? root_directory : page_directory;
    if (directory.empty()) return name.value.empty() ? std::string(".") : name.value;
    std::string path(directory);
    if (name.value.empty()) return path;
    if (path.back() != '/') path += '/';
    path += name.value;
    return path;
}

std::string remote_fetch_url(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= ' ')
        url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= ' ')
        url.remove_suffix(1);
    std::string fetched;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') fetched += c;
    }
    auto has_scheme = [&](std::string_view scheme) {
        return fetched.size() > scheme.size() && fetched[scheme.size()] == ':' &&
               equals_ignoring_ascii_case(std::string_view(fetched).substr(0, scheme.size()),
                                          scheme);
    };
    if (has_scheme("http") || has_scheme("https")) return fetched;
    if (fetched.size() > 2 && is_slash(fetched[0]) && is_slash(fetched[1]))
        return "https:" + fetched;
    return {};
}

}  // namespace dimtag
