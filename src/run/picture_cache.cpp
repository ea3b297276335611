#include "run/picture_cache.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/paths.h"
#include "image/picture_probe.h"

namespace dimtag {

namespace {

// A few MB at most, within the run's own allowance beside its pages: a site
// of more pictures than this probes some of them twice.
constexpr size_t kMostCachedPictures = 1 << 14;

// Opens and probes a picture; a failure that may pass (the other workers
// holding the files there are to have) is tried again a few times before it
// is given as the answer.
// A picture without a size gets the file's identity as its own.
ProbedPicture probe_picture_at(SourceProbe probe, FileSystem& files, const Directory& base,
                               std::string_view path) {
    ProbedPicture picture;
    FileIdentity identity;
    for (int attempt = 0;; ++attempt) {
        picture.failure.clear();
        switch (
            probe_file_with(probe, files, base, path, picture.size, picture.failure, &identity)) {
            case PictureFileProbe::probed:
                picture.found = true;
                if (picture.size.reason) picture.identity = file_identity_key(identity);
                return picture;
            case PictureFileProbe::not_found: return picture;
            case PictureFileProbe::unreadable: break;
        }
        if (attempt == 20) return picture;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

PictureLookup lookup_from(const ProbedPicture& picture) {
    PictureLookup lookup;
    if (!picture.failure.empty()) {
        lookup.result = PictureLookup::Result::unreadable;
        lookup.reason = picture.failure;
        return lookup;
    }
    if (!picture.found) return lookup;
    if (picture.size.reason) {
        lookup.result = PictureLookup::Result::no_size;
        lookup.reason = picture.size.reason;
        lookup.identity = picture.identity;
        lookup.ratio_width = picture.size.ratio_width;
        lookup.ratio_height = picture.size.ratio_height;
        return lookup;
    }
    lookup.result = PictureLookup::Result::sized;
    lookup.width = picture.size.width;
    lookup.height = picture.size.height;
    return lookup;
}

std::string file_identity_key(const FileIdentity& identity) {
    if (identity.device == 0 && identity.inode == 0) return {};
    return "file " + std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}

std::string data_url_key(std::string_view bytes) {
    // The bytes themselves can be megabytes: their hash and length stand
    // for them.
    return "data " + std::to_string(std::hash<std::string_view>{}(bytes)) + ":" +
           std::to_string(bytes.size());
}

ProbedPicture PictureCache::probe(FileSystem& files, const Directory& base, std::string_view path,
                                  std::string_view key) {
    if (key.empty()) {
        ProbedPicture picture = probe_picture_at(probe_, files, base, path);
        if (picture.size.reason)
            picture.identity = identity_prefix_ +
                               (picture.identity.empty() ? std::string(path) : picture.identity);
        return picture;
    }
    const HashedName hashed{key, picture_name_hash(key)};
    Part& part = parts_[hashed.hash % kParts];
    {
        std::shared_lock lock(part.mutex);
        auto cached = part.pictures.find(hashed);
        if (cached != part.pictures.end()) {
            ProbedPicture picture;
            picture.found = true;
            picture.size = cached->second.size;
            picture.identity = cached->second.identity;
            return picture;
        }
    }
    // Probed without the lock, which the other workers need more than they
    // mind a picture probed twice now and then.
    ProbedPicture picture = probe_picture_at(probe_, files, base, path);
    // A missing picture is remembered by the directory's own memo only: the
    // names of missing pictures can be as many as the tags, and another
    // directory pays one failed open for it, no more than a place in this
    // cache costs.
    if (!picture.failure.empty() || !picture.found) return picture;
    if (picture.size.reason)
        picture.identity =
            identity_prefix_ + (picture.identity.empty() ? std::string(key) : picture.identity);
    std::unique_lock lock(part.mutex);
    // Pictures can be many: the cache starts over rather than grow with the
    // site.
    if (part.pictures.size() >= kMostCachedPictures / kParts) part.pictures.clear();
    part.pictures.emplace(std::string(key), CachedPicture{picture.size, picture.identity});
    return picture;
}

}  // namespace dimtag
