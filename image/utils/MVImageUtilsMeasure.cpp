/*
 * Scans pixels without changing the image and reduces them to a rectangle or a colour. The area
 * functions differ in the channel they look at and the test they hand to BoundingBox. The colour
 * functions share Average and differ in how a position is mapped to a pixel and in the type of the
 * sums: double for a plain rectangle, int32_t for a tiled area.
 */
#include "image/utils/MVImageUtilsMeasure.h"

#include <algorithm>
#include <cstdint>

#include "image/system/NumericFunctions.h"

namespace MVImageUtils {

namespace {

// Bounding box of the positions whose sample passes counts(sample), starting
// inverted and ending all zeros when nothing counted.
template <typename T, typename Counts>
IntRect BoundingBox(Image<T> const& image, int channel, Counts counts)
{
    IntRect const& r = image.Rect();
    // Left and top start at the far edges, right and bottom at the near ones, so the first counted
    // sample replaces all four. A lone hit at (3, 4) gives 3, 4, 4, 5, since right and bottom are
    // exclusive.
    IntRect box(r.right, r.bottom, r.left, r.top);
    bool any = false;
    for (int y = r.top; y < r.bottom; ++y) {
        T const* p = image.PixelAt(r.left, y) + channel;
        for (int x = r.left; x < r.right; ++x, p += image.pixelStep) {
            if (!counts(*p))
                continue;
            any = true;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    if (!any)
        box.Set(0, 0, 0, 0);
    return box;
}

// v + 0.5 limited to 0..255 and truncated.
inline unsigned char RoundToByte(double v)
{
    return static_cast<unsigned char>(std::clamp(v + 0.5, 0.0, 255.0));
}

// Sums every position of area read at read(x, y) into sums of type S, then
// writes the rounded averages into result.
template <typename S, typename Read>
void Average(Image<unsigned char> const& image, IntRect const& area, Pixel<unsigned char>& result, Read read)
{
    PixelOrganization const& o = image.organization;
    const int cpp = std::min<int>(result.organization.channelsPerPixel, Pixel<unsigned char>::kMaxValues);
    // Clearing first gives a defined 0 to the early return and to colours that have no opacity
    // behind them.
    for (int c = 0; c < cpp; ++c)
        result.values[c] = 0;
    if (area.IsEmpty())
        return;
    const double n = double(area.Area());
    S sums[Pixel<unsigned char>::kMaxValues] = {};
    if (o.hasOpacity) {
        const int opacity = o.OpacityIndex();
        const int colours = std::min<int>(o.colorChannels, Pixel<unsigned char>::kMaxValues - 1);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                unsigned char const* p = read(x, y);
                // Each colour is weighted by its pixel's opacity. Colour 200 at opacity 255 beside
                // colour 0 at opacity 0 sums to 51000 over 255, so the average stays 200, while
                // the opacity is 255 / 2 = 127.5, rounded to 128.
                const S a = p[opacity];
                sums[opacity] += a;
                for (int c = 0; c < colours; ++c)
                    sums[c] += a * S(p[c]);
            }
        const int resultOpacity = result.organization.OpacityIndex();
        result.values[resultOpacity] = RoundToByte(double(sums[opacity]) / n);
        // When every pixel is fully transparent this sum is 0 and cannot be a divisor; the colours
        // keep the 0 written above.
        if (sums[opacity] > 0)
            for (int c = 0; c < colours; ++c)
                result.values[c] = RoundToByte(double(sums[c]) / double(sums[opacity]));
    } else {
        const int values = std::min<int>(o.channelsPerPixel, Pixel<unsigned char>::kMaxValues);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                unsigned char const* p = read(x, y);
                for (int c = 0; c < values; ++c)
                    sums[c] += S(p[c]);
            }
        for (int c = 0; c < values; ++c)
            result.values[c] = RoundToByte(double(sums[c]) / n);
    }
}

} // namespace

IntRect NonzeroArea(SingleChannelImage<unsigned char> const& plane)
{
    return BoundingBox(plane, 0, [](unsigned char v) { return v != 0; });
}

IntRect NonzeroArea(SingleChannelImage<unsigned short> const& plane)
{
    return BoundingBox(plane, 0, [](unsigned short v) { return v != 0; });
}

IntRect NonzeroArea(SingleChannelImage<float> const& plane)
{
    // Negative and NaN samples fail this comparison and do not count.
    return BoundingBox(plane, 0, [](float v) { return v > 0.0f; });
}

IntRect NonzeroArea(SingleChannelImage<double> const& plane)
{
    return BoundingBox(plane, 0, [](double v) { return v > 0.0; });
}

IntRect OpaqueArea(Image<unsigned char> const& image)
{
    return BoundingBox(image, image.organization.OpacityIndex(), [](unsigned char v) { return v != 0; });
}

void GetAverageColor(Image<unsigned char> const& image, IntRect const& rect, Pixel<unsigned char>& result)
{
    // A double holds these whole-number sums exactly up to 2^53, so a large rectangle does not
    // need the pixel limit of the 32-bit form.
    Average<double>(image, rect, result, [&](int x, int y) { return image.PixelAt(x, y); });
}

void GetAverageColorTile(Image<unsigned char> const& image, IntRect const& tile, IntRect const& area,
                         Pixel<unsigned char>& result)
{
    const int w = tile.Width(), h = tile.Height();
    // An empty tile has nothing to repeat: the average of nothing.
    Average<int32_t>(image, (w > 0 && h > 0) ? area : IntRect(), result, [&](int x, int y) {
        // Offsets are taken from the tile's corner: with tile.left = 10 and w = 4, x = 9 has
        // offset -1, which wraps to 3 and reads column 13.
        return image.PixelAt(tile.left + Positive_iMod(x - tile.left, w), tile.top + Positive_iMod(y - tile.top, h));
    });
}

} // namespace MVImageUtils
