/*
 * Both blurs walk the pixels in order, turn a central difference into a unit direction, and
 * average each pixel with two samples taken at right angles to it. They write into the image they
 * read, so pixels to the left and above are already smoothed when a later one samples them, and
 * another walking order would give other results. The last direction is carried from pixel to
 * pixel for places where none can be computed. The rotated copy instead fills a new plane by
 * looking up each of its pixels in the untouched source.
 */
#include "image/utils/MVImageUtilsAnisotropic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/pixels/ImageIterators.h"
#include "image/scaling/MVInterpolate.h"

namespace MVImageUtils {

namespace {

// Unit direction of (gx, gy); a vanishing one becomes (1, 0).
inline void Normalize(double& gx, double& gy)
{
    // The lower limit avoids dividing by zero in flat areas. (3, 4) becomes (0.6, 0.8).
    const double m = std::sqrt(gx * gx + gy * gy);
    if (m < 1e-10) {
        gx = 1.0;
        gy = 0.0;
    } else {
        gx /= m;
        gy /= m;
    }
}

// Largest gradient length the samples of T allow (full scale x sqrt 2).
template <typename T>
constexpr float LargestGradient();
// 32768 x sqrt 2: full scale for 16-bit samples is 32768, not 65535. The 8-bit value below is 255
// x sqrt 2.
template <>
constexpr float LargestGradient<unsigned short>() { return 46340.95f; }
template <>
constexpr float LargestGradient<unsigned char>() { return 360.62445f; }

// Drops the fraction: samples 10, 11 and 11 average 10.67 and store 10.
template <typename T>
inline T TruncateSample(double v)
{
    return static_cast<T>(static_cast<long long>(v));
}

} // namespace

template <typename T>
void AnisotropicBlur(SingleChannelImage<T>& plane, double /*threshold*/, AbortTester& abort, ProgressRange& progress)
{
    // One pixel smaller on each side, so that x - 1, x + 1, y - 1 and y + 1 stay inside the plane.
    const IntRect inner = plane.Rect().Expanded(-1);
    // Declared outside the loop because border pixels use the value left by the pixel before, also
    // across the step from one row to the next.
    double gx = 1.0, gy = 0.0;
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(plane);
    for (it.Start(&progress, 0.0, 1.0); it.Iterating(); it++) {
        const int x = it.x, y = it.y;
        if (it.AtRowStart())
            abort.TestThrow();
        if (inner.Contains(Vector2<int>(x, y))) {
            gx = double(*plane.PixelAt(x + 1, y)) - double(*plane.PixelAt(x - 1, y));
            gy = double(*plane.PixelAt(x, y + 1)) - double(*plane.PixelAt(x, y - 1));
            Normalize(gx, gy);
        }
        // (gy, -gx) is the gradient turned by a right angle. At a vertical edge the gradient is
        // (1, 0), so the samples are at (x, y - 1) and (x, y + 1), along the edge. Both are taken
        // before the pixel is written.
        const T a = MVInterpolate::Interpolate<T, double>(plane, Vector2<double>(x + gy, y - gx));
        const T b = MVInterpolate::Interpolate<T, double>(plane, Vector2<double>(x - gy, y + gx));
        *it.value = TruncateSample<T>((double(a) + double(*it.value) + double(b)) / 3.0);
    }
}

template <typename T>
void AnisotropicBlur(Image<T>& image, SingleChannelImage<unsigned short>& guide, double threshold, AbortTester& abort,
                     ProgressRange& progress)
{
    const IntRect inner = image.Rect().Expanded(-1);
    const int n = std::min<int>(image.organization.channelsPerPixel, Pixel<T>::kMaxValues);
    constexpr float largest = LargestGradient<T>();
    // Changes only at inner pixels that pass the threshold, not at skipped ones.
    double dx = 1.0, dy = 0.0;  // the last direction used
    Pixel<T> sampleA(image.organization), sampleB(image.organization);
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(&progress, 0.0, 1.0); it.Iterating(); it++) {
        const int x = it.x, y = it.y;
        if (it.AtRowStart())
            abort.TestThrow();
        float strength = 0.0f;
        double gx = 0.0, gy = 0.0;
        const bool isInner = inner.Contains(Vector2<int>(x, y));
        if (isInner) {
            const int ix = int(*guide.PixelAt(x + 1, y)) - int(*guide.PixelAt(x - 1, y));
            const int iy = int(*guide.PixelAt(x, y + 1)) - int(*guide.PixelAt(x, y - 1));
            const float fx = float(ix), fy = float(iy);
            // The divisor follows the image's sample type, not the guide's. For a 16-bit image,
            // differences of 3000 and 4000 give 5000 / 46340.95, about 0.108, which passes a
            // threshold of 0.1.
            strength = std::clamp(std::sqrt(fx * fx + fy * fy) / largest, 0.0f, 1.0f);
            gx = ix;
            gy = iy;
        }
        // Border pixels have strength 0, so they are smoothed only with a negative threshold, in
        // the last direction used. Written as a negation, the test also skips every pixel when the
        // threshold is NaN.
        if (!(double(strength) > threshold))
            continue;
        if (isInner) {
            Normalize(gx, gy);
            dx = gx;
            dy = gy;
        }
        MVInterpolate::InterpolatePremultiplied<T, T, double>(image, Vector2<double>(x + dy, y - dx), sampleA);
        MVInterpolate::InterpolatePremultiplied<T, T, double>(image, Vector2<double>(x - dy, y + dx), sampleB);
        T* p = it.pixel.values;
        // The three values are added as int, so the sum cannot overflow the sample type.
        for (int k = 0; k < n; ++k)
            p[k] = static_cast<T>((int(sampleA.values[k]) + int(p[k]) + int(sampleB.values[k])) / 3);
    }
}

