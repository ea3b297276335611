// Small pages share the gate; a large one goes through alone, and before the
// small pages that come after it.
#include "run/page_memory_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace dimtag;

namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for `flag`.
bool becomes_true(const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag; ++i)
        std::this_thread::sleep_for(1ms);
    return flag;
}

// Each small page, once inside, waits for the other to come in too, so both
// get past that point only if the gate holds them at the same time. A gate
// that let small pages in one at a time would leave the first waiting alone
// until its time ran out.
TEST(PageMemoryGate, SmallPagesGoThroughTogether) {
    PageMemoryGate gate;
    std::mutex mutex;
    std::condition_variable arrived;
    int inside = 0;
    bool met_the_other[2] = {false, false};
    auto small_page = [&](int index) {
        InsidePageMemoryGate holding(gate, false);
        std::unique_lock lock(mutex);
        ++inside;
        arrived.notify_all();
        met_the_other[index] = arrived.wait_for(lock, 10s, [&] { return inside == 2; });
    };
    std::thread first(small_page, 0), second(small_page, 1);
    first.join();
    second.join();
    EXPECT_TRUE(met_the_other[0]) << "the first small page was inside alone";
    EXPECT_TRUE(met_the_other[1]) << "the second small page was inside alone";

    // Both have left: a large page gets in.
    InsidePageMemoryGate large(gate, true);
}

TEST(PageMemoryGate, LargePageWaitsForSmallOnesAndGoesBeforeLaterOnes) {
    PageMemoryGate gate;
    gate.enter(false);

    std::atomic<bool> large_inside{false}, large_done{false}, later_inside{false};
    std::thread large([&] {
        InsidePageMemoryGate inside(gate, true);
        large_inside = true;
        while (!large_done)
            std::this_thread::sleep_for(1ms);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(large_inside) << "a large page went in beside a small one";

    std::thread later([&] {
        InsidePageMemoryGate inside(gate, false);
        later_inside = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(later_inside) << "a small page went ahead of a waiting large one";

    gate.leave(false);
    EXPECT_TRUE(becomes_true(large_inside));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(later_inside) << "a small page went in beside a large one";
    large_done = true;
    EXPECT_TRUE(becomes_true(later_inside));
    large.join();
    later.join();
}

}  // namespace
