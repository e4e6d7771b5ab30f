#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "tests/support/TestHostMemory.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/kernel/KernelSpectrumCache.h"

namespace {

// Transform areas 8 rows high; the bytes of a spectrum over one.
IntRect Area(int width = 16, int height = 8)
{
    return IntRect(0, 0, width, height);
}
int64_t Bytes(int width = 16, int height = 8)
{
    return FourierTransformWrapper::PlaneFloatCount(width, height) * int64_t(sizeof(float));
}

// The spectrum of focus (stretch 0.5, angle 0) over an area width wide.
KernelSpectrumCache::Spectrum Get(KernelSpectrumCache& cache, float focus, KernelSpectrumCache::Maker const& make,
                                  int width = 16)
{
    return cache.Get(Area(width), focus, 0.5f, 0.0f, make);
}

// A maker that counts its calls and fills its plane with value.
KernelSpectrumCache::Maker Counting(std::atomic<int>& calls, float value)
{
    return [&calls, value](SingleChannelImage<float>& plane) {
        ++calls;
        plane.Fill(value, plane.Rect());
    };
}

TEST(KernelSpectrumCache, MakesEachKeyOnceAndTellsKeysApart)
{
    KernelSpectrumCache cache(10 * Bytes());
    std::atomic<int> calls{ 0 };
    const auto a = Get(cache, 0.25f, Counting(calls, 1.0f));
    const auto again = Get(cache, 0.25f, Counting(calls, 2.0f));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a.get(), again.get());
    // An area of the same size elsewhere shares it.
    EXPECT_EQ(cache.Get(IntRect(5, 3, 21, 11), 0.25f, 0.5f, 0.0f, Counting(calls, 2.0f)).get(), a.get());
    // Another focus, size, stretch or angle is another kernel.
    Get(cache, 0.5f, Counting(calls, 3.0f));
    Get(cache, 0.25f, Counting(calls, 4.0f), 32);
    cache.Get(Area(), 0.25f, 0.75f, 0.0f, Counting(calls, 5.0f));
    cache.Get(Area(), 0.25f, 0.5f, 1.0f, Counting(calls, 6.0f));
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(cache.HeldBytes(), 4 * Bytes() + Bytes(32));
    // The plane has the area and the transform layout.
    EXPECT_EQ(a->Rect(), Area());
    EXPECT_EQ(a->rowStep, FourierTransformWrapper::SpectrumRowStep(16));
    EXPECT_EQ(*a->PixelAt(15, 7), 1.0f);
}

TEST(KernelSpectrumCache, StaysWithinItsBudgetDroppingUnheldSpectraOldestFirst)
{
    KernelSpectrumCache cache(3 * Bytes());
    std::atomic<int> calls{ 0 };
    auto held = Get(cache, 0.1f, Counting(calls, 1.0f));
    Get(cache, 0.2f, Counting(calls, 2.0f));
    Get(cache, 0.3f, Counting(calls, 3.0f));
    Get(cache, 0.2f, Counting(calls, 2.0f)); // 0.2 is now newer than 0.3
    EXPECT_EQ(calls, 3);
    Get(cache, 0.4f, Counting(calls, 4.0f)); // drops 0.3, not the held 0.1
    EXPECT_LE(cache.HeldBytes(), 3 * Bytes());
    Get(cache, 0.1f, Counting(calls, 1.0f));
    Get(cache, 0.2f, Counting(calls, 2.0f));
    EXPECT_EQ(calls, 4);
    Get(cache, 0.3f, Counting(calls, 3.0f));
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(*held->PixelAt(1, 1), 1.0f);

    // Too big for the budget, or no room while everything is held: made
    // for the caller alone, every time.
    KernelSpectrumCache small(Bytes());
    auto keep = Get(small, 0.1f, Counting(calls, 1.0f));
    calls = 0;
    Get(small, 0.2f, Counting(calls, 2.0f));
    Get(small, 0.2f, Counting(calls, 2.0f));
    Get(small, 0.9f, Counting(calls, 9.0f), 32);
    const auto alone = Get(small, 0.9f, Counting(calls, 9.0f), 32);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(small.HeldBytes(), Bytes());
    EXPECT_EQ(*alone->PixelAt(31, 7), 9.0f);
}

