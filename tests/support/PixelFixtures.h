#pragma once
// Small helpers for tests that build images value by value.
#include <initializer_list>

#include "image/pixels/Image.h"

namespace PixelFixtures {

inline const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);
inline const PixelOrganization kRGBA = PixelOrganization::Make(ColorSpace_RGB, 3, true, true);
inline const PixelOrganization kARGB = PixelOrganization::Make(ColorSpace_RGB, 3, true, false);

// Sets every value of every pixel to value(x, y, c).
template <typename T, typename F>
void SetEach(Image<T>& image, F value)
{
    IntRect const& r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.buffer.channels; ++c)
                image.PixelAt(x, y)[c] = static_cast<T>(value(x, y, c));
}

// Sets the values of pixel (x, y) in order.
template <typename T>
void SetPixel(Image<T>& image, int x, int y, std::initializer_list<double> values)
{
    int c = 0;
    for (double v : values)
        image.PixelAt(x, y)[c++] = static_cast<T>(v);
}

// Sets the plane's values row by row from the top-left.
template <typename T>
void SetPlane(SingleChannelImage<T>& plane, std::initializer_list<double> values)
{
    IntRect const& r = plane.Rect();
    auto it = values.begin();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right && it != values.end(); ++x)
            *plane.PixelAt(x, y) = static_cast<T>(*it++);
}

} // namespace PixelFixtures
