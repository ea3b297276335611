// The edits of a page as its diff needs them, packed into one block of bytes:
// where each lies in the page and its new bytes, without the page's whole new
// text. A page sized on every line has as many edits as lines, most of them
// the same few bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes [old_begin, old_end) of the page became `replacement`.
struct PackedEdit {
    size_t old_begin = 0;
    size_t old_end = 0;
    std::string_view replacement;  // lives in the EditList
};

class EditList {
public:
    // In page order, none overlapping. May throw std::bad_alloc.
    void add(size_t old_begin, size_t old_end, std::string_view replacement);
    void clear();
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

    // Reads the edits back in order: each call to `next` gives the next one.
    class Reader {
    public:
        explicit Reader(const EditList& list) : bytes_(list.bytes_) {}
        bool next(PackedEdit& edit);

    private:
        std::string_view bytes_;
        size_t at_ = 0;
        size_t last_end_ = 0;
        std::string_view last_replacement_;
    };

private:
    std::string bytes_;
    size_t count_ = 0;
    size_t last_end_ = 0;  // positions are kept as the step from the last edit
    size_t last_replacement_at_ = 0;
    size_t last_replacement_size_ = 0;
    bool has_last_ = false;
};
