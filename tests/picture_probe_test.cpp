/*
 * Checks that a probe finds a picture's kind and displayed size from its leading bytes, or gives a
 * reason when it can't. Small builders assemble file headers byte by byte, and two tables pair the
 * resulting strings, whole, cut or altered, with the result they must give. Both tables run
 * through the in-memory probe and then, written to a temporary file, through the file probe, so
 * the two routes are held to the same answers. A counting source puts a ceiling on how much is
 * read, and the last tests cover the file source's reads and the result for a path that is no
 * regular file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "image/file_picture_source.h"
#include "image/picture_probe.h"
#include "picture_fixtures.h"
#include "system_files.h"

using namespace dimtag;

namespace {

// Takes ints so that values above 0x7F need no cast at the call. The string grows one char at a
// time, so zero bytes are kept instead of ending it.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Masks to 16 bits, most significant byte first: 300 is 0x012C and gives 01 2C.
std::string be16(unsigned v) {
    return bytes({int(v >> 8 & 0xFF), int(v & 0xFF)});
}
std::string be32(uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}
std::string le16(unsigned v) {
    return bytes({int(v & 0xFF), int(v >> 8 & 0xFF)});
}
// Low half first, and le16 puts the low byte first within each half, so 40 gives 28 00 00 00.
std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// ---- sizes.tsv: every fixture, with the size another reader found ----

TEST(PictureProbeFixtures, EveryRowOfTheSizeTableIsProbedToItsSize) {
    std::vector<FixtureRow> rows = fixture_rows();
    // Without this floor an empty or partly read table would let the loop below pass with little
    // or nothing checked.
    ASSERT_GE(rows.size(), 40u) << "sizes.tsv not found or cut short";
    for (const FixtureRow& row : rows) {
        SCOPED_TRACE(row.file);
        PictureSize size;
        ASSERT_TRUE(probe_picture_file(system_files(), filesystem_root(), fixture_path(row.file).c_str(), size));
        EXPECT_STREQ(picture_kind_name(size.kind), row.kind.c_str());
        EXPECT_EQ(size.width, row.width);
        EXPECT_EQ(size.height, row.height);
        // The message is streamed when the comparison fails, which is when the pointer is not
        // null, so a passing row doesn't stream a null string.
        EXPECT_EQ(size.reason, nullptr) << size.reason;
    }
}

// Needs no expected sizes: it compares the two routes with each other, so a difference points at
// how bytes are fetched and not at how they are parsed.
TEST(PictureProbeFixtures, FileAndMemoryAgree) {
    for (const FixtureRow& row : fixture_rows()) {
        SCOPED_TRACE(row.file);
        std::string path = fixture_path(row.file);
        PictureSize from_file;
        ASSERT_TRUE(probe_picture_file(system_files(), filesystem_root(), path.c_str(), from_file));
        PictureSize in_memory = probe_picture_in_memory(read_fixture(row.file));
        EXPECT_EQ(from_file.kind, in_memory.kind);
        EXPECT_EQ(from_file.width, in_memory.width);
        EXPECT_EQ(from_file.height, in_memory.height);
    }
}

// ---- pictures built byte by byte ----

std::string segment(int code, const std::string& content) {
    // The length field counts its own two bytes but not the two marker bytes, hence the + 2: 14
    // bytes of content are written with length 16.
    return bytes({0xFF, code}) + be16(static_cast<unsigned>(content.size() + 2)) + content;
}

// Height comes before width, as in the file, so frame(0xC0, 5, 6) is expected back as width 6 and
// height 5. The content is the sample precision, the two sides and one three-byte component, 9
// bytes in all.
std::string frame(int code, unsigned height, unsigned width) {
    return segment(code, bytes({8}) + be16(height) + be16(width) + bytes({1, 0x11, 0}));
}

const std::string kSoi = bytes({0xFF, 0xD8});

// The segment with its length `by` bytes shorter: its last bytes become
// stray bytes before the next marker, which the walk passes over.
std::string shortened(std::string segment, unsigned by) {
    // The length sits behind the two marker bytes. The casts to unsigned char keep a byte of 0x80
    // or more from being sign-extended into the upper bits.
    unsigned length =
        static_cast<unsigned char>(segment[2]) << 8 | static_cast<unsigned char>(segment[3]);
    // Just the two length bytes are replaced, so the string keeps its size and everything after it
    // in the file stays where it was.
    return segment.replace(2, 2, be16(length - by));
}

// The default sides differ, so an orientation that exchanges them shows up as 30 by 40 instead of
// 40 by 30. The end marker directly follows the frame header, since no image data is needed for a
// size.
std::string jpeg(const std::string& segments, unsigned height = 30, unsigned width = 40) {
    return kSoi + segments + frame(0xC0, height, width) + bytes({0xFF, 0xD9});
}

// An IFD entry: tag, type, count, value in place (numbers in the TIFF's byte order).
struct IfdEntry {
    // Type 3 is a 16-bit short and type 4 a 32-bit long; exif() picks the layout of the value
    // field by it.
    unsigned tag, type;
    uint32_t count, value;
};

// Filler without an orientation, for directories in which the probe has to pass over other
// entries. Its value equals the default width in jpeg(), so it doesn't contradict the frame.
const IfdEntry kWidthEntry = {0x0100, 4, 1, 40};

// One short under tag 0x0112. Values 5 to 8 include a quarter turn, so they exchange width and
// height; 1 to 4 leave them as they are.
IfdEntry orientation_entry(unsigned orientation) {
    return {0x0112, 3, 1, orientation};
}

// An Exif APP1 segment: the TIFF header with IFD0 at `ifd_offset`, and at
// offset 8 a directory of `entries` whose next-directory link is `next`.
std::string exif(bool little, const std::vector<IfdEntry>& entries, uint32_t ifd_offset = 8,
                 uint32_t next = 0) {
    // The numbers of the TIFF part all go through these two, so one flag switches its whole byte
    // order. The segment length outside it stays big-endian either way.
    auto u16 = [&](unsigned v) { return little ? le16(v) : be16(v); };
    auto u32 = [&](uint32_t v) { return little ? le32(v) : be32(v); };
    // The lengths are given because the marks contain a zero byte; built from a plain literal, the
    // big-endian one would stop after "MM".
    std::string tiff = little ? std::string("II\x2A\0", 4) : std::string("MM\0\x2A", 4);
    // Changing this moves the link and not the directory, which is still written straight after
    // this 8-byte header. Any value but 8 therefore sends the reader to bytes that were not laid
    // out as IFD0.
    tiff += u32(ifd_offset);
    tiff += u16(static_cast<unsigned>(entries.size()));
    for (const IfdEntry& e : entries) {
        tiff += u16(e.tag) + u16(e.type) + u32(e.count);
        // A short sits in the first two bytes of the value field.
        tiff += e.type == 3 ? u16(e.value) + std::string(2, '\0') : u32(e.value);
    }
    tiff += u32(next);
    // TIFF offsets count from behind the six-byte Exif prefix. With marker and length before it,
    // the TIFF header starts at byte 10 of the segment, which the case that overwrites the byte
    // order mark relies on.
    return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// The eight signature bytes, the chunk length and the type put the width at byte 16 and the height
// at byte 20, so 24 bytes are needed for a size and a cut to 23 loses the last one. The checksum
// is written as 0, and the valid cases still expect a size.
std::string png(uint32_t width, uint32_t height, const char* type = "IHDR", uint32_t length = 13) {
    return bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) + be32(length) + type +
           be32(width) + be32(height) + bytes({8, 6, 0, 0, 0}) + be32(0);
}

// The sides follow the six-byte version as little-endian shorts at bytes 6 and 8, so a cut to 9
// bytes leaves half of the height.
std::string gif(unsigned width, unsigned height, const char* version = "GIF89a") {
    return version + le16(width) + le16(height) + bytes({0, 0, 0});
}

std::string riff(const std::string& fourcc, const std::string& payload) {
    std::string chunk = fourcc + le32(static_cast<uint32_t>(payload.size())) + payload;
    // The outer size covers the "WEBP" mark as well as the chunk, hence the + 4. The payload
    // starts at byte 20, behind 12 bytes of file header and 8 of chunk header; the cases that
    // replace single bytes count from there.
    return "RIFF" + le32(static_cast<uint32_t>(chunk.size() + 4)) + "WEBP" + chunk;
}

// A lossy key frame: frame tag (key frame, shown, partition size 0x10), start code, sides.
std::string vp8(unsigned width, unsigned height, int tag0 = 0x10) {
    // A clear lowest bit in tag0 marks a key frame, so 0x11 turns it into another kind. The start
    // code lands at byte 23 and the sides at 26 and 28. The upper two bits of each side are a
    // scale, so 0xC000 | 1000 must still be read as 1000.
    return riff("VP8 ", bytes({tag0, 0x02, 0x00, 0x9D, 0x01, 0x2A}) + le16(width) + le16(height) +
                            std::string(8, '\0'));
}

std::string vp8l(uint32_t width, uint32_t height, uint32_t version = 0) {
    // Each side is stored less one in 14 bits, so 16384 becomes 0x3FFF and is the largest that
    // fits; 5 by 3 packs to 4 | 2 << 14, or 0x8004. Bit 28 stays clear and the version takes the
    // three bits above it. A side of 0 can't be expressed here.
    uint32_t bits = (width - 1) | (height - 1) << 14 | version << 29;
    return riff("VP8L", bytes({0x2F}) + le32(bits) + std::string(4, '\0'));
}

std::string vp8x(uint32_t width, uint32_t height) {
    std::string payload = bytes({0x10, 0, 0, 0});
    // Sides are stored less one in 24 bits, so the top byte of le32 is dropped: 1 << 24 is written
    // as FF FF FF. That width with height 255 stays below 2^32 pixels and is accepted, while
    // height 256 reaches 2^32 and is refused.
    payload += le32(width - 1).substr(0, 3) + le32(height - 1).substr(0, 3);
    return riff("VP8X", payload);
}

std::string bmp(uint32_t info_size, uint32_t width, uint32_t height) {
    std::string info = le32(info_size);
    // The 12-byte header has 16-bit sides, at bytes 18 and 20 of the file; the others have 32-bit
    // sides at 18 and 22. The last byte of the height is thus byte 21 or byte 25, and the cut
    // cases end just before it.
    info += info_size == 12 ? le16(width) + le16(height) : le32(width) + le32(height);
    // Pads the rest of the header with zeros. The floor of 16 means the 12-byte form is followed
    // by four more bytes.
    info.resize(info_size < 16 ? 16 : info_size, '\0');
    // No pixels are written, so the file size and the offset of the pixels are the same number,
    // the end of the info header.
    return "BM" + le32(static_cast<uint32_t>(14 + info.size())) + le32(0) +
           le32(static_cast<uint32_t>(14 + info.size())) + info;
}

// An icon directory whose entries are given as width and height bytes.
std::string ico(int type, const std::vector<std::pair<int, int>>& sides, size_t count = 0) {
    // A count of 0 means the real number of entries. Another value lets the header claim more than
    // follow, as in the case with 65,535 announced and three present.
    std::string f =
        bytes({0, 0, type, 0}) + le16(static_cast<unsigned>(count ? count : sides.size()));
    // An entry takes 16 bytes, so one entry ends at byte 22, the data offset written here. No
    // image data follows, because the sides are taken from the directory.
    for (auto [w, h] : sides)
        f += bytes({w, h, 0, 0, 1, 0, 32, 0}) + le32(40) + le32(22);
    return f;
}

// One input and what the probe must say of it. The sides are those after orientation is applied,
// and both are 0 in the rows with a reason. The kind is still expected in such rows once the
// format has been recognised.
struct ByteCase {
    const char* name;
    std::string file;
    PictureKind kind;
    uint32_t width;
    uint32_t height;
    const char* reason;  // null when a size is expected
};

// C4, C8 and CC lie among the frame codes without being frames. Their segments here are shaped
// like a frame of 6 by 5, so mistaking one would give that instead of the 8 by 7 behind it. Input
// that ends before a frame is found is "truncated"; bytes that contradict the format, or a search
// past its limit, are "malformed". Damaged Exif data is not an error: the frame's own size stands.
std::vector<ByteCase> jpeg_cases() {
    using K = PictureKind;
    std::string app0 = segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    std::vector<IfdEntry> six_after_width = {kWidthEntry, orientation_entry(6)};
    // 300 entries of 12 bytes put the orientation about 3,600 bytes into the directory, so it has
    // to be found well beyond the first few entries.
    std::vector<IfdEntry> many_then_six(300, kWidthEntry);
    many_then_six.push_back(orientation_entry(6));
    // The numbers in the Exif rows come from the layout. With one entry the length is 2 + 6 + 8 +
    // 2 + 12 + 4 = 34; less 18 it ends right behind the TIFF header, leaving all of IFD0 outside.
    // With two entries it is 46; less 16 it ends behind the first entry, leaving the orientation
    // outside. Byte 4 + 6 + 8 = 18 holds the entry count, and a count of 2 with one entry present
    // makes even that complete entry go unread.
    return {
        {"jpeg, no APPn", jpeg(""), K::jpeg, 40, 30, nullptr},
        {"jpeg, JFIF", jpeg(app0), K::jpeg, 40, 30, nullptr},
        {"jpeg, every frame kind: C1", kSoi + frame(0xC1, 5, 6), K::jpeg, 6, 5, nullptr},
        {"jpeg, every frame kind: C3", kSoi + frame(0xC3, 5, 6), K::jpeg, 6, 5, nullptr},
        {"jpeg, every frame kind: CF", kSoi + frame(0xCF, 5, 6), K::jpeg, 6, 5, nullptr},
        {"jpeg, DHT C4 is no frame", kSoi + frame(0xC4, 5, 6) + frame(0xC0, 7, 8), K::jpeg, 8, 7,
         nullptr},
        {"jpeg, JPG C8 is no frame", kSoi + frame(0xC8, 5, 6) + frame(0xC0, 7, 8), K::jpeg, 8, 7,
         nullptr},
        {"jpeg, DAC CC is no frame", kSoi + frame(0xCC, 5, 6) + frame(0xC0, 7, 8), K::jpeg, 8, 7,
         nullptr},
        {"jpeg, first of two frames", kSoi + frame(0xC2, 5, 6) + frame(0xC0, 7, 8), K::jpeg, 6, 5,
         nullptr},
        {"jpeg, largest size", kSoi + frame(0xC0, 0xFFFF, 0xFFFF), K::jpeg, 0xFFFF, 0xFFFF,
         nullptr},
        {"jpeg, fill bytes", kSoi + std::string(50, '\xFF') + frame(0xC0, 5, 6), K::jpeg, 6, 5,
         nullptr},
        {"jpeg, stray bytes and FF 00 before a marker",
         kSoi + app0 + bytes({0x12, 0xFF, 0x00, 0x34, 0xFF}) + frame(0xC0, 5, 6), K::jpeg, 6, 5,
         nullptr},
        {"jpeg, RST and TEM stand alone",
         kSoi + bytes({0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD7}) + frame(0xC0, 5, 6), K::jpeg, 6, 5,
         nullptr},
        {"jpeg, height 0 (DNL)", kSoi + frame(0xC0, 0, 6), K::jpeg, 0, 0, "zero size"},
        {"jpeg, width 0", kSoi + frame(0xC0, 5, 0), K::jpeg, 0, 0, "zero size"},
        {"jpeg, segment length 0", kSoi + bytes({0xFF, 0xE0, 0, 0}) + frame(0xC0, 5, 6), K::jpeg, 0,
         0, "malformed"},
        {"jpeg, segment length 1", kSoi + bytes({0xFF, 0xE0, 0, 1}) + frame(0xC0, 5, 6), K::jpeg, 0,
         0, "malformed"},
        {"jpeg, segment length past the end",
         kSoi + bytes({0xFF, 0xE1, 0xFF, 0xFF}) + frame(0xC0, 5, 6), K::jpeg, 0, 0, "truncated"},
        {"jpeg, segment length 2", kSoi + bytes({0xFF, 0xFE, 0, 2}) + frame(0xC0, 5, 6), K::jpeg, 6,
         5, nullptr},
        {"jpeg, frame header too short", kSoi + segment(0xC0, bytes({8, 0, 5})) + frame(0xC0, 7, 8),
         K::jpeg, 0, 0, "malformed"},
        {"jpeg, cut in the frame header", (kSoi + frame(0xC0, 5, 6)).substr(0, 8), K::jpeg, 0, 0,
         "truncated"},
        {"jpeg, cut in a length", kSoi + app0 + bytes({0xFF, 0xE1, 0x00}), K::jpeg, 0, 0,
         "truncated"},
        {"jpeg, SOI alone", kSoi + bytes({0xFF}), K::jpeg, 0, 0, "truncated"},
        {"jpeg, no frame header", kSoi + app0, K::jpeg, 0, 0, "truncated"},
        {"jpeg, only fill bytes", kSoi + std::string(5000, '\xFF'), K::jpeg, 0, 0, "truncated"},
        // Up to a mebibyte outside the segments is read; past it the search stops.
        {"jpeg, stray bytes under the limit",
         kSoi + bytes({0xFF, 0xFE, 0, 2}) + std::string(1000000, '\0') + frame(0xC0, 5, 6), K::jpeg,
         6, 5, nullptr},
        {"jpeg, header then zeros", kSoi + "\xFF" + std::string(3 << 20, '\0'), K::jpeg, 0, 0,
         "malformed"},
        {"jpeg, fill bytes past the limit",
         kSoi + std::string((1 << 20) + 100, '\xFF') + frame(0xC0, 5, 6), K::jpeg, 0, 0,
         "malformed"},
        {"jpeg, scan before frame",
         kSoi + segment(0xDA, bytes({1, 1, 0, 0, 0x3F, 0})) + frame(0xC0, 5, 6), K::jpeg, 0, 0,
         "malformed"},
        {"jpeg, end before frame", kSoi + bytes({0xFF, 0xD9}) + frame(0xC0, 5, 6), K::jpeg, 0, 0,
         "malformed"},
        {"jpeg, second SOI", kSoi + kSoi + frame(0xC0, 5, 6), K::jpeg, 0, 0, "malformed"},
        // Exif orientation
        {"exif 6 little-endian", jpeg(app0 + exif(true, six_after_width)), K::jpeg, 30, 40,
         nullptr},
        {"exif 8 big-endian", jpeg(exif(false, {orientation_entry(8)})), K::jpeg, 30, 40, nullptr},
        {"exif 3 does not swap", jpeg(exif(false, {orientation_entry(3)})), K::jpeg, 40, 30,
         nullptr},
        {"exif 5 swaps", jpeg(exif(true, {orientation_entry(5)})), K::jpeg, 30, 40, nullptr},
        {"exif 9 is no orientation", jpeg(exif(true, {orientation_entry(9)})), K::jpeg, 40, 30,
         nullptr},
        {"exif orientation as a long is not read", jpeg(exif(true, {{0x0112, 4, 1, 6}})), K::jpeg,
         40, 30, nullptr},
        {"exif orientation after 300 entries", jpeg(exif(false, many_then_six)), K::jpeg, 30, 40,
         nullptr},
        {"exif orientation as a long, then as a short",
         jpeg(exif(true, {{0x0112, 4, 1, 3}, orientation_entry(6)})), K::jpeg, 30, 40, nullptr},
        {"exif, a later segment's orientation when the first has none",
         jpeg(exif(true, {kWidthEntry}) + exif(true, {orientation_entry(6)})), K::jpeg, 30, 40,
         nullptr},
        {"exif, the first segment's orientation wins",
         jpeg(exif(true, {orientation_entry(3)}) + exif(true, {orientation_entry(6)})), K::jpeg, 40,
         30, nullptr},
        {"exif, IFD0 at offset 0 (the header)", jpeg(exif(true, {orientation_entry(6)}, 0)),
         K::jpeg, 40, 30, nullptr},
        {"exif, IFD0 far past the segment", jpeg(exif(false, {orientation_entry(6)}, 0xFFFFFFF0)),
         K::jpeg, 40, 30, nullptr},
        {"exif, IFD0 in stray bytes after the segment",
         jpeg(shortened(exif(true, {orientation_entry(6)}), 18)), K::jpeg, 40, 30, nullptr},
        {"exif, an entry in stray bytes after the segment",
         jpeg(shortened(exif(true, {kWidthEntry, orientation_entry(6)}), 16)), K::jpeg, 40, 30,
         nullptr},
        {"exif, IFD0 linking back to itself", jpeg(exif(true, {kWidthEntry}, 8, 8)), K::jpeg, 40,
         30, nullptr},
        {"exif, IFD0 linking back to itself, orientation in it",
         jpeg(exif(false, {kWidthEntry, orientation_entry(7)}, 8, 8)), K::jpeg, 30, 40, nullptr},
        {"exif, entry count past the segment",
         jpeg(exif(true, {orientation_entry(6)}).replace(4 + 6 + 8, 2, le16(2))), K::jpeg, 40, 30,
         nullptr},
        {"exif, wrong byte order mark",
         jpeg(exif(true, {orientation_entry(6)}).replace(10, 2, "IM")), K::jpeg, 40, 30, nullptr},
        {"exif, cut before its TIFF header", jpeg(segment(0xE1, std::string("Exif\0\0II", 8))),
         K::jpeg, 40, 30, nullptr},
    };
}

// The cuts inside a size mostly stop one byte before its end, where a reader that is off by one
// would still return something.
std::vector<ByteCase> other_cases() {
    using K = PictureKind;
    std::string top_down = read_fixture("bmp-v3.bmp");
    // The height is at byte 22; -7 marks rows stored from the top down, and the probe must return
    // its magnitude, 7.
    top_down.replace(22, 4, le32(static_cast<uint32_t>(-7)));
    // 65,535 is the most a 16-bit count can hold. The one larger entry is last, and its zero bytes
    // stand for 256, so a search that stops early would return 1 by 1.
    std::vector<std::pair<int, int>> many(65535, {1, 1});
    many.back() = {0, 0};
    // Some rows sit on a boundary. A BMP height of 0x80000000 is -2^31 as a signed number, and its
    // magnitude fits only an unsigned result. Icons are ranked by area: 20 by 40 is 800 and beats
    // 32 by 24, which is 768. In the cursor row 32 by 32 and 64 by 16 both have 1,024 pixels, and
    // the first one is kept.
    return {
        {"empty", "", K::unknown, 0, 0, "not a web picture format"},
        {"text", "<p>hello</p>\n", K::unknown, 0, 0, "not a web picture format"},
        {"tiff", std::string("II\x2A\0\x08\0\0\0", 8), K::unknown, 0, 0,
         "not a web picture format"},
        // PNG
        {"png", png(300, 200), K::png, 300, 200, nullptr},
        {"png, largest size", png(0x7FFFFFFF, 1), K::png, 0x7FFFFFFF, 1, nullptr},
        {"png, width of 2^31", png(0x80000000u, 1), K::png, 0, 0, "malformed"},
        {"png, zero height", png(300, 0), K::png, 0, 0, "zero size"},
        {"png, first chunk not IHDR", png(300, 200, "CgBI"), K::png, 0, 0, "malformed"},
        {"png, IHDR of the wrong length", png(300, 200, "IHDR", 12), K::png, 0, 0, "malformed"},
        {"png, cut in IHDR", png(300, 200).substr(0, 23), K::png, 0, 0, "truncated"},
        {"png, signature only", png(1, 1).substr(0, 8), K::png, 0, 0, "truncated"},
        // GIF
        {"gif 87a", gif(320, 240, "GIF87a"), K::gif, 320, 240, nullptr},
        {"gif largest", gif(0xFFFF, 0xFFFF), K::gif, 0xFFFF, 0xFFFF, nullptr},
        {"gif zero width", gif(0, 240), K::gif, 0, 0, "zero size"},
        {"gif cut in the height", gif(320, 240).substr(0, 9), K::gif, 0, 0, "truncated"},
        {"gif of another version", gif(320, 240, "GIF88a"), K::unknown, 0, 0,
         "not a web picture format"},
        // WebP
        {"webp lossy", vp8(1000, 700), K::webp, 1000, 700, nullptr},
        {"webp lossy, scale bits left out", vp8(0xC000 | 1000, 0x4000 | 700), K::webp, 1000, 700,
         nullptr},
        {"webp lossy, not a key frame", vp8(1000, 700, 0x11), K::webp, 0, 0, "malformed"},
        {"webp lossy, bad start code", vp8(1000, 700).replace(23, 1, "\x9C"), K::webp, 0, 0,
         "malformed"},
        {"webp lossy, chunk too short", vp8(1000, 700).replace(16, 4, le32(9)), K::webp, 0, 0,
         "malformed"},
        {"webp lossy, cut", vp8(1000, 700).substr(0, 29), K::webp, 0, 0, "truncated"},
        {"webp lossy, zero width", vp8(0, 700), K::webp, 0, 0, "zero size"},
        {"webp lossless", vp8l(16384, 3), K::webp, 16384, 3, nullptr},
        {"webp lossless, version 1", vp8l(5, 3, 1), K::webp, 0, 0, "malformed"},
        {"webp lossless, bad signature", vp8l(5, 3).replace(20, 1, "\x2E"), K::webp, 0, 0,
         "malformed"},
        {"webp lossless, cut", vp8l(5, 3).substr(0, 24), K::webp, 0, 0, "truncated"},
        {"webp extended", vp8x(1 << 24, 256 - 1), K::webp, 1 << 24, 255, nullptr},
        {"webp extended, 2^32 pixels", vp8x(1 << 24, 256), K::webp, 0, 0, "malformed"},
        {"webp extended, cut", vp8x(7, 9).substr(0, 29), K::webp, 0, 0, "truncated"},
        {"webp, ALPH first", riff("ALPH", std::string(10, '\0')), K::webp, 0, 0, "malformed"},
        {"webp, header only", riff("VP8 ", "").substr(0, 12), K::webp, 0, 0, "truncated"},
        // BMP
        {"bmp core header", bmp(12, 0xFFFF, 2), K::bmp, 0xFFFF, 2, nullptr},
        {"bmp OS/2 2.x short header", bmp(16, 9, 4), K::bmp, 9, 4, nullptr},
        {"bmp 40", bmp(40, 640, 480), K::bmp, 640, 480, nullptr},
        {"bmp 124, top-down", bmp(124, 640, static_cast<uint32_t>(-480)), K::bmp, 640, 480,
         nullptr},
        {"bmp top-down from bmp-v3.bmp", top_down, K::bmp, 13, 7, nullptr},
        {"bmp tallest top-down", bmp(40, 1, 0x80000000u), K::bmp, 1, 0x80000000u, nullptr},
        {"bmp negative width", bmp(40, static_cast<uint32_t>(-640), 480), K::bmp, 0, 0,
         "malformed"},
        {"bmp zero height", bmp(40, 640, 0), K::bmp, 0, 0, "zero size"},
        {"bmp unknown header size", bmp(20, 640, 480).replace(14, 4, le32(100)), K::bmp, 0, 0,
         "malformed"},
        {"bmp header size 13", bmp(40, 640, 480).replace(14, 4, le32(13)), K::bmp, 0, 0,
         "malformed"},
        {"bmp cut in the height", bmp(40, 640, 480).substr(0, 25), K::bmp, 0, 0, "truncated"},
        {"bmp core, cut in the height", bmp(12, 640, 480).substr(0, 21), K::bmp, 0, 0, "truncated"},
        {"bmp, file header only", bmp(40, 640, 480).substr(0, 14), K::bmp, 0, 0, "truncated"},
        // ICO and CUR
        {"ico, largest entry by area", ico(1, {{16, 16}, {20, 40}, {32, 24}}), K::ico, 20, 40,
         nullptr},
        {"ico, 0 stands for 256", ico(1, {{16, 16}, {0, 0}, {48, 48}}), K::ico, 256, 256, nullptr},
        {"ico, 65,535 entries, the largest last", ico(1, many), K::ico, 256, 256, nullptr},
        {"ico, 65,535 entries said, 3 there", ico(1, {{16, 16}, {32, 32}, {8, 8}}, 65535), K::ico,
         0, 0, "truncated"},
        {"ico, no entries", ico(1, {}), K::ico, 0, 0, "no entries"},
        {"ico, cut in the header", ico(1, {{16, 16}}).substr(0, 5), K::ico, 0, 0, "truncated"},
        {"cur", ico(2, {{32, 32}, {64, 16}}), K::cur, 32, 32, nullptr},
        {"cur, cut in an entry", ico(2, {{32, 32}}).substr(0, 20), K::cur, 0, 0, "truncated"},
        {"icon of type 3", ico(3, {{32, 32}}), K::unknown, 0, 0, "not a web picture format"},
    };
}

void expect_probed(const ByteCase& c, const PictureSize& size) {
    // Compared by name so that a failure prints a readable kind instead of a number.
    EXPECT_STREQ(picture_kind_name(size.kind), picture_kind_name(c.kind));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    // Reasons are compared as text, not as pointers. EXPECT_STREQ accepts a null pointer, so a
    // missing reason fails the check instead of crashing.
    if (c.reason)
        EXPECT_STREQ(size.reason, c.reason);
    else
        EXPECT_EQ(size.reason, nullptr) << size.reason;
}

TEST(PictureProbeBytes, JpegCases) {
    for (const ByteCase& c : jpeg_cases()) {
        SCOPED_TRACE(c.name);
        expect_probed(c, probe_picture_in_memory(c.file));
    }
}

TEST(PictureProbeBytes, OtherCases) {
    for (const ByteCase& c : other_cases()) {
        SCOPED_TRACE(c.name);
        expect_probed(c, probe_picture_in_memory(c.file));
    }
}

TEST(PictureProbeBytes, FileSourceAgreesWithMemory) {
    TempTree tree;
    std::vector<ByteCase> cases = jpeg_cases();
    // The loop keeps the temporary vector alive until it ends, so its elements can be moved from,
    // which spares copying the large strings.
    for (ByteCase& c : other_cases())
        cases.push_back(std::move(c));
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name serves all the cases, so a result must come from the bytes just written
        // and not from the case before.
        tree.write("picture", c.file);
        PictureSize size;
        // True is expected for damaged pictures too: the return value says that the file could be
        // read, while size.reason says what was wrong with its content.
        ASSERT_TRUE(probe_picture_file(system_files(), filesystem_root(), tree.path("picture").c_str(), size));
        expect_probed(c, size);
    }
}

// ---- what the probe reads ----

// Memory that counts what is asked of it.
class CountingSource : public PictureSource {
public:
    explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)), memory_(bytes_) {}
    // Counts what is requested, not what is delivered, so a read past the end adds its full count.
    // `furthest` holds the start of the read that lies furthest in, not its end.
    size_t read_at(uint64_t offset, unsigned char* buffer, size_t count) override {
        ++reads;
        bytes_asked += count;
        if (offset > furthest) furthest = offset;
        return memory_.read_at(offset, buffer, count);
    }

    size_t reads = 0;
    size_t bytes_asked = 0;
    uint64_t furthest = 0;

private:
    // Must stay declared before memory_: members are initialised in this order, and memory_ is
    // built from this string after the constructor's argument has been moved away.
    std::string bytes_;
    MemoryPictureSource memory_;
};

TEST(PictureProbeReading, JpegSegmentsAreJumpedNotRead) {
    // 200 KB in four APPn segments, then the frame header.
    std::string segments;
    // Codes E2 to E5, each segment filled with FF, the byte that begins a marker. A probe that
    // walked through the content instead of using the length would exceed the limits below.
    for (int i = 0; i < 4; ++i)
        segments += segment(0xE2 + i, std::string(50 * 1024, '\xFF'));
    CountingSource source(jpeg(segments, 1080, 1920));
    PictureSize size = probe_picture(source);
    EXPECT_EQ(size.width, 1920u);
    EXPECT_EQ(size.height, 1080u);
    EXPECT_LE(source.reads, 8u);
    EXPECT_LE(source.bytes_asked, 200u);
    // The frame header starts at 2 + 4 * (4 + 51,200) = 204,818, just past 204,800, so a read
    // beyond this point shows that all four segments were passed.
    EXPECT_GT(source.furthest, 200u * 1024);
}

TEST(PictureProbeReading, ExifIsReadOnlyToTheOrientationEntry) {
    std::vector<IfdEntry> entries(3, kWidthEntry);
    entries.push_back(orientation_entry(6));
    // The orientation stays fourth and filler follows it, up to 2,000 entries or 24,000 bytes. The
    // limit of 200 bytes below holds only if reading stops soon after the fourth.
    entries.resize(2000, kWidthEntry);
    CountingSource source(jpeg(exif(true, entries)));
    PictureSize size = probe_picture(source);
    EXPECT_EQ(size.width, 30u);
    EXPECT_LE(source.bytes_asked, 200u);
}

// A read of any offset and count through the file's window gives the same
// bytes as the file itself, across window boundaries and at the end.
TEST(FilePictureSource, ReadsLikeTheFileAtAnyOffset) {
    std::string data;
    // i * 7 alone repeats every 256 bytes, so data taken 4,096 bytes too early would look right.
    // The second term shifts the pattern by one for each 256 bytes, which makes such a mistake
    // differ by 16.
    for (int i = 0; i < 10000; ++i)
        data += static_cast<char>(i * 7 + i / 256);
    TempTree tree;
    tree.write("data", data);
    FilePictureSource file;
    FileFailure failure;
    file.file = system_files().open_file(filesystem_root(), tree.path("data"), failure);
    ASSERT_TRUE(file.file);
    MemoryPictureSource memory(data);
    // The order jumps back as well as forward, so bytes kept from an earlier read must not be used
    // for the wrong offset. 10000 is the exact end and 20000 lies beyond it.
    const uint64_t offsets[] = {0, 1, 4095, 4096, 4097, 100, 8000, 3000, 9990, 10000, 20000, 5};
    const size_t counts[] = {0, 1, 2, 18, 4096, 5000, 9000};
    for (uint64_t offset : offsets) {
        for (size_t count : counts) {
            SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(count));
            // The spare byte shows a write past the count, and it gives a count of 0 a real
            // buffer. Equal filling lets the whole buffers be compared even after a short read: at
            // 9990 a count of 18 gets 10 bytes.
            std::vector<unsigned char> a(count + 1, 0xAA), b(count + 1, 0xAA);
            size_t got_file = file.read_at(offset, a.data(), count);
            size_t got_memory = memory.read_at(offset, b.data(), count);
            ASSERT_EQ(got_file, got_memory);
            EXPECT_EQ(a, b);
        }
    }
}

TEST(PictureProbeFile, NoFileOrNotARegularFileIsNotFound) {
    TempTree tree;
    tree.make_directory("dir.png");
    // Set to something recognisable, so that the last check can tell whether a failed call wrote
    // to its output.
    PictureSize size = unsized_picture(PictureKind::gif, "untouched");
    EXPECT_FALSE(probe_picture_file(system_files(), filesystem_root(), tree.path("missing.png").c_str(), size));
    EXPECT_FALSE(probe_picture_file(system_files(), filesystem_root(), tree.path("dir.png").c_str(), size));
    EXPECT_STREQ(size.reason, "untouched");
}

}  // namespace
