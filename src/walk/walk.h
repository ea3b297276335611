// The walk over the pages a pattern matches: each directory is read once,
// when the walk reaches it, and what it finds is handed to a visitor as
// entries, errors included, deepest directories first and names in byte
// order, so that a run is repeatable. The walk never changes directory:
// every entry carries the open directory that holds it.
#pragma once

#include <memory>
#include <string_view>

#include "dimtag/file_system.h"

namespace dimtag {

enum class WalkEvent {
    files_begin,        // the matching files of `directory` come next
    page,               // `name` is a matching file of `directory`
    files_end,          // every matching file of `directory` has come
    temporary,          // `name` is a hidden file named as a page's new text is named
                        // while written: one left by a run that was killed; said
                        // after the directories below, before the directory's files
    cannot_enter,       // the subdirectory `name` could not be opened or read: `failure`
    out_of_memory,      // the listing of `name` (a subdirectory), or of the
                        // pattern's directory (`name` empty), ran out of memory
    cannot_read_start,  // the pattern's directory (`path`, as the user wrote it,
                        // "." for a bare pattern) is there but cannot be read
};

struct WalkEntry {
    WalkEvent event;
    // The directory that holds `name`; null for cannot_read_start.
    const std::shared_ptr<Directory>* directory = nullptr;
    // That directory as reached from where the run started: "" for the start
    // itself, the pattern's directory part up to its last '/' ("site/" for
    // `site/*.html`), and "site/blog/" below it (always ending in '/').
    std::string_view path;
    std::string_view name;
    const FileFailure* failure = nullptr;  // for the errors
};

// What the visitor wants next: the walk goes on, passes over the rest of
// this directory's files (at files_begin or page), or ends.
enum class WalkAnswer { proceed, skip, quit };

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    virtual WalkAnswer visit(const WalkEntry& entry) = 0;
    // True when the walk is to report the temporary files it meets.
    virtual bool wants_temporaries() const { return false; }
};

// Hands `visitor` every ordinary file that matches `pattern` in the
// directory where `files` starts, and with `recurse` in every directory
// below it. A pattern with a directory part is walked inside that directory;
// one that names no directory is passed over without a word. False when the
// visitor ended the walk.
bool walk_pattern(FileSystem& files, std::string_view pattern, bool recurse, WalkVisitor& visitor);

// The directory part of a pattern with its last '/' ("site/" for
// "site/*.html"), or "" for a bare pattern.
std::string_view pattern_directory(std::string_view pattern);

}  // namespace dimtag
