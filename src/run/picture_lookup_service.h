// The run's answer for every picture and video a page names: remote ones
// from the fetcher, data: URLs from their bytes, files from the run's cache,
// which each worker fronts with a memo of its directory's names.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dimtag/file_system.h"
#include "dimtag/run.h"
#include "html/modern_rewrite.h"
#include "html/picture_name.h"
#include "image/video_probe.h"
#include "run/picture_cache.h"
#include "run/remote_pictures.h"
#include "run/size_memo.h"

namespace dimtag {

// Where '/'-rooted names start, for the pattern being walked: the directory
// (none when it cannot be opened), its key, and as given, for messages.
struct RunRoot {
    std::shared_ptr<Directory> directory;
    std::string key;
    std::string shown;
};

// Where a page's relative names start: its directory and that directory's
// absolute path, for keys.
struct PagePlace {
    const std::shared_ptr<Directory>& directory;
    const std::string& key;
};

// A worker's memo of the names of its directory: a page that names many
// pictures once each finds them in the worker's copy of the run's cache
// instead, or in the run's cache.
constexpr size_t kMostMemoPictures = 1 << 12;
// The pictures of the run's cache that a worker keeps a copy of: enough for
// the pictures most sites name on every page.
constexpr size_t kMostWorkerPictures = 1 << 11;

// What one worker keeps between lookups; only that worker uses it.
struct PictureMemo {
    // Pictures by name, for the directory of the worker's last page: held, so
    // that no later directory can take its place at the same address.
    std::shared_ptr<Directory> memo_directory;
    SizeMemo directory_pictures{kMostMemoPictures};
    // Pictures by their key in the run's cache (and whether a video), as it
    // answered: asked there, under its lock, once for all directories.
    SizeMemo run_pictures{kMostWorkerPictures};
    // Pictures that could not be opened for a reason that may pass: asked
    // again on the next page, not on every tag of this one.
    std::unordered_map<std::string, ProbedPicture, NameHash, NameEqual> unreadable_on_page;
    std::string directory_key;
    std::string cache_key;  // a picture's in the run's cache
    // The remote pictures this page asked for that were not in yet.
    std::vector<std::string> pending_remote;
};

class PictureLookupService {
public:
    // `root` is read at each lookup: the run moves it between patterns,
    // while no page is being looked at.
    PictureLookupService(const RemoteConfig& remote, FileSystem& files, const RunRoot& root);

    // With --remote or --offline.
    bool remote_asked() const { return remote_ != nullptr; }

    // Before each page (or each pass over it): what may pass is asked again.
    void start_page(PictureMemo& memo);

    // Safe to call from every worker at once, each with its own memo.
    PictureLookup look_up(const PictureName& name, bool video, PagePlace page, PictureMemo& memo);

    // Until every remote picture the page asked for is in.
    void wait_for_remote(PictureMemo& memo);

private:
    ProbedPicture probe_named_picture(const PictureName& name, bool video, PagePlace page,
                                      PictureMemo& memo);

    FileSystem& files_;
    const RunRoot& root_;
    PictureCache pictures_;
    std::unique_ptr<RemotePictures> remote_;  // with --remote or --offline
    PictureCache videos_{probe_video, "video:"};
};

}  // namespace dimtag
