// Each directory is read once, when the walk reaches it: its subdirectories
// and its matching files are kept, sorted, while the walk goes below, so that
// the walk holds the names of the directories on its current path. Entries
// come in byte-wise name order so that a run is repeatable. Files that the
// visitor makes are not found by the same walk.
#include "run/walk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classic/fatal_error.h"
#include "platform/platform.h"
#include "run/wildcard.h"

namespace dimtag {

namespace {

// The subdirectories to walk and the files that match, sorted by name; and,
// as entries of kind `other`, the temporary files the visitor wants.
using DirectoryListing = std::vector<DirectoryEntry>;

bool list_directory(const DirectoryHandle& dir, const char* pattern, bool recurse, bool temporaries,
                    DirectoryListing& listing) {
    switch (read_directory(dir, listing)) {
        case DirectoryRead::done: break;
        case DirectoryRead::failed: return false;
        case DirectoryRead::out_of_memory: fatal_error("Not enough memory for linklist");
    }
    // Filtered in place: a large directory is held once, not twice.
    auto is_wanted_temporary = [&](const DirectoryEntry& entry) {
        return temporaries && entry.kind == EntryKind::regular &&
               is_temporary_name(entry.name.c_str());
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
    return true;
}

// `dir` is the current directory, `path` its path for the visitor and
// `listing` its entries. Returns false when the walk could not get back into
// it, so that the caller stops using names relative to it.
bool walk_directory(const DirectoryHandle& dir, std::string& path, const char* pattern,
                    bool recurse, WalkVisitor& visitor, DirectoryListing& listing) {
    bool has_files = false;
    for (DirectoryEntry& entry : listing) {
        if (entry.kind != EntryKind::directory) {
            has_files = has_files || entry.kind == EntryKind::regular;
            continue;
        }
        DirectoryHandle subdirectory;
        DirectoryListing below;
        if (!open_subdirectory(dir, entry.name.c_str(), subdirectory) ||
            !list_directory(subdirectory, pattern, recurse, visitor.wants_temporaries(), below) ||
            !enter_directory(subdirectory)) {
            visitor.report_unenterable(path, entry.name.c_str());
            continue;
        }
        const size_t path_length = path.size();
        path += entry.name;
        path += '/';
        std::string().swap(entry.name);  // done with it: give its memory back
        bool came_back = walk_directory(subdirectory, path, pattern, recurse, visitor, below);
        path.resize(path_length);
        if (!came_back || !enter_directory(dir)) return false;
    }
    for (const DirectoryEntry& entry : listing)
        if (entry.kind == EntryKind::other) visitor.report_temporary(path, entry.name.c_str());
    if (!has_files) return true;

    visitor.begin_directory(path);
    for (DirectoryEntry& entry : listing) {
        if (entry.kind != EntryKind::regular) continue;
        visitor.visit_file(path, entry.name.c_str());
        std::string().swap(entry.name);
    }
    visitor.end_directory();
    return true;
}

// Says why the directory a pattern names gave nothing, right after the call
// that failed; one that is not there is passed over without a word.
void report_unreadable_start(const std::string& directory, WalkVisitor& visitor) {
    SystemError error = last_system_error();
    if (!error.not_found) visitor.report_unreadable_start(directory, error.text);
}

}  // namespace

void walk_pattern(const char* pattern, bool recurse, WalkVisitor& visitor) {
    DirectoryHandle start;
    if (!open_current_directory(start)) return;

    std::string path;
    DirectoryListing listing;
    const char* slash = find_last_path_separator(pattern);
    if (!slash) {
        // The handle to the start directory may lead back to it without
        // being able to read it; a second opening says why. It is closed
        // before the walk, which needs every descriptor for its depth.
        DirectoryHandle readable;
        if (!open_directory(".", readable) ||
            !list_directory(start, pattern, recurse, visitor.wants_temporaries(), listing)) {
            report_unreadable_start(".", visitor);
            return;
        }
        readable.close();
        walk_directory(start, path, pattern, recurse, visitor, listing);
        enter_directory(start);
        return;
    }

    // As if the user had changed into the pattern's directory first.
    std::string directory_part = slash == pattern
                                     ? std::string("/")
                                     : std::string(pattern, static_cast<size_t>(slash - pattern));
    DirectoryHandle dir;
    if (!open_directory(directory_part.c_str(), dir) || !enter_directory(dir)) {
        report_unreadable_start(directory_part, visitor);
        return;
    }
    path.assign(pattern, static_cast<size_t>(slash + 1 - pattern));
    if (list_directory(dir, slash + 1, recurse, visitor.wants_temporaries(), listing))
        walk_directory(dir, path, slash + 1, recurse, visitor, listing);
    else
        report_unreadable_start(directory_part, visitor);
    enter_directory(start);
}

}  // namespace dimtag
