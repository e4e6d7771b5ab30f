/*
 * Keeps drawing surfaces in plain memory, with one static pointer to the current port. A caller
 * makes a world, sets it as the port, locks it, lets the host draw, then unlocks it and puts the
 * earlier port back. VorlenCurrentPortPixels finds pixels only between lock and unlock.
 */
#include "photoshop32/OffscreenGraphicsWorld.h"

#include <new>

namespace {

OffscreenGraphicsWorld*& Current()
{
    static OffscreenGraphicsWorld* current = nullptr;
    return current;
}

// Rows start on 16-byte boundaries, so the stride is the world's own and
// not always 4 bytes a pixel times the width.
constexpr int64_t kRowAlignment = 16;

} // namespace

OffscreenGraphicsWorld* OffscreenGraphicsWorld::NewGWorld(QDRect const& bounds, int16_t pixelDepth, uint32_t)
{
    if (pixelDepth != 24 && pixelDepth != 32)
        return nullptr;
    const int64_t width = int64_t(bounds.right) - bounds.left;
    const int64_t height = int64_t(bounds.bottom) - bounds.top;
    if (width <= 0 || height <= 0)
        return nullptr;
    // Rounds up to a multiple of 16: a width of 5 needs 20 bytes, and (20 + 15) / 16 * 16 gives
    // 32.
    const int64_t rowBytes = (width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(rowBytes * height)]());
    if (!pixels)
        return nullptr;
    return new (std::nothrow) OffscreenGraphicsWorld(bounds, int32_t(rowBytes), std::move(pixels));
}

void OffscreenGraphicsWorld::DisposeGWorld(OffscreenGraphicsWorld* world)
{
    if (!world)
        return;
    // Otherwise the port would point at freed memory, which the next VorlenCurrentPortPixels call
    // would read.
    if (Current() == world)
        Current() = nullptr;
    delete world;
}

OffscreenGraphicsWorld* OffscreenGraphicsWorld::GetGWorld()
{
    return Current();
}

void OffscreenGraphicsWorld::SetGWorld(OffscreenGraphicsWorld* world)
{
    Current() = world;
}

OffscreenGraphicsWorld::OffscreenGraphicsWorld(QDRect const& bounds, int32_t rowBytes,
                                               std::unique_ptr<uint8_t[]> pixels)
    : bounds(bounds), rowBytes(rowBytes), pixels(std::move(pixels))
{
}

OffscreenGraphicsWorld::~OffscreenGraphicsWorld() = default;

bool OffscreenGraphicsWorld::LockPixels()
{
    locked = pixels != nullptr;
    return locked;
}

void OffscreenGraphicsWorld::UnlockPixels()
{
    locked = false;
}

OffscreenPortPixels const* VorlenCurrentPortPixels()
{
    OffscreenGraphicsWorld* const world = Current();
    if (!world || !world->PixelsLocked())
        return nullptr;
    // One record serves every call: the next successful call overwrites it, and unlocking or
    // disposing of the world does not clear it.
    static OffscreenPortPixels pixels{};
    pixels = OffscreenPortPixels{world->GetPixBaseAddr(), world->GetPixRowBytes(), world->Bounds()};
    return &pixels;
}
