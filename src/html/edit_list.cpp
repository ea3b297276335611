#include "html/edit_list.h"

#include <cstring>

namespace {

// Numbers 7 bits to a byte, the low bits first, the top bit set on every
// byte but the last. `out` has room for 10.
char* put_number(char* out, size_t number) {
    while (number >= 0x80) {
        *out++ = static_cast<char>(0x80 | (number & 0x7F));
        number >>= 7;
    }
    *out++ = static_cast<char>(number);
    return out;
}

size_t read_number(std::string_view bytes, size_t& at) {
    size_t number = 0;
    for (unsigned shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        auto byte = static_cast<unsigned char>(bytes[at++]);
        number |= static_cast<size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    return number;
}

}  // namespace

// Each edit: the step from the last edit's end, the length of the old bytes,
// and the length of the new ones plus one, then those bytes; 0 in place of
// that length means "the same bytes as the last edit's".
void EditList::add(size_t old_begin, size_t old_end, std::string_view replacement) {
    char head[3 * 10];
    char* at = head;
    at = put_number(at, old_begin - last_end_);
    at = put_number(at, old_end - old_begin);
    bool same = has_last_ && replacement.size() == last_replacement_size_ &&
                (replacement.empty() || std::memcmp(bytes_.data() + last_replacement_at_,
                                                    replacement.data(), replacement.size()) == 0);
    at = put_number(at, same ? 0 : replacement.size() + 1);
    bytes_.append(head, at);
    if (!same) {
        last_replacement_at_ = bytes_.size();
        last_replacement_size_ = replacement.size();
        bytes_.append(replacement);
        has_last_ = true;
    }
    last_end_ = old_end;
    ++count_;
}

void EditList::clear() {
    bytes_.clear();
    count_ = 0;
    last_end_ = 0;
    last_replacement_at_ = 0;
    last_replacement_size_ = 0;
    has_last_ = false;
}

bool EditList::Reader::next(PackedEdit& edit) {
    if (at_ >= bytes_.size()) return false;
    edit.old_begin = last_end_ + read_number(bytes_, at_);
    edit.old_end = edit.old_begin + read_number(bytes_, at_);
    size_t size = read_number(bytes_, at_);
    if (size > 0) {
        last_replacement_ = bytes_.substr(at_, size - 1);
        at_ += last_replacement_.size();
    }
    edit.replacement = last_replacement_;
    last_end_ = edit.old_end;
    return true;
}
