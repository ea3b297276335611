// A page through standard input and output, by the C library: the same on
// every system (Windows puts both streams in binary mode at startup).
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dimtag {

namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

StandardInputRead read_standard_input(std::string& text, size_t most) {
    text.clear();
    try {
        for (;;) {
            const size_t before = text.size();
            // One byte beyond `most` tells a page of exactly `most` bytes
            // from a larger one.
            const size_t room = most - before + 1;
            const size_t chunk = room < kChunk ? room : kChunk;
            if (text.capacity() < before + chunk) text.reserve(2 * (before + chunk));
            text.resize(before + chunk);
            const size_t got = std::fread(text.data() + before, 1, chunk, stdin);
            text.resize(before + got);
            if (text.size() > most) return StandardInputRead::too_large;
            if (got < chunk) {
                return std::ferror(stdin) ? StandardInputRead::failed : StandardInputRead::whole;
            }
        }
    } catch (const std::bad_alloc&) {
        return StandardInputRead::too_large;
    }
}

bool write_standard_output(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        return false;
    return std::fflush(stdout) == 0;
}

bool copy_standard_input_to_output() {
    char buffer[kChunk];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        if (got > 0 && std::fwrite(buffer, 1, got, stdout) != got) return false;
        if (got < sizeof buffer) break;
    }
    return !std::ferror(stdin) && std::fflush(stdout) == 0;
}

}  // namespace dimtag
