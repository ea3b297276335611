// Each directory is read once, when the walk reaches it: its subdirectories
// and its matching files are kept, sorted, while the walk goes below, so that
// the walk holds the names of the directories on its current path. Files
// that the visitor makes are not found by the same walk.
#include "walk/walk.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "walk/wildcard.h"

namespace dimtag {

namespace {

// The subdirectories to walk and the files that match, sorted by name; and,
// as entries of kind `other`, the temporary files the visitor wants.
using DirectoryListing = std::vector<DirectoryEntry>;

DirectoryRead list_directory(FileSystem& files, const Directory& dir, std::string_view pattern,
                             bool recurse, bool temporaries, DirectoryListing& listing,
                             FileFailure& failure) {
    DirectoryRead read = files.list_directory(dir, listing, failure);
    if (read != DirectoryRead::done) return read;
    // Filtered in place: a large directory is held once, not twice.
    auto is_wanted_temporary = [&](const DirectoryEntry& entry) {
        return temporaries && entry.kind == EntryKind::regular && is_temporary_name(entry.name);
    };
    std::erase_if(listing, [&](const DirectoryEntry& entry) {
        if (is_wanted_temporary(entry)) return false;
        if (entry.kind == EntryKind::regular) return !wildcard_match(pattern, entry.name);
        return !recurse || entry.kind != EntryKind::directory || entry.name[0] == '.';
    });
    for (DirectoryEntry& entry : listing)
        if (is_wanted_temporary(entry)) entry.kind = EntryKind::other;
    std::sort(listing.begin(), listing.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return DirectoryRead::done;
}

struct Walk {
    FileSystem& files;
    std::string_view pattern;
    bool recurse;
    WalkVisitor& visitor;
};

// Walks `dir`, whose path is `path` and whose entries are `listing`. False
// when the visitor ended the walk.
bool walk_directory(Walk& walk, const std::shared_ptr<Directory>& dir, std::string& path,
                    DirectoryListing& listing) {
    bool has_files = false;
    for (DirectoryEntry& entry : listing) {
        if (entry.kind != EntryKind::directory) {
            has_files = has_files || entry.kind == EntryKind::regular;
            continue;
        }
        FileFailure failure;
        DirectoryListing below;
        std::shared_ptr<Directory> subdirectory =
            walk.files.open_subdirectory(*dir, entry.name, failure);
        DirectoryRead read = DirectoryRead::failed;
        if (subdirectory) {
            read = list_directory(walk.files, *subdirectory, walk.pattern, walk.recurse,
                                  walk.visitor.wants_temporaries(), below, failure);
        }
        if (read != DirectoryRead::done) {
            WalkEntry error{read == DirectoryRead::out_of_memory ? WalkEvent::out_of_memory
                                                                 : WalkEvent::cannot_enter,
                            &dir, path, entry.name, &failure};
            if (walk.visitor.visit(error) == WalkAnswer::quit) return false;
            continue;
        }
        const size_t path_length = path.size();
        path += entry.name;
        path += '/';
        std::string().swap(entry.name);  // done with it: give its memory back
        bool went_on = walk_directory(walk, subdirectory, path, below);
        path.resize(path_length);
        if (!went_on) return false;
    }
    for (const DirectoryEntry& entry : listing) {
        if (entry.kind != EntryKind::other) continue;
        if (walk.visitor.visit({WalkEvent::temporary, &dir, path, entry.name}) == WalkAnswer::quit)
            return false;
    }
    if (!has_files) return true;

    switch (walk.visitor.visit({WalkEvent::files_begin, &dir, path, {}})) {
        case WalkAnswer::quit: return false;
        case WalkAnswer::skip: return true;
        case WalkAnswer::proceed: break;
    }
    for (DirectoryEntry& entry : listing) {
        if (entry.kind != EntryKind::regular) continue;
        WalkAnswer answer = walk.visitor.visit({WalkEvent::page, &dir, path, entry.name});
        if (answer == WalkAnswer::quit) return false;
        if (answer == WalkAnswer::skip) break;
        std::string().swap(entry.name);
    }
    return walk.visitor.visit({WalkEvent::files_end, &dir, path, {}}) != WalkAnswer::quit;
}

}  // namespace

std::string_view pattern_directory(std::string_view pattern) {
    std::string copy(pattern);
    const char* slash = find_last_path_separator(copy.c_str());
    return slash ? pattern.substr(0, static_cast<size_t>(slash - copy.c_str()) + 1)
                 : std::string_view();
}

bool walk_pattern(FileSystem& files, std::string_view pattern, bool recurse, WalkVisitor& visitor) {
    const std::string_view directory_part = pattern_directory(pattern);
    const std::string_view name_pattern = pattern.substr(directory_part.size());
    // As if the user had changed into the pattern's directory first.
    std::string directory;
    if (directory_part.empty())
        directory = ".";
    else if (directory_part.size() == 1)
        directory = directory_part;  // the root
    else
        directory = directory_part.substr(0, directory_part.size() - 1);

    Walk walk{files, name_pattern, recurse, visitor};
    FileFailure failure;
    DirectoryListing listing;
    std::shared_ptr<Directory> dir = files.open_directory(directory, failure);
    DirectoryRead read = DirectoryRead::failed;
    if (dir) {
        read = list_directory(files, *dir, name_pattern, recurse, visitor.wants_temporaries(),
                              listing, failure);
    }
    std::string path(directory_part);
    switch (read) {
        case DirectoryRead::done: return walk_directory(walk, dir, path, listing);
        case DirectoryRead::out_of_memory:
            return visitor.visit({WalkEvent::out_of_memory, &dir, path, {}, &failure}) !=
                   WalkAnswer::quit;
        case DirectoryRead::failed: break;
    }
    // A directory that is not there is passed over without a word.
    if (failure.not_found) return true;
    return visitor.visit({WalkEvent::cannot_read_start, nullptr, directory, {}, &failure}) !=
           WalkAnswer::quit;
}

}  // namespace dimtag
