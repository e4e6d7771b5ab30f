/*
 * Combines a source and a destination, mostly under a mask, and writes the result into the
 * destination. Overloads of Blend and ScaleOpacity hold the arithmetic for each sample type, with
 * full scale 255, 32768 or 1.0, so the loops read the same for all types. Mask and MaskSafe blend
 * whole pixels, while MaskOpacitySafe and MaskWithAutoselect rewrite opacity alone. Where the mask
 * ends, Mask copies the source, but the two Safe functions go through MaskValue and use
 * outsideValue.
 */
#include "image/utils/MVImageUtilsMask.h"

#include "image/pixels/ImageIterators.h"

namespace MVImageUtils {

namespace {

// s + (d - s) x m / full; the integer quotient truncates toward zero, so the
// result always lies between s and d.
inline unsigned char Blend(unsigned char s, unsigned char d, unsigned char m)
{
    // For s = 200, d = 100, m = 128 the product is -12800, the quotient -50 and the result 150.
    // The arithmetic is signed because d - s may be negative.
    return static_cast<unsigned char>(int(s) + (int(m) * (int(d) - int(s))) / 255);
}
inline unsigned short Blend(unsigned short s, unsigned short d, unsigned short m)
{
    // With samples up to 32768 the product stays within 2^30 and fits an int. A right shift
    // instead of the division would round negative products down, not toward zero.
    return static_cast<unsigned short>(int(s) + (int(m) * (int(d) - int(s))) / 32768);
}
inline float Blend(float s, float d, float m)
{
    return s + (d - s) * m;
}

// a x b / full with non-negative factors, rounded down.
inline unsigned char ScaleOpacity(unsigned char a, unsigned char b)
{
    return static_cast<unsigned char>((unsigned(a) * unsigned(b)) / 255u);
}
inline unsigned short ScaleOpacity(unsigned short a, unsigned short b)
{
    // 32768 x 32768 shifted right by 15 is 32768 again, so full scale times full scale stays full
    // scale.
    return static_cast<unsigned short>((unsigned(a) * unsigned(b)) >> 15);
}
inline float ScaleOpacity(float a, float b)
{
    return a * b;
}

// Tests the bounds on each call, so x and y may lie anywhere and the mask's samples are read only
// inside its rectangle.
template <typename T>
inline T MaskValue(SingleChannelImage<T> const& mask, int x, int y)
{
    return mask.Rect().Contains(Vector2<int>(x, y)) ? *mask.PixelAt(x, y) : mask.outsideValue;
}

} // namespace

template <typename T>
void Mask(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask, Image<T>& destination)
{
    if (rect.IsEmpty())
        return;
    // The destination's value count drives the loops, so a source pixel must hold at least as many
    // values.
    const int n = destination.organization.channelsPerPixel;
    IntRect const& m = mask.Rect();
    for (int y = rect.top; y < rect.bottom; ++y) {
        // The row test does not change along x, so it is made once per row; only the column test
        // stays in the inner loop.
        const bool rowInside = y >= m.top && y < m.bottom;
        T const* s = source.PixelAt(rect.left, y);
        T* d = destination.PixelAt(rect.left, y);
        for (int x = rect.left; x < rect.right; ++x, s += source.pixelStep, d += destination.pixelStep) {
            if (rowInside && x >= m.left && x < m.right) {
                const T v = *mask.PixelAt(x, y);
                for (int c = 0; c < n; ++c)
                    d[c] = Blend(s[c], d[c], v);
            } else {
                for (int c = 0; c < n; ++c)
                    d[c] = s[c];
            }
        }
    }
}

void MaskSafe(IntRect const& rect, Image<unsigned char> const& source, SingleChannelImage<unsigned char> const& mask,
              Image<unsigned char>& destination)
{
    // A null sink runs the same loop without reporting, so both forms give the same pixels.
    MaskSafe(rect, source, mask, destination, nullptr, 0.0, 1.0);
}

void MaskSafe(IntRect const& rect, Image<unsigned char> const& source, SingleChannelImage<unsigned char> const& mask,
              Image<unsigned char>& destination, ProgressUpdateSink* sink, double start, double end)
{
    const int n = source.organization.channelsPerPixel;
    Image<unsigned char>::LeftToRightTopToBottomConstIterator it(source);
    for (it.Start(rect, sink, start, end); it.Iterating(); it++) {
        const unsigned char v = MaskValue(mask, it.x, it.y);
        unsigned char const* s = it.pixel.values;
        unsigned char* d = destination.PixelAt(it.x, it.y);
        for (int c = 0; c < n; ++c)
            d[c] = Blend(s[c], d[c], v);
    }
}

template <typename T>
void MaskOpacitySafe(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask,
                     Image<T>& destination)
{
    const int sOpacity = source.organization.OpacityIndex();
    const int dOpacity = destination.organization.OpacityIndex();
    // The iterator walks the destination because that is the image written; the source is looked
    // up at the same coordinates. The destination's old opacity is not a factor, unlike in
    // MaskWithAutoselect.
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(rect, nullptr, 0.0, 1.0); it.Iterating(); it++)
        it.pixel.values[dOpacity] = ScaleOpacity(source.PixelAt(it.x, it.y)[sOpacity], MaskValue(mask, it.x, it.y));
}

template <typename T>
void MaskWithAutoselect(IntRect const& rect, Image<T> const& source, Image<T>& destination)
{
    const int sOpacity = source.organization.OpacityIndex();
    const int dOpacity = destination.organization.OpacityIndex();
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(rect, nullptr, 0.0, 1.0); it.Iterating(); it++) {
        // The reference points at the sample inside the destination, so the old value is a factor
        // and each further call scales it again: 255 with a source opacity of 128 becomes 128,
        // then 64.
        T& a = it.pixel.values[dOpacity];
        a = ScaleOpacity(a, source.PixelAt(it.x, it.y)[sOpacity]);
    }
}

template void Mask<unsigned char>(IntRect const&, Image<unsigned char> const&, SingleChannelImage<unsigned char> const&,
                                  Image<unsigned char>&);
template void Mask<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                   SingleChannelImage<unsigned short> const&, Image<unsigned short>&);
template void Mask<float>(IntRect const&, Image<float> const&, SingleChannelImage<float> const&, Image<float>&);

template void MaskOpacitySafe<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                             SingleChannelImage<unsigned char> const&, Image<unsigned char>&);
template void MaskOpacitySafe<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                              SingleChannelImage<unsigned short> const&, Image<unsigned short>&);

template void MaskWithAutoselect<unsigned char>(IntRect const&, Image<unsigned char> const&, Image<unsigned char>&);
template void MaskWithAutoselect<unsigned short>(IntRect const&, Image<unsigned short> const&, Image<unsigned short>&);
template void MaskWithAutoselect<float>(IntRect const&, Image<float> const&, Image<float>&);

} // namespace MVImageUtils
