// Pictures as the run's lookup answers them, over the file system in memory:
// relative names from the page's directory, '/'-rooted ones from the root the
// run holds, and a picture that cannot be opened for now asked again only on
// the next page.
#include "run/picture_lookup_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli_harness.h"
#include "memory_file_system.h"

using namespace dimtag;

namespace {

struct Lookups {
    Lookups() {
        files.add_file("site/logo.gif", make_gif(40, 20));
        files.add_file("site/pages/logo.gif", make_gif(7, 3));
        FileFailure failure;
        pages = files.open_directory("site/pages", failure);
        root.directory = files.open_directory("site", failure);
        root.key = "/work/site";
        root.shown = "site";
    }
    PictureLookup look_up(const std::string& name) {
        return service.look_up(read_picture_name(name), false, {pages, pages_key}, memo);
    }

    MemoryFileSystem files{"/work"};
    std::shared_ptr<Directory> pages;
    std::string pages_key = "/work/site/pages";
    RunRoot root;
    PictureLookupService service{RemoteConfig(), files, root};
    PictureMemo memo;
};

TEST(PictureLookupService, NamesStartAtThePageOrTheRoot) {
    Lookups run;
    struct Case {
        const char* name;
        PictureLookup::Result result;
        uint32_t width;
    };
    const Case cases[] = {
        {"logo.gif", PictureLookup::Result::sized, 7},
        {"../logo.gif", PictureLookup::Result::sized, 40},
        {"/logo.gif", PictureLookup::Result::sized, 40},
        {"/pages/logo.gif", PictureLookup::Result::sized, 7},
        {"missing.gif", PictureLookup::Result::not_found, 0},
    };
    for (const Case& c : cases) {
        const PictureLookup answer = run.look_up(c.name);
        EXPECT_EQ(answer.result, c.result) << c.name;
        EXPECT_EQ(answer.width, c.width) << c.name;
    }
    // A root that could not be opened leads nowhere.
    run.root.directory.reset();
    EXPECT_EQ(run.look_up("/elsewhere.gif").result, PictureLookup::Result::not_found);
    EXPECT_EQ(run.look_up("logo.gif").width, 7u);
}

TEST(PictureLookupService, APictureThatCannotBeOpenedForNowIsAskedAgainOnTheNextPage) {
    Lookups run;
    const size_t fault = run.files.inject(
        Fault(FaultPoint::open_file, "/work/site/pages/logo.gif", "Too many open files")
            .passes()
            .every_time());
    run.service.start_page(run.memo);
    const PictureLookup answer = run.look_up("logo.gif");
    EXPECT_EQ(answer.result, PictureLookup::Result::unreadable);
    EXPECT_EQ(answer.reason, "Too many open files");
    const size_t asked = run.files.strikes(fault);
    EXPECT_GT(asked, 0u);
    // The page's other tags get the same answer without asking again.
    EXPECT_EQ(run.look_up("logo.gif").result, PictureLookup::Result::unreadable);
    EXPECT_EQ(run.files.strikes(fault), asked);
    run.service.start_page(run.memo);
    EXPECT_EQ(run.look_up("logo.gif").result, PictureLookup::Result::unreadable);
    EXPECT_EQ(run.files.strikes(fault), 2 * asked);
}

// The worker's copy of the run's cache keeps a picture and a video of one
// file apart, and answers a picture from any directory as the cache did.
TEST(PictureLookupService, AWorkersCopyKeepsPicturesAndVideosApart) {
    Lookups run;
    EXPECT_EQ(run.look_up("logo.gif").width, 7u);
    Lookups fresh;
    const PictureLookup as_video = fresh.service.look_up(
        read_picture_name("logo.gif"), true, {fresh.pages, fresh.pages_key}, fresh.memo);
    ASSERT_NE(as_video.result, PictureLookup::Result::sized);  // a GIF is no video
    // From another directory, by another name: past the directory's memo.
    const PagePlace site{run.root.directory, run.root.key};
    const PictureLookup video =
        run.service.look_up(read_picture_name("pages/logo.gif"), true, site, run.memo);
    EXPECT_EQ(video.result, as_video.result);
    EXPECT_EQ(video.width, as_video.width);
    EXPECT_EQ(video.reason, as_video.reason);
    const PictureLookup picture =
        run.service.look_up(read_picture_name("./pages/logo.gif"), false, site, run.memo);
    EXPECT_EQ(picture.result, PictureLookup::Result::sized);
    EXPECT_EQ(picture.width, 7u);
    EXPECT_EQ(picture.height, 3u);
}

}  // namespace
