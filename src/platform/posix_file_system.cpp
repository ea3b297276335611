// The POSIX file system: every name is opened from a directory descriptor,
// so a walk of any depth never changes the process's directory and never
// builds a path longer than one name.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/in_place_files.h"
#include "platform/platform.h"
#include "platform/posix_temporaries.h"

namespace dimtag {

namespace {

// Sorts an errno value for the callers. ENOTDIR counts as not found because some part of the path
// is not a directory. `passing` marks errors that may be gone on another try: EMFILE, too many
// open files, gives passing true and not_found false.
FileFailure failure_from(int error) {
    FileFailure failure;
    failure.not_found = error == ENOENT || error == ENOTDIR;
    failure.passing =
        error == EMFILE || error == ENFILE || error == EINTR || error == ENOMEM || error == EAGAIN;
    failure.cause = std::strerror(error);
    return failure;
}

// Copying the system's text can itself run out of memory. That must not throw out of a path that
// is already reporting an error, so the failure is then left without a cause.
void set_failure(FileFailure& failure, int error) {
    try {
        failure = failure_from(error);
    } catch (const std::bad_alloc&) {
        failure.cause.clear();
    }
}

// A descriptor, closed when it goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Hands the descriptor to the caller, who must now close it; the destructor then finds -1 and
    // does nothing.
    int release() {
        int value = fd;
        fd = -1;
        return value;
    }
};

class PosixDirectory : public Directory {
public:
    // Takes over `fd` and closes it when the last shared pointer to the directory goes.
    PosixDirectory(int fd, std::string absolute) : fd_(fd), absolute_(std::move(absolute)) {}
    int fd() const { return fd_.fd; }
    const std::string& absolute() const { return absolute_; }

private:
    Descriptor fd_;
    std::string absolute_;  // empty when not known
};

class PosixFile : public InPlaceFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    int fd() const { return fd_.fd; }

    // One read, so that a picture's header near its end costs one call: the
    // callers that need more ask again.
    size_t read_at(uint64_t offset, void* buffer, size_t count, FileFailure& failure) override {
        // off_t is signed, so a larger offset would turn negative in the cast. It lies beyond the
        // end of any file, hence 0 bytes and no failure.
        if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
        ssize_t got;
        do {
            // pread takes its own offset and leaves the file's position alone, so reads do not
            // depend on one another's order.
            got = ::pread(fd_.fd, buffer, std::min<size_t>(count, 1u << 30),
                          static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            set_failure(failure, errno);
            return 0;
        }
        return static_cast<size_t>(got);
    }

    bool write_all(std::string_view bytes, uint64_t& written, FileFailure& failure) override {
        size_t done = 0;
        // write may take only part of what it is given, so the loop goes on from `done`. An
        // interrupted call has written nothing and is simply repeated.
        while (done < bytes.size()) {
            ssize_t put = ::write(fd_.fd, bytes.data() + done,
                                  std::min<size_t>(bytes.size() - done, 1u << 30));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A write that returns 0 sets no errno, so it is reported as a full disk; trying
                // again could loop forever.
                set_failure(failure, put < 0 ? errno : ENOSPC);
                break;
            }
            done += static_cast<size_t>(put);
        }
        // Added and not assigned: copy_to_backup calls this once for each buffer and keeps one
        // running total. Bytes written before a failure are counted too.
        written += done;
        return done == bytes.size();
    }

