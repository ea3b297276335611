/*
 * Gathers a file by repeated reads at growing offsets, and checks an expected size by probing one
 * byte past it.
 */
#include "fs/read_whole.h"

#include <algorithm>

namespace dimtag {

uint64_t read_whole(File& file, char* buffer, uint64_t count, FileFailure& failure) {
    uint64_t done = 0;
    while (done < count) {
        // Capping at 1 GiB keeps the cast lossless where size_t has 32 bits.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
        const size_t got = file.read_at(done, buffer + done, chunk, failure);
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool read_exactly(File& file, char* buffer, uint64_t size, FileFailure& failure) {
    char beyond_end;
    return read_whole(file, buffer, size, failure) == size &&
           file.read_at(size, &beyond_end, 1, failure) == 0;
}

}  // namespace dimtag
