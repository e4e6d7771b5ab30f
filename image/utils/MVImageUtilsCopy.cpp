/*
 * Copies samples between images that share one coordinate system: the source pixel at (x, y) lands
 * at (x, y) in the destination, not at an offset from a corner. The public templates settle the
 * rectangle, as given or as an overlap, and most hand the loops to private helpers. To-byte copies
 * treat a row as one flat run of samples, from-byte copies go pixel by pixel, and single-channel
 * copies share one helper. CopyRegion and QuickRGBToGray carry their own loops.
 */
#include "image/utils/MVImageUtilsCopy.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace MVImageUtils {

namespace {

// Converts rows of rect value by value; both images stepped by the source's
// channelsPerPixel within a row, by their own rowStep between rows.
template <typename From, typename To>
void ConvertRegion(Image<From> const& source, Image<To>& destination, IntRect const& rect)
{
    if (rect.IsEmpty())
        return;
    // The row is one flat index range, so pixelStep is not consulted: 10 pixels of 4 values give i
    // = 0..39. Both images must hold their pixels packed at that many values. Widening to
    // ptrdiff_t first keeps the product out of int.
    const ptrdiff_t count = ptrdiff_t(rect.Width()) * source.organization.channelsPerPixel;
    for (int y = rect.top; y < rect.bottom; ++y) {
        From const* s = source.PixelAt(rect.left, y);
        To* d = destination.PixelAt(rect.left, y);
        for (ptrdiff_t i = 0; i < count; ++i)
            d[i] = ConvertSample<To>(s[i]);
    }
}

// Converts the source's channelsPerPixel values of every pixel of rect,
// stepping each image by its own pixelStep and rowStep.
template <typename From, typename To>
void ConvertPixels(Image<From> const& source, Image<To>& destination, IntRect const& rect)
{
    if (rect.IsEmpty())
        return;
    // The source decides how many values are written, so the destination pixel needs room for at
    // least n. Extra destination values, such as a fourth when n is 3, keep what they held.
    const int width = rect.Width(), n = source.organization.channelsPerPixel;
    const ptrdiff_t sStep = source.pixelStep, dStep = destination.pixelStep;
    for (int y = rect.top; y < rect.bottom; ++y) {
        From const* s = source.PixelAt(rect.left, y);
        To* d = destination.PixelAt(rect.left, y);
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
            for (int c = 0; c < n; ++c)
                d[c] = ConvertSample<To>(s[c]);
    }
}

// Offsets each row pointer to its channel once, then strides by whole pixels, so the two images
// may differ in layout. Neither the area nor the channel numbers are checked here; callers pass an
// area that is already clipped.
template <typename T>
void CopyChannel(Image<T> const& source, int sourceChannel, Image<T>& destination, int destinationChannel,
                 IntRect const& area)
{
    if (area.IsEmpty())
        return;
    const int width = area.Width();
    const ptrdiff_t sStep = source.pixelStep, dStep = destination.pixelStep;
    for (int y = area.top; y < area.bottom; ++y) {
        T const* s = source.PixelAt(area.left, y) + sourceChannel;
        T* d = destination.PixelAt(area.left, y) + destinationChannel;
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
            *d = *s;
    }
}

} // namespace

template <typename T>
void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination, IntRect const& rect)
{
    ConvertRegion(source, destination, rect);
}

template <typename T>
void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination)
{
    // If an axis runs 0..10 in the source and 5..20 in the destination, only 5..10 is converted.
    ConvertRegion(source, destination, source.Rect().Intersection(destination.Rect()));
}

template <typename T>
void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination, IntRect const& rect)
{
    ConvertPixels(source, destination, rect);
}

template <typename T>
void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination)
{
    CopyFromByteImage(source, destination, source.Rect().Intersection(destination.Rect()));
}

template <typename T>
void CopyRegion(Image<T> const& source, Image<T>& destination, IntRect const& rect)
{
    // Clipping comes first, so rect may reach beyond either image and the loops below only see
    // positions that both images hold.
    const IntRect area = rect.Intersection(source.Rect()).Intersection(destination.Rect());
    if (area.IsEmpty())
        return;
    const int width = area.Width();
    // Never reads past the source pixel when the destination has more values.
    const int n = std::min(destination.organization.channelsPerPixel, source.organization.channelsPerPixel);
    const ptrdiff_t sStep = source.pixelStep, dStep = destination.pixelStep;
    // Steps equal to n mean that no pixel has a value to skip or keep. A 3-value source into a
    // 4-value destination has n = 3 but dStep = 4, so it takes the slower loop and the fourth
    // value stays as it was. The memcpy path needs source and destination rows that do not overlap
    // in memory.
    if (sStep == n && dStep == n) {
        // Pixels packed alike on both sides: a row is one contiguous run.
        const size_t rowBytes = size_t(width) * size_t(n) * sizeof(T);
        for (int y = area.top; y < area.bottom; ++y)
            std::memcpy(destination.PixelAt(area.left, y), source.PixelAt(area.left, y), rowBytes);
        return;
    }
    for (int y = area.top; y < area.bottom; ++y) {
        T const* s = source.PixelAt(area.left, y);
        T* d = destination.PixelAt(area.left, y);
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
            for (int c = 0; c < n; ++c)
                d[c] = s[c];
    }
}

