#pragma once
// Resampling of 8-bit and 16-bit images between rectangles: the destination
// image (possibly a tile of dstRect) is filled from the source with the scale
// srcRect size / dstRect size. Only the sizes of the two rectangles enter the
// mapping: destination and source coordinates share their origin.
#include "image/pixels/Image.h"

namespace MVImageUtils {

// The kernel of ScaleImage; any other value writes nothing.
enum Interpolation : int {
    NearestNeighbor = 0,      // nearest source pixel, sampled at pixel centres
    Tent = 1,                 // 4 taps, widened when shrinking
    Cubic = 2,                // 4-tap Keys cubic convolution, a = -0.5
    Lanczos = 3,              // 8-tap Lanczos of order 2, widened when shrinking
    LanczosNarrow = 4,        // the same, never widened
    NearestNeighborShift = 5  // nearest by rounding; a plain copy over equal rectangles
};

// Entries of a kernel table: the kernel sampled from distance 0 to its reach.
constexpr int kKernelTableSize = 10000;

template <typename T>
void ScaleImage(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                Interpolation interpolation);

// Separable table kernels: 4 taps over a table of reach 2, 8 taps over reach 4.
template <typename T>
void ScaleImage4tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    float const* table, int tableSize);
template <typename T>
void ScaleImage8tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    float const* table, int tableSize);

template <typename T>
void ScaleImageNearestNeighbor(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect);
template <typename T>
void ScaleImageNearestNeighborShift(Image<T>& dst, Image<T> const& src, IntRect const& srcRect,
                                    IntRect const& dstRect);

// Two-pass resamplers through an intermediate image of dst width x srcRect
// height; taps outside move to the nearest edge pixel, weights are not
// normalised and each pass rounds to the sample type.
template <typename T>
void ScaleImageLanczos(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect, int a);
template <typename T>
void ScaleImageBicubic(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect);
template <typename T>
void ScaleImageBilinear(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect);

} // namespace MVImageUtils
