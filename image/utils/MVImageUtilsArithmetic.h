#pragma once
// Point-wise arithmetic on whole images: a constant added to or multiplying
// a floating plane, linear interpolation of two images, brightening, and a
// whole-pixel shift of an image's content within its own rectangle.
#include "image/pixels/Image.h"
#include "image/geometry/Vector2.h"

namespace MVImageUtils {

// Every sample of the plane += value (x= factor), in double precision; float
// planes store the nearest float. T: float, double.
template <typename T>
void ImageScalarAdd(SingleChannelImage<T>& plane, double value);
template <typename T>
void ImageScalarMultiply(SingleChannelImage<T>& plane, double factor);

// Over the first image's rectangle every colour value (opacity-last
// organisations) of output becomes a + trunc((b - a) x t); the output's
// opacity is not written. second and output cover that rectangle and share
// the first image's colour channels. F: double; T: unsigned char, unsigned short.
template <typename F, typename T>
void LerpColors(F t, Image<T> const& first, Image<T> const& second, Image<T>& output);

// Every colour value (opacity last) multiplied by factor (>= 0), truncated,
// capped at 255; opacity untouched.
void Brighten(Image<unsigned char>& image, double factor);

// Pixel (x, y) takes the former value of pixel (x - offset.x, y - offset.y)
// wherever that lies inside the image; other pixels keep their values.
// Throws std::bad_alloc (image unchanged) when its row buffer cannot be had.
// T: unsigned char, unsigned short.
template <typename T>
void ShiftImageData(Image<T>& image, Vector2<int> const& offset);

} // namespace MVImageUtils
