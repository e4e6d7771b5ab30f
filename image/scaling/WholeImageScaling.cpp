/*
 * Scales a whole image onto the full rectangle of another, with progress reports and cancellation.
 * ScaleImage compares the sizes and chooses a plain copy, a bilinear stretch, a Gaussian shrink
 * along one axis, or two one-axis passes through an intermediate image. Stretching and shrinking
 * map the first and last pixel centres of the source onto those of the destination. Result codes
 * pass straight up: 0 when done, 1 when aborted, and an out-of-memory code from ScaleImage. The
 * overload here takes the source first, whereas the kernel-based ScaleImage takes the destination
 * first.
 */
#include "image/scaling/WholeImageScaling.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "image/pixels/ImageIterators.h"
#include "image/pixels/SampleConversion.h"
#include "image/scaling/MVInterpolate.h"

namespace MVImageUtils {

namespace {

// Five pixels to three gives 4 / 2 = 2, so positions 0, 2 and 4. A single destination pixel has
// offset 0, so the 0.5 does not move it but keeps the shrink window and its sigma above zero.
inline double Step(int srcSize, int dstSize)
{
    return dstSize >= 2 ? double(srcSize - 1) / double(dstSize - 1) : 0.5;
}

// The images may have different origins, so positions are taken relative to each rectangle's
// corner. There is no abort test, and the source needs at least as many channels as the
// destination.
template <typename T>
MVResult CopySameSize(Image<T> const& src, Image<T>& dst, ProgressUpdateSink* sink, double start, double end)
{
    typename Image<T>::LeftToRightTopToBottomIterator it(dst);
    IntRect const& dr = dst.Rect();
    IntRect const& sr = src.Rect();
    const int n = dst.organization.channelsPerPixel;
    for (it.Start(sink, start, end); it.Iterating(); it++) {
        T const* s = src.PixelAt(sr.left + (it.x - dr.left), sr.top + (it.y - dr.top));
        for (int c = 0; c < n; ++c)
            it.pixel.values[c] = s[c];
    }
    return MVResult(0);
}

// Floating-point averages are stored unrounded and unclamped. Integer ones are rounded to nearest,
// so 99.6 becomes 100.
template <typename T>
T StoreAverage(double average)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(average);
    } else {
        const double v = average + 0.5;
        // The negated test also sends a NaN to 0.
        if (!(v >= 0.0))
            return T(0);
        constexpr double top = double(SampleFullScale<T>());
        return static_cast<T>(static_cast<int>(std::min(v, top)));
    }
}

} // namespace

// Going from 3 to 5 pixels gives a step of 0.5 and positions 0, 0.5, 1, 1.5, 2. Where the image
// has opacity, the interpolation weights colours by it, and integer results are truncated.
template <typename T>
MVResult StretchImage(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                      double start, double end)
{
    IntRect const& dr = dst.Rect();
    IntRect const& sr = src.Rect();
    const double stepX = Step(sr.Width(), dr.Width());
    const double stepY = Step(sr.Height(), dr.Height());
    typename Image<T>::LeftToRightTopToBottomIterator it(dst);
    for (it.Start(sink, start, end); it.Iterating(); it++) {
        // Tested once per row; after an abort the destination is left partly written.
        if (it.AtRowStart() && abortTester && abortTester->Test())
            return MVResult(1);
        const Vector2<double> p((it.x - dr.left) * stepX + sr.left, (it.y - dr.top) * stepY + sr.top);
        MVInterpolate::Interpolate<T, T, double>(src, p, it.pixel);
    }
    return MVResult(0);
}

// Averages the source pixels within half a step on either side of each position, weighted by a
// Gaussian. Channels are averaged independently, so colours are not weighted by opacity as they
// are in StretchImage. The size across the shrinking axis is expected to be equal in both images.
template <typename T>
MVResult ShrinkImageInOneDimension(Image<T> const& src, Image<T>& dst, bool horizontal, AbortTester* abortTester,
                                   ProgressUpdateSink* sink, double start, double end)
{
    IntRect const& dr = dst.Rect();
    IntRect const& sr = src.Rect();
    const double stepX = Step(sr.Width(), dr.Width());
    const double stepY = Step(sr.Height(), dr.Height());
    const double g = horizontal ? stepX : stepY;
    const double h = 0.5 * g;
    // Sigma is half the window's half-width, so the weight falls to exp(-2), about 0.14, at the
    // window's edge. Shrinking 9 pixels to 3 gives g = 4, h = 2, sigma = 1 and k = 0.5.
    const double sigma = 0.25 * g;
    const double k = 0.5 / (sigma * sigma);
    const int lines = horizontal ? dr.Height() : dr.Width();
    const int along = horizontal ? dr.Width() : dr.Height();
    const int n = dst.organization.channelsPerPixel;
    double sums[Pixel<T>::kMaxValues > 8 ? Pixel<T>::kMaxValues : 8];

    for (int i = 0; i < lines; ++i) {
        if (sink)
            sink->Update(start + double(i) / double(lines) * (end - start));
        if (abortTester && abortTester->Test())
            return MVResult(1);
        for (int a = 0; a < along; ++a) {
            const int x = horizontal ? dr.left + a : dr.left + i;
            const int y = horizontal ? dr.top + i : dr.top + a;
            const double cx = (x - dr.left) * stepX + sr.left;
            const double cy = (y - dr.top) * stepY + sr.top;
            const double c = horizontal ? cx : cy;
            // In that 9 to 3 case the middle pixel has c = 4, so from = 2 and to = 6, and source
            // pixels 2 to 5 are summed.
            const int from = static_cast<int>(std::floor(c - h));
            const int to = static_cast<int>(std::ceil(c + h));
            std::fill(sums, sums + n, 0.0);
            double weightSum = 0.0;
            for (int s = from; s < to; ++s) {
                const int sx = horizontal ? s : static_cast<int>(cx);
                const int sy = horizontal ? static_cast<int>(cy) : s;
                // Pixels outside the source add neither value nor weight, so dividing by weightSum
                // keeps the borders from darkening.
                if (sx < sr.left || sx >= sr.right || sy < sr.top || sy >= sr.bottom)
                    continue;
                // With equal sizes across the axis, the position there is a whole number and its
                // distance is 0, leaving a one-dimensional weight.
                const double dx = sx - cx, dy = sy - cy;
                const double w = std::exp(-(dx * dx + dy * dy) * k);
                T const* p = src.PixelAt(sx, sy);
                for (int ch = 0; ch < n; ++ch)
                    sums[ch] += w * double(p[ch]);
                weightSum += w;
            }
            T* out = dst.PixelAt(x, y);
            for (int ch = 0; ch < n; ++ch)
                out[ch] = weightSum > 0.0 ? StoreAverage<T>(sums[ch] / weightSum) : T(0);
        }
    }
    return MVResult(0);
}

