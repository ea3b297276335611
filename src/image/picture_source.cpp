/*
 * Serves reads from bytes in memory, cutting them short at the end.
 */
#include "image/picture_source.h"

#include <algorithm>
#include <cstring>

namespace dimtag {

size_t MemoryPictureSource::read_at(uint64_t offset, unsigned char* buffer, size_t count) {
    // Past this check the subtraction cannot wrap.
    if (offset >= bytes_.size()) return 0;
    size_t available = bytes_.size() - static_cast<size_t>(offset);
    size_t n = std::min(count, available);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
}

}  // namespace dimtag
