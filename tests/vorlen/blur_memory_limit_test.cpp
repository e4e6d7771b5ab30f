// The budget that keeps concurrent blur tasks' working planes within bounds:
// holds that fit are granted at once, others wait for room without spinning,
// one hold is always granted alone, and abort ends a wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "filter/base/MVResult.h"
#include "vorlen/blur/BlurMemoryLimit.h"

namespace {

// Abort tester switched by hand: the test thread sets the flag while a waiting Acquire asks Test
// from another thread, hence the atomic.
class FlagAbort : public SimpleAbortTester
{
public:
    bool Test() const override { return flag.load(); }
    std::atomic<bool> flag{ false };
};

TEST(BlurMemoryLimit, HoldsThatFitAreGrantedAndOthersWaitForRoom)
{
    BlurMemoryLimit limit(100);
    FlagAbort abort;
    BlurMemoryLimit::Hold a = limit.Acquire(60, abort);
    // 60 + 40 fills the budget exactly, and that still counts as fitting.
    BlurMemoryLimit::Hold b = limit.Acquire(40, abort);
    EXPECT_EQ(limit.HeldBytes(), 100u);
    EXPECT_EQ(limit.HoldCount(), 2);

    std::atomic<bool> granted{ false };
    std::thread waiter([&] {
        BlurMemoryLimit::Hold c = limit.Acquire(50, abort);
        granted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(granted.load());
    // 60 bytes stay held, and 60 + 50 = 110 is over the budget, so the waiter must go on waiting.
    b.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(granted.load()) << "40 bytes given back leave no room for 50";
    a.Release();
    // The waiter's own hold ends with its lambda, so after the join its 50 bytes are back as well
    // and the counts can be zero.
    waiter.join();
    EXPECT_TRUE(granted.load());
    EXPECT_EQ(limit.HeldBytes(), 0u);
    EXPECT_EQ(limit.HoldCount(), 0);
}

TEST(BlurMemoryLimit, AHoldAboveTheBudgetIsGrantedAloneOnly)
{
    BlurMemoryLimit limit(100);
    FlagAbort abort;
    {
        // Ten times the budget, granted because nothing else is held; otherwise such a task could
        // never run. The full 1000 bytes are counted, so even a single byte has to wait.
        BlurMemoryLimit::Hold big = limit.Acquire(1000, abort);
        EXPECT_EQ(limit.HeldBytes(), 1000u);
        std::atomic<bool> granted{ false };
        std::thread waiter([&] {
            BlurMemoryLimit::Hold small = limit.Acquire(1, abort);
            granted = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        EXPECT_FALSE(granted.load());
        // The bytes pass to the new hold, and the emptied one must give nothing back when it is
        // destroyed: the count is unsigned, and a second release would wrap it round.
        BlurMemoryLimit::Hold moved = std::move(big);
        EXPECT_EQ(limit.HoldCount(), 1) << "moving a hold keeps one hold";
        moved.Release();
        waiter.join();
        EXPECT_TRUE(granted.load());
    }
    EXPECT_EQ(limit.HeldBytes(), 0u);
}

TEST(BlurMemoryLimit, AbortEndsAWaitAndLeavesNothingHeld)
{
    BlurMemoryLimit limit(10);
    FlagAbort abort;
    BlurMemoryLimit::Hold a = limit.Acquire(10, abort);
    std::atomic<bool> aborted{ false };
    std::thread waiter([&] {
        // An exception leaving a thread's function would end the process, so it is caught here and
        // reported through the flag.
        try {
            BlurMemoryLimit::Hold b = limit.Acquire(5, abort);
        } catch (RenderAbortException const&) {
            aborted = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Only the flag changes: no hold is released to wake the waiter, so Acquire has to look at the
    // tester while it waits.
    abort.flag = true;
    waiter.join();
    EXPECT_TRUE(aborted.load());
    EXPECT_EQ(limit.HoldCount(), 1);
    EXPECT_EQ(limit.HeldBytes(), 10u);
}

TEST(BlurMemoryLimit, ManyTasksNeverHoldMoreThanTheBudgetTogether)
{
    const size_t budget = 1000;
    BlurMemoryLimit limit(budget);
    FlagAbort abort;
    std::atomic<size_t> now{ 0 }, most{ 0 };
    std::atomic<int> done{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Sizes run from 100 to 100 + 37 * 10 = 470, so no single request is over the
                // budget and the rule for a lone large hold never applies.
                const size_t bytes = size_t(100 + 37 * ((t * 7 + i) % 11));
                BlurMemoryLimit::Hold hold = limit.Acquire(bytes, abort);
                // Added after the grant and subtracted before the hold ends, so this count never
                // runs ahead of what is really held, and a peak over the budget would be a true
                // overrun.
                const size_t total = now += bytes;
                size_t seen = most.load();
                // Raises the peak without a lock: a failed exchange reloads seen, and the loop
                // ends once another thread has stored a value at least as large.
                while (total > seen && !most.compare_exchange_weak(seen, total)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                now -= bytes;
            }
            ++done;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(done.load(), 12);
    EXPECT_LE(most.load(), budget);
    // One hold is at most 470 bytes, so a peak above 500 needs at least two at the same time.
    EXPECT_GT(most.load(), 500u) << "several holds ran at once";
    EXPECT_EQ(limit.HeldBytes(), 0u);
}

TEST(BlurMemoryLimit, TheEstimateCoversATasksPlanes)
{
    const IntRect tile(0, 0, 1200, 1000);
    // The tile grown by 900 on each side: 3000 x 2800 samples, or 33,600,000 bytes for one plane
    // of floats.
    const IntRect input(-900, -900, 2100, 1900);
    const size_t plane = size_t(3000) * 2800 * sizeof(float);
    const size_t three = BlurMemoryLimit::EstimateTaskBytes(tile, input, 3);
    const size_t four = BlurMemoryLimit::EstimateTaskBytes(tile, input, 4);
    EXPECT_GE(three, 3 * plane + 2 * plane); // input planes, kernel and work spectra
    // A fourth channel costs exactly one more input plane; the rest of the estimate does not
    // depend on the channel count.
    EXPECT_EQ(four - three, plane);
    EXPECT_EQ(BlurMemoryLimit::EstimateTaskBytes(IntRect(), IntRect(), 3), 0u);
}

} // namespace
