/*
 * Checks the memory behind images: row layout, ownership, failed allocations, size limits and
 * which pixel layouts match. Allocations go through TestHostMemory, which counts calls and live
 * blocks and can be told to fail, so the tests can see when a buffer asks for memory and whether
 * it gives it back. Live blocks are compared with a count taken at the start of a test, which
 * keeps the checks independent of blocks that already existed. A buffer that owns its block
 * releases it when destroyed; views and wrapped pointers do not.
 */
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestHostMemory.h"
#include "image/pixels/Image.h"
#include "image/pixels/PixelBuffer.h"

TEST(MVImageBuffer, LayoutTable)
{
    // rowBytes is in bytes, while rowStep counts channel values, so the two differ once a value
    // takes more than one byte.
    struct Case { int width, bytes, channels, rowBytes, rowStep; };
    // Rows are padded to a multiple of 4 bytes. Five pixels of three 2-byte values take 30 bytes,
    // padded to 32, which is a step of 32 / 2 = 16 values.
    const Case cases[] = {
        {5, 1, 3, 16, 16},   // 15 rounded up to 16
        {5, 2, 3, 32, 16},   // 30 rounded up to 32, steps in values
        {4, 1, 3, 12, 12},   // already a multiple of 4
        {7, 4, 1, 28, 7},    // float planes never need rounding
        {3, 8, 1, 24, 3},
        {1, 1, 1, 4, 4},
        {5, 2, 4, 40, 20},
        {0, 1, 3, 0, 0},
    };
    TestHostMemory::Scope scope;
    for (Case const& c : cases) {
        // The rectangle starts at (-2, 3), so sizes have to come from differences between edges
        // and not from the right and bottom edges alone.
        MVImageBuffer b(IntRect(-2, 3, -2 + c.width, 5), c.bytes, c.channels);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.bytes << "x" << c.channels);
        EXPECT_EQ(b.rowBytes, c.rowBytes);
        EXPECT_EQ(b.pixelBytes, c.bytes * c.channels);
        EXPECT_EQ(b.bytesPerChannel, c.bytes);
        EXPECT_EQ(b.channels, c.channels);
        EXPECT_EQ(b.pixelStep, c.channels);
        EXPECT_EQ(b.rowStep, c.rowStep);
        // One row down and one pixel to the right, in values.
        EXPECT_EQ(b.diagonalStep, c.rowStep + c.channels);
        EXPECT_EQ(b.rect, IntRect(-2, 3, -2 + c.width, 5));
        EXPECT_TRUE(b.ownsData);
        // With a width of 0 there are two rows but no bytes, so data stays null.
        EXPECT_EQ(b.data != nullptr, c.width > 0);
    }
    EXPECT_EQ(MVImageBuffer(IntRect(0, 0, 5, 1), 1, 3).rowStep + 3, 19);
}

TEST(MVImageBuffer, OwnershipViewsAndMoves)
{
    TestHostMemory::Scope scope;
    const int64_t before = TestHostMemory::LiveBlocks();
    {
        MVImageBuffer owner(IntRect(10, 10, 20, 20), 1, 4);
        EXPECT_EQ(TestHostMemory::LiveBlocks(), before + 1);
        // This pixel becomes the first of the view below, so the view finds the value at data[2].
        owner.PixelAddress(15, 12)[2] = 77;
        {
            MVImageBuffer view(owner, IntRect(15, 12, 20, 20));
            EXPECT_FALSE(view.ownsData);
            EXPECT_EQ(view.rowBytes, owner.rowBytes);
            EXPECT_EQ(view.rowStep, owner.rowStep);
            EXPECT_EQ(view.data[2], 77);
            // A view keeps the owner's coordinates and shares its memory, so the write shows up in
            // the owner at the same position.
            view.PixelAddress(19, 19)[3] = 9;
            // Wraps a pointer it was given. It is told the row length because padding cannot be
            // worked out from the width.
            MVImageBuffer foreign(owner.data, owner.rowBytes, 4, 1, 4, owner.rect);
            EXPECT_FALSE(foreign.ownsData);
            EXPECT_EQ(foreign.rowStep, owner.rowStep);
        }
        // Both borrowers are gone by now; had either released the block, the count would be lower
        // and the owner's next read would touch freed memory.
        EXPECT_EQ(TestHostMemory::LiveBlocks(), before + 1);
        EXPECT_EQ(owner.PixelAddress(19, 19)[3], 9);

        MVImageBuffer moved(std::move(owner));
        EXPECT_TRUE(moved.ownsData);
        // The source must give up ownership, or both destructors would release the same block.
        EXPECT_FALSE(owner.ownsData);
        EXPECT_EQ(TestHostMemory::LiveBlocks(), before + 1);
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), before);
}

