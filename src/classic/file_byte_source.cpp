#include "classic/file_byte_source.h"

#include <algorithm>
#include <cstring>

namespace dimtag {

bool FileByteSource::fill_window() {
    // The window holds the bytes from window_start_ up to window_start_ + window_length_. Seeks
    // move only position_, so a target still inside, even a backward one, needs no new read.
    if (position_ >= window_start_ && position_ < window_start_ + window_length_) return true;
    window_start_ = position_;
    FileFailure failure;
    window_length_ = file->read_at(position_, window_, sizeof window_, failure);
    return window_length_ > 0;
}

size_t FileByteSource::read_block(unsigned char* buffer, size_t count) {
    size_t done = 0;
    // With 0 to 511 loaded, 20 bytes from 500 take 12 here, then 8 after a refill at 512.
    while (done < count && fill_window()) {
        size_t offset = static_cast<size_t>(position_ - window_start_);
        size_t chunk = std::min(count - done, window_length_ - offset);
        std::memcpy(buffer + done, window_ + offset, chunk);
        done += chunk;
        position_ += chunk;
    }
    return done;
}

int FileByteSource::read_byte() {
    if (!fill_window()) return -1;
    return window_[position_++ - window_start_];
}

}  // namespace dimtag
