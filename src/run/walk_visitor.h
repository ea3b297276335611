// What the walk reports as it goes; the classic and the modern run each
// implement it.
#pragma once

#include <string>

namespace dimtag {

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // The files of the current directory that match are about to be visited;
    // not called for a directory without any. `path` is that directory as
    // reached from where the run started: "" for the starting directory
    // itself, the pattern's directory part up to its last '/' ("site/" for
    // `site/*.html`), and "site/blog/" below it (always ending in '/').
    virtual void begin_directory(const std::string& path) = 0;
    // A matching file of the current directory; `path` is that directory's,
    // as for begin_directory.
    virtual void visit_file(const std::string& path, const char* name) = 0;
    // Every matching file of the current directory has been visited; the
    // walk is still in it.
    virtual void end_directory() {}
    // The subdirectory `name` of the current directory (whose path is `path`)
    // could not be opened, read or entered; the walk passes it over.
    virtual void report_unenterable(const std::string& path, const char* name) = 0;
    // True when the walk is to report the temporary files it meets.
    virtual bool wants_temporaries() const { return false; }
    // A hidden file of the current directory (whose path is `path`) named as
    // a rewrite names its temporary file: one left by a run that was killed.
    // Said after the directories below, before the directory's own files.
    virtual void report_temporary(const std::string& /*path*/, const char* /*name*/) {}
    // The directory a pattern names (`directory` as the user wrote it, "."
    // for a bare pattern) is there but could not be read, for `cause`;
    // nothing of that pattern is walked.
    virtual void report_unreadable_start(const std::string& /*directory*/,
                                         const std::string& /*cause*/) {}
};

}  // namespace dimtag
