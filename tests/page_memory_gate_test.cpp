// The workers' page buffers share a budget: pages that fit go in together,
// a page that does not waits (the idle workers' buffers going first) and goes
// before the pages that came after it, and one larger than the budget goes
// in alone.
#include "run/page_memory_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace dimtag;

namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for `flag`.
bool becomes_true(const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag; ++i)
        std::this_thread::sleep_for(1ms);
    return flag;
}

auto keep_all = [](size_t) { ADD_FAILURE() << "a buffer was released with room to spare"; };
auto release_any = [](size_t) {};

// Each page, once inside, waits for the other to come in too, so both get
// past that point only if the gate holds them at the same time.
TEST(PageMemoryGate, PagesWithinTheBudgetGoThroughTogether) {
    PageMemoryGate gate(100);
    gate.set_workers(2);
    std::mutex mutex;
    std::condition_variable arrived;
    int inside = 0;
    bool met_the_other[2] = {false, false};
    auto page = [&](size_t worker) {
        gate.enter(worker, 50, keep_all);
        {
            std::unique_lock lock(mutex);
            ++inside;
            arrived.notify_all();
            met_the_other[worker] = arrived.wait_for(lock, 10s, [&] { return inside == 2; });
        }
        gate.leave(worker, 50, keep_all);
    };
    std::thread first(page, 0), second(page, 1);
    first.join();
    second.join();
    EXPECT_TRUE(met_the_other[0]) << "the first page was inside alone";
    EXPECT_TRUE(met_the_other[1]) << "the second page was inside alone";
}

TEST(PageMemoryGate, IdleWorkersBuffersGoForAPageThatDoesNotFit) {
    PageMemoryGate gate(100);
    gate.set_workers(3);
    gate.enter(1, 40, keep_all);
    gate.leave(1, 40, keep_all);  // worker 1 keeps 40 between pages
    gate.enter(2, 40, keep_all);
    gate.leave(2, 40, keep_all);
    std::vector<size_t> released;
    gate.enter(0, 50, [&](size_t other) { released.push_back(other); });
    // 40 + 40 + 50 is past 100: one idle buffer goes, and one is enough.
    EXPECT_EQ(released, std::vector<size_t>{1});
    gate.leave(0, 50, keep_all);
    // A worker whose own buffer is large enough needs nothing more.
    gate.enter(2, 30, keep_all);
    gate.leave(2, 40, keep_all);
}

TEST(PageMemoryGate, APageThatDoesNotFitWaitsAndGoesBeforeLaterOnes) {
    PageMemoryGate gate(100);
    gate.set_workers(3);
    gate.enter(0, 60, keep_all);  // inside: its buffer cannot go

    std::atomic<bool> large_inside{false}, large_done{false}, later_inside{false};
    std::thread large([&] {
        gate.enter(1, 60, keep_all);
        large_inside = true;
        while (!large_done)
            std::this_thread::sleep_for(1ms);
        gate.leave(1, 60, release_any);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(large_inside) << "the buffers went past the budget";

    std::thread later([&] {
        gate.enter(2, 10, release_any);
        later_inside = true;
        gate.leave(2, 10, release_any);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(later_inside) << "a page that fits went ahead of a waiting one";

    gate.leave(0, 60, release_any);  // gives its buffer back: a page is waiting
    EXPECT_TRUE(becomes_true(large_inside));
    large_done = true;
    EXPECT_TRUE(becomes_true(later_inside));
    large.join();
    later.join();
}

TEST(PageMemoryGate, APageLargerThanTheBudgetGoesInAlone) {
    PageMemoryGate gate(100);
    gate.set_workers(2);
    gate.enter(1, 30, keep_all);

    std::atomic<bool> inside{false};
    bool alone = false;
    size_t released = 0;
    std::thread large([&] {
        alone = gate.enter(0, 500, [&](size_t) { ++released; });
        inside = true;
        gate.leave(0, 500, keep_all);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(inside) << "a page past the budget went in beside another";
    gate.leave(1, 30, [&](size_t) { ++released; });
    large.join();
    EXPECT_TRUE(alone);
    EXPECT_EQ(released, 1u) << "the idle worker's buffer stayed beside the large page";

    // What it keeps afterwards is given back for the next worker's page.
    size_t given_back = 0;
    gate.enter(1, 30, [&](size_t other) { given_back += other == 0; });
    EXPECT_EQ(given_back, 1u);
    gate.leave(1, 30, keep_all);
}

}  // namespace
