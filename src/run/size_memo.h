// A worker's own table of the answers it was given for picture names: found
// with a size, or not found. Names and answers lie in two flat blocks that
// are kept from one directory to the next, so that remembering a name costs
// no allocation, and forgetting them all is a counter's step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/picture_cache.h"

namespace dimtag {

// A picture as a memo keeps it. One without a size is not kept, as its
// report needs its identity.
struct MemoPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool found = false;
};

class SizeMemo {
public:
    static constexpr size_t kNameBytesEach = 64;

    // Holds up to `most_names` names of kNameBytesEach bytes on average;
    // past that it starts over.
    explicit SizeMemo(size_t most_names) : most_names_(most_names) {}

    // Null when `name` is not kept.
    const MemoPicture* find(const HashedName& name) const;
    // `name` must not be kept yet.
    void add(const HashedName& name, const MemoPicture& picture);
    void clear();
    size_t size() const { return count_; }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t name_at = 0;  // in names_
        uint32_t name_size = 0;
        uint32_t generation = 0;  // in use when it is the table's
        MemoPicture picture;
    };
    void grow();

    size_t most_names_;
    // A power of two, at most half of it in use: a search stops at the first
    // slot not in use.
    std::vector<Slot> slots_;
    std::string names_;  // end to end
    size_t count_ = 0;
    uint32_t generation_ = 1;
};

}  // namespace dimtag
