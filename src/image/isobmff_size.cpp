/*
 * Finds the display size of the primary picture in an AVIF or HEIC file. The brands in the leading
 * ftyp box settle the kind, then the meta box yields the primary item's id, the property indices
 * tied to that id, and the properties those indices point at. The id has to be known before the
 * associations are read, and these before the properties. The helpers that read one box return
 * nullptr on success and otherwise the reason that goes into the unsized result.
 */
#include "image/isobmff_size.h"

#include <algorithm>
#include <array>

#include "image/isobmff_box.h"

namespace dimtag {

namespace {

// Compatible brands beyond these many bytes are not looked at.
constexpr size_t kMaxBrandBytes = 1024;

bool is_avif_brand(uint32_t brand) {
    return brand == four_letters("avif") || brand == four_letters("avis") ||
           brand == four_letters("avio");
}

// HEVC brands, and the brands of HEIF files in general.
bool is_heif_brand(uint32_t brand) {
    static constexpr uint32_t kBrands[] = {
        four_letters("heic"), four_letters("heix"), four_letters("heim"), four_letters("heis"),
        four_letters("hevc"), four_letters("hevx"), four_letters("hevm"), four_letters("hevs"),
        four_letters("mif1"), four_letters("msf1"), four_letters("mif2"),
    };
    return std::find(std::begin(kBrands), std::end(kBrands), brand) != std::end(kBrands);
}

// AVIF when any brand says so (AVIF files also carry the HEIF brands), HEIC
// for the other HEIF brands, unknown for every other ISO file (MP4, QuickTime).
PictureKind kind_from_brands(PictureSource& source, const Box& ftyp, const char*& reason) {
    unsigned char brands[kMaxBrandBytes];
    BoxContents contents(source, ftyp);
    // Major brand, minor version, then the compatible brands.
    uint64_t available = ftyp.end - ftyp.body;
    // Cut down to whole four-byte brands: 22 bytes of contents give 20, and anything above the
    // limit gives 1024.
    size_t length = static_cast<size_t>(std::min<uint64_t>(available, sizeof brands)) & ~size_t{3};
    if (length < 8 || !contents.read(brands, length)) {
        reason = length < 8 ? "bad box contents" : contents.reason();
        return PictureKind::unknown;
    }
    // Only remembered, since an AVIF brand may still follow: mif1 and then avif gives AVIF.
    bool heif = false;
    for (size_t at = 0; at < length; at += 4) {
        if (at == 4) continue;  // the minor version
        uint32_t brand = big_endian_32(brands + at);
        if (is_avif_brand(brand)) return PictureKind::avif;
        heif = heif || is_heif_brand(brand);
    }
    if (heif) return PictureKind::heic;
    reason = "not a web picture format";
    return PictureKind::unknown;
}

// Version and flags of a full box.
bool read_full_box_header(BoxContents& contents, unsigned& version, uint32_t& flags) {
    unsigned char bytes[4];
    if (!contents.read(bytes, 4)) return false;
    version = bytes[0];
    // The version is the top byte and is masked off: the bytes 0, 0, 0, 1 are version 0 with flags
    // 1.
    flags = big_endian_32(bytes) & 0xFFFFFF;
    return true;
}

// Carries the id from pitm to the reading of ipma, and the collected indices on to the reading of
// ipco.
struct PrimaryItem {
    uint32_t id = 0;
    // The primary item's property indices (from 1) in the order listed.
    std::array<uint16_t, 256> properties{};
    // Only this many leading elements of properties are filled; searches must stop there, not at
    // the array's end.
    size_t property_count = 0;
};

const char* read_primary_item_id(PictureSource& source, const Box& pitm, uint32_t& id) {
    BoxContents contents(source, pitm);
    unsigned version = 0;
    uint32_t flags = 0;
    unsigned char bytes[4];
    if (!read_full_box_header(contents, version, flags)) return contents.reason();
    if (version > 1) return "unsupported pitm version";
    // Version 0 stores the id in 16 bits, version 1 in 32.
    size_t width = version == 0 ? 2 : 4;
    if (!contents.read(bytes, width)) return contents.reason();
    id = version == 0 ? big_endian_16(bytes) : big_endian_32(bytes);
    return nullptr;
}

// Adds the property indices that one ipma box associates with the primary item.
const char* read_associations(PictureSource& source, const Box& ipma, PrimaryItem& item) {
    BoxContents contents(source, ipma);
    unsigned version = 0;
    uint32_t flags = 0;
    unsigned char bytes[4];
    if (!read_full_box_header(contents, version, flags)) return contents.reason();
    if (version > 1) return "unsupported ipma version";
    size_t id_width = version == 0 ? 2 : 4;
    // The lowest flag bit chooses two-byte indices for the whole box.
    size_t index_width = (flags & 1) ? 2 : 1;
    if (!contents.read(bytes, 4)) return contents.reason();
    uint32_t entry_count = big_endian_32(bytes);
    // The count is not checked ahead: each entry reads from the box, so a count that is too large
    // ends in a failed read at the box's end.
    for (uint32_t entry = 0; entry < entry_count; ++entry) {
        if (!contents.read(bytes, id_width)) return contents.reason();
        uint32_t id = id_width == 2 ? big_endian_16(bytes) : big_endian_32(bytes);
        unsigned char association_count;
        if (!contents.read(&association_count, 1)) return contents.reason();
        // Another item's indices still have to be stepped over to reach the next entry: 3
        // associations of 2 bytes skip 6.
        if (id != item.id) {
            if (!contents.skip(uint64_t{association_count} * index_width)) return contents.reason();
            continue;
        }
        for (unsigned n = 0; n < association_count; ++n) {
            // A one-byte 0x83 becomes index 3, a two-byte 0x8103 becomes 0x0103, which is 259.
            if (!contents.read(bytes, index_width)) return contents.reason();
            // The top bit marks an essential property.
            uint16_t index = index_width == 1 ? bytes[0] & 0x7F : big_endian_16(bytes) & 0x7FFF;
            if (index == 0) continue;  // no property
            // One entry adds at most 255 indices, but several ipma boxes may each add to the same
            // item, so the array can fill up.
            if (item.property_count == item.properties.size()) return "too many properties";
            item.properties[item.property_count++] = index;
        }
        return nullptr;  // an item is listed once
    }
    return nullptr;
}

// The found flag tells a size that was read from the zeros it starts with, and keeps a later ispe
// from replacing the first.
struct Extent {
    bool found = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Reads the primary item's ispe and irot from the property container, the
// first of each kind that the associations name.
const char* read_properties(PictureSource& source, const Box& ipco, const PrimaryItem& item,
                            Extent& extent, bool& quarter_turn) {
    bool rotation_found = false;
    uint16_t last_index = 0;
    // The walk stops at the highest index the item uses. Without associations that is 0, no box is
    // read and the extent stays unfound.
    for (size_t n = 0; n < item.property_count; ++n)
        last_index = std::max(last_index, item.properties[n]);
    uint64_t offset = ipco.body;
    // An index is a box's place in the container, so boxes of other types and other items count
    // too. Indices were masked to 15 bits, so this counter cannot wrap.
    for (uint16_t index = 1; index <= last_index; ++index) {
        Box property;
        BoxStatus status = read_box_header(source, offset, ipco.end, property);
        // A container that ends before the highest index gives nullptr here, which is success:
        // what was found so far stands.
        if (status != BoxStatus::found) return box_status_reason(status, nullptr);
        bool associated =
            std::find(item.properties.begin(), item.properties.begin() + item.property_count,
                      index) != item.properties.begin() + item.property_count;
        if (associated && property.type == four_letters("ispe") && !extent.found) {
            BoxContents contents(source, property);
            unsigned version = 0;
            uint32_t flags = 0;
            unsigned char bytes[8];
            if (!read_full_box_header(contents, version, flags)) return contents.reason();
            if (version != 0) return "unsupported ispe version";
            if (!contents.read(bytes, 8)) return contents.reason();
            extent = {true, big_endian_32(bytes), big_endian_32(bytes + 4)};
        } else if (associated && property.type == four_letters("irot") && !rotation_found) {
            BoxContents contents(source, property);
            unsigned char angle;
            if (!contents.read(&angle, 1)) return contents.reason();
            // Quarter turns anticlockwise in the low two bits.
            quarter_turn = (angle & 3) == 1 || (angle & 3) == 3;
            rotation_found = true;
        }
        if (property.end == kEndOfFile) break;
        offset = property.end;
    }
    return nullptr;
}

}  // namespace

// Only the type at bytes 4 to 7 is compared; the box size before it is left to the header reader.
bool is_isobmff_signature(const unsigned char* head, size_t length) {
    return length >= 8 && big_endian_32(head + 4) == four_letters("ftyp");
}

// The primary item (pitm) of the meta box, its properties' associations (ipma)
// and the properties themselves (ipco), both in iprp.
PictureSize read_isobmff_size(PictureSource& source) {
    Box ftyp;
    BoxStatus status = read_box_header(source, 0, kEndOfFile, ftyp);
    if (status != BoxStatus::found)
        return unsized_picture(PictureKind::unknown, box_status_reason(status, "truncated"));
    const char* reason = nullptr;
    PictureKind kind = kind_from_brands(source, ftyp, reason);
    if (kind == PictureKind::unknown) return unsized_picture(kind, reason);

    Box meta;
    // A ftyp box that runs to the end of the file leaves no room for a meta box, and its end is a
    // marker rather than an offset to search from.
    status = ftyp.end == kEndOfFile
                 ? BoxStatus::none
                 : find_box(source, ftyp.end, kEndOfFile, four_letters("meta"), meta);
    if (status != BoxStatus::found)
        return unsized_picture(kind, box_status_reason(status, "no meta box"));
    BoxContents meta_contents(source, meta);
    unsigned version = 0;
    uint32_t flags = 0;
    if (!read_full_box_header(meta_contents, version, flags))
        return unsized_picture(kind, meta_contents.reason());
    if (version != 0) return unsized_picture(kind, "unsupported meta version");

    Box pitm;
    // The 4 bytes skipped are the version and flags, which stand before the first child box. Each
    // search starts there again, so pitm and iprp may come in either order.
    status = find_box(source, meta.body + 4, meta.end, four_letters("pitm"), pitm);
    if (status != BoxStatus::found)
        return unsized_picture(kind, box_status_reason(status, "no primary item"));
    PrimaryItem item;
    if ((reason = read_primary_item_id(source, pitm, item.id)))
        return unsized_picture(kind, reason);

    Box iprp;
    status = find_box(source, meta.body + 4, meta.end, four_letters("iprp"), iprp);
    if (status != BoxStatus::found)
        return unsized_picture(kind, box_status_reason(status, "no item properties"));
    Box ipco;
    bool have_ipco = false;
    uint64_t offset = iprp.body;
    for (;;) {
        Box child;
        status = read_box_header(source, offset, iprp.end, child);
        if (status == BoxStatus::none) break;
        if (status != BoxStatus::found)
            return unsized_picture(kind, box_status_reason(status, nullptr));
        // The container is only noted here, because an ipma box that says which properties matter
        // may come after it. The first ipco is kept, while every ipma box adds its associations.
        if (child.type == four_letters("ipco") && !have_ipco) {
            ipco = child;
            have_ipco = true;
        } else if (child.type == four_letters("ipma")) {
            if ((reason = read_associations(source, child, item)))
                return unsized_picture(kind, reason);
        }
        if (child.end == kEndOfFile) break;
        offset = child.end;
    }
    if (!have_ipco) return unsized_picture(kind, "no item properties");

    Extent extent;
    bool quarter_turn = false;
    if ((reason = read_properties(source, ipco, item, extent, quarter_turn)))
        return unsized_picture(kind, reason);
    if (!extent.found) return unsized_picture(kind, "no ispe for the primary item");
    // The stored size is that before rotation: 4000 x 3000 with a quarter turn is shown as 3000 x
    // 4000.
    if (quarter_turn) return sized_picture(kind, extent.height, extent.width);
    return sized_picture(kind, extent.width, extent.height);
}

}  // namespace dimtag
