/*
 * Checks how scratch memory for image planes is reused, first inside one scratch and then across a
 * pool of them. A scratch keeps a block for each kind of plane and hands out views of it, so
 * pointers and host allocation counts show whether a request was met from old memory. The pool
 * lends scratches through leases, and its two byte limits are tested when a lease ends, which
 * makes the order of destruction part of what is checked.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHostMemory.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/blur/ScratchPlanes.h"

TEST(ScratchPlanes, EachKindKeepsItsBlockAndGrowsItOnlyForMore)
{
    // Declared before the scratch so that it is destroyed after it.
    TestHostMemory::Scope scope;
    ScratchPlanes scratch;
    const IntRect big(0, 0, 40, 30), small(5, 5, 25, 20);
    float* const work = scratch.WorkPlane(big)->Data();
    float* const input = scratch.InputPlane(1, big)->Data();
    EXPECT_NE(work, input);
    EXPECT_EQ(TestHostMemory::Calls(), 2);

    auto again = scratch.WorkPlane(small);
    EXPECT_EQ(again->Data(), work);
    EXPECT_EQ(again->Rect(), small);
    EXPECT_EQ(again->rowStep, FourierTransformWrapper::SpectrumRowStep(small.Width()));
    auto plain = scratch.InputPlane(1, small);
    EXPECT_EQ(plain->Data(), input);
    EXPECT_EQ(plain->rowStep, small.Width());
    EXPECT_EQ(TestHostMemory::Calls(), 2);
    // The smaller requests leave the sizes as they were: a padded 40 x 30 work plane plus 1200
    // plain floats.
    EXPECT_EQ(scratch.Bytes(), size_t(FourierTransformWrapper::PlaneFloatCount(40, 30) + 40 * 30) * sizeof(float));

    scratch.WeightPlane(IntRect(0, 0, 100, 100));
    scratch.WorkPlane(IntRect(0, 0, 100, 100));
    EXPECT_EQ(TestHostMemory::Calls(), 4);
    EXPECT_TRUE(scratch.OrientationPlane(IntRect())->Rect().IsEmpty());
}

TEST(ScratchPlanes, APoolHandsOnTheLastScratchGivenBackWithinItsLimits)
{
    TestHostMemory::Scope scope;
    // In floats, 4096 for one scratch and 4800 for the pool.
    ScratchPlanesPool pool(/*bundleLimit*/ 64 * 64 * sizeof(float), /*keptLimit*/ 3 * 40 * 40 * sizeof(float));
    ScratchPlanes* first = nullptr;
    ScratchPlanes* second = nullptr;
    {
        const ScratchPlanesPool::Lease a = pool.Take();
        const ScratchPlanesPool::Lease b = pool.Take();
        ASSERT_NE(a.get(), b.get());
        a.get()->InputPlane(0, IntRect(0, 0, 40, 40));
        b.get()->InputPlane(0, IntRect(0, 0, 40, 40));
        first = a.get();
        second = b.get();
    }
    // b went back first, a last: a comes out first.
    EXPECT_EQ(pool.KeptCount(), 2u);
    EXPECT_EQ(pool.KeptBytes(), 2 * 40 * 40 * sizeof(float));
    {
        const ScratchPlanesPool::Lease a = pool.Take();
        EXPECT_EQ(a.get(), first);
        const ScratchPlanesPool::Lease b = pool.Take();
        EXPECT_EQ(b.get(), second);
        EXPECT_EQ(pool.KeptBytes(), 0u);
        // Over the limit for one scratch: freed when given back.
        b.get()->InputPlane(1, IntRect(0, 0, 64, 64));
    }
    // That scratch still held its 40 x 40 plane, so it came to 1600 + 4096 floats.
    EXPECT_EQ(pool.KeptCount(), 1u);
    const int64_t live = TestHostMemory::LiveBlocks();
    {
        // Three that together pass the pool's limit: c and b go back first
        // and are kept, a (the kept one, taken again) no longer fits.
        const ScratchPlanesPool::Lease a = pool.Take(), b = pool.Take(), c = pool.Take();
        b.get()->InputPlane(0, IntRect(0, 0, 40, 40));
        c.get()->InputPlane(0, IntRect(0, 0, 40, 40));
        c.get()->WeightPlane(IntRect(0, 0, 20, 20));
    }
    EXPECT_EQ(pool.KeptCount(), 2u);
    // Before, only a's block was live. Now c holds 1600 + 400 floats and b 1600; a's 1600 would
    // make 5200, past 4800. That leaves three blocks, two more than before.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live + 2);
}