TEST(KernelSpectrumCache, ABudgetInSpectraFollowsTheLargestAskedForBetweenItsBounds)
{
    std::atomic<int> calls{ 0 };
    // Room for two of the largest: one four times as large makes room for
    // eight small ones, and the next drops the oldest.
    KernelSpectrumCache cache(100 * Bytes(), 2);
    Get(cache, 0.1f, Counting(calls, 1.0f));
    Get(cache, 0.2f, Counting(calls, 2.0f));
    EXPECT_EQ(cache.HeldBytes(), 2 * Bytes());
    ASSERT_EQ(Bytes(70), 4 * Bytes());
    Get(cache, 0.9f, Counting(calls, 9.0f), 70);
    for (float focus : { 0.3f, 0.4f, 0.5f })
        Get(cache, focus, Counting(calls, focus));
    EXPECT_EQ(cache.HeldBytes(), 8 * Bytes());
    EXPECT_EQ(calls, 6);
    calls = 0;
    Get(cache, 0.2f, Counting(calls, 2.0f));
    Get(cache, 0.9f, Counting(calls, 9.0f), 70);
    EXPECT_EQ(calls, 0);
    Get(cache, 0.1f, Counting(calls, 1.0f));
    EXPECT_EQ(calls, 1); // 0.1 made room for 0.5

    // A spectrum asked for again after it was dropped widens the budget by
    // its size, every time.
    KernelSpectrumCache growing(100 * Bytes(), 2);
    calls = 0;
    for (float focus : { 0.1f, 0.2f, 0.3f })
        Get(growing, focus, Counting(calls, focus));
    EXPECT_EQ(growing.HeldBytes(), 2 * Bytes());
    Get(growing, 0.1f, Counting(calls, 1.0f));
    EXPECT_EQ(growing.HeldBytes(), 3 * Bytes());
    Get(growing, 0.2f, Counting(calls, 2.0f));
    Get(growing, 0.3f, Counting(calls, 3.0f));
    EXPECT_EQ(calls, 4);
    Get(growing, 0.4f, Counting(calls, 4.0f)); // drops 0.1 again
    EXPECT_EQ(growing.HeldBytes(), 3 * Bytes());
    Get(growing, 0.1f, Counting(calls, 1.0f));
    EXPECT_EQ(growing.HeldBytes(), 4 * Bytes());
    EXPECT_EQ(calls, 6);

    // The least budget holds while the spectra are small; the most caps it,
    // grown or not.
    KernelSpectrumCache least(100 * Bytes(), 1, 3 * Bytes());
    for (float focus : { 0.1f, 0.2f, 0.3f, 0.4f })
        Get(least, focus, Counting(calls, focus));
    EXPECT_EQ(least.HeldBytes(), 3 * Bytes());
    KernelSpectrumCache most(3 * Bytes(), 1000, 10 * Bytes());
    for (float focus : { 0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f })
        Get(most, focus, Counting(calls, focus));
    EXPECT_EQ(most.HeldBytes(), 3 * Bytes());
}

