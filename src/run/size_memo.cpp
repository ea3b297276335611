#include "run/size_memo.h"

#include <string_view>

namespace dimtag {

const MemoPicture* SizeMemo::find(const HashedName& name) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = name.hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.generation != generation_) return nullptr;
        if (slot.hash == name.hash &&
            std::string_view(names_).substr(slot.name_at, slot.name_size) == name.name) {
            return &slot.picture;
        }
    }
}

void SizeMemo::add(const HashedName& name, const MemoPicture& picture) {
    const size_t most_bytes = most_names_ * kNameBytesEach;
    if (name.name.size() > most_bytes) return;
    if (count_ >= most_names_ || names_.size() + name.name.size() > most_bytes) clear();
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t at = name.hash & mask;
    while (slots_[at].generation == generation_)
        at = (at + 1) & mask;
    Slot& slot = slots_[at];
    slot.hash = name.hash;
    slot.name_at = static_cast<uint32_t>(names_.size());
    slot.name_size = static_cast<uint32_t>(name.name.size());
    slot.generation = generation_;
    slot.picture = picture;
    names_ += name.name;
    ++count_;
}

void SizeMemo::clear() {
    names_.clear();
    count_ = 0;
    if (++generation_ != 0) return;
    // After four billion clears every slot's mark could be the table's.
    for (Slot& slot : slots_)
        slot.generation = 0;
    generation_ = 1;
}

void SizeMemo::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.generation != generation_) continue;
        size_t at = slot.hash & mask;
        while (slots_[at].generation == generation_)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

}  // namespace dimtag
