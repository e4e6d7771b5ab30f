#pragma once
// Whole-image scaling with cancel and progress for 8-bit, 16-bit and float
// images: maps the source corner to corner onto the destination (first pixel
// onto first pixel, last onto last), shrinking with a Gaussian-weighted
// average along one axis at a time and enlarging by bilinear sampling.
// Results: 0 done, 1 stopped by the abort tester, -108 out of memory.
// A null sink or abort tester means no reports or no tests.
#include "filter/base/MVResult.h"
#include "filter/base/Progress.h"
#include "image/pixels/Image.h"

namespace MVImageUtils {

template <typename T>
MVResult ScaleImage(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                    double start, double end);
// Changes the width only (equal heights).
template <typename T>
MVResult ScaleImageHorizontal(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                              double start, double end);
// Changes the height only (equal widths).
template <typename T>
MVResult ScaleImageVertical(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                            double start, double end);
// Enlarges (or keeps) both sizes by bilinear sampling.
template <typename T>
MVResult StretchImage(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                      double start, double end);
// Shrinks along one axis (true: width); the other size is equal in both images.
template <typename T>
MVResult ShrinkImageInOneDimension(Image<T> const& src, Image<T>& dst, bool horizontal, AbortTester* abortTester,
                                   ProgressUpdateSink* sink, double start, double end);

} // namespace MVImageUtils
