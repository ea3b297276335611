#include "run/modern_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backup/backup_file.h"
#include "html/modern_rewrite.h"
#include "html/page_file.h"
#include "html/picture_name.h"
#include "image/picture_probe.h"
#include "platform/platform.h"
#include "run/modern_report.h"
#include "run/unified_diff.h"
#include "run/walk.h"
#include "run/walk_visitor.h"

namespace {

// A picture's size as the probe found it; `found` is false for a picture
// that is missing or not a regular file.
struct ProbedPicture {
    bool found = false;
    PictureSize size;
};

PictureLookup lookup_from(const ProbedPicture& picture) {
    PictureLookup lookup;
    if (!picture.found) return lookup;
    if (picture.size.reason) {
        lookup.result = PictureLookup::Result::no_size;
        lookup.reason = picture.size.reason;
        return lookup;
    }
    lookup.result = PictureLookup::Result::sized;
    lookup.width = picture.size.width;
    lookup.height = picture.size.height;
    return lookup;
}

std::string joined_path(const std::string& directory, const std::string& name) {
    if (directory.empty() || name.starts_with('/')) return name;
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

constexpr size_t kMostCachedPictures = 1 << 16;

// Lets a map keyed by strings be searched with a string_view, without a copy.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// An absolute path to the picture that opening `path` from `directory` (the
// current directory, as the system gives it) reaches, so that every page
// naming it shares one probe: "../img/a.png" from /site/blog and "img/a.png"
// from /site give the same key. Only the leading "." and ".." go: those of
// `directory` are real directories, while a later segment may be a link, so
// "x/../a.png" stays as it is. Empty when `directory` is unknown.
std::string picture_cache_key(const std::string& directory, std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    if (!directory.starts_with('/')) return {};
    std::string key = directory;
    for (;;) {
        if (path.starts_with("/")) {
            path.remove_prefix(1);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("../")) {
            path.remove_prefix(3);
            while (key.size() > 1 && key.ends_with('/'))
                key.pop_back();
            key.resize(std::max<size_t>(key.rfind('/'), 1));
        } else {
            break;
        }
    }
    if (!key.ends_with('/')) key += '/';
    key += path;
    return key;
}

// The directory part of a pattern, with its '/' ("site/" for "site/*.html"),
// or "" for a bare pattern.
std::string pattern_directory(const std::string& pattern) {
    const char* slash = find_last_path_separator(pattern.c_str());
    return slash ? pattern.substr(0, static_cast<size_t>(slash - pattern.c_str()) + 1)
                 : std::string();
}

class ModernRun : public WalkVisitor {
public:
    ModernRun(const ModernOptions& options, std::string start_directory)
        : options_(options), start_(std::move(start_directory)), reporter_(options.quiet) {}

    void run_pattern(const std::string& pattern) {
        root_ =
            joined_path(start_, options_.root.empty() ? pattern_directory(pattern) : options_.root);
        while (root_.size() > 1 && root_.ends_with('/'))
            root_.pop_back();
        walk_pattern(pattern.c_str(), options_.recurse, *this);
    }

    void begin_directory(const std::string& path) override {
        if (!get_current_directory_path(directory_)) directory_.clear();
        directory_pictures_.clear();
        reporter_.progress(counts_.pages_walked, path);
    }

    void visit_file(const std::string& path, const char* name) override {
        ++counts_.pages_walked;
        reporter_.progress(counts_.pages_walked, path);
        try {
            update_page(path + name, name);
        } catch (const std::bad_alloc&) {
            page_error(path + name, "not enough memory for the page");
        }
    }

    void report_unenterable(const std::string& path, const char* name) override {
        page_error(path + name, "cannot enter directory");
    }

    int finish() {
        if (!diff_.empty()) std::fwrite(diff_.data(), 1, diff_.size(), stdout);
        std::fflush(stdout);
        reporter_.finish(counts_, !writing());
        if (counts_.page_errors > 0) return 2;
        if (options_.check && counts_.pages_changed > 0) return 1;
        return 0;
    }

private:
    bool writing() const { return !options_.check && !options_.dry_run && !options_.diff; }

    void page_error(const std::string& page, const char* text) {
        ++counts_.page_errors;
        reporter_.error(page, text);
    }

    PictureLookup look_up(const PictureName& name) {
        if (name.form == PictureNameForm::data) {
            ProbedPicture picture{true, probe_picture_in_memory(name.value)};
            return lookup_from(picture);
        }
        // The pages of one directory mostly name the same pictures by the
        // same names: those are found without building a path.
        directory_key_.assign(1, name.form == PictureNameForm::rooted_path ? '/' : '.');
        directory_key_ += name.value;
        auto seen = directory_pictures_.find(std::string_view(directory_key_));
        if (seen != directory_pictures_.end()) return lookup_from(seen->second);
        ProbedPicture picture = probe_named_picture(name);
        if (directory_pictures_.size() >= kMostCachedPictures) directory_pictures_.clear();
        directory_pictures_.emplace(directory_key_, picture);
        return lookup_from(picture);
    }

    ProbedPicture probe_named_picture(const PictureName& name) {
        std::string path = picture_path(name, "", root_);
        std::string key = picture_cache_key(directory_, path);
        if (key.empty()) {
            ProbedPicture picture;
            picture.found = probe_picture_file(path.c_str(), picture.size);
            return picture;
        }
        auto cached = cache_.find(key);
        if (cached == cache_.end()) {
            ProbedPicture picture;
            picture.found = probe_picture_file(path.c_str(), picture.size);
            // Names of missing pictures can be as many as the tags: the
            // cache starts over rather than grow with the site.
            if (cache_.size() >= kMostCachedPictures) cache_.clear();
            cached = cache_.emplace(std::move(key), picture).first;
        }
        return cached->second;
    }

    void report_findings(const std::string& page, const ModernPassResult& result) {
        for (const Finding& finding : result.findings) {
            switch (finding.kind) {
                case FindingKind::picture_not_found:
                    ++counts_.pictures_not_found;
                    reporter_.warn_at(page, finding.line, finding.column,
                                      "picture not found: " + finding.name);
                    break;
                case FindingKind::no_size:
                    reporter_.warn_at(
                        page, finding.line, finding.column,
                        "no size in picture: " + finding.name + " (" + finding.reason + ")");
                    break;
                case FindingKind::name_too_long:
                    reporter_.warn_at(page, finding.line, finding.column,
                                      "picture name longer than 4095 bytes passed over");
                    break;
                case FindingKind::remote: ++counts_.remote_pictures; break;
            }
        }
        if (result.wide_encoding) reporter_.warn(page, "UTF-16 or UTF-32 page left alone");
    }

    void update_page(const std::string& page, const char* name) {
        FileHandle file;
        uint64_t size = 0;
        bool writable = false;
        if (!open_page_for_reading(name, file, size, writable)) {
            page_error(page, "cannot open page");
            return;
        }
        // One buffer serves every page: a fresh string per page would be
        // filled with zeros first, which costs as much as copying it.
        if (page_buffer_.size() < size) page_buffer_.resize(static_cast<size_t>(size));
        std::string_view text(page_buffer_.data(), static_cast<size_t>(size));
        char beyond_end;
        // A page that changes size while it is read is left for another run.
        if (read_file_fully(file, page_buffer_.data(), size) != size ||
            read_file_fully(file, &beyond_end, 1) != 0) {
            page_error(page, "cannot read page");
            return;
        }

        ModernRewriteOptions pass_options;
        pass_options.upper_case = options_.upper_case;
        pass_options.delete_sizes = options_.delete_sizes;
        ModernPassResult& result = pass_result_;
        rewrite_page_modern(
            text, pass_options, [this](const PictureName& picture) { return look_up(picture); },
            result);
        report_findings(page, result);
        if (result.edits.empty()) return;

        if (!writing()) {
            ++counts_.pages_changed;
            counts_.tags_changed += result.tags_changed;
            if (options_.diff) {
                append_unified_diff(page, text, result.page, result.edits, diff_);
                // Large runs print as they go rather than holding every diff.
                if (diff_.size() > (1u << 20)) {
                    std::fwrite(diff_.data(), 1, diff_.size(), stdout);
                    diff_.clear();
                }
            } else {
                std::printf("%s\n", page.c_str());
            }
            return;
        }
        if (!writable) {
            page_error(page, "page is read-only");
            return;
        }
        if (options_.backup) {
            std::string backup = backup_name_for(name);
            if (!copy_page_to_backup(name, backup)) {
                page_error(page, ("cannot back up page to " + backup).c_str());
                return;
            }
        }
        bool replaced = false;
        replace_page_text(name, file, result.page, replaced);
        if (!replaced) {
            page_error(page, "cannot write page");
            return;
        }
        ++counts_.pages_changed;
        counts_.tags_changed += result.tags_changed;
    }

    const ModernOptions& options_;
    std::string start_;      // the directory the run started in
    std::string root_;       // where '/'-rooted names start, for this pattern
    std::string directory_;  // the current directory's whole path
    Reporter reporter_;
    RunCounts counts_;
    std::unordered_map<std::string, ProbedPicture> cache_;  // by absolute path
    // By name, for the directory whose pages are being read.
    std::unordered_map<std::string, ProbedPicture, NameHash, std::equal_to<>> directory_pictures_;
    std::string directory_key_;
    std::string page_buffer_;       // the page being read, reused from page to page
    ModernPassResult pass_result_;  // likewise the pass's output
    std::string diff_;
};

}  // namespace

int run_modern(const ModernOptions& options) {
    std::string start;
    if (!get_current_directory_path(start)) start.clear();
    if (!options.root.empty()) {
        DirectoryHandle root;
        if (!open_directory(options.root.c_str(), root)) {
            std::fprintf(stderr, "dimtag: '--root %s' is not a directory\nTry 'dimtag --help'.\n",
                         options.root.c_str());
            return 2;
        }
    }
    ModernRun run(options, start);
    for (const std::string& pattern : options.patterns)
        run.run_pattern(pattern);
    return run.finish();
}
