#include "classic/update_html_file.h"

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "classic/fatal_error.h"
#include "classic/image_size.h"
#include "classic/rewrite_tags.h"
#include "html/page_file.h"
#include "platform/platform.h"

namespace dimtag {

namespace {

unsigned char probe_picture_file(void*, const char* name, uint16_t& width, uint16_t& height) {
    return get_image_size(name, width, height);
}

// Asks for other paths until the text is written in full under one of them.
// False when standard input ends first.
bool save_under_alternate_path(const FileHandle& page, const std::string& text, uint64_t written) {
    std::string path;
    for (;;) {
        std::printf(
            "\nWrite Error: %llu bytes of %llu were written!\nEnter alternate path to save file: ",
            static_cast<unsigned long long>(written), static_cast<unsigned long long>(text.size()));
        std::fflush(stdout);
        if (!read_word(path)) return false;
        if (path.size() >= max_path_length()) continue;
        if (is_same_file(page, path.c_str())) {
            // Truncating the page itself would lose it if this write came up
            // short as well, so it is replaced like the first time.
            PageReplacement replacement = replace_page_text(path.c_str(), page, nullptr, text);
            if (replacement.replaced) return true;
            if (replacement.written < text.size()) written = replacement.written;
            continue;
        }
        FileHandle file;
        if (!create_file(path.c_str(), file)) continue;
        written = write_file_fully(file, text.data(), text.size());
        if (written == text.size()) return true;
    }
}

}  // namespace

int update_html_file(const char* name, const RunOptions& options) {
    FileHandle page;
    uint64_t size = 0;
    if (!open_file_for_update(name, page, size)) {
        std::printf("\nUnable to open file %s", name);
        return 1;
    }
    // Another program may save the page while it is sized; its save stays.
    FileIdentity read_as;
    if (!get_file_identity(page, read_as)) {
        std::printf("\nUnable to read file %s", name);
        return 0;
    }

    std::unique_ptr<char[]> input;
    try {
        input = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        fatal_error("Not enough memory for HTML file.");
    }
    std::string output;
    try {
        output.reserve(static_cast<size_t>(size) * 2);
    } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
        fatal_error("Not enough memory for HTML buffer.");
    }

    // A page that grew since it was measured would lose its tail.
    char beyond_end;
    if (read_file_fully(page, input.get(), size) != size ||
        read_file_fully(page, &beyond_end, 1) != 0) {
        std::printf("\nUnable to read file %s", name);
        return 0;
    }

    RewriteOptions rewrite_options;
    rewrite_options.upper_case = options.upper_case == 1;
    rewrite_options.delete_sizes = options.delete_sizes == 1;
    try {
        rewrite_image_tags(std::string_view(input.get(), static_cast<size_t>(size)),
                           rewrite_options, probe_picture_file, nullptr, output);
    } catch (const std::bad_alloc&) {
        fatal_error("Not enough memory for HTML buffer.");
    }
    input.reset();

    PageReplacement replacement = replace_page_text(name, page, &read_as, output);
    if (replacement.replaced) return 0;
    if (replacement.written == output.size()) {
        std::printf("\nUnable to replace file %s", name);
    } else if (!save_under_alternate_path(page, output, replacement.written)) {
        std::printf("\nNo path given: file %s left unchanged", name);
    }
    return 0;
}

}  // namespace dimtag