template <typename T>
void CopyArbitraryChannel(Image<T> const& source, int sourceChannel, Image<T>& destination, int destinationChannel)
{
    CopyChannel(source, sourceChannel, destination, destinationChannel,
                source.Rect().Intersection(destination.Rect()));
}

template <typename T>
void CopyOpacityChannel(Image<T> const& source, Image<T>& destination)
{
    // Without opacity the channel after the colours lies outside the pixel.
    if (!source.organization.hasOpacity || !destination.organization.hasOpacity)
        return;
    // Channel numbers start at 0, so after three colours the opacity is channel 3.
    CopyArbitraryChannel(source, source.organization.colorChannels, destination,
                         destination.organization.colorChannels);
}

template <typename T>
void CopyImage1ToOpacity(SingleChannelImage<T> const& source, Image<T>& destination)
{
    if (!destination.organization.hasOpacity)
        return;
    CopyChannel<T>(source, 0, destination, destination.organization.OpacityIndex(),
                   source.Rect().Intersection(destination.Rect()));
}

Image<unsigned char>* QuickRGBToGray(Image<unsigned char> const& source)
{
    PixelOrganization const& so = source.organization;
    const PixelOrganization gray = PixelOrganization::Make(ColorSpace_Gray, 1, so.hasOpacity, true);
    Image<unsigned char>* result = nullptr;
    // Only std::bad_alloc becomes a null result; any other exception passes to the caller.
    try {
        result = new Image<unsigned char>(gray, source.Rect());
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
    IntRect const& r = source.Rect();
    // An empty source still yields a new image, not null, so the caller has an object to delete in
    // this case too.
    if (r.IsEmpty())
        return result;
    // Three consecutive samples are read from this index, so the source must have at least three
    // colour channels.
    const int first = so.FirstColorIndex();
    const int opacity = so.OpacityIndex();
    const int width = r.Width();
    const ptrdiff_t sStep = source.pixelStep, dStep = result->pixelStep;
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char const* s = source.PixelAt(r.left, y);
        unsigned char* d = result->PixelAt(r.left, y);
        for (int x = 0; x < width; ++x, s += sStep, d += dStep) {
            // The bytes are summed as int, so the sum cannot wrap, and adding 0.5 before the
            // truncating cast rounds to nearest: 10, 11, 11 give 32 / 3 + 0.5 = 11.17, stored as
            // 11. Three values of 255 give 255.5, which the clamp brings to 255.
            const double value = (s[first] + s[first + 1] + s[first + 2]) / 3.0 + 0.5;
            d[0] = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
            if (so.hasOpacity)
                d[1] = s[opacity];
        }
    }
    return result;
}

// The template bodies are in this file, so other files can link only against the types listed
// here; a new sample type needs its own line for each function used.
template void CopyRegionToByte<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&, IntRect const&);
template void CopyRegionToByte<unsigned short>(Image<unsigned short> const&, Image<unsigned char>&, IntRect const&);
template void CopyRegionToByte<float>(Image<float> const&, Image<unsigned char>&, IntRect const&);
template void CopyRegionToByte<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyRegionToByte<unsigned short>(Image<unsigned short> const&, Image<unsigned char>&);
template void CopyRegionToByte<float>(Image<float> const&, Image<unsigned char>&);

template void CopyFromByteImage<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&, IntRect const&);
template void CopyFromByteImage<unsigned short>(Image<unsigned char> const&, Image<unsigned short>&, IntRect const&);
template void CopyFromByteImage<float>(Image<unsigned char> const&, Image<float>&, IntRect const&);
template void CopyFromByteImage<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyFromByteImage<unsigned short>(Image<unsigned char> const&, Image<unsigned short>&);
template void CopyFromByteImage<float>(Image<unsigned char> const&, Image<float>&);

template void CopyRegion<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&, IntRect const&);
template void CopyRegion<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&, IntRect const&);

template void CopyArbitraryChannel<unsigned char>(Image<unsigned char> const&, int, Image<unsigned char>&, int);
template void CopyArbitraryChannel<unsigned short>(Image<unsigned short> const&, int, Image<unsigned short>&, int);
template void CopyArbitraryChannel<float>(Image<float> const&, int, Image<float>&, int);

template void CopyOpacityChannel<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyOpacityChannel<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&);

template void CopyImage1ToOpacity<unsigned char>(SingleChannelImage<unsigned char> const&, Image<unsigned char>&);
template void CopyImage1ToOpacity<unsigned short>(SingleChannelImage<unsigned short> const&, Image<unsigned short>&);

} // namespace MVImageUtils
