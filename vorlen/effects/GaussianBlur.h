#pragma once
// Gaussian blur of one float plane in place: nothing below sigma 0.01, a
// direct 5 x 5 convolution below 0.5, and above that the recursive filter of
// Young and van Vliet (third-order forward and backward recursions over every
// row, then over every column), whose cost per sample does not grow with
// sigma.
#include <cstdint>

#include "filter/base/MVResult.h"
#include "filter/base/Progress.h"
#include "image/pixels/Image.h"

// Blurs the plane's whole rectangle with standard deviation sigma (pixels).
// extendEdges continues the plane beyond its edges by its edge values
// (mirrored in the 5 x 5 path) instead of zeros. Returns 0 when done or when
// there was nothing to do, 1 when the 5 x 5 path saw a cancel; the recursive
// path throws RenderAbortException on a cancel. sink may be null; progress
// runs from progressStart to progressEnd. A plane of 3 pixels or fewer in
// width or height is left alone for sigma 0.5 and above.
template <typename T>
MVResult GaussianBlur(SingleChannelImage<T>& plane, double sigma, AbortTester& abortTester, bool extendEdges,
                      ProgressUpdateSink* sink, double progressStart, double progressEnd);

template <>
MVResult GaussianBlur<float>(SingleChannelImage<float>& plane, double sigma, AbortTester& abortTester,
                             bool extendEdges, ProgressUpdateSink* sink, double progressStart, double progressEnd);

// The direct convolution with a 5 x 5 Gaussian, for small sigma.
template <typename T>
class GaussianBlurSimple;

template <>
class GaussianBlurSimple<float>
{
public:
    explicit GaussianBlurSimple(double sigma) : sigma(sigma), coefficient(1.0 / (2.0 * sigma * sigma)) {}

    // Blurs the plane in place; every output sample is computed from the
    // unblurred samples. Returns true when it stopped because the abort
    // tester's Test() reported a cancel (rows already done stay blurred).
    bool PerformBlur(SingleChannelImage<float>& plane, AbortTester& abortTester, bool extendEdges,
                     ProgressUpdateSink* sink, double progressStart, double progressEnd) const;

    // The normalised weights, row by row (weightCount of them).
    void ComputeWeights(double* weights) const;

    double sigma;
    int32_t radius = 2;
    int32_t size = 5;        // 2 x radius + 1
    int32_t weightCount = 25; // size x size
    double coefficient;      // 1 / (2 sigma^2)
};

// The coefficients of the recursive filter for one sigma (0.5 and above).
struct RecursiveGaussianCoefficients
{
    explicit RecursiveGaussianCoefficients(double sigma);

    double q, b0, b1, b2, b3, B;
};

// Border width of the recursive filter's line buffers on each side.
int RecursiveGaussianBorderWidth(double sigma, bool extendEdges);
