#include "common/paths.h"

#include <algorithm>
#include <vector>

#include "common/ascii_chars.h"

namespace dimtag {

namespace {

// Windows' absolute paths: "C:\\site" or "C:/site".
bool has_drive_prefix(std::string_view path) {
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
           is_ascii_letter(path[0]);
}

// Keys keep '/' between names, so that a Windows path is one key however
// its separators were written; elsewhere a backslash is part of a name.
std::string with_forward_slashes(std::string_view path) {
    std::string key(path);
    if (has_drive_prefix(path)) std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

}  // namespace

std::string joined_path(const std::string& directory, const std::string& name) {
    if (directory.empty() || name.starts_with('/')) return name;
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

std::string folded_path(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> segments;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(at, end - at);
        if (segment == "..") {
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!rooted) {
                segments.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        at = end + 1;
    }
    std::string folded = rooted ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) folded += '/';
        folded.append(segments[i]);
    }
    if (folded.empty()) return ".";
    return folded;
}

std::string resolved_rooted_path(std::string_view path) {
    std::vector<std::string_view> segments;
    bool directory = false;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(pos, end - pos);
        const bool last = end == path.size();
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            directory = last;
        } else if (segment == ".") {
            directory = last;
        } else if (segment.empty()) {
            if (last) directory = true;
        } else {
            segments.push_back(segment);
            directory = false;
        }
        pos = end + 1;
    }
    std::string resolved;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) resolved += '/';
        resolved += segments[i];
    }
    if (directory && !resolved.empty()) resolved += '/';
    return resolved;
}

std::string picture_cache_key(const std::string& directory, std::string_view path) {
    std::string key;
    picture_cache_key(directory, path, key);
    return key;
}

void picture_cache_key(const std::string& directory, std::string_view path, std::string& key) {
    if (path.starts_with('/')) {
        key.assign(path);
        return;
    }
    if (has_drive_prefix(path)) {
        key = with_forward_slashes(path);
        return;
    }
    const bool drive = has_drive_prefix(directory);
    if (!directory.starts_with('/') && !drive) {
        key.clear();
        return;
    }
    // The part of the directory that stays is found first, and copied once.
    std::string drive_directory;
    if (drive) drive_directory = with_forward_slashes(directory);
    std::string_view base = drive ? std::string_view(drive_directory) : std::string_view(directory);
    for (;;) {
        if (path.starts_with("/")) {
            path.remove_prefix(1);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("../")) {
            path.remove_prefix(3);
            while (base.size() > 1 && base.ends_with('/'))
                base.remove_suffix(1);
            // A drive's root ("C:") has no '/' left to climb to.
            const size_t slash = base.rfind('/');
            if (slash != std::string_view::npos) base = base.substr(0, std::max<size_t>(slash, 1));
        } else {
            break;
        }
    }
    key.assign(base);
    if (!key.ends_with('/')) key += '/';
    key += path;
}

}  // namespace dimtag
