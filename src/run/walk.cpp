// The walk holds the names of one directory at a time: the search for the
// next subdirectory keeps only the last name found (as a search record
// would), and the files of a directory are gathered only after all of its
// subdirectories are done. Entries come in byte-wise name order so that a run
// is repeatable.
#include "run/walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "html/update_html_file.h"
#include "platform/platform.h"
#include "run/fatal_error.h"
#include "run/wildcard.h"

namespace {

void add_pending_file(std::vector<std::string>& pending_files, const char* name) {
    std::string copy;
    try {
        copy = name;
    } catch (const std::bad_alloc&) {
        fatal_error("Not enough memory for linklist to filename");
    }
    try {
        pending_files.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        fatal_error("Not enough memory for linklist");
    }
}

// One pass over the entries of `dir`. With `recurse`, looks for the
// subdirectory whose name follows `name` in byte order; the name found replaces
// `name`. Until one turns up, gathers the files that match `pattern`, so that
// the pass that finds no subdirectory left (the only pass in a directory
// without any) is also the one that gathers. True when a subdirectory was
// found; then nothing is gathered.
bool scan_directory(DirectoryHandle& dir, const char* pattern, bool recurse, std::string& name,
                    std::vector<std::string>& pending_files) {
    if (!rewind_directory(dir)) return false;
    const char* entry;
    EntryKind kind;
    bool found = false;
    std::string best_name;
    while (next_directory_entry(dir, entry, kind)) {
        if (kind == EntryKind::regular) {
            if (!found && wildcard_match(pattern, entry)) add_pending_file(pending_files, entry);
            continue;
        }
        if (!recurse || kind != EntryKind::directory || entry[0] == '.') continue;
        if (!name.empty() && std::strcmp(entry, name.c_str()) <= 0) continue;
        if (found && std::strcmp(entry, best_name.c_str()) >= 0) continue;
        if (!found) std::vector<std::string>().swap(pending_files);
        found = true;
        best_name = entry;
    }
    if (found) {
        name.swap(best_name);
        return true;
    }
    std::sort(pending_files.begin(), pending_files.end());
    return false;
}

void report_unenterable_directory(const std::string& name) {
    std::string here;
    if (!get_current_directory_path(here)) here = ".";
    if (here != "/") here += '/';
    std::printf("\nUnable to enter directory %s%s", here.c_str(), name.c_str());
}

void process_file(const char* name, const RunOptions& options) {
    std::printf("\n\t%s", name);
    if (options.backup == 1) backup_file(name);
    update_html_file(name, options);
}

// `dir` is the current directory. Returns false when the walk could not get
// back into it, so that the caller stops using names relative to it.
bool walk_directory(DirectoryHandle& dir, const char* pattern, const RunOptions& options) {
    std::string name;
    std::vector<std::string> pending_files;
    while (scan_directory(dir, pattern, options.recurse == 1, name, pending_files)) {
        DirectoryHandle subdirectory;
        if (!open_subdirectory(dir, name.c_str(), subdirectory) || !enter_directory(subdirectory)) {
            report_unenterable_directory(name);
            continue;
        }
        bool came_back = walk_directory(subdirectory, pattern, options);
        if (!came_back || !enter_directory(dir)) return false;
    }
    if (pending_files.empty()) return true;

    std::string here;
    std::printf("\n%s", get_current_directory_path(here) ? here.c_str() : ".");
    for (std::string& name : pending_files) {
        process_file(name.c_str(), options);
        std::string().swap(name);  // done with it: give its memory back
    }
    return true;
}

}  // namespace

void walk_pattern(const char* pattern, const RunOptions& options) {
    DirectoryHandle start;
    if (!open_current_directory(start)) return;

    const char* slash = std::strrchr(pattern, '/');
    if (!slash) {
        walk_directory(start, pattern, options);
        enter_directory(start);
        return;
    }

    // As if the user had changed into the pattern's directory first.
    std::string directory_part = slash == pattern
                                     ? std::string("/")
                                     : std::string(pattern, static_cast<size_t>(slash - pattern));
    DirectoryHandle dir;
    if (!open_directory(directory_part.c_str(), dir) || !enter_directory(dir)) return;
    walk_directory(dir, slash + 1, options);
    enter_directory(start);
}
