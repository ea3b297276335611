// Small pages share the gate; a large one goes through alone, and before the
// small pages that come after it.
#include "run/page_memory_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(PageMemoryGate, SmallPagesGoThroughTogether) {
    PageMemoryGate gate;
    gate.enter(false);
    gate.enter(false);  // would never return if small pages excluded each other
    gate.leave(false);
    gate.leave(false);
    gate.enter(true);
    gate.leave(true);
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
