/*
 * Feeds GIF and JPEG bytes to probe_image_size and get_image_size and checks the kind, width and
 * height they give. Small builders put files together from markers and segments, and one table of
 * such files is run twice, from memory and from disk. The in-memory source also counts what is
 * read, so tests can hold the probe to the few bytes it needs. Sizes are preset to 0xBEEF, which
 * tells a size set to 0 from one left untouched.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "classic/image_size.h"
#include "cli_harness.h"
#include "system_files.h"

using namespace dimtag;

namespace {

// Bytes in memory, with a record of what the probe read and where it moved.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

    // Gives a short count when the bytes run out and leaves the rest of the buffer as it was. It
    // does not set walking_, so a seek straight after the header block may go back without being
    // counted as a backward move.
    size_t read_block(unsigned char* buffer, size_t count) override {
        ++block_reads;
        size_t done = 0;
        while (done < count && position_ < bytes_.size())
            buffer[done++] = static_cast<unsigned char>(bytes_[position_++]);
        bytes_read += done;
        return done;
    }
    // At the end it returns -1, leaves the position alone and counts the attempt. The cast through
    // unsigned char keeps a 0xFF byte at 255, so it cannot be mistaken for the end.
    int read_byte() override {
        walking_ = true;
        if (position_ >= bytes_.size()) {
            ++reads_past_end;
            return -1;
        }
        offsets_read.insert(position_);
        ++bytes_read;
        return static_cast<unsigned char>(bytes_[position_++]);
    }
    // The new position may lie past the end; the next read_byte then reports the end. Only moves
    // after the first single-byte read or skip can count as backward.
    void seek_to(uint64_t offset) override {
        if (walking_ && offset < position_) moved_backward = true;
        position_ = offset;
    }
    void skip_forward(uint32_t count) override {
        walking_ = true;
        position_ += count;
    }

    size_t block_reads = 0;
    size_t bytes_read = 0;
    size_t reads_past_end = 0;
    bool moved_backward = false;
    std::set<uint64_t> offsets_read;  // by single-byte reads

private:
    std::string bytes_;
    uint64_t position_ = 0;
    // Set by the first read_byte or skip_forward, when the probe has left the header block and
    // follows the segments.
    bool walking_ = false;
};

// Takes ints so that 0xFF and 'G' can stand in one list. Each is cut to one byte, and zero bytes
// are kept.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// High byte first, as JPEG stores its numbers: 320 becomes 01 40.
std::string be_word(unsigned value) {
    return bytes({int(value >> 8 & 0xFF), int(value & 0xFF)});
}

// The length field counts its own two bytes but not the marker, so 65 bytes of content give 67,
// stored as 00 43. Content may be at most 0xFFFD bytes, since a larger length would not fit the
// two bytes.
std::string segment(int code, const std::string& content) {
    return bytes({0xFF, code}) + be_word(static_cast<unsigned>(content.size() + 2)) + content;
}

// A frame header of one component.
std::string frame(int code, unsigned height, unsigned width) {
    // A frame header holds the height before the width, the reverse of a GIF, so the parameters
    // follow that order.
    return segment(code, bytes({8}) + be_word(height) + be_word(width) + bytes({1, 0x11, 0}));
}

// Start of image and a 16-byte JFIF APP0 segment: 20 bytes.
std::string jfif_start(const char* identifier = "JFIF") {
    // Exactly four characters are taken from the identifier, so it must have at least that many.
    // The zero that ends it in the file is the first of the bytes added after it. The content is
    // 14 bytes, which makes the length 16 and puts the next marker at offset 0x14.
    return bytes({0xFF, 0xD8}) +
           segment(0xE0, std::string(identifier, 4) + bytes({0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
}

// The 110-byte file laid out at offsets 0x00 to 0x6D: APP0, DQT, SOF0 320x240, DHT marker.
std::string reference_jfif() {
    // Tests below rely on this layout: the DQT marker stands at 0x14, the SOF0 marker at 0x59, the
    // height at 0x5E and the width at 0x60. Changing a segment here shifts the offsets they
    // expect.
    std::string f = jfif_start();
    f += segment(0xDB, bytes({0}) + std::string(64, '\x10'));
    f += segment(0xC0, bytes({8, 0x00, 0xF0, 0x01, 0x40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    f += bytes({0xFF, 0xC4});
    return f;
}

// Turns the FF DB at 0x14 into FF FF DB. JPEG allows such fill bytes before a marker code, so the
// size must still be found.
std::string with_fill_byte_at_0x14() {
    std::string f = reference_jfif();
    f.insert(0x14, 1, '\xFF');
    return f;
}

struct ProbeCase {
    const char* name;
    std::string file;
    unsigned char kind;
    uint16_t width;
    uint16_t height;
};

std::vector<ProbeCase> probe_cases() {
    // GIF sizes are stored low byte first: 40 01 is 320 and F0 00 is 240.
    const std::string gif = bytes({'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00});
    std::string jfif_anything_before = reference_jfif();
    // With the first four bytes overwritten, only the identifier at offset 6 is left to mark the
    // file as a JPEG.
    jfif_anything_before.replace(0, 4, "ABCD");
    std::string lower_jfif = reference_jfif();
    lower_jfif.replace(6, 4, "jfif");
    // The explicit count of 10 keeps the zero bytes inside the literal, which would otherwise end
    // the string after "Exif".
    const std::string exif = bytes({0xFF, 0xD8}) +
                             segment(0xE1, std::string("Exif\0\0MM\0\x2A", 10)) +
                             frame(0xC0, 240, 320) + bytes({0xFF, 0xD9});
    const std::string png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D,
                                   'I',  'H', 'D', 'R', 0,    0,    1,    0x40, 0, 0, 0, 0xF0});
    std::string scan_before_frame = jfif_start() + segment(0xDA, bytes({1, 1, 0, 0, 0x3F, 0})) +
                                    frame(0xC0, 240, 320) + bytes({0xFF, 0xD9});
    // Several cases sit on a limit. A segment length of 0 or 1 cannot cover its own two bytes and
    // gives no size, while 2 is an empty segment that is stepped over. "GIF89aJFIF" fits both
    // formats and must count as a GIF, its letters JF read as the width 0x464A. For the run of
    // fill bytes, substr(1) drops the frame's own FF, so exactly 40 stand before the code. A
    // height of 0 is given back as it is, although a later segment holds 240.
    return {
        {"gif89a", gif, IMAGE_GIF, 320, 240},
        {"gif87a in small letters",
         bytes({'g', 'i', 'f', '8', '7', 'a', 0x40, 0x01, 0xF0, 0x00, 0, 0}), IMAGE_GIF, 320, 240},
        {"gif whose bytes 6 to 9 read JFIF", "GIF89aJFIF", IMAGE_GIF, 0x464A, 0x4649},
        {"gif of exactly 10 bytes", gif, IMAGE_GIF, 320, 240},
        {"gif of 9 bytes", gif.substr(0, 9), IMAGE_NONE, 0, 0},
        {"gif of 3 bytes", "GIF", IMAGE_NONE, 0, 0},
        {"empty file", "", IMAGE_NONE, 0, 0},
        {"reference jfif", reference_jfif(), IMAGE_JPEG, 320, 240},
        {"fill byte before a marker", with_fill_byte_at_0x14(), IMAGE_JPEG, 320, 240},
        {"many fill bytes before the frame header",
         jfif_start() + std::string(40, '\xFF') + frame(0xC0, 7, 9).substr(1), IMAGE_JPEG, 9, 7},
        {"jfif in small letters", lower_jfif, IMAGE_JPEG, 320, 240},
        {"jfif whatever bytes 0 to 3 hold", jfif_anything_before, IMAGE_JPEG, 320, 240},
        {"exif without jfif", exif, IMAGE_NONE, 0, 0},
        {"png", png, IMAGE_NONE, 0, 0},
        {"text", "<html><body>JFIF GIF</body></html>\n", IMAGE_NONE, 0, 0},
        {"text of 12 bytes", "hello world!", IMAGE_NONE, 0, 0},
        {"progressive frame header",
         jfif_start() + frame(0xC2, 600, 800) + segment(0xC4, std::string(20, '\0')) +
             segment(0xDA, bytes({1, 1, 0, 0, 0x3F, 0})) + bytes({0x12, 0xC0, 0, 0x11, 8}),
         IMAGE_JPEG, 800, 600},
        {"first of two frame headers", jfif_start() + frame(0xC0, 10, 20) + frame(0xC0, 30, 40),
         IMAGE_JPEG, 20, 10},
        {"start of scan before any frame header", scan_before_frame, IMAGE_NONE, 0, 0},
        {"end of image before any frame header",
         jfif_start() + bytes({0xFF, 0xD9}) + frame(0xC0, 240, 320), IMAGE_NONE, 0, 0},
        {"app0 length 0", reference_jfif().replace(4, 2, be_word(0)), IMAGE_NONE, 0, 0},
        {"app0 length 1", reference_jfif().replace(4, 2, be_word(1)), IMAGE_NONE, 0, 0},
        {"segment length 0", jfif_start() + bytes({0xFF, 0xFE, 0, 0}) + frame(0xC0, 1, 2),
         IMAGE_NONE, 0, 0},
        {"segment length 1", jfif_start() + bytes({0xFF, 0xFE, 0, 1}) + frame(0xC0, 1, 2),
         IMAGE_NONE, 0, 0},
        {"segment length 2", jfif_start() + bytes({0xFF, 0xFE, 0, 2}) + frame(0xC0, 1, 2),
         IMAGE_JPEG, 2, 1},
        {"segment length 0xFFFF",
         jfif_start() + segment(0xE5, std::string(0xFFFD, '\xC0')) + frame(0xC0, 3, 4), IMAGE_JPEG,
         4, 3},
        {"segment longer than the file",
         jfif_start() + bytes({0xFF, 0xE5, 0xFF, 0xFF}) + frame(0xC0, 3, 4), IMAGE_NONE, 0, 0},
        {"no frame header at all", jfif_start() + segment(0xDB, std::string(65, '\x01')),
         IMAGE_NONE, 0, 0},
        {"height 0", jfif_start() + frame(0xC0, 0, 320) + segment(0xDC, be_word(240)), IMAGE_JPEG,
         320, 0},
        {"frame header too short to hold the size",
         jfif_start() + segment(0xC0, bytes({8, 0, 5})) + bytes({0, 6, 0xFF, 0xD9}), IMAGE_NONE, 0,
         0},
        {"largest size", jfif_start() + frame(0xC1, 0xFFFF, 0xFFFF), IMAGE_JPEG, 0xFFFF, 0xFFFF},
    };
}

// Probes through a MemorySource; the sizes start as a value that no case expects.
unsigned char probe_bytes(const std::string& file, uint16_t& width, uint16_t& height,
                          MemorySource* record = nullptr) {
    width = 0xBEEF;
    height = 0xBEEF;
    MemorySource source(file);
    unsigned char kind = probe_image_size(source, width, height);
    // Checked on each probe through this helper, whatever the file: the header is fetched in a
    // single block, and from there the source is only moved forward.
    EXPECT_FALSE(source.moved_backward);
    EXPECT_EQ(source.block_reads, 1u);
    // Copies the whole source with its counters, which would otherwise be gone when this function
    // returns.
    if (record) *record = source;
    return kind;
}

std::string fixture_path(const std::string& name) {
    return std::string(DIMTAG_SOURCE_DIR) + "/tests/fixtures/images/" + name;
}

// Output of get_image_size and what it returned.
struct FileProbe {
    unsigned char kind;
    uint16_t width;
    uint16_t height;
    std::string out;
};

// Standard output is captured around the call because a missing picture is reported there. The
// flush pushes text still held in the stdio buffer into the capture before it is collected.
FileProbe probe_file(const std::string& path) {
    FileProbe p{0, 0xBEEF, 0xBEEF, ""};
    testing::internal::CaptureStdout();
    p.kind = get_image_size(system_files(), filesystem_root(), path.c_str(), p.width, p.height);
    std::fflush(stdout);
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

TEST(ProbeImageSize, TableOfFiles) {
    for (const ProbeCase& c : probe_cases()) {
        SCOPED_TRACE(c.name);
        uint16_t width, height;
        EXPECT_EQ(probe_bytes(c.file, width, height), c.kind);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// The same table through a real file, which the file source reads in windows.
TEST(GetImageSize, TableOfFilesOnDisk) {
    TempTree tree;
    for (const ProbeCase& c : probe_cases()) {
        SCOPED_TRACE(c.name);
        // The same name without an extension is overwritten for each case, so the kind can come
        // only from the content.
        tree.write("picture", c.file);
        FileProbe p = probe_file(tree.path("picture"));
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.out, "");
    }
}

TEST(ProbeImageSize, EveryFrameKindGivesTheSizeButDhtJpgAndDac) {
    for (int code = 0xC0; code <= 0xCF; ++code) {
        SCOPED_TRACE(code);
        // A segment of this code that looks like a 1x1 frame header, then a true 7x5 one.
        std::string file = jfif_start() + frame(code, 1, 1) + frame(0xC0, 5, 7);
        // Codes C4, C8 and CC lie in the range of the frame headers but are none. Their segment
        // has to be skipped, which gives 7x5 from the frame behind it; the other thirteen codes
        // give 1x1.
        bool is_frame = code != 0xC4 && code != 0xC8 && code != 0xCC;
        uint16_t width, height;
        EXPECT_EQ(probe_bytes(file, width, height), IMAGE_JPEG);
        EXPECT_EQ(width, is_frame ? 1 : 7);
        EXPECT_EQ(height, is_frame ? 1 : 5);
    }
}

TEST(ProbeImageSize, StandaloneMarkersArePassedWithoutALength) {
    std::vector<int> codes = {0x01, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8};
    for (int code : codes) {
        SCOPED_TRACE(code);
        // Read as a length, FF C0 would carry the walk far past the end.
        std::string file = jfif_start() + bytes({0xFF, code}) + frame(0xC0, 240, 320);
        uint16_t width, height;
        EXPECT_EQ(probe_bytes(file, width, height), IMAGE_JPEG);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
    }
    // All of them in a row, to show that passing one leaves the walk in place for the next.
    std::string all = jfif_start();
    for (int code : codes)
        all += bytes({0xFF, code});
    all += frame(0xC0, 240, 320);
    uint16_t width, height;
    EXPECT_EQ(probe_bytes(all, width, height), IMAGE_JPEG);
    EXPECT_EQ(width, 320);
}

TEST(ProbeImageSize, ScanDataIsNeverReadAsMarkers) {
    // Compressed data full of bytes that would pass for frame headers.
    std::string scan_data;
    for (int i = 0; i < 50; ++i)
        scan_data += frame(0xC0, 240, 320);
    std::string file = jfif_start() + segment(0xDA, bytes({1, 1, 0, 0, 0x3F, 0})) + scan_data;
    uint16_t width, height;
    // Starts empty only to have something for probe_bytes to assign its source to.
    MemorySource record("");
    EXPECT_EQ(probe_bytes(file, width, height, &record), IMAGE_NONE);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(record.bytes_read, 16u + 1u);  // no more than the code of the scan marker
}

TEST(ProbeImageSize, FileThatEndsBeforeTheWidthIsReadGivesNone) {
    const std::string full = reference_jfif();
    // A file of 0x61 bytes ends at offset 0x60 and so lacks just the low byte of the width; one
    // byte more, checked after the loop, is enough.
    for (size_t length = 10; length <= 0x61; ++length) {
        SCOPED_TRACE(length);
        uint16_t width, height;
        MemorySource record("");
        EXPECT_EQ(probe_bytes(full.substr(0, length), width, height, &record), IMAGE_NONE);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        // Leaves room for both bytes of a two-byte value being asked for past the end, but not for
        // a walk that goes on reading there.
        EXPECT_LE(record.reads_past_end, 2u);
    }
    uint16_t width, height;
    EXPECT_EQ(probe_bytes(full.substr(0, 0x62), width, height), IMAGE_JPEG);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
}

TEST(ProbeImageSize, ReadsOnlyHeaderMarkerCodesLengthsAndTheSize) {
    uint16_t width, height;
    MemorySource record("");
    ASSERT_EQ(probe_bytes(reference_jfif(), width, height, &record), IMAGE_JPEG);
    // For the DQT segment, the code at 0x15 and the length at 0x16 and 0x17. That length is 67,
    // and 0x16 + 67 = 0x59, the next marker. Its code is at 0x5A and its length at 0x5B and 0x5C;
    // the precision at 0x5D is skipped, and height and width follow from 0x5E to 0x61.
    std::set<uint64_t> expected = {0x15, 0x16, 0x17, 0x5A, 0x5B, 0x5C, 0x5E, 0x5F, 0x60, 0x61};
    EXPECT_EQ(record.offsets_read, expected);
    // 16 bytes of header, three for each of the two segments and four for the size: 26 in all.
    EXPECT_EQ(record.bytes_read, 16u + 3 * 2 + 4);
}

TEST(ProbeImageSize, CostDoesNotGrowWithTheContentSkipped) {
    std::string file = jfif_start();
    const int segments = 40;
    for (int i = 0; i < segments; ++i)
        file += segment(0xE1 + i % 14, std::string(5000, 'x'));
    file += segment(0xFE, std::string(60000, '\xC0'));
    file += frame(0xC2, 1080, 1920);
    uint16_t width, height;
    MemorySource record("");
    ASSERT_EQ(probe_bytes(file, width, height, &record), IMAGE_JPEG);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    // Three bytes for each of the 40 segments, for the 0xFE one and for the frame header, plus
    // header block and size: 16 + 126 + 4 = 146 bytes out of a file of more than 260,000.
    EXPECT_EQ(record.bytes_read, 16u + 3 * (segments + 2) + 4);
}

TEST(ProbeImageSize, ShortFilesLeaveNoSizeFromOldBuffers) {
    // The header buffer is a local: a short read must not leave stale bytes that pass a test.
    for (size_t length = 0; length < 10; ++length) {
        SCOPED_TRACE(length);
        // The count of 10 is needed for the last byte, a zero, which would otherwise be lost as
        // the end of the literal.
        std::string gif = std::string("GIF89a\x40\x01\xF0\x00", 10).substr(0, length);
        uint16_t width, height;
        EXPECT_EQ(probe_bytes(gif, width, height), IMAGE_NONE);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
}

struct EncodedPicture {
    const char* file;
    unsigned char kind;
    uint16_t width;
    uint16_t height;
};

TEST(GetImageSize, PicturesFromRealEncoders) {
    // Width and height differ in each picture, so swapping them would be noticed.
    const std::vector<EncodedPicture> pictures = {
        {"baseline.jpg", IMAGE_JPEG, 300, 7},   {"progressive.jpg", IMAGE_JPEG, 37, 23},
        {"arithmetic.jpg", IMAGE_JPEG, 45, 19}, {"arithmetic-progressive.jpg", IMAGE_JPEG, 21, 44},
        {"restart.jpg", IMAGE_JPEG, 33, 18},    {"comment.jpg", IMAGE_JPEG, 29, 41},
        {"icc.jpg", IMAGE_JPEG, 31, 17},        {"imagemagick.jpg", IMAGE_JPEG, 26, 13},
        {"gif87a.gif", IMAGE_GIF, 40, 30},      {"gif89a.gif", IMAGE_GIF, 40, 30},
        {"animated.gif", IMAGE_GIF, 50, 35},
    };
    for (const EncodedPicture& picture : pictures) {
        SCOPED_TRACE(picture.file);
        FileProbe p = probe_file(fixture_path(picture.file));
        EXPECT_EQ(p.kind, picture.kind);
        EXPECT_EQ(p.width, picture.width);
        EXPECT_EQ(p.height, picture.height);
        EXPECT_EQ(p.out, "");
    }
}

TEST(GetImageSize, FrameHeaderFarBehindLargeSegments) {
    TempTree tree;
    std::string file = jfif_start();
    // The content is all FF, so a walk that entered a segment instead of stepping over it would
    // take it for fill bytes.
    for (int i = 0; i < 4; ++i)
        file += segment(0xE2, std::string(60000, '\xFF'));
    file += frame(0xC0, 480, 640) + bytes({0xFF, 0xD9});
    tree.write("big.jpg", file);
    FileProbe p = probe_file(tree.path("big.jpg"));
    EXPECT_EQ(p.kind, IMAGE_JPEG);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
}

TEST(GetImageSize, ReadOnlyPictureGetsItsSize) {
    TempTree tree;
    tree.write("LOGO.GIF", make_gif(40, 20));
    tree.write("PHOTO.JPG", make_jfif(640, 480));
    // Without write permission, the picture must still open for reading.
    ASSERT_EQ(::chmod(tree.path("LOGO.GIF").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(tree.path("PHOTO.JPG").c_str(), 0444), 0);
    FileProbe gif = probe_file(tree.path("LOGO.GIF"));
    EXPECT_EQ(gif.kind, IMAGE_GIF);
    EXPECT_EQ(gif.width, 40);
    EXPECT_EQ(gif.height, 20);
    EXPECT_EQ(gif.out, "");
    FileProbe jpeg = probe_file(tree.path("PHOTO.JPG"));
    EXPECT_EQ(jpeg.kind, IMAGE_JPEG);
    EXPECT_EQ(jpeg.width, 640);
    EXPECT_EQ(jpeg.height, 480);
    EXPECT_EQ(tree.read("LOGO.GIF"), make_gif(40, 20));
}

TEST(GetImageSize, PictureThatCannotBeOpenedIsReportedAndSizesKept) {
    TempTree tree;
    tree.make_directory("folder.gif");
    const std::vector<std::string> names = {tree.path("missing.gif"), tree.path("folder.gif"),
                                            tree.path("no/such/dir/x.jpg"), ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        FileProbe p = probe_file(name);
        EXPECT_EQ(p.kind, IMAGE_NONE);
        // A file that cannot be opened leaves the sizes alone, whereas one that opens but holds no
        // known picture sets them to 0, as the table expects.
        EXPECT_EQ(p.width, 0xBEEF);
        EXPECT_EQ(p.height, 0xBEEF);
        EXPECT_EQ(p.out, "\n\t\tGraphic file " + name + " not found");
    }
}

TEST(GetImageSize, FifoIsReportedWithoutWaitingForAWriter) {
    TempTree tree;
    const std::string fifo = tree.path("pipe.gif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::promise<FileProbe> done;
    std::future<FileProbe> result = done.get_future();
    // The probe runs on its own thread because opening a FIFO for reading normally blocks until a
    // writer appears, which would hang the whole test. The captured promise and path outlive the
    // thread, as it is joined before they go out of scope.
    std::thread prober([&] { done.set_value(probe_file(fifo)); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the probe waits on a FIFO";
        // A writer that comes and goes releases an open that waits for one.
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    }
    prober.join();
    FileProbe p = result.get();
    EXPECT_EQ(p.kind, IMAGE_NONE);
    EXPECT_EQ(p.width, 0xBEEF);
    EXPECT_EQ(p.out, "\n\t\tGraphic file " + fifo + " not found");
}

}  // namespace