template <typename T>
boost::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(RotationTransform& transform, IntRect const& rect,
                                                           SingleChannelImage<T> const& source)
{
    double const* m = transform.forward;
    // A linear map takes the extremes of a rectangle at its corners, so four points are enough to
    // find the bounds.
    const double cx[4] = {double(rect.left), double(rect.right), double(rect.left), double(rect.right)};
    const double cy[4] = {double(rect.top), double(rect.top), double(rect.bottom), double(rect.bottom)};
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (int i = 0; i < 4; ++i) {
        const double x = m[0] * cx[i] + m[1] * cy[i];
        const double y = m[2] * cx[i] + m[3] * cy[i];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Rounded outwards so that no part is cut off. A quarter turn (0, -1, 1, 0) of the rectangle
    // 0, 0, 10, 4 gives left -4, top 0, right 0, bottom 10, and after the margin -7, -3, 3, 13.
    IntRect bounds(int32_t(std::floor(minX)), int32_t(std::floor(minY)), int32_t(std::ceil(maxX)),
                   int32_t(std::ceil(maxY)));
    bounds.Expand(3);

    // The plane's buffer throws std::bad_alloc when its memory cannot be had;
    // the shared pointer deletes the plane when its own bookkeeping cannot.
    boost::shared_ptr<SingleChannelImage<T>> result(new SingleChannelImage<T>(bounds));
    result->outsideValue = T(0);

    // Going from output to source gives every output pixel exactly one value; pushing source
    // pixels forward could leave holes. The matrix must therefore really be the inverse of the
    // forward one, or the content will not match the bounds.
    double const* inv = transform.inverse;
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(*result);
    for (it.Start(nullptr, 0.0, 1.0); it.Iterating(); it++) {
        const double x = it.x, y = it.y;
        *it.value =
            MVInterpolate::Interpolate<T, double>(source, Vector2<double>(inv[0] * x + inv[1] * y, inv[2] * x + inv[3] * y));
    }
    return result;
}

// The templates are defined in this source file, so other sources can link only the sample types
// listed here.
template void AnisotropicBlur<unsigned char>(SingleChannelImage<unsigned char>&, double, AbortTester&, ProgressRange&);
template void AnisotropicBlur<unsigned short>(SingleChannelImage<unsigned short>&, double, AbortTester&,
                                              ProgressRange&);
template void AnisotropicBlur<unsigned short>(Image<unsigned short>&, SingleChannelImage<unsigned short>&, double,
                                              AbortTester&, ProgressRange&);
template void AnisotropicBlur<unsigned char>(Image<unsigned char>&, SingleChannelImage<unsigned short>&, double,
                                             AbortTester&, ProgressRange&);

template boost::shared_ptr<SingleChannelImage<unsigned char>>
CreateRotatedCopy<unsigned char>(RotationTransform&, IntRect const&, SingleChannelImage<unsigned char> const&);
template boost::shared_ptr<SingleChannelImage<unsigned short>>
CreateRotatedCopy<unsigned short>(RotationTransform&, IntRect const&, SingleChannelImage<unsigned short> const&);

} // namespace MVImageUtils
