// Probes per second of the modern probe, one picture of each kind found in
// tests/fixtures/images/sizes.tsv, against the classic probe on a JPEG whose
// frame header lies behind 200 KB of segments. Every picture is a file in a
// temporary directory, so the cache is warm and the cost is the system calls
// and the parsing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "classic/image_size.h"
#include "image/picture_probe.h"
#include "system_files.h"

using namespace dimtag;

namespace {

std::string fixtures_directory() {
    // The source tree lies two levels above this file.
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/images";
}

std::string segment(int code, const std::string& content) {
    std::string s{'\xFF', static_cast<char>(code), static_cast<char>((content.size() + 2) >> 8),
                  static_cast<char>((content.size() + 2) & 0xFF)};
    return s + content;
}

// A baseline JFIF file, 1920x1080, with 200 KB of APPn segments (four of
// 50 KB) between APP0 and the frame header.
std::string jpeg_behind_200k_of_segments() {
    std::string f("\xFF\xD8", 2);
    f += segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    for (int i = 0; i < 4; ++i)
        f += segment(0xE1 + i, std::string(50 * 1024 - 4, '\x5A'));
    f += segment(0xDB, std::string(65, '\x01'));
    f += segment(0xC0,
                 std::string("\x08\x04\x38\x07\x80\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 15));
    f += std::string(4096, '\x3C');
    f += "\xFF\xD9";
    return f;
}

// A temporary directory with the pictures, removed at exit.
struct PictureDirectory {
    std::filesystem::path root;
    PictureDirectory() {
        char name[] = "/tmp/dimtag-picture-bench-XXXXXX";
        if (::mkdtemp(name)) root = name;
    }
    ~PictureDirectory() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

PictureDirectory& picture_directory() {
    static PictureDirectory directory;
    return directory;
}

void BM_ClassicProbe(benchmark::State& state, const std::string& path) {
    uint16_t width = 0, height = 0;
    unsigned char kind = IMAGE_NONE;
    FileSystem& files = system_files();
    const Directory& root = filesystem_root();
    for (auto _ : state) {
        kind = get_image_size(files, root, path.c_str(), width, height);
        benchmark::DoNotOptimize(kind);
    }
    if (kind == IMAGE_NONE) state.SkipWithError("no size");
    state.SetItemsProcessed(state.iterations());
}

void BM_PictureProbe(benchmark::State& state, const std::string& path) {
    PictureSize size;
    FileSystem& files = system_files();
    const Directory& root = filesystem_root();
    for (auto _ : state) {
        bool found = probe_picture_file(files, root, path, size);
        benchmark::DoNotOptimize(found);
    }
    if (size.reason) state.SkipWithError(size.reason);
    state.SetItemsProcessed(state.iterations());
}

// The first fixture of each kind, by the table's order.
std::map<std::string, std::string> one_fixture_per_kind() {
    std::map<std::string, std::string> chosen;
    std::ifstream table(fixtures_directory() + "/sizes.tsv");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string file, kind;
        std::getline(fields, file, '\t');
        std::getline(fields, kind, '\t');
        if (!file.empty() && !chosen.count(kind)) chosen[kind] = file;
    }
    return chosen;
}

bool register_benchmarks() {
    std::filesystem::path root = picture_directory().root;
    if (root.empty()) return false;
    std::string big_jpeg = root / "jpeg-200k-segments.jpg";
    std::string bytes = jpeg_behind_200k_of_segments();
    std::ofstream(big_jpeg, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    benchmark::RegisterBenchmark("BM_ClassicProbe/jpeg-200k-segments", BM_ClassicProbe, big_jpeg);
    benchmark::RegisterBenchmark("BM_PictureProbe/jpeg-200k-segments", BM_PictureProbe, big_jpeg);
    for (const auto& [kind, file] : one_fixture_per_kind()) {
        std::string path = root / file;
        std::error_code error;
        std::filesystem::copy_file(fixtures_directory() + "/" + file, path, error);
        if (error) continue;
        if (kind == "jpeg" || kind == "gif")
            benchmark::RegisterBenchmark(("BM_ClassicProbe/" + kind + "/" + file).c_str(),
                                         BM_ClassicProbe, path);
        benchmark::RegisterBenchmark(("BM_PictureProbe/" + kind + "/" + file).c_str(),
                                     BM_PictureProbe, path);
    }
    return true;
}

const bool registered = register_benchmarks();

}  // namespace