TEST(MVImageBuffer, EmptyAndReversedRectanglesAskForNoMemory)
{
    // No host gives a block of 0 bytes (the plug-in's memory answers null):
    // a buffer without pixels does not ask, and fails for none.
    TestHostMemory::Scope scope;
    // Fails the first request and those after it, so a constructor that asked for memory here
    // would throw.
    TestHostMemory::FailFromCall(1);
    MVImageBuffer empty(IntRect(0, 0, 10, 0), 1, 3);
    // The row length is still worked out without any rows: 30 bytes padded to 32.
    EXPECT_EQ(empty.rowBytes, 32);
    EXPECT_EQ(empty.data, nullptr);
    MVImageBuffer reversed(IntRect(10, 10, 0, 0), 2, 3);
    // The right edge lies left of the left edge; the negative width counts as 0.
    EXPECT_EQ(reversed.rowBytes, 0);
    SingleChannelImage<float> plane(IntRect(3, 3, 3, 7));
    EXPECT_EQ(TestHostMemory::Calls(), 0);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST(MVImageBuffer, NullFromTheHostIsBadAlloc)
{
    TestHostMemory::Scope scope;
    const int64_t before = TestHostMemory::LiveBlocks();
    TestHostMemory::FailFromCall(1);
    EXPECT_THROW(MVImageBuffer(IntRect(0, 0, 8, 8), 1, 3), std::bad_alloc);
    EXPECT_THROW(Image<unsigned short>(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, 4, 4)),
                 std::bad_alloc);
    EXPECT_THROW(SingleChannelImage<float>(IntRect(0, 0, 4, 4)), std::bad_alloc);
    // A constructor that throws never runs its destructor, so nothing may be left behind by the
    // attempt itself.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), before);
}

TEST(MVImageBuffer, NthAllocationFailingLeaksNothing)
{
    // Builds five images the way render code does; whichever allocation
    // fails, the ones already made are released.
    auto build = [] {
        std::vector<std::shared_ptr<Image<unsigned char>>> images;
        // Widths and opacity vary, so the five requests differ in size.
        for (int i = 0; i < 5; ++i)
            images.push_back(std::make_shared<Image<unsigned char>>(
                PixelOrganization::Make(ColorSpace_RGB, 3, i % 2 == 1), IntRect(0, 0, 16 + i, 9)));
        return images.size();
    };
    for (int n = 1; n <= 5; ++n) {
        TestHostMemory::Scope scope;
        const int64_t before = TestHostMemory::LiveBlocks();
        TestHostMemory::FailOnCall(n);
        EXPECT_THROW(build(), std::bad_alloc) << n;
        // Each image makes one request and building stops at the first failure, so the count
        // equals n.
        EXPECT_EQ(TestHostMemory::Calls(), n);
        EXPECT_EQ(TestHostMemory::LiveBlocks(), before) << n;
    }
    // A new scope with no failure set: all five images must now succeed, which shows that the
    // loop's exceptions came from the failures it asked for.
    TestHostMemory::Scope scope;
    EXPECT_EQ(build(), 5u);
}

