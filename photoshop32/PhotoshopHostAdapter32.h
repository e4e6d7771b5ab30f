#pragma once
// The host adapter of the plug-in for 32-bit hosts. Two answers differ from
// the plug-in for 64-bit hosts: the host's colour picker runs with Qt
// detached from the host's event loop (and no window is activated again
// afterwards), and the display colour correction lets the host draw into an
// offscreen graphics world of our own, made current for the drawing, which
// is then read back top row first with the world's own row stride.
#include "photoshop/PhotoshopHostAdapter.h"
#include "photoshop32/OffscreenGraphicsWorld.h"

class PhotoshopHostAdapter32 : public PhotoshopHostAdapter
{
    Q_OBJECT

public:
    PhotoshopHostAdapter32();
    ~PhotoshopHostAdapter32() override;

    // On the main thread (the base class brings calls from other threads
    // there). The image is drawn into the offscreen; with pOutputARGB the
    // colours come back as blue, green, red and the image's opacity, 4 bytes
    // a pixel, else as red, green, blue into the image's own rows. Without
    // an offscreen of the image's size, or when the host could not draw,
    // nothing is written.
    void _InternalColorCorrect(ByteImage* pImage, UInt8* pOutputARGB) override;

    // The offscreen of the last correction (null before the first) and its
    // bounds: top 0, left 0, bottom the height, right the width.
    OffscreenGraphicsWorld const* Offscreen() const { return offscreen; }
    QDRect const& OffscreenBounds() const { return offscreenBounds; }

protected:
    OSErr RunHostColorPicker(ColorServicesInfo& info) override;

private:
    OffscreenGraphicsWorld* offscreen = nullptr;
    QDRect offscreenBounds;
};
