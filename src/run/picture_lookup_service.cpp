#include "run/picture_lookup_service.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "image/picture_probe.h"

namespace dimtag {

namespace {

MemoPicture memo_picture(const ProbedPicture& picture) {
    return {picture.size.width, picture.size.height, picture.found};
}

PictureLookup lookup_from(const MemoPicture& picture) {
    PictureLookup lookup;
    if (!picture.found) return lookup;
    lookup.result = PictureLookup::Result::sized;
    lookup.width = picture.width;
    lookup.height = picture.height;
    return lookup;
}

}  // namespace

PictureLookupService::PictureLookupService(const RemoteConfig& remote, FileSystem& files,
                                           const RunRoot& root)
    : files_(files), root_(root) {
    if (remote.fetch || remote.offline) remote_ = std::make_unique<RemotePictures>(remote);
}

void PictureLookupService::start_page(PictureMemo& memo) {
    if (!memo.unreadable_on_page.empty()) memo.unreadable_on_page.clear();
    memo.pending_remote.clear();
}

void PictureLookupService::wait_for_remote(PictureMemo& memo) {
    // Every remote picture of the page is on its way at once.
    remote_->wait_for(memo.pending_remote);
    memo.pending_remote.clear();
}

PictureLookup PictureLookupService::look_up(const PictureName& name, bool video, PagePlace page,
                                            PictureMemo& memo) {
    if (name.form == PictureNameForm::remote) {
        if (!remote_) return {};
        std::string key;
        PictureLookup answer = remote_->look_up(name.value, video, key);
        if (answer.result == PictureLookup::Result::pending)
            memo.pending_remote.push_back(std::move(key));
        return answer;
    }
    if (name.form == PictureNameForm::data) {
        ProbedPicture picture;
        picture.found = true;
        picture.size =
            video ? probe_video_in_memory(name.value) : probe_picture_in_memory(name.value);
        if (picture.size.reason)
            picture.identity = (video ? "video " : "") + data_url_key(name.value);
        return lookup_from(picture);
    }
    // The pages of one directory mostly name the same pictures by the
    // same names: those are found without building a path, or a lock.
    SizeMemo& seen_here = memo.directory_pictures;
    if (memo.memo_directory != page.directory) {
        seen_here.clear();
        memo.memo_directory = page.directory;
    }
    std::string& key = memo.directory_key;
    key.clear();
    if (video) key += 'v';
    key += name.form == PictureNameForm::rooted_path ? '/' : '.';
    key += name.value;
    const HashedName hashed{key, picture_name_hash(key)};
    if (const MemoPicture* seen = seen_here.find(hashed)) return lookup_from(*seen);
    auto& unreadable = memo.unreadable_on_page;
    if (!unreadable.empty()) {
        auto failed = unreadable.find(hashed);
        if (failed != unreadable.end()) return lookup_from(failed->second);
    }
    ProbedPicture picture = probe_named_picture(name, video, page, memo);
    if (!picture.failure.empty()) {
        unreadable.emplace(key, picture);
        return lookup_from(picture);
    }
    if (picture.found && picture.size.reason) return lookup_from(picture);
    seen_here.add(hashed, memo_picture(picture));
    return lookup_from(picture);
}

ProbedPicture PictureLookupService::probe_named_picture(const PictureName& name, bool video,
                                                        PagePlace page, PictureMemo& memo) {
    const bool rooted = name.form == PictureNameForm::rooted_path;
    if (rooted && !root_.directory) return {};
    const Directory& base = rooted ? *root_.directory : *page.directory;
    const std::string_view path = name.value.empty() ? std::string_view(".") : name.value;
    const std::string& base_key = rooted ? root_.key : page.key;
    std::string& key = memo.cache_key;
    picture_cache_key(base_key, path, key);
    PictureCache& cache = video ? videos_ : pictures_;
    if (key.empty()) return cache.probe(files_, base, path, key);
    // The worker's copy answers what the run's cache once did; it keeps
    // pictures and videos apart by a last byte no path has.
    key += video ? '\1' : '\0';
    const HashedName hashed{key, picture_name_hash(key)};
    if (const MemoPicture* copied = memo.run_pictures.find(hashed)) {
        ProbedPicture picture;
        picture.found = true;
        picture.size.width = copied->width;
        picture.size.height = copied->height;
        return picture;
    }
    ProbedPicture picture =
        cache.probe(files_, base, path, std::string_view(key).substr(0, key.size() - 1));
    // Missing pictures are the directory memo's alone, as in the run's cache.
    if (picture.found && !picture.size.reason && picture.failure.empty())
        memo.run_pictures.add(hashed, memo_picture(picture));
    return picture;
}

}  // namespace dimtag
