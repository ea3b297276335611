// Lets the workers' page buffers share a budget of bytes. A worker keeps its
// buffer from page to page while the buffers kept fit the budget together;
// a page that would take them past it waits, and first the buffers of the
// workers between pages go. Pages enter in the order they came, so a large
// one is not kept waiting while small ones pass; one larger than the budget
// waits until it is alone.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dimtag {

class PageMemoryGate {
public:
    explicit PageMemoryGate(uint64_t budget) : budget_(budget) {}

    // Before the first page: workers 0 to `workers` - 1.
    void set_workers(size_t workers) { workers_.assign(workers, {}); }

    // Returns once worker `worker` may hold a buffer of `size` bytes, its
    // own kept one included. `release(other)` is called, under the gate,
    // for each worker between pages whose buffer has to go. Returns true
    // when the page goes in alone, the others' buffers all gone.
    template <typename Release>
    bool enter(size_t worker, uint64_t size, Release release) {
        std::unique_lock lock(mutex_);
        Worker& self = workers_[worker];
        const uint64_t wanted = std::max(size, self.kept) - self.kept;
        // A page that needs no more memory goes in at once; one that does
        // waits while an earlier one waits, so none is passed over for ever.
        if (wanted > 0) {
            const uint64_t ticket = next_ticket_++;
            changed_.wait(lock, [&] {
                if (ticket != serving_) return false;
                if (room_for(worker, wanted, release)) return true;
                head_wants_ = wanted;
                return false;
            });
            head_wants_ = 0;
            ++serving_;
            changed_.notify_all();
        }
        kept_ += wanted;
        self.kept += wanted;
        self.inside = true;
        return kept_ == self.kept;
    }

    // Worker `worker` is between pages again and keeps `kept` bytes; when a
    // page waits for room that they would take, they go at once
    // (`release(worker)`).
    template <typename Release>
    void leave(size_t worker, uint64_t kept, Release release) {
        {
            std::lock_guard lock(mutex_);
            Worker& self = workers_[worker];
            if (head_wants_ > 0 && kept_ - self.kept + kept + head_wants_ > budget_) {
                release(worker);
                kept = 0;
            }
            kept_ = kept_ - self.kept + kept;
            self.kept = kept;
            self.inside = false;
        }
        changed_.notify_all();
    }

private:
    struct Worker {
        uint64_t kept = 0;
        bool inside = false;
    };

    // Whether `wanted` more bytes fit beside what the workers keep once
    // those between pages have given theirs back, or no other worker is
    // inside.
    template <typename Release>
    bool room_for(size_t worker, uint64_t wanted, Release release) {
        for (size_t other = 0; other < workers_.size() && kept_ + wanted > budget_; ++other) {
            Worker& w = workers_[other];
            if (other == worker || w.inside || w.kept == 0) continue;
            release(other);
            kept_ -= w.kept;
            w.kept = 0;
        }
        if (kept_ + wanted <= budget_) return true;
        for (size_t other = 0; other < workers_.size(); ++other) {
            if (other != worker && workers_[other].inside) return false;
        }
        return true;
    }

    const uint64_t budget_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Worker> workers_;
    uint64_t kept_ = 0;         // by all workers together
    uint64_t next_ticket_ = 0;  // pages that wanted room, and those let in
    uint64_t serving_ = 0;
    uint64_t head_wants_ = 0;  // what the first page waiting for room wants, if any
};

}  // namespace dimtag