TEST(MVImageBuffer, SizesBeyondInt32AreRefusedUnwrapped)
{
    TestHostMemory::Scope scope;
    const int64_t before = TestHostMemory::LiveBlocks();
    // 40000 x 40000 RGBA 8-bit is 6.4e9 bytes: refused, never handed to the
    // host as a wrapped 32-bit count.
    EXPECT_THROW(Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, 40000, 40000)),
                 std::bad_alloc);
    // A single row wider than int32 bytes.
    EXPECT_THROW(MVImageBuffer(IntRect(-2000000000, 0, 2000000000, 1), 8, 1), std::bad_alloc);
    // The largest rows and totals still accepted go to the host unchanged.
    TestHostMemory::FailAbove(1);
    // 46340 x 46340 is just below the int32 limit of 2147483647, so the request reaches the host
    // and fails there, being over 1 byte.
    EXPECT_THROW(MVImageBuffer(IntRect(0, 0, 46340, 46340), 1, 1), std::bad_alloc);  // 2147395600 bytes
    EXPECT_THROW(MVImageBuffer(IntRect(0, 0, 46341, 46341), 1, 1), std::bad_alloc);  // over int32
    // The one counted call is the 46340 square; the 46341 square was refused before the host was
    // asked.
    EXPECT_EQ(TestHostMemory::Calls(), 1);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), before);
}

TEST(PixelOrganization, Compatibility)
{
    // The last argument places opacity after the colours or before them.
    const auto rgbaLast = PixelOrganization::Make(ColorSpace_RGB, 3, true, true);
    const auto rgbaFirst = PixelOrganization::Make(ColorSpace_RGB, 3, true, false);
    const auto rgb = PixelOrganization::Make(ColorSpace_RGB, 3, false);
    const auto lab = PixelOrganization::Make(ColorSpace_Lab, 3, false);
    const auto single = PixelOrganization::SingleChannel();
    const auto gray = PixelOrganization::Make(ColorSpace_Gray, 1, false);
    const auto grayAlpha = PixelOrganization::Make(ColorSpace_Gray, 1, true);
    // Differs from its original in opacityKind alone, so a mismatch can come from nothing else.
    auto oddKind = rgbaLast;
    oddKind.opacityKind = 2;
    auto oddKindNoOpacity = rgb;
    oddKindNoOpacity.opacityKind = 2;

    // The place of the opacity does not matter, as long as both have one.
    EXPECT_TRUE(PixelOrganization::Compatible(rgbaLast, rgbaFirst));
    EXPECT_TRUE(PixelOrganization::Compatible(rgbaFirst, rgbaLast));
    EXPECT_FALSE(PixelOrganization::Compatible(rgb, lab));
    EXPECT_FALSE(PixelOrganization::Compatible(rgb, rgbaLast));
    // A single channel matches gray in either order, but only gray without opacity.
    EXPECT_TRUE(PixelOrganization::Compatible(single, gray));
    EXPECT_TRUE(PixelOrganization::Compatible(gray, single));
    EXPECT_FALSE(PixelOrganization::Compatible(single, grayAlpha));
    EXPECT_FALSE(PixelOrganization::Compatible(single, rgb));
    // opacityKind is compared only when there is an opacity; the pair without one still matches.
    EXPECT_FALSE(PixelOrganization::Compatible(rgbaLast, oddKind));
    EXPECT_TRUE(PixelOrganization::Compatible(rgb, oddKindNoOpacity));

    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(single, (PixelOrganization{ColorSpace_SingleChannel, 1, false, 1, 1, 1}));
    EXPECT_EQ(rgbaFirst.OpacityIndex(), 0);
    EXPECT_EQ(rgbaFirst.FirstColorIndex(), 1);
    EXPECT_EQ(rgbaLast.OpacityIndex(), 3);
    EXPECT_EQ(rgbaLast.FirstColorIndex(), 0);
}