// Decides by width alone, so both images must have the same height; the copy would otherwise
// address rows by the wrong size.
template <typename T>
MVResult ScaleImageHorizontal(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                              double start, double end)
{
    if (src.Width() == dst.Width())
        return CopySameSize(src, dst, sink, start, end);
    if (dst.Width() < src.Width())
        return ShrinkImageInOneDimension(src, dst, true, abortTester, sink, start, end);
    return StretchImage(src, dst, abortTester, sink, start, end);
}

// The counterpart for heights, expecting equal widths.
template <typename T>
MVResult ScaleImageVertical(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                            double start, double end)
{
    if (src.Height() == dst.Height())
        return CopySameSize(src, dst, sink, start, end);
    if (dst.Height() < src.Height())
        return ShrinkImageInOneDimension(src, dst, false, abortTester, sink, start, end);
    return StretchImage(src, dst, abortTester, sink, start, end);
}

template <typename T>
MVResult ScaleImage(Image<T> const& src, Image<T>& dst, AbortTester* abortTester, ProgressUpdateSink* sink,
                    double start, double end)
{
    try {
        IntRect const& sr = src.Rect();
        IntRect const& dr = dst.Rect();
        const int sw = sr.Width(), sh = sr.Height(), dw = dr.Width(), dh = dr.Height();
        if (sw == dw && sh == dh)
            return CopySameSize(src, dst, sink, start, end);
        // Also takes the cases where one size is equal and the other grows, so the two tests that
        // follow are reached only when the remaining size shrinks.
        if (dw >= sw && dh >= sh)
            return StretchImage(src, dst, abortTester, sink, start, end);
        if (sw == dw)
            return ScaleImageVertical(src, dst, abortTester, sink, start, end);
        if (sh == dh)
            return ScaleImageHorizontal(src, dst, abortTester, sink, start, end);

        // Both sizes change and one shrinks: two one-axis passes. Wider and
        // shorter widens first; the other cases change the height first.
        const double mid = start + (end - start) * 0.5;
        if (dw > sw && dh < sh) {
            // 100 x 100 to 200 x 50 passes through 200 x 100, while 100 x 100 to 50 x 50 passes
            // through 100 x 50. The intermediate takes the destination's coordinates on the
            // finished axis and the source's on the other, so each pass sees one size change.
            Image<T> intermediate(src.organization, IntRect(dr.left, sr.top, dr.right, sr.bottom));
            MVResult r = ScaleImageHorizontal(src, intermediate, abortTester, sink, start, mid);
            // An abort in the first pass returns before the destination has been written.
            if (r.code != 0)
                return r;
            return ScaleImageVertical(intermediate, dst, abortTester, sink, mid, end);
        }
        Image<T> intermediate(src.organization, IntRect(sr.left, dr.top, sr.right, dr.bottom));
        MVResult r = ScaleImageVertical(src, intermediate, abortTester, sink, start, mid);
        if (r.code != 0)
            return r;
        return ScaleImageHorizontal(intermediate, dst, abortTester, sink, mid, end);
    } catch (std::bad_alloc const&) {
        return MVResult(MVResult::OutOfMemory);
    }
}

// Each sample type needs a line below, because the template bodies are defined in this source
// file.
#define VORLEN_INSTANTIATE_WHOLE_SCALING(T)                                                                        \
    template MVResult ScaleImage<T>(Image<T> const&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double); \
    template MVResult ScaleImageHorizontal<T>(Image<T> const&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, \
                                              double);                                                            \
    template MVResult ScaleImageVertical<T>(Image<T> const&, Image<T>&, AbortTester*, ProgressUpdateSink*, double,  \
                                            double);                                                              \
    template MVResult StretchImage<T>(Image<T> const&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double); \
    template MVResult ShrinkImageInOneDimension<T>(Image<T> const&, Image<T>&, bool, AbortTester*,                 \
                                                   ProgressUpdateSink*, double, double);

VORLEN_INSTANTIATE_WHOLE_SCALING(unsigned char)
VORLEN_INSTANTIATE_WHOLE_SCALING(unsigned short)
VORLEN_INSTANTIATE_WHOLE_SCALING(float)

} // namespace MVImageUtils