    bool get_size(uint64_t& size, FileFailure& failure) override {
        struct stat st;
        if (::fstat(fd_.fd, &st) != 0) {
            set_failure(failure, errno);
            return false;
        }
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    bool get_identity(FileIdentity& identity) override;

private:
    Descriptor fd_;
};

// The cast is not checked, here or in the overload for files, so only objects made by this file
// system may be passed in.
int fd_of(const Directory& dir) {
    return static_cast<const PosixDirectory&>(dir).fd();
}

const std::string& absolute_of(const Directory& dir) {
    return static_cast<const PosixDirectory&>(dir).absolute();
}

int fd_of(const File& file) {
    return static_cast<const PosixFile&>(file).fd();
}

// O_CLOEXEC is added to every open, so that a program started from here does not inherit the
// descriptor. A signal that interrupts the open only causes another try.
int retry_openat(int base, const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(base, path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens with O_NONBLOCK so that a FIFO cannot stall the run, then accepts
// only a regular file, on which O_NONBLOCK changes nothing and may stay.
int open_regular_file(int base, const char* path, int flags, struct stat& st) {
    // Held by a Descriptor so that both early returns below close it.
    Descriptor fd(retry_openat(base, path, flags | O_NONBLOCK));
    if (fd.fd < 0) return -1;
    if (::fstat(fd.fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        // Gives the refusal an errno of its own, since fstat succeeded. Through failure_from a
        // FIFO or a directory is then reported as not found.
        errno = ENOENT;  // no regular file by that name
        return -1;
    }
    return fd.release();
}

// Device and inode say which file it is; size and change time say whether it is still in the same
// state. The change time is used because programs can set the modification time back at will, but
// not this one.
void identity_from(const struct stat& st, FileIdentity& identity) {
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.change_seconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    identity.change_nanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
}

bool PosixFile::get_identity(FileIdentity& identity) {
    struct stat st;
    if (::fstat(fd_.fd, &st) != 0) return false;
    identity_from(st, identity);
    return true;
}

bool has_write_bit(const struct stat& st) {
#if defined(__wasi__)
    (void)st;  // WASI tells no permission bits: a write that fails says so
    return true;
#else
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
#endif
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

EntryKind kind_of(const dirent* entry, int dir_fd) {
    unsigned char type = entry->d_type;
    // Some file systems do not tell the type in the listing, so it is looked up. The link itself
    // is examined, not its target. DT_LNK stands for whatever is neither file nor directory, and a
    // failed lookup leaves DT_UNKNOWN; both end as `other`.
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    return type == DT_REG   ? EntryKind::regular
           : type == DT_DIR ? EntryKind::directory
                            : EntryKind::other;
}

// A directory whose names may be listed but not opened (read without search
// permission) is of no use to a walk: it counts as one that cannot be opened.
int searchable_or_closed(int fd) {
    // A negative descriptor passes straight through with errno untouched, so the result of an open
    // can be handed in unchecked. AT_EACCESS tests the effective user, the one that opening files
    // goes by.
    if (fd < 0 || ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0) return fd;
    // close may change errno, and the caller reports the reason for the refusal.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

std::string joined(const std::string& directory, std::string_view name) {
    // An unknown directory stays unknown: returning the bare name would pass a relative path off
    // as an absolute one.
    if (directory.empty()) return {};
    std::string path = directory;
    if (!path.ends_with('/')) path += '/';
    path += name;
    return path;
}

// Gives `to` the permission bits of `from`, and its owner and group where the
// process may set them.
bool copy_attributes(int from, int to) {
#if defined(__wasi__)
    (void)from;  // WASI files have neither owner nor permission bits
    (void)to;
    return true;
#else
    struct stat st;
    if (::fstat(from, &st) != 0) return false;
    bool as_root = ::geteuid() == 0;
    uid_t owner = as_root ? st.st_uid : static_cast<uid_t>(-1);
    // An ordinary user can give the page's group back only as a member of it.
    if (::fchown(to, owner, st.st_gid) != 0 && as_root) return false;
    return ::fchmod(to, st.st_mode & 07777) == 0;
#endif
}

// WASI has no process numbers: there the clock alone seeds.
uint64_t process_number() {
#if defined(__wasi__)
    return 0;
#else
    return static_cast<uint64_t>(::getpid());
#endif
}

// The directory `path` names, as realpath gives it; WASI has no realpath,
// and there "." and ".." are taken as written.
bool resolved_path(const std::string& path, std::string& resolved) {
#if defined(__wasi__)
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    resolved.clear();
    for (std::string_view part : parts) {
        resolved += '/';
        resolved += part;
    }
    if (resolved.empty()) resolved = "/";
    return resolved.size() < PATH_MAX;
#else
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return false;
    resolved = buffer;
    return true;
#endif
}

// A second descriptor of the directory `fd`, for reading its listing; WASI
// has no dup, so there the directory is opened again.
int duplicate_directory(int fd) {
#if defined(__wasi__)
    return retry_openat(fd, ".", O_RDONLY | O_DIRECTORY);
#else
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

// Where `path` below the directory `dir` (whose absolute path is `absolute`,
// or empty) is opened from. WASI opens nothing above a directory's own
// descriptor, so there a path that climbs with ".." or starts at "/" is
// opened by its whole path, with "." and ".." taken as written.
struct Place {
    int base;
    std::string path;
};
Place place_of(int dir, const std::string& absolute, std::string_view path) {
#if defined(__wasi__)
    const bool climbs = path.starts_with("../") || path == ".." ||
                        path.find("/../") != std::string_view::npos || path.ends_with("/..");
    std::string whole;
    if (path.starts_with('/')) {
        if (resolved_path(std::string(path), whole)) return {AT_FDCWD, whole};
    } else if (climbs && !absolute.empty()) {
        if (resolved_path(absolute + "/" + std::string(path), whole)) return {AT_FDCWD, whole};
    }
#else
    (void)absolute;
#endif
    return {dir, std::string(path)};
}

// A new hidden file in `dir`, named as is_temporary_name expects, noted for
// removal should an interrupt end the run before it is renamed (`note`).
int create_temporary(int dir, std::string& name, int& note) {
    // Seeded once a process, so that a page written costs no clock or pid
    // call; two runs at once differ by their seeds, and O_EXCL settles the
    // rest.
    static std::atomic<uint64_t> counter =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(process_number()) << 32);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t seed = ((counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u) >> 28;
        name = ".dimtag-";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[seed % 62];
            seed /= 62;
        }
        int fd = -1;
        note = note_temporary_while(
            [&] {
                fd = retry_openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                return fd >= 0;
            },
            dir, name.c_str());
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void remove_temporary(int dir, const std::string& name, int note) {
    int saved_errno = errno;  // the failure that led here is the one to tell
    ::unlinkat(dir, name.c_str(), 0);
    forget_temporary(note);
    errno = saved_errno;
}

bool rename_temporary(int dir, const std::string& temporary, int note, int to_dir,
                      std::string_view to) {
    std::string target(to);
    if (::renameat(dir, temporary.c_str(), to_dir, target.c_str()) != 0) return false;
    forget_temporary(note);
    return true;
}

class PosixFileSystem : public InPlaceFileSystem {
public:
    PosixFileSystem(int start, std::string start_path)
        : start_(start), start_path_(std::move(start_path)) {}

    std::shared_ptr<Directory> open_directory(std::string_view path,
                                              FileFailure& failure) override {
        std::string name(path.empty() ? "." : path);
        const Place at = place_of(start_.fd, start_path_, name);
        int fd =
            searchable_or_closed(retry_openat(at.base, at.path.c_str(), O_RDONLY | O_DIRECTORY));
        if (fd < 0) {
            set_failure(failure, errno);
            return nullptr;
        }
        Descriptor owned(fd);
        std::string absolute;
        const std::string whole = name.starts_with('/') ? name : joined(start_path_, name);
        if (!whole.empty() && !resolved_path(whole, absolute)) absolute.clear();
        auto dir = std::make_shared<PosixDirectory>(fd, std::move(absolute));
        owned.release();
        return dir;
    }

    std::shared_ptr<Directory> open_subdirectory(const Directory& parent, std::string_view name,
                                                 FileFailure& failure) override {
        std::string entry(name);
        // O_NOFOLLOW makes a symbolic link fail here, so a walk cannot be led out of its tree or
        // round in a circle by one.
        int fd = searchable_or_closed(
            retry_openat(fd_of(parent), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (fd < 0) {
            set_failure(failure, errno);
            return nullptr;
        }
        Descriptor owned(fd);
        auto dir = std::make_shared<PosixDirectory>(
            fd, joined(static_cast<const PosixDirectory&>(parent).absolute(), name));
        owned.release();
        return dir;
    }

    DirectoryRead list_directory(const Directory& dir, std::vector<DirectoryEntry>& entries,
                                 FileFailure& failure) override {
        count_directory_read();
        // The stream takes a duplicate for the length of the read, so that a
        // walk keeps only one descriptor for each level it stands below.
        int fd = duplicate_directory(fd_of(dir));
        if (fd < 0) {
            set_failure(failure, errno);
            return DirectoryRead::failed;
        }
        ::lseek(fd, 0, SEEK_SET);
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            set_failure(failure, errno);
            ::close(fd);
            return DirectoryRead::failed;
        }
        DirectoryRead result = DirectoryRead::done;
        try {
            errno = 0;
            while (const dirent* entry = ::readdir(stream)) {
                if (!is_dot_or_dot_dot(entry->d_name))
                    entries.push_back({entry->d_name, kind_of(entry, fd)});
                errno = 0;
            }
            if (errno != 0) {
                set_failure(failure, errno);
                result = DirectoryRead::failed;
            }
        } catch (const std::bad_alloc&) {
            result = DirectoryRead::out_of_memory;
        }
        ::closedir(stream);  // closes the duplicate
        return result;
    }

    bool directory_path(const Directory& dir, std::string& path) override {
        const std::string& absolute = static_cast<const PosixDirectory&>(dir).absolute();
        // PATH_MAX counts the terminating null, so a path of exactly that length is already too
        // long to use.
        if (absolute.empty() || absolute.size() >= PATH_MAX) return false;
        path = absolute;
        return true;
    }

    bool open_page(const Directory& dir, std::string_view name, OpenedPage& page,
                   FileFailure& failure) override {
        return open_page_as(dir, name, false, page, failure);
    }

    bool open_page_to_update(const Directory& dir, std::string_view name, OpenedPage& page,
                             FileFailure& failure) override {
        return open_page_as(dir, name, true, page, failure);
    }

    bool open_page_as(const Directory& dir, std::string_view name, bool update, OpenedPage& page,
                      FileFailure& failure) {
        std::string entry(name);
        struct stat st;
        const int flags = (update ? O_RDWR : O_RDONLY) | O_NOFOLLOW;
        int fd = open_regular_file(fd_of(dir), entry.c_str(), flags, st);
        if (fd < 0) {
            set_failure(failure, errno);
            return false;
        }
        Descriptor owned(fd);
        if (update && !has_write_bit(st)) {
            set_failure(failure, EACCES);
            return false;
        }
        page.file = std::make_unique<PosixFile>(owned.release());
        page.size = static_cast<uint64_t>(st.st_size);
        page.writable = has_write_bit(st);
        identity_from(st, page.identity);
        return true;
    }

    std::unique_ptr<File> open_file(const Directory& base, std::string_view path,
                                    FileFailure& failure) override {
        const Place at = place_of(fd_of(base), absolute_of(base), path);
        struct stat st;
        int fd = open_regular_file(at.base, at.path.c_str(), O_RDONLY, st);
        if (fd < 0) {
            set_failure(failure, errno);
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd);
    }

    std::unique_ptr<InPlaceFile> create_file(const Directory& base, std::string_view path,
                                             FileFailure& failure) override {
        const Place at = place_of(fd_of(base), absolute_of(base), path);
        int fd = retry_openat(at.base, at.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) {
            set_failure(failure, errno);
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd);
    }

    bool is_same_file(const File& file, const Directory& base, std::string_view path) override {
        const Place at = place_of(fd_of(base), absolute_of(base), path);
        struct stat a, b;
        if (::fstat(fd_of(file), &a) != 0 || ::fstatat(at.base, at.path.c_str(), &b, 0) != 0)
            return false;
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    PageReplacement replace_page(const Directory& dir, std::string_view name, const File& page,
                                 const FileIdentity* read_as, std::string_view text) override {
        return replace_page_in_pieces(
            dir, name, page, read_as,
            [&](const std::function<bool(std::string_view)>& write) { write(text); });
    }

    PageReplacement replace_page_in_pieces(const Directory& dir, std::string_view name,
                                           const File& page, const FileIdentity* read_as,
                                           const PagePieces& text) override {
        PageReplacement result;
        const int dir_fd = fd_of(dir);
        std::string temporary;
        int note = -1;
        Descriptor temp(create_temporary(dir_fd, temporary, note));
        if (temp.fd < 0) {
            set_failure(result.failure, errno);
            return result;
        }
        PosixFile out(temp.release());
        struct stat page_st;
        const bool linked = ::fstat(fd_of(page), &page_st) == 0 && page_st.st_nlink > 1;
        if (!write_pieces(out, text, result)) {
            // the failure is the write's
        } else if (!copy_attributes(fd_of(page), out.fd())) {
            set_failure(result.failure, errno);
        } else {
            // A page with other names: its check and replacement are one
            // step for the other names' checks.
            std::unique_lock links(links_mutex_, std::defer_lock);
            if (linked) links.lock();
            // As late as can be: a save by another program until now is kept.
            if (read_as && !still_as_read(dir_fd, name, *read_as, links)) {
                result.page_changed = true;
            } else if (rename_temporary(dir_fd, temporary, note, dir_fd, name)) {
                result.replaced = true;
                if (links.owns_lock()) note_left_by_replacement(fd_of(page));
            } else {
                set_failure(result.failure, errno);
            }
        }
        if (!result.replaced) remove_temporary(dir_fd, temporary, note);
        return result;
    }

    bool copy_to_backup(const Directory& dir, std::string_view from, std::string_view to,
                        FileFailure& failure) override {
        const int dir_fd = fd_of(dir);
        std::string source_name(from);
        struct stat st;
        Descriptor source(open_regular_file(dir_fd, source_name.c_str(), O_RDONLY, st));
        if (source.fd < 0) {
            set_failure(failure, errno);
            return false;
        }
        PosixFile source_file(source.release());
        std::string target(to);
        struct stat existing;
        if (from == to || (::fstatat(dir_fd, target.c_str(), &existing, 0) == 0 &&
                           existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)) {
            set_failure(failure, EINVAL);
            return false;
        }
        std::string temporary;
        int note = -1;
        Descriptor temp(create_temporary(dir_fd, temporary, note));
        if (temp.fd < 0) {
            set_failure(failure, errno);
            return false;
        }
        PosixFile out(temp.release());
        bool copied = copy_attributes(source_file.fd(), out.fd());
        if (!copied) set_failure(failure, errno);
        static thread_local char buffer[1 << 16];
        uint64_t offset = 0;
        uint64_t written = 0;
        while (copied) {
            size_t got = source_file.read_at(offset, buffer, sizeof buffer, failure);
            if (got == 0) break;
            copied = out.write_all(std::string_view(buffer, got), written, failure);
            offset += got;
        }
        struct stat now;
        copied = copied && ::fstat(source_file.fd(), &now) == 0 &&
                 static_cast<uint64_t>(now.st_size) == offset;
        if (copied && rename_temporary(dir_fd, temporary, note, dir_fd, to)) return true;
        if (copied) set_failure(failure, errno);
        remove_temporary(dir_fd, temporary, note);
        return false;
    }

    size_t spare_file_handles(size_t most) override { return dimtag::spare_file_handles(most); }

private:
    // Small pieces gather in a buffer, so that a page of many edits costs
    // few writes; each writing thread keeps its own, so it stays small.
    static bool write_pieces(PosixFile& out, const PagePieces& text, PageReplacement& result) {
        constexpr size_t kBuffer = 1 << 16;
        static thread_local std::string buffer;
        buffer.clear();
        bool ok = true;
        const auto flush = [&] {
            ok = out.write_all(buffer, result.written, result.failure);
            buffer.clear();
            return ok;
        };
        text([&](std::string_view piece) {
            if (buffer.size() + piece.size() > kBuffer && !buffer.empty() && !flush()) return false;
            if (piece.size() >= kBuffer) {
                ok = out.write_all(piece, result.written, result.failure);
                return ok;
            }
            buffer.append(piece);
            return true;
        });
        return ok && (buffer.empty() || flush());
    }

    static bool identity_now(int dir_fd, const std::string& name, FileIdentity& now) {
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        identity_from(st, now);
        return true;
    }

    // Replacing one name of a page that has others changes the file's change
    // time, which the other names' checks would take for a save: a change
    // time that our own replacement left is none. `links` is taken for the
    // map when it is not held already.
    bool still_as_read(int dir_fd, std::string_view name, const FileIdentity& read_as,
                       std::unique_lock<std::mutex>& links) {
        const std::string entry(name);
        FileIdentity now;
        if (!identity_now(dir_fd, entry, now)) return false;
        if (now == read_as) return true;
        if (now.device != read_as.device || now.inode != read_as.inode ||
            now.size != read_as.size) {
            return false;
        }
        if (!links.owns_lock()) {
            links.lock();
            if (!identity_now(dir_fd, entry, now)) return false;
            if (now == read_as) return true;
        }
        auto left = change_times_left_.find({now.device, now.inode});
        return left != change_times_left_.end() &&
               left->second == std::pair(now.change_seconds, now.change_nanoseconds);
    }

    void note_left_by_replacement(int old_page) {
        struct stat st;
        if (::fstat(old_page, &st) != 0 || st.st_nlink == 0) return;
        FileIdentity left;
        identity_from(st, left);
        change_times_left_[{left.device, left.inode}] = {left.change_seconds,
                                                         left.change_nanoseconds};
    }

    Descriptor start_;
    std::string start_path_;  // absolute, or empty when not known
    // The change times that this run's replacements left on pages with
    // other names, by device and inode.
    std::mutex links_mutex_;
    std::map<std::pair<uint64_t, uint64_t>, std::pair<int64_t, int64_t>> change_times_left_;
};

}  // namespace

std::unique_ptr<InPlaceFileSystem> open_system_in_place_file_system(
    std::string_view start_directory, FileFailure& failure) {
    std::string start(start_directory.empty() ? "." : start_directory);
    // A directory we may pass through but not read is still a start.
    int fd = retry_openat(AT_FDCWD, start.c_str(), O_RDONLY | O_DIRECTORY);
#if !defined(__wasi__)
    if (fd < 0) fd = retry_openat(AT_FDCWD, start.c_str(), O_PATH | O_DIRECTORY);
#endif
    if (fd < 0) {
        set_failure(failure, errno);
        return nullptr;
    }
    std::string absolute;
    if (start.starts_with('/')) {
        absolute = start;
    } else {
        // Where the start is, so that the names of every start are known
        // absolutely (two names of one picture are then one).
        char buffer[PATH_MAX];
        if (::getcwd(buffer, sizeof buffer)) {
            absolute = buffer;
            if (start != ".") absolute = joined(absolute, start);
            while (absolute.size() > 1 && absolute.ends_with('/'))
                absolute.pop_back();
        }
    }
    try {
        return std::make_unique<PosixFileSystem>(fd, std::move(absolute));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        set_failure(failure, ENOMEM);
        return nullptr;
    }
}

std::unique_ptr<FileSystem> open_system_file_system(std::string_view start_directory,
                                                    FileFailure& failure) {
    return open_system_in_place_file_system(start_directory, failure);
}

}  // namespace dimtag
