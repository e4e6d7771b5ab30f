#pragma once
// Copies of rectangles between images of the same or different sample types
// (with the fixed sample conversions), single-channel copies and a quick grey
// conversion. Plain loops: no progress, no abort test, no allocation except
// the new image of QuickRGBToGray. Rows top down, pixels left to right.
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

namespace MVImageUtils {

// T to 8 bits over rect, which must lie inside both images (not clipped).
// Both images are stepped by the source's channelsPerPixel. T: unsigned char,
// unsigned short, float.
template <typename T>
void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination, IntRect const& rect);
// The same over the overlap of the two rectangles.
template <typename T>
void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination);

// 8 bits to T over rect, which must lie inside both images (not clipped);
// each image is stepped by its own pixel and row steps.
// T: unsigned char, unsigned short, float.
template <typename T>
void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination, IntRect const& rect);
// The same over the overlap of the two rectangles.
template <typename T>
void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination);

// Same-type copy of rect clipped to both images: the destination's
// channelsPerPixel values per pixel (never more than the source has).
// T: unsigned char, unsigned short.
template <typename T>
void CopyRegion(Image<T> const& source, Image<T>& destination, IntRect const& rect);

// Over the overlap, destination sample destinationChannel takes source
// sample sourceChannel; both must lie below each image's channelsPerPixel.
// T: unsigned char, unsigned short, float.
template <typename T>
void CopyArbitraryChannel(Image<T> const& source, int sourceChannel, Image<T>& destination, int destinationChannel);

// CopyArbitraryChannel with the channel after the colour channels on both
// sides (the opacity of opacity-last organisations); nothing when either
// image has no opacity. T: unsigned char, unsigned short.
template <typename T>
void CopyOpacityChannel(Image<T> const& source, Image<T>& destination);

// Over the overlap, the destination's opacity sample takes the plane's
// sample; nothing when the destination has no opacity. T: unsigned char,
// unsigned short.
template <typename T>
void CopyImage1ToOpacity(SingleChannelImage<T> const& source, Image<T>& destination);

// A new grey image (with the source's opacity, if any) over the source's
// rectangle: (c0 + c1 + c2) / 3 rounded. The caller owns the result; null
// when the image or its memory cannot be had.
Image<unsigned char>* QuickRGBToGray(Image<unsigned char> const& source);

} // namespace MVImageUtils
