// The offscreen graphics world: its pixel layout and stride, the current
// port a host draws into (only while the pixels are locked), and the worlds
// it refuses to make.
#include <gtest/gtest.h>

#include "photoshop32/OffscreenGraphicsWorld.h"

namespace {

// These tests make worlds with NewGWorld and dispose of them by hand. SetGWorld selects the
// current world for the whole process, and VorlenCurrentPortPixels describes its pixels to a host.
// A test must therefore leave no world current, because the second one starts by expecting none.
TEST(OffscreenGraphicsWorld, RowsHaveTheirOwnStrideAndStartAtZero)
{
    // Bounds run top, left, bottom, right, so this is 3 rows of 5 pixels.
    OffscreenGraphicsWorld* world =
        OffscreenGraphicsWorld::NewGWorld(QDRect{0, 0, 3, 5}, 24, OffscreenGraphicsWorld::keepLocal);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->Width(), 5);
    EXPECT_EQ(world->Height(), 3);
    // 5 pixels of 4 bytes, rounded up to whole 16-byte blocks.
    EXPECT_EQ(world->GetPixRowBytes(), 32);
    // Covers all 96 bytes, including the 12 bytes of padding that end each row.
    for (int k = 0; k < 3 * 32; ++k)
        ASSERT_EQ(world->GetPixBaseAddr()[k], 0) << k;
    OffscreenGraphicsWorld::DisposeGWorld(world);
}

TEST(OffscreenGraphicsWorld, AHostSeesTheCurrentPortOnlyWhileItsPixelsAreLocked)
{
    OffscreenGraphicsWorld* world = OffscreenGraphicsWorld::NewGWorld(QDRect{0, 0, 2, 2}, 24, 0);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(OffscreenGraphicsWorld::GetGWorld(), nullptr);
    EXPECT_EQ(VorlenCurrentPortPixels(), nullptr);

    // Saves and restores the current world as drawing code would; here the saved value is null.
    OffscreenGraphicsWorld* const saved = OffscreenGraphicsWorld::GetGWorld();
    OffscreenGraphicsWorld::SetGWorld(world);
    EXPECT_EQ(VorlenCurrentPortPixels(), nullptr);
    ASSERT_TRUE(world->LockPixels());
    OffscreenPortPixels const* port = VorlenCurrentPortPixels();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->baseAddr, world->GetPixBaseAddr());
    // 2 pixels of 4 bytes make 8, rounded up to one 16-byte block.
    EXPECT_EQ(port->rowBytes, 16);
    EXPECT_EQ(port->bounds.bottom, 2);
    EXPECT_EQ(port->bounds.right, 2);
    world->UnlockPixels();
    EXPECT_EQ(VorlenCurrentPortPixels(), nullptr);
    OffscreenGraphicsWorld::SetGWorld(saved);
    EXPECT_EQ(OffscreenGraphicsWorld::GetGWorld(), nullptr);

    // A world disposed of while current is current no more.
    OffscreenGraphicsWorld::SetGWorld(world);
    OffscreenGraphicsWorld::DisposeGWorld(world);
    EXPECT_EQ(OffscreenGraphicsWorld::GetGWorld(), nullptr);
    // Disposing of null has to be harmless.
    OffscreenGraphicsWorld::DisposeGWorld(nullptr);
}

TEST(OffscreenGraphicsWorld, RefusesEmptyRectanglesAndOtherDepths)
{
    struct Case
    {
        QDRect bounds;
        int16_t depth;
    };
    // In order: no height, no width, a bottom above its top, then two depths that are refused even
    // with good bounds.
    const Case cases[] = {
        {{0, 0, 0, 4}, 24}, {{0, 0, 4, 0}, 24}, {{5, 5, 2, 9}, 24}, {{0, 0, 4, 4}, 8}, {{0, 0, 4, 4}, 16},
    };
    for (Case const& c : cases)
        EXPECT_EQ(OffscreenGraphicsWorld::NewGWorld(c.bounds, c.depth, 0), nullptr)
            << c.bounds.bottom << "x" << c.bounds.right << " at " << c.depth;
    // 32767 pixels of 4 bytes make 131068, rounded up to 131072, so the stride needs more than 16
    // bits. Depth 32 is accepted as well as 24.
    OffscreenGraphicsWorld* widest = OffscreenGraphicsWorld::NewGWorld(QDRect{0, 0, 1, 32767}, 32, 0);
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->GetPixRowBytes(), 131072);
    OffscreenGraphicsWorld::DisposeGWorld(widest);
}

} // namespace