TEST(KernelSpectrumCache, ASpectrumMadeInPlaceOfADroppedOneTakesItsMemory)
{
    TestHostMemory::Scope scope;
    KernelSpectrumCache cache(2 * Bytes());
    std::atomic<int> calls{ 0 };
    float const* const first = Get(cache, 0.1f, Counting(calls, 1.0f))->Data();
    float const* const second = Get(cache, 0.2f, Counting(calls, 2.0f))->Data();
    const int64_t allocations = TestHostMemory::Calls();
    // Same size: the oldest one's memory, with no new pixel memory.
    auto third = Get(cache, 0.3f, Counting(calls, 3.0f));
    EXPECT_EQ(third->Data(), first);
    EXPECT_EQ(TestHostMemory::Calls(), allocations);
    EXPECT_EQ(*third->PixelAt(15, 7), 3.0f);
    // Smaller, down to half as large: the next oldest's, counted at its size.
    auto narrow = Get(cache, 0.4f, Counting(calls, 4.0f), 8);
    EXPECT_EQ(narrow->Data(), second);
    EXPECT_EQ(narrow->rowStep, FourierTransformWrapper::SpectrumRowStep(8));
    EXPECT_EQ(cache.HeldBytes(), 2 * Bytes());
    EXPECT_EQ(cache.MadeInDroppedMemory(), 2);
    EXPECT_EQ(TestHostMemory::Calls(), allocations);
    // Memory a task holds is not taken: no room, made for the caller alone.
    const auto wide = Get(cache, 0.5f, Counting(calls, 5.0f), 30);
    EXPECT_EQ(TestHostMemory::Calls(), allocations + 1);
    EXPECT_EQ(*third->PixelAt(15, 7), 3.0f);
    EXPECT_EQ(*narrow->PixelAt(7, 7), 4.0f);
    EXPECT_EQ(*wide->PixelAt(29, 7), 5.0f);
    // Dropped memory too small for the new spectrum is freed.
    const int64_t blocks = TestHostMemory::LiveBlocks();
    third.reset();
    narrow.reset();
    const auto wider = Get(cache, 0.6f, Counting(calls, 6.0f), 30);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), blocks - 1);
    EXPECT_EQ(cache.HeldBytes(), Bytes(30));
    EXPECT_EQ(cache.MadeInDroppedMemory(), 2);
    EXPECT_EQ(calls, 6);
}

TEST(KernelSpectrumCache, ConcurrentCallersShareOneMakingAndAFailureReachesThemAll)
{
    KernelSpectrumCache cache(100 * Bytes());
    std::atomic<int> calls{ 0 };
    auto slow = [&calls](SingleChannelImage<float>&) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    std::vector<KernelSpectrumCache::Spectrum> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = Get(cache, 0.5f, slow); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls, 1);
    for (auto const& g : got)
        EXPECT_EQ(g.get(), got[0].get());

    // A maker that throws: its caller sees the exception, the key is not
    // kept, and the next caller makes it anew.
    std::atomic<int> failures{ 0 };
    auto failing = [&failures](SingleChannelImage<float>&) {
        ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw std::runtime_error("abort");
    };
    std::atomic<int> thrown{ 0 };
    threads.clear();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            try {
                Get(cache, 0.7f, failing);
            } catch (std::runtime_error const&) {
                ++thrown;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(thrown, 4);
    EXPECT_EQ(failures, 4) << "each waiting caller tries again itself";
    EXPECT_EQ(cache.HeldBytes(), Bytes());
    calls = 0;
    EXPECT_TRUE(Get(cache, 0.7f, Counting(calls, 1.0f)));
    EXPECT_EQ(calls, 1);
}

} // namespace

// A cache going away releases every spectrum it holds, also when they are
// many enough to be released on all cores; a spectrum a caller still holds
// stays whole.
TEST(KernelSpectrumCache, ReleasesEverySpectrumWhenItGoes)
{
    TestHostMemory::Scope scope;
    const int64_t live = TestHostMemory::LiveBlocks();
    // 40 small spectra, and 40 of 0.5 MiB: 20 MiB, released on all cores.
    for (int width : { 16, 512 }) {
        const int height = width == 16 ? 8 : 256;
        std::vector<boost::weak_ptr<SingleChannelImage<float> const>> released;
        KernelSpectrumCache::Spectrum kept;
        {
            KernelSpectrumCache cache(int64_t(1) << 30);
            std::atomic<int> calls{ 0 };
            for (int i = 0; i < 40; ++i)
                released.push_back(
                    cache.Get(Area(width, height), float(i) / 40.0f, 0.5f, 0.0f, Counting(calls, float(i))));
            kept = cache.Get(Area(width, height), 0.5f, 0.5f, 0.0f, Counting(calls, 0.0f));
            EXPECT_EQ(cache.HeldBytes(), 40 * Bytes(width, height));
        }
        for (size_t i = 0; i < released.size(); ++i)
            EXPECT_EQ(released[i].expired(), i != 20) << width << " " << i;
        EXPECT_EQ(*kept->PixelAt(1, 1), 20.0f);
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live + 1);
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
}
