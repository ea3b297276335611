// Pictures as a run probes them: once a run for every page that names the
// same file, whatever names lead there, keyed by an absolute path built from
// the walk's own paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dimtag/file_system.h"
#include "html/modern_rewrite.h"
#include "image/picture_probe.h"
#include "image/picture_size.h"

namespace dimtag {

// A picture's size as the probe found it; `found` is false for a picture
// that is missing or not a regular file, and for one that could not be
// opened for a reason that may pass, given in `failure`.
struct ProbedPicture {
    bool found = false;
    PictureSize size;
    // For a picture without a size, the file (file_identity_key, or its
    // absolute path as the cache keys it when the file system cannot tell):
    // it is reported once a run, whatever names lead to it.
    std::string identity;
    std::string failure;  // why it could not be opened, when that may pass
};

PictureLookup lookup_from(const ProbedPicture& picture);

// The key of a file by its device and inode, which every name of it shares;
// empty when the file system could not tell them.
std::string file_identity_key(const FileIdentity& identity);

// The key of a data: URL's bytes, the same however often it is named.
std::string data_url_key(std::string_view bytes);

// A hash for the short names and paths of pictures: eight bytes a step,
// the last step over the name's last eight bytes.
inline size_t picture_name_hash(std::string_view name) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
    uint64_t hash = name.size() * kMultiplier;
    auto mix = [&](uint64_t word) {
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    };
    const char* bytes = name.data();
    if (name.size() < 8) {
        uint64_t word = 0;
        for (size_t at = 0; at < name.size(); ++at)
            word = word << 8 | static_cast<unsigned char>(bytes[at]);
        mix(word);
    } else {
        uint64_t word;
        for (size_t at = 0; at + 8 < name.size(); at += 8) {
            std::memcpy(&word, bytes + at, 8);
            mix(word);
        }
        std::memcpy(&word, bytes + name.size() - 8, 8);
        mix(word);
    }
    return static_cast<size_t>(hash ^ hash >> 32);
}

// A name with its hash, so that a map is searched without hashing it again.
struct HashedName {
    std::string_view name;
    size_t hash;
};

// Lets a map keyed by strings be searched with a string_view or a
// HashedName, without a copy.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return picture_name_hash(name); }
    size_t operator()(const HashedName& name) const { return name.hash; }
};

struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const HashedName& a, std::string_view b) const { return a.name == b; }
    bool operator()(std::string_view a, const HashedName& b) const { return a == b.name; }
};

class PictureCache {
public:
    // `probe` reads the files (pictures, or videos for a cache of videos);
    // `identity_prefix` keeps the identities of one cache from another's.
    explicit PictureCache(SourceProbe probe = probe_picture, std::string identity_prefix = {})
        : probe_(probe), identity_prefix_(std::move(identity_prefix)) {}

    // Probes `path` (absolute, or relative to `base`), or answers from the
    // cache when `key` is known. Safe to call from every worker at once.
    ProbedPicture probe(FileSystem& files, const Directory& base, std::string_view path,
                        std::string_view key);

private:
    SourceProbe probe_;
    std::string identity_prefix_;
    // By absolute path; only pictures found are kept, so a size is enough,
    // and an identity for one without a size.
    struct CachedPicture {
        PictureSize size;
        std::string identity;
    };
    // In parts by the key's hash, each with its own lock, so that workers
    // asking at once seldom wait for one another. Once a site's pictures
    // are in, the parts are only read: readers share the lock, as a hot
    // picture named by every page would otherwise put them to sleep in turn.
    struct alignas(64) Part {
        std::shared_mutex mutex;
        std::unordered_map<std::string, CachedPicture, NameHash, NameEqual> pictures;
    };
    static constexpr size_t kParts = 16;
    std::array<Part, kParts> parts_;
};

}  // namespace dimtag
