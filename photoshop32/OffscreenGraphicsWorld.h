#pragma once
// An offscreen drawing surface of our own, in place of the platform's
// offscreen graphics world: 32 bits a pixel (one unused byte, then red, green
// and blue), rows top first with the world's own row stride, over the
// rectangle it was made for.
//
// One world at a time may be the current port. A host asked to draw display
// pixels without a platform context draws into the current port; it finds
// the port's pixels through VorlenCurrentPortPixels, which the plug-in for
// 32-bit hosts exports. Everything runs on the host's main thread.
#include <cstdint>
#include <memory>

// A rectangle as the graphics world keeps it.
struct QDRect
{
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
};

// The current port's pixels as a host draws into them.
struct OffscreenPortPixels
{
    uint8_t* baseAddr;  // the top row
    int32_t rowBytes;   // from one row to the next
    QDRect bounds;      // the pixels' rectangle: rows top to bottom, columns left to right
};

class OffscreenGraphicsWorld
{
public:
    // Flag of NewGWorld: the pixels stay in main memory (the only kind here).
    static constexpr uint32_t keepLocal = 8;

    // A world over bounds at a depth of 24 or 32 bits (both 32 bits a pixel
    // in memory), its pixels zero. Null for an empty rectangle, another
    // depth, or when the memory cannot be had.
    static OffscreenGraphicsWorld* NewGWorld(QDRect const& bounds, int16_t pixelDepth, uint32_t flags);
    // Also stops the world being the current port. Null does nothing.
    static void DisposeGWorld(OffscreenGraphicsWorld* world);

    // The current port; null when none of ours is.
    static OffscreenGraphicsWorld* GetGWorld();
    static void SetGWorld(OffscreenGraphicsWorld* world);

    // While locked a host may draw into the pixels.
    bool LockPixels();
    void UnlockPixels();
    bool PixelsLocked() const { return locked; }

    uint8_t* GetPixBaseAddr() { return pixels.get(); }
    int32_t GetPixRowBytes() const { return rowBytes; }
    QDRect const& Bounds() const { return bounds; }
    int Width() const { return bounds.right - bounds.left; }
    int Height() const { return bounds.bottom - bounds.top; }

    OffscreenGraphicsWorld(OffscreenGraphicsWorld const&) = delete;
    OffscreenGraphicsWorld& operator=(OffscreenGraphicsWorld const&) = delete;

private:
    OffscreenGraphicsWorld(QDRect const& bounds, int32_t rowBytes, std::unique_ptr<uint8_t[]> pixels);
    ~OffscreenGraphicsWorld();

    QDRect bounds;
    int32_t rowBytes;
    std::unique_ptr<uint8_t[]> pixels;
    bool locked = false;
};

// The current port's pixels while they are locked, for the host's drawing;
// null when no world is current or its pixels are not locked.
extern "C" __attribute__((visibility("default"))) OffscreenPortPixels const* VorlenCurrentPortPixels();

// Its name, for the host's look-up.
inline constexpr char kVorlenCurrentPortPixelsName[] = "VorlenCurrentPortPixels";
