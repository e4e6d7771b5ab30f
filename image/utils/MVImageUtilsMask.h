#pragma once
// Blending a destination toward a source by a single-channel mask (full scale
// keeps the destination, 0 takes the source), and scaling only the
// destination's opacity by a mask or by the source's opacity. Rectangles are
// not clipped: they lie inside the source and the destination; the mask may
// cover more or less. Rows top down, pixels left to right, in place.
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

class ProgressUpdateSink;

namespace MVImageUtils {

// Inside the mask's rectangle every destination sample becomes
// s + (d - s) x m / full; outside it the destination pixel becomes a copy of
// the source pixel (the mask's outsideValue is not used).
// T: unsigned char, unsigned short, float.
template <typename T>
void Mask(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask, Image<T>& destination);

// The same blend everywhere, the mask's outsideValue standing in outside its
// rectangle. The second form reports start + done / total x (end - start)
// to the sink (may be null) after every finished row.
void MaskSafe(IntRect const& rect, Image<unsigned char> const& source, SingleChannelImage<unsigned char> const& mask,
              Image<unsigned char>& destination);
void MaskSafe(IntRect const& rect, Image<unsigned char> const& source, SingleChannelImage<unsigned char> const& mask,
              Image<unsigned char>& destination, ProgressUpdateSink* sink, double start, double end);

// The destination's opacity becomes the source's opacity scaled by the mask
// (outsideValue outside its rectangle); colours untouched. Both images have
// opacity. T: unsigned char, unsigned short.
template <typename T>
void MaskOpacitySafe(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask,
                     Image<T>& destination);

// The destination's opacity is multiplied by the source's opacity; colours
// untouched. Both images have opacity. T: unsigned char, unsigned short, float.
template <typename T>
void MaskWithAutoselect(IntRect const& rect, Image<T> const& source, Image<T>& destination);

} // namespace MVImageUtils
