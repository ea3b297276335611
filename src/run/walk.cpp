// Each directory is read once, when the walk reaches it: its subdirectories
// and its matching files are kept, sorted, while the walk goes below, so that
// the walk holds the names of the directories on its current path. Entries
// come in byte-wise name order so that a run is repeatable. Files that the
// visitor makes are not found by the same walk.
#include "run/walk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "run/fatal_error.h"
#include "run/wildcard.h"

namespace {

struct DirectoryListing {
    std::vector<std::string> subdirectories;  // not hidden; only with recurse
    std::vector<std::string> files;           // regular files that match
};

bool list_directory(const DirectoryHandle& dir, const char* pattern, bool recurse,
                    DirectoryListing& listing) {
    std::vector<DirectoryEntry> entries;
    switch (read_directory(dir, entries)) {
        case DirectoryRead::done: break;
        case DirectoryRead::failed: return false;
        case DirectoryRead::out_of_memory:
            fatal_error("Not enough memory for linklist to filename");
    }
    try {
        for (DirectoryEntry& entry : entries) {
            if (entry.kind == EntryKind::regular) {
                if (wildcard_match(pattern, entry.name))
                    listing.files.push_back(std::move(entry.name));
            } else if (recurse && entry.kind == EntryKind::directory && entry.name[0] != '.') {
                listing.subdirectories.push_back(std::move(entry.name));
            }
        }
    } catch (const std::bad_alloc&) {
        fatal_error("Not enough memory for linklist");
    }
    std::sort(listing.files.begin(), listing.files.end());
    std::sort(listing.subdirectories.begin(), listing.subdirectories.end());
    return true;
}

// `dir` is the current directory, `path` its path for the visitor and
// `listing` its entries. Returns false when the walk could not get back into
// it, so that the caller stops using names relative to it.
bool walk_directory(const DirectoryHandle& dir, std::string& path, const char* pattern,
                    bool recurse, WalkVisitor& visitor, DirectoryListing& listing) {
    for (std::string& name : listing.subdirectories) {
        DirectoryHandle subdirectory;
        DirectoryListing below;
        if (!open_subdirectory(dir, name.c_str(), subdirectory) ||
            !list_directory(subdirectory, pattern, recurse, below) ||
            !enter_directory(subdirectory)) {
            visitor.report_unenterable(path, name.c_str());
            continue;
        }
        const size_t path_length = path.size();
        path += name;
        path += '/';
        std::string().swap(name);  // done with it: give its memory back
        bool came_back = walk_directory(subdirectory, path, pattern, recurse, visitor, below);
        path.resize(path_length);
        if (!came_back || !enter_directory(dir)) return false;
    }
    if (listing.files.empty()) return true;

    visitor.begin_directory(path);
    for (std::string& name : listing.files) {
        visitor.visit_file(path, name.c_str());
        std::string().swap(name);
    }
    return true;
}

}  // namespace

void walk_pattern(const char* pattern, bool recurse, WalkVisitor& visitor) {
    DirectoryHandle start;
    if (!open_current_directory(start)) return;

    std::string path;
    DirectoryListing listing;
    const char* slash = find_last_path_separator(pattern);
    if (!slash) {
        // A start directory that cannot be read has nothing to walk.
        if (list_directory(start, pattern, recurse, listing))
            walk_directory(start, path, pattern, recurse, visitor, listing);
        enter_directory(start);
        return;
    }

    // As if the user had changed into the pattern's directory first.
    std::string directory_part = slash == pattern
                                     ? std::string("/")
                                     : std::string(pattern, static_cast<size_t>(slash - pattern));
    DirectoryHandle dir;
    if (!open_directory(directory_part.c_str(), dir) || !enter_directory(dir)) return;
    path.assign(pattern, static_cast<size_t>(slash + 1 - pattern));
    if (list_directory(dir, slash + 1, recurse, listing))
        walk_directory(dir, path, slash + 1, recurse, visitor, listing);
    enter_directory(start);
}
