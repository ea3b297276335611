// Lets the pages that workers read share memory: any number of small pages
// at once, a large one only alone. A large page that waits goes before the
// small pages that come after it, so it is not kept waiting while they pass.
#pragma once

#include <condition_variable>
#include <mutex>

namespace dimtag {

class PageMemoryGate {
public:
    void enter(bool large) {
        std::unique_lock lock(mutex_);
        if (large) {
            ++large_waiting_;
            changed_.wait(lock, [this] { return small_inside_ == 0 && !large_inside_; });
            --large_waiting_;
            large_inside_ = true;
        } else {
            changed_.wait(lock, [this] { return large_waiting_ == 0 && !large_inside_; });
            ++small_inside_;
        }
    }

    void leave(bool large) {
        {
            std::lock_guard lock(mutex_);
            if (large)
                large_inside_ = false;
            else
                --small_inside_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int small_inside_ = 0;
    int large_waiting_ = 0;
    bool large_inside_ = false;
};

// Holds the gate for one page, for as long as it lives.
class InsidePageMemoryGate {
public:
    InsidePageMemoryGate(PageMemoryGate& gate, bool large) : gate_(gate), large_(large) {
        gate_.enter(large_);
    }
    ~InsidePageMemoryGate() { gate_.leave(large_); }
    InsidePageMemoryGate(const InsidePageMemoryGate&) = delete;
    InsidePageMemoryGate& operator=(const InsidePageMemoryGate&) = delete;

private:
    PageMemoryGate& gate_;
    bool large_;
};

}  // namespace dimtag
