/*
 * Packs findings into one string and reads them back from the front. Each record is a kind byte,
 * five packed numbers and the bytes of three texts; the iterator reads them in the order they were
 * written, so both sides must change together. Texts read back are views into that string, which
 * adding or clearing can leave dangling.
 */
#include "html/finding_list.h"

#include "html/packed_number.h"

namespace dimtag {

namespace {

std::string_view read_text(std::string_view bytes, size_t& at, size_t length) {
    std::string_view text = bytes.substr(at, length);
    at += text.size();
    return text;
}

}  // namespace

void FindingList::add(size_t line, size_t column, FindingKind kind, std::string_view name,
                      std::string_view reason, std::string_view picture) {
    // The numbers go in as one append: a page can have a million findings.
    char head[1 + 5 * 10];
    char* at = head;
    *at++ = static_cast<char>(kind);
    at = put_packed_number(at, line - last_line_);  // findings come in page order
    at = put_packed_number(at, column);
    at = put_packed_number(at, name.size());
    at = put_packed_number(at, reason.size());
    at = put_packed_number(at, picture.size());
    bytes_.append(head, at);
    bytes_.append(name);
    bytes_.append(reason);
    bytes_.append(picture);
    last_line_ = line;
    ++count_;
}

void FindingList::clear() {
    bytes_.clear();
    count_ = 0;
    last_line_ = 0;
}

FindingList::Iterator::Iterator(std::string_view bytes, size_t at) : bytes_(bytes), at_(at) {
    read();
}

FindingList::Iterator& FindingList::Iterator::operator++() {
    at_ = next_;
    read();
    return *this;
}

void FindingList::Iterator::read() {
    // At the end nothing is read, so an empty list's begin equals its end.
    if (at_ >= bytes_.size()) return;
    size_t at = at_;
    current_.kind = static_cast<FindingKind>(bytes_[at++]);
    // Adds to the previous finding's line, so records cannot be skipped.
    current_.line += read_packed_number(bytes_, at);
    current_.column = read_packed_number(bytes_, at);
    size_t name_size = read_packed_number(bytes_, at);
    size_t reason_size = read_packed_number(bytes_, at);
    size_t picture_size = read_packed_number(bytes_, at);
    current_.name = read_text(bytes_, at, name_size);
    current_.reason = read_text(bytes_, at, reason_size);
    current_.picture = read_text(bytes_, at, picture_size);
    next_ = at;
}

}  // namespace dimtag
