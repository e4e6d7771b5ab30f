/*
 * Overwrites samples in place through an iterator whose pixel.values points into the image, so an
 * assignment there changes the image itself. The whole-image fills pass image.Rect() to the
 * rectangle forms. Channel positions come from the image's organisation, which lets opacity and
 * colours be written separately. The checker pattern first prepares three colours, then picks one
 * for each fully transparent pixel from its coordinates.
 */
#include "image/utils/MVImageUtilsFill.h"

#include "image/pixels/ImageIterators.h"
#include "image/pixels/SampleConversion.h"
#include "image/system/NumericFunctions.h"

namespace MVImageUtils {

template <typename T>
void FillOpacity(Image<T>& image, T value, IntRect const& rect)
{
    const int opacity = image.organization.OpacityIndex();
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(rect, nullptr, 0.0, 1.0); it.Iterating(); it++)
        it.pixel.values[opacity] = value;
}

template <typename T>
void FillOpacity(Image<T>& image, T value)
{
    FillOpacity(image, value, image.Rect());
}

template <typename T>
void FillColors(Image<T>& image, Pixel<T> const& pixel, IntRect const& rect)
{
    // The same index range is applied to the image and to pixel, so a pixel laid out differently
    // would supply the wrong samples.
    const int first = image.organization.FirstColorIndex();
    const int last = first + image.organization.colorChannels;
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(rect, nullptr, 0.0, 1.0); it.Iterating(); it++)
        for (int c = first; c < last; ++c)
            it.pixel.values[c] = pixel.values[c];
}

template <typename T>
void FillColors(Image<T>& image, Pixel<T> const& pixel)
{
    FillColors(image, pixel, image.Rect());
}

template <typename T>
void CheckerboardInTransparentAreas(Image<T>& image)
{
    PixelOrganization const& o = image.organization;
    if (!o.hasOpacity)
        return;
    constexpr T F = SampleFullScale<T>();
    // The colours where both cell tests hold, where neither holds, and where
    // exactly one holds.
    T both[Pixel<T>::kMaxValues], neither[Pixel<T>::kMaxValues], one[Pixel<T>::kMaxValues];
    // The three local arrays hold kMaxValues entries, so the count is capped before they are
    // filled.
    const int n = std::min<int>(o.colorChannels, Pixel<T>::kMaxValues);
    // These defaults serve the other colour spaces: both and neither are full scale and one is 0,
    // which leaves a two-tone pattern.
    for (int c = 0; c < n; ++c) {
        both[c] = F;
        neither[c] = F;
        one[c] = T(0);
    }
    if (o.colorSpace == ColorSpace_RGB && n >= 3) {
        both[0] = F, both[1] = T(0), both[2] = F;
        neither[0] = T(0), neither[1] = F, neither[2] = T(0);
    } else if (o.colorSpace == ColorSpace_CMYK && n >= 4) {
        both[0] = F, both[1] = T(0), both[2] = F, both[3] = F;
        neither[0] = T(0), neither[1] = F, neither[2] = T(0), neither[3] = F;
    }
    const int opacity = o.OpacityIndex();
    const int first = o.FirstColorIndex();
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(nullptr, 0.0, 1.0); it.Iterating(); it++) {
        T* p = it.pixel.values;
        if (p[opacity] != T(0))
            continue;
        // Columns 0..2 of 6 set a, rows 0..4 of 10 set b. At (1, 7) only a holds, which picks one;
        // at (4, 7) neither holds; at (-1, 2) the column remainder is 5, so only b holds. With the
        // built-in % operator -1 would stay -1 and pass the test, making the cells uneven around
        // 0.
        const bool a = Positive_iMod(it.x, 6) <= 2;
        const bool b = Positive_iMod(it.y, 10) <= 4;
        T const* colour = (a && b) ? both : (!a && !b) ? neither : one;
        for (int c = 0; c < n; ++c)
            p[first + c] = colour[c];
    }
}

template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short, IntRect const&);
template void FillOpacity<float>(Image<float>&, float, IntRect const&);
template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short);
template void FillOpacity<float>(Image<float>&, float);

template void FillColors<unsigned char>(Image<unsigned char>&, Pixel<unsigned char> const&, IntRect const&);
template void FillColors<unsigned short>(Image<unsigned short>&, Pixel<unsigned short> const&, IntRect const&);
template void FillColors<unsigned char>(Image<unsigned char>&, Pixel<unsigned char> const&);
template void FillColors<unsigned short>(Image<unsigned short>&, Pixel<unsigned short> const&);

template void CheckerboardInTransparentAreas<unsigned char>(Image<unsigned char>&);
template void CheckerboardInTransparentAreas<unsigned short>(Image<unsigned short>&);
template void CheckerboardInTransparentAreas<float>(Image<float>&);

} // namespace MVImageUtils
