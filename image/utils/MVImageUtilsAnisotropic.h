#pragma once
// Geometric facilities on bilinear sampling: smoothing along the local edge
// direction (not across it), and resampling a plane through a 2 x 2 linear
// transform into a new plane just large enough to hold the result.
#include <boost/shared_ptr.hpp>

#include "filter/base/Progress.h"
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

// A forward 2 x 2 matrix row by row ((x, y) maps to (a x + b y, c x + d y)),
// then the inverse row by row (an output point (x, y) reads the source at
// (e x + f y, g x + h y)). The caller provides both; the inverse is not derived.
struct RotationTransform
{
    double forward[4] = {1, 0, 0, 1};
    double inverse[4] = {1, 0, 0, 1};
};

namespace MVImageUtils {

// Every pixel of the plane, in walking order and in place, becomes the
// average of itself and the two bilinear samples one pixel away to either
// side along the edge (at right angles to the central-difference gradient of
// the current values), truncated. Pixels on the one-pixel border reuse the
// previous direction (at the very start the flat direction, which samples
// above and below). Tests the abort at the start of every row (throwing
// RenderAbortException, with the rows done so far smoothed) and reports the
// fraction done to progress after every row. The threshold is not used here.
// T: unsigned char, unsigned short.
template <typename T>
void AnisotropicBlur(SingleChannelImage<T>& plane, double threshold, AbortTester& abort, ProgressRange& progress);

// The same on every value of every pixel of image (opacity included,
// averages rounded down), with the direction taken from the guide plane
// (covering the image's rectangle) and only where the guide's edge strength
// (its gradient length over the largest one the image's samples allow,
// limited to 0..1; 0 on the border) is above threshold.
// T: unsigned short, unsigned char.
template <typename T>
void AnisotropicBlur(Image<T>& image, SingleChannelImage<unsigned short>& guide, double threshold, AbortTester& abort,
                     ProgressRange& progress);

// A new plane (outsideValue 0) over the bounds of rect mapped through the
// forward matrix, grown by 3 pixels on every side, whose pixel (x, y) is the
// bilinear sample of source at the inverse image of (x, y); positions
// outside source take its outsideValue. Throws std::bad_alloc when the plane
// cannot be had. T: unsigned char, unsigned short.
template <typename T>
boost::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(RotationTransform& transform, IntRect const& rect,
                                                           SingleChannelImage<T> const& source);

} // namespace MVImageUtils
