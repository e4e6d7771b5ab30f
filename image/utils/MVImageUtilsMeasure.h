#pragma once
// Read-only measures: bounding rectangles of the set samples of a plane and
// of the visible pixels of an image, and average colours (weighted by
// opacity when the image has it), also over an area wrapped into a tile.
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

namespace MVImageUtils {

// The smallest rectangle holding every sample that is set (not 0 for the
// integer planes, greater than 0 for the floating ones); all zeros when none is.
IntRect NonzeroArea(SingleChannelImage<unsigned char> const& plane);
IntRect NonzeroArea(SingleChannelImage<unsigned short> const& plane);
IntRect NonzeroArea(SingleChannelImage<float> const& plane);
IntRect NonzeroArea(SingleChannelImage<double> const& plane);

// The smallest rectangle holding every pixel whose opacity is not 0; all
// zeros when there is none. The image has opacity.
IntRect OpaqueArea(Image<unsigned char> const& image);

// The average colour of rect (inside the image) into result, which has the
// image's organisation (opacity last, if any). With opacity the colours are
// weighted by it and the opacity is the mean opacity; every value rounded to
// nearest. An empty rect gives all zeros.
void GetAverageColor(Image<unsigned char> const& image, IntRect const& rect, Pixel<unsigned char>& result);

// The same over area, every position wrapped into tile (inside the image) as
// if the tile repeated without end. Sums are 32-bit: with opacity an area
// holds at most 33,025 pixels, without at most 8,421,504.
void GetAverageColorTile(Image<unsigned char> const& image, IntRect const& tile, IntRect const& area,
                         Pixel<unsigned char>& result);

} // namespace MVImageUtils
