#pragma once
// Writing constant values into images: the opacity of every pixel, the
// colour values from a pixel, and a three-colour cell pattern into fully
// transparent pixels. Rectangles are not clipped: they lie inside the image.
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

namespace MVImageUtils {

// The opacity value of every pixel of rect (the whole image in the second
// form) becomes value. The image has opacity. T: unsigned short, float.
template <typename T>
void FillOpacity(Image<T>& image, T value, IntRect const& rect);
template <typename T>
void FillOpacity(Image<T>& image, T value);

// Every colour value of every pixel of rect (the whole image in the second
// form) takes the pixel's value of the same number; opacity untouched. The
// pixel has the image's organisation. T: unsigned char, unsigned short.
template <typename T>
void FillColors(Image<T>& image, Pixel<T> const& pixel, IntRect const& rect);
template <typename T>
void FillColors(Image<T>& image, Pixel<T> const& pixel);

// Paints cells 3 pixels wide and 5 tall, repeating every 6 columns and 10
// rows through negative coordinates too, into the colour values of every
// pixel whose opacity is exactly 0; opacity untouched. RGB uses purple-red,
// green and black, CMYK their ink forms, other spaces full scale and 0. An
// image without opacity is left alone. T: unsigned char, unsigned short, float.
template <typename T>
void CheckerboardInTransparentAreas(Image<T>& image);

} // namespace MVImageUtils
