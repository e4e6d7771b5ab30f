#include "photoshop32/PhotoshopHostAdapter32.h"

#include <limits>

#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop32/HostEventLoopDetachment.h"

PhotoshopHostAdapter32::PhotoshopHostAdapter32() : offscreen(nullptr) {}

PhotoshopHostAdapter32::~PhotoshopHostAdapter32()
{
    OffscreenGraphicsWorld::DisposeGWorld(offscreen);
    offscreen = nullptr;
}

// The picker's modal run belongs to the host: Qt takes no native event until
// it returns, however it ends, and no window is activated again afterwards.
OSErr PhotoshopHostAdapter32::RunHostColorPicker(ColorServicesInfo& info)
{
    DetachedFromHostEventLoop detached;
    return MVPhotoshopUtil::SafeColorServices(&info);
}

void PhotoshopHostAdapter32::_InternalColorCorrect(ByteImage* pImage, UInt8* pOutputARGB)
{
    FilterRecord* const record = gFilterRecord;
    if (!pImage || !record || !record->displayPixels || !pImage->buffer.data)
        return;
    const int width = pImage->Width();
    const int height = pImage->Height();
    // The offscreen's rectangle holds 16-bit coordinates.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int16_t>::max() ||
        height > std::numeric_limits<int16_t>::max())
        return;
    const int channels = pImage->buffer.channels;
    if (pOutputARGB ? channels < 1 : channels < 3)
        return;

    // 1. One offscreen while the images keep their size.
    if (!offscreen || offscreenBounds.bottom != height || offscreenBounds.right != width) {
        OffscreenGraphicsWorld::DisposeGWorld(offscreen);
        offscreenBounds = QDRect{0, 0, int16_t(height), int16_t(width)};
        offscreen = OffscreenGraphicsWorld::NewGWorld(offscreenBounds, 24, OffscreenGraphicsWorld::keepLocal);
        if (!offscreen)
            return;
    }

    // 2. The image as the host's pixel map.
    PSPixelMap map{};
    map.version = 0;
    map.bounds = VRect{0, 0, height, width};
    map.imageMode = MVPhotoshopUtil::PixelOrgSpaceToImageMode(pImage->organization.colorSpace);
    map.rowBytes = pImage->buffer.rowBytes;
    map.colBytes = channels;
    map.planeBytes = 1;
    map.baseAddr = pImage->buffer.data;
    VRect source = map.bounds;

    // 3. The host draws into the current port, which is the offscreen for
    // the length of the call. When it could not draw, the offscreen holds
    // another image's colours (or none): nothing is read back then.
    OffscreenGraphicsWorld* const savedPort = OffscreenGraphicsWorld::GetGWorld();
    OffscreenGraphicsWorld::SetGWorld(offscreen);
    OSErr drawn = paramErr;
    if (offscreen->LockPixels()) {
        drawn = record->displayPixels(&map, &source, 0, 0, nullptr);
        offscreen->UnlockPixels();
    }
    OffscreenGraphicsWorld::SetGWorld(savedPort);
    if (drawn != noErr)
        return;

    // 4. Read back top row first, skipping each pixel's unused first byte.
    uint8_t const* const base = offscreen->GetPixBaseAddr();
    const ptrdiff_t rowBytes = offscreen->GetPixRowBytes();
    const int opacity = pImage->organization.hasOpacity ? pImage->organization.OpacityIndex() : -1;
    IntRect const& r = pImage->Rect();
    uint8_t* to = pOutputARGB;
    for (int y = 0; y < height; ++y) {
        uint8_t const* from = base + ptrdiff_t(y) * rowBytes;
        unsigned char* pixel = pImage->PixelAt(r.left, r.top + y);
        if (pOutputARGB) {
            for (int x = 0; x < width; ++x, from += 4, to += 4, pixel += pImage->pixelStep) {
                to[0] = from[3];
                to[1] = from[2];
                to[2] = from[1];
                to[3] = opacity >= 0 ? pixel[opacity] : 255;
            }
        } else {
            for (int x = 0; x < width; ++x, from += 4, pixel += pImage->pixelStep) {
                pixel[0] = from[1];
                pixel[1] = from[2];
                pixel[2] = from[3];
            }
        }
    }
}
