#include "run/picture_lookup_service.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "image/picture_probe.h"

namespace dimtag {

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
    auto& seen_here = memo.directory_pictures;
    if (memo.memo_directory != page.directory) {
        seen_here.clear();
        memo.memo_directory = page.directory;
    }
    std::string& key = memo.directory_key;
    key.assign(video ? "v" : "");
    key += name.form == PictureNameForm::rooted_path ? '/' : '.';
    key += name.value;
    const HashedName hashed{key, picture_name_hash(key)};
    auto seen = seen_here.find(hashed);
    if (seen != seen_here.end()) {
        ProbedPicture picture;
        picture.found = seen->second.found;
        picture.size = seen->second.size;
        return lookup_from(picture);
    }
    auto& unreadable = memo.unreadable_on_page;
    if (!unreadable.empty()) {
        auto failed = unreadable.find(hashed);
        if (failed != unreadable.end()) return lookup_from(failed->second);
    }
    ProbedPicture picture =
        probe_named_picture(name, page, video ? videos_ : pictures_, memo.cache_key);
    if (!picture.failure.empty()) {
        unreadable.emplace(key, picture);
        return lookup_from(picture);
    }
    if (picture.found && picture.size.reason) return lookup_from(picture);
    if (seen_here.size() >= kMostMemoPictures) seen_here.clear();
    seen_here.emplace(key, MemoPicture{picture.size, picture.found});
    return lookup_from(picture);
}

ProbedPicture PictureLookupService::probe_named_picture(const PictureName& name, PagePlace page,
                                                        PictureCache& cache, std::string& key) {
    const bool rooted = name.form == PictureNameForm::rooted_path;
    if (rooted && !root_.directory) return {};
    const Directory& base = rooted ? *root_.directory : *page.directory;
    const std::string_view path = name.value.empty() ? std::string_view(".") : name.value;
    const std::string& base_key = rooted ? root_.key : page.key;
    picture_cache_key(base_key, path, key);
    return cache.probe(files_, base, path, key);
}

}  // namespace dimtag
