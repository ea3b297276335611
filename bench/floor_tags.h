// The part of the I/O floor that is the same on every system: finding the
// source value of each image tag in a page, as cheaply as a run must at the
// least. The floors differ only in how they open the picture it names.
#pragma once

#include <cstddef>
#include <cstring>

namespace floor_tags {

inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool starts_with_ignoring_case(const char* at, const char* end, const char* word) {
    for (; *word; ++at, ++word) {
        if (at >= end || lower(*at) != *word) return false;
    }
    return true;
}

// The source value of the tag between `from` (just behind "img") and `end`,
// handed to `probe` as a NUL-terminated name; true when there was one.
template <typename Probe>
bool probe_tag(const char* from, const char* end, Probe& probe) {
    for (const char* at = from; at + 3 <= end; ++at) {
        if (!starts_with_ignoring_case(at, end, "src")) continue;
        const char* value = at + 3;
        while (value < end && *value == ' ')
            ++value;
        if (value >= end || *value != '=') continue;
        ++value;
        while (value < end && *value == ' ')
            ++value;
        const char* value_end;
        if (value < end && *value == '"') {
            ++value;
            value_end = static_cast<const char*>(std::memchr(value, '"', end - value));
            if (!value_end) return false;
        } else {
            value_end = value;
            while (value_end < end && *value_end != ' ')
                ++value_end;
        }
        size_t length = static_cast<size_t>(value_end - value);
        if (length == 0 || length > 127) return false;
        char name[128];
        std::memcpy(name, value, length);
        name[length] = '\0';
        probe(name);
        return true;
    }
    return false;
}

// Calls `probe` with the source value of every image tag of the page;
// returns how many there were.
template <typename Probe>
unsigned long long probe_tags(const char* text, size_t size, Probe probe) {
    unsigned long long tags = 0;
    const char* end = text + size;
    const char* at = text;
    while ((at = static_cast<const char*>(std::memchr(at, '<', end - at)))) {
        ++at;
        while (at < end && *at == ' ')
            ++at;
        if (!starts_with_ignoring_case(at, end, "img")) continue;
        at += 3;
        const char* close = static_cast<const char*>(std::memchr(at, '>', end - at));
        const char* tag_end = close ? close : end;
        tags += probe_tag(at, tag_end, probe);
        at = tag_end;
    }
    return tags;
}

}  // namespace floor_tags
