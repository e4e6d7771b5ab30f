#pragma once
// Work over horizontal bands of an area on every core, and the first write
// of fresh images done that way.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QThread>

#include "filter/MapOnPool.h"
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

// Areas smaller than this are worked on the calling thread alone.
constexpr int64_t kBandedPixels = int64_t(1) << 20;

// Runs work over horizontal bands of area on the global pool, one band a
// thread, and waits for them; small areas on the calling thread.
template <typename Work>
void InRowBands(IntRect const& area, Work const& work)
{
    if (area.IsEmpty())
        return;
    const int threads = std::max(QThread::idealThreadCount(), 1);
    if (area.Area() < kBandedPixels || threads == 1) {
        work(area);
        return;
    }
    // Each band carries the work it runs, made before the hand-over to the pool.
    struct Band
    {
        IntRect rect;
        Work const* work;
    };
    std::vector<Band> bands;
    for (IntRect const& rect : area.DivideIntoHorizontalStrips(unsigned(threads)))
        bands.push_back({ rect, &work });
    MapOnPool(bands, [](Band const& band) { (*band.work)(band.rect); });
}

// Writes 0 to every byte of the image's rows, band by band on every core, so
// that whoever writes it next finds its memory in place (the system clears
// each fresh page on its first touch). Tasks that fill an image tile by tile
// side by side would otherwise fault in pages whose page tables the others
// are filling too, and wait for each other.
template <typename T>
void TouchImage(Image<T>& image)
{
    MVImageBuffer& buffer = image.buffer;
    InRowBands(buffer.rect, [&buffer](IntRect const& band) {
        for (int y = band.top; y < band.bottom; ++y)
            std::memset(buffer.PixelAddress(buffer.rect.left, y), 0, size_t(buffer.rowBytes));
    });
}
