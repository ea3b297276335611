// Probes per second on a baseline JPEG whose frame header lies behind a given
// number of bytes of APPn segments. The probe skips segment contents, so the
// time should not depend on how many bytes lie before the frame header.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "classic/image_size.h"
#include "system_files.h"

using namespace dimtag;

namespace {

// Builds a JPEG in memory and times the size probe on it in two ways: through a file on disk and
// through MemorySource, which leaves the file system out. The image is made before the timed loop,
// and check_size afterwards compares the last result with the size written into the frame header.
// Both benchmarks run with 2 KB and 200 KB of padding, so their rates can be compared directly.
constexpr int kSkippedSegments = 4;

// The length is big-endian and counts its own two bytes but not the marker: 508 bytes of content
// give 510, stored as 01 FE. Content over 65533 bytes would overflow it.
std::string segment(int code, const std::string& content) {
    std::string s;
    s += '\xFF';
    s += static_cast<char>(code);
    s += static_cast<char>((content.size() + 2) >> 8);
    s += static_cast<char>((content.size() + 2) & 0xFF);
    return s + content;
}

// A baseline JFIF file, 1920x1080, with `skipped` bytes of APP segments
// (in kSkippedSegments segments) between APP0 and the frame header.
std::string jpeg_behind_segments(size_t skipped) {
    std::string f("\xFF\xD8", 2);
    f += segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    // Taking off 4 leaves room for marker and length: 2048 gives four segments of 512 bytes each.
    // Below 16 the unsigned subtraction would wrap round.
    for (int i = 0; i < kSkippedSegments; ++i)
        f += segment(0xE1 + i, std::string(skipped / kSkippedSegments - 4, '\x5A'));
    f += segment(0xDB, std::string(65, '\x01'));
    f += segment(0xC0,
                 std::string("\x08\x04\x38\x07\x80\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 15));
    f += std::string(4096, '\x3C');  // stands for the scan
    f += "\xFF\xD9";
    return f;
}

std::string write_temporary(const std::string& bytes) {
    char name[] = "/tmp/dimtag-bench-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return name;
}

// Holds only a reference, so the string must outlive the source. Seeking and skipping merely move
// the position, even past the end, where read_block returns 0 and read_byte -1.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
    size_t read_block(unsigned char* buffer, size_t count) override {
        size_t done = 0;
        while (done < count && position_ < bytes_.size())
            buffer[done++] = static_cast<unsigned char>(bytes_[position_++]);
        return done;
    }
    int read_byte() override {
        if (position_ >= bytes_.size()) return -1;
        // Without the cast a 0xFF byte could come out as -1, the end mark.
        return static_cast<unsigned char>(bytes_[position_++]);
    }
    void seek_to(uint64_t offset) override { position_ = offset; }
    void skip_forward(uint32_t count) override { position_ += count; }

private:
    const std::string& bytes_;
    uint64_t position_ = 0;
};

void check_size(unsigned char kind, uint16_t width, uint16_t height, benchmark::State& state) {
    if (kind != IMAGE_JPEG || width != 1920 || height != 1080) state.SkipWithError("wrong size");
}

void BM_ProbeFileOnDisk(benchmark::State& state) {
    std::string bytes = jpeg_behind_segments(static_cast<size_t>(state.range(0)));
    std::string path = write_temporary(bytes);
    uint16_t width = 0, height = 0;
    unsigned char kind = IMAGE_NONE;
    FileSystem& files = system_files();
    const Directory& root = filesystem_root();
    for (auto _ : state) {
        kind = get_image_size(files, root, path.c_str(), width, height);
        benchmark::DoNotOptimize(kind);
    }
    check_size(kind, width, height, state);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ProbeFileOnDisk)->Arg(2 * 1024)->Arg(200 * 1024);

void BM_ProbeInMemory(benchmark::State& state) {
    std::string bytes = jpeg_behind_segments(static_cast<size_t>(state.range(0)));
    uint16_t width = 0, height = 0;
    unsigned char kind = IMAGE_NONE;
    for (auto _ : state) {
        // A new source for each iteration starts again at position 0 and copies no image bytes.
        MemorySource source(bytes);
        kind = probe_image_size(source, width, height);
        benchmark::DoNotOptimize(kind);
    }
    check_size(kind, width, height, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeInMemory)->Arg(2 * 1024)->Arg(200 * 1024);

}  // namespace
