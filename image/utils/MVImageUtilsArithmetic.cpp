/*
 * Each function works directly on the samples, with a single pass over the pixels or rows and no
 * state kept between calls. The scalar functions and the brightening change their image in place,
 * and the interpolation writes to a third image. The shift also works in place, which is why its
 * row order and its one-row buffer matter.
 */
#include "image/utils/MVImageUtilsArithmetic.h"

#include <cstring>
#include <new>

#include "image/pixels/HostMemory.h"
#include "image/pixels/ImageIterators.h"

namespace MVImageUtils {

// Instantiated for floating planes only, so the result needs no limiting or rounding to an integer
// range.
template <typename T>
void ImageScalarAdd(SingleChannelImage<T>& plane, double value)
{
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(plane);
    for (it.Start(nullptr, 0.0, 1.0); it.Iterating(); it++)
        *it.value = static_cast<T>(static_cast<double>(*it.value) + value);
}

template <typename T>
void ImageScalarMultiply(SingleChannelImage<T>& plane, double factor)
{
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(plane);
    for (it.Start(nullptr, 0.0, 1.0); it.Iterating(); it++)
        *it.value = static_cast<T>(static_cast<double>(*it.value) * factor);
}

template <typename F, typename T>
void LerpColors(F t, Image<T> const& first, Image<T> const& second, Image<T>& output)
{
    IntRect const& r = first.Rect();
    if (r.IsEmpty())
        return;
    const int n = first.organization.colorChannels;
    // Each image is stepped by the shared colour channels plus its own opacity.
    const int s1 = n + (first.organization.hasOpacity ? 1 : 0);
    const int s2 = n + (second.organization.hasOpacity ? 1 : 0);
    const int so = n + (output.organization.hasOpacity ? 1 : 0);
    for (int y = r.top; y < r.bottom; ++y) {
        // Looked up anew for each row, so the three images may differ in row length and origin.
        T const* a = first.PixelAt(r.left, y);
        T const* b = second.PixelAt(r.left, y);
        T* o = output.PixelAt(r.left, y);
        for (int x = r.left; x < r.right; ++x, a += s1, b += s2, o += so)
            for (int c = 0; c < n; ++c) {
                // Signed, as b may be below a. The cast drops the fraction towards a: from 10 to 5
                // at t = 0.5 the change is -2 and the result 8, from 5 to 10 it is 2 and the
                // result 7. Nothing is capped, so t must be in 0..1 to keep the result between a
                // and b.
                const int difference = int(b[c]) - int(a[c]);
                o[c] = static_cast<T>(int(a[c]) + static_cast<int>(double(difference) * double(t)));
            }
    }
}

void Brighten(Image<unsigned char>& image, double factor)
{
    const int n = image.organization.colorChannels;
    Image<unsigned char>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(nullptr, 0.0, 1.0); it.Iterating(); it++)
        for (int c = 0; c < n; ++c) {
            const double p = double(it.pixel.values[c]) * factor;
            // Tested before the cast, because converting a double beyond the range of unsigned
            // char is undefined. 200 x 1.5 gives 255, and 101 x 1.5 gives 151.
            it.pixel.values[c] = p > 255.0 ? 255 : static_cast<unsigned char>(p);
        }
}

template <typename T>
void ShiftImageData(Image<T>& image, Vector2<int> const& offset)
{
    IntRect const& bounds = image.Rect();
    // The destination area: the bounds moved by the offset and cut to the image. For a 10 x 10
    // image at the origin and offset (3, -2) it is x 3..9, y 0..7, and row y reads row y + 2 from
    // x = 0.
    IntRect r = bounds.OffsetEx(offset);
    r.Intersect(bounds);
    // Equal means a zero offset, empty means everything moved out; both leave the image alone and
    // need no buffer.
    if (r == bounds || r.IsEmpty())
        return;
    const size_t bytes = size_t(r.Width()) * size_t(image.buffer.pixelBytes);
    // Frees the row on every way out of the function.
    struct RowBuffer
    {
        void* memory;
        ~RowBuffer() { host_free(memory); }
    } row{host_malloc(bytes)};
    if (!row.memory)
        throw std::bad_alloc();
    // Bottom up when moving down, so every source row is read before it is overwritten.
    const bool upward = offset.y > 0;
    for (int i = 0; i < r.Height(); ++i) {
        const int y = upward ? r.bottom - 1 - i : r.top + i;
        // Copied through the buffer because in a purely sideways shift source and destination
        // overlap within one row, which memcpy does not allow.
        std::memcpy(row.memory, image.PixelAt(r.left - offset.x, y - offset.y), bytes);
        std::memcpy(image.PixelAt(r.left, y), row.memory, bytes);
    }
}

template void ImageScalarAdd<float>(SingleChannelImage<float>&, double);
template void ImageScalarAdd<double>(SingleChannelImage<double>&, double);
template void ImageScalarMultiply<float>(SingleChannelImage<float>&, double);
template void ImageScalarMultiply<double>(SingleChannelImage<double>&, double);

template void LerpColors<double, unsigned char>(double, Image<unsigned char> const&, Image<unsigned char> const&,
                                                Image<unsigned char>&);
template void LerpColors<double, unsigned short>(double, Image<unsigned short> const&, Image<unsigned short> const&,
                                                 Image<unsigned short>&);

template void ShiftImageData<unsigned char>(Image<unsigned char>&, Vector2<int> const&);
template void ShiftImageData<unsigned short>(Image<unsigned short>&, Vector2<int> const&);

} // namespace MVImageUtils
