#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "vorlen/KernelSpectrumCache.h"

namespace {

using Key = KernelSpectrumCache::Key;

Key K(float focus, int width = 16)
{
    return KernelSpectrumCache::MakeKey(width, 8, focus, 0.5f, 0.0f);
}

// A maker that counts its calls and marks its plane with value.
KernelSpectrumCache::Maker Counting(std::atomic<int>& calls, float value)
{
    return [&calls, value] {
        ++calls;
        auto plane = boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(IntRect(0, 0, 2, 2)));
        plane->Fill(value, plane->Rect());
        return plane;
    };
}

TEST(KernelSpectrumCache, MakesEachKeyOnceAndTellsKeysApart)
{
    KernelSpectrumCache cache(1000);
    std::atomic<int> calls{ 0 };
    const auto a = cache.Get(K(0.25f), 100, Counting(calls, 1.0f));
    const auto again = cache.Get(K(0.25f), 100, Counting(calls, 2.0f));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a.get(), again.get());
    // Another focus, size, stretch or angle is another kernel.
    cache.Get(K(0.5f), 100, Counting(calls, 3.0f));
    cache.Get(K(0.25f, 32), 100, Counting(calls, 4.0f));
    cache.Get(KernelSpectrumCache::MakeKey(16, 8, 0.25f, 0.75f, 0.0f), 100, Counting(calls, 5.0f));
    cache.Get(KernelSpectrumCache::MakeKey(16, 8, 0.25f, 0.5f, 1.0f), 100, Counting(calls, 6.0f));
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(cache.HeldBytes(), 500);
    EXPECT_EQ(*a->PixelAt(1, 1), 1.0f);
}

TEST(KernelSpectrumCache, StaysWithinItsBudgetDroppingUnheldSpectraOldestFirst)
{
    KernelSpectrumCache cache(300);
    std::atomic<int> calls{ 0 };
    auto held = cache.Get(K(0.1f), 100, Counting(calls, 1.0f));
    cache.Get(K(0.2f), 100, Counting(calls, 2.0f));
    cache.Get(K(0.3f), 100, Counting(calls, 3.0f));
    cache.Get(K(0.2f), 100, Counting(calls, 2.0f)); // 0.2 is now newer than 0.3
    EXPECT_EQ(calls, 3);
    cache.Get(K(0.4f), 100, Counting(calls, 4.0f)); // drops 0.3, not the held 0.1
    EXPECT_LE(cache.HeldBytes(), 300);
    cache.Get(K(0.1f), 100, Counting(calls, 1.0f));
    cache.Get(K(0.2f), 100, Counting(calls, 2.0f));
    EXPECT_EQ(calls, 4);
    cache.Get(K(0.3f), 100, Counting(calls, 3.0f));
    EXPECT_EQ(calls, 5);

    // Too big for the budget, or no room while everything is held: made
    // for the caller alone, every time.
    KernelSpectrumCache small(100);
    auto keep = small.Get(K(0.1f), 100, Counting(calls, 1.0f));
    calls = 0;
    small.Get(K(0.2f), 100, Counting(calls, 2.0f));
    small.Get(K(0.2f), 100, Counting(calls, 2.0f));
    small.Get(K(0.9f), 101, Counting(calls, 9.0f));
    small.Get(K(0.9f), 101, Counting(calls, 9.0f));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(small.HeldBytes(), 100);
}

TEST(KernelSpectrumCache, ConcurrentCallersShareOneMakingAndAFailureReachesThemAll)
{
    KernelSpectrumCache cache(10000);
    std::atomic<int> calls{ 0 };
    auto slow = [&calls] {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(IntRect(0, 0, 1, 1)));
    };
    std::vector<KernelSpectrumCache::Spectrum> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.Get(K(0.5f), 10, slow); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls, 1);
    for (auto const& g : got)
        EXPECT_EQ(g.get(), got[0].get());

    // A maker that throws: its caller sees the exception, the key is not
    // kept, and the next caller makes it anew.
    std::atomic<int> failures{ 0 };
    auto failing = [&failures]() -> boost::shared_ptr<SingleChannelImage<float>> {
        ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw std::runtime_error("abort");
    };
    std::atomic<int> thrown{ 0 };
    threads.clear();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            try {
                cache.Get(K(0.7f), 10, failing);
            } catch (std::runtime_error const&) {
                ++thrown;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(thrown, 4);
    EXPECT_EQ(failures, 4) << "each waiting caller tries again itself";
    EXPECT_EQ(cache.HeldBytes(), 10);
    calls = 0;
    EXPECT_TRUE(cache.Get(K(0.7f), 10, Counting(calls, 1.0f)));
    EXPECT_EQ(calls, 1);
}

} // namespace

// A cache going away releases every spectrum it holds, also when they are
// many enough to be released on all cores; a spectrum a caller still holds
// stays whole.
TEST(KernelSpectrumCache, ReleasesEverySpectrumWhenItGoes)
{
    for (int64_t bytes : { int64_t(100), int64_t(1) << 20 }) {
        std::vector<boost::weak_ptr<SingleChannelImage<float> const>> released;
        KernelSpectrumCache::Spectrum kept;
        {
            KernelSpectrumCache cache(int64_t(1) << 30);
            std::atomic<int> calls{ 0 };
            for (int i = 0; i < 40; ++i)
                released.push_back(cache.Get(K(float(i) / 40.0f), bytes, Counting(calls, float(i))));
            kept = cache.Get(K(0.5f), bytes, Counting(calls, 0.0f));
            EXPECT_EQ(cache.HeldBytes(), 40 * bytes);
        }
        for (size_t i = 0; i < released.size(); ++i)
            EXPECT_EQ(released[i].expired(), i != 20) << bytes << " " << i;
        EXPECT_EQ(*kept->PixelAt(1, 1), 20.0f);
    }
}
