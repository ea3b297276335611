// Runs the real dimtag binary in temporary directory trees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What every run prints first.
extern const char* const kBanner;
// The usage text, exactly.
extern const char* const kUsage;

// A temporary directory, removed with everything in it when the object goes.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // `relative` below the root; directories on the way are made.
    std::string path(const std::string& relative) const;
    void write(const std::string& relative, const std::string& bytes) const;
    void make_directory(const std::string& relative) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Names in a directory, sorted, "." and ".." left out.
    std::vector<std::string> list(const std::string& relative = "") const;

private:
    std::string root_;
};

struct RunResult {
    std::string out;       // standard output
    std::string err;       // standard error
    int status = -1;       // exit status, or 128 + signal number
    std::string wine_out;  // under Wine: standard output as dimtag.exe wrote it
};

// True under Wine for a case of a table that needs Linux itself: tests/wine/
// linux-only names it as "Suite.Test/what"; whole tests are left out there by
// name, before the run.
bool is_linux_only_case(const std::string& test, const std::string& what);

// Under Wine, `text` with each directory line's Windows path (Z:\tmp\x)
// in its Linux form (/tmp/x); elsewhere not used.
std::string linux_paths_from_wine(const std::string& text);

struct RunOptionsForTest {
    std::string input;                     // standard input
    bool close_input = true;               // standard input ends after `input`
    std::vector<std::string> environment;  // extra NAME=VALUE entries
    void (*in_child)() = nullptr;          // runs in the child just before exec
};

// The argument vector for execv: the binary, `args`, and the closing null.
// Points into `args`, which must outlive it.
std::vector<char*> dimtag_argv(const std::vector<std::string>& args);

// Runs dimtag with `args` in directory `cwd`.
RunResult run_dimtag(const std::vector<std::string>& args, const std::string& cwd,
                     const RunOptionsForTest& options = {});

// A GIF of the given logical screen size (a real, decodable one-pixel image).
std::string make_gif(uint16_t width, uint16_t height);
// A baseline JFIF file of the given size (header segments and a frame header).
std::string make_jfif(uint16_t width, uint16_t height);

// Reads a file of the source tree (fixtures).
std::string read_source_file(const std::string& relative);
