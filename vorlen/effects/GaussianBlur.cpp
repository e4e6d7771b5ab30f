/*
 * Blurs a float plane in place by one of two routes, chosen from sigma. Small sigmas convolve a
 * padded copy of the plane with weights from ComputeWeights. Larger ones load each row, then each
 * column, into two shared double-precision lines, where FilterLine runs its two recursions before
 * writing the result back; the column pass takes the row pass's output as its input. A cancel
 * leaves PerformBlur by its return value and the recursive loops by an exception, and in both
 * cases the plane may be partly blurred.
 */
#include "vorlen/effects/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "image/pixels/HostMemory.h"
#include "image/system/NumericFunctions.h"

namespace {

// A zeroed array of doubles from the pixel allocator, freed with its holder.
class DoubleLine
{
public:
    explicit DoubleLine(int64_t count)
    {
        // The upper bound keeps count x sizeof(double) from wrapping round to a small allocation;
        // zero and negative counts are refused as well.
        if (count <= 0 || uint64_t(count) > std::numeric_limits<size_t>::max() / sizeof(double))
            throw std::bad_alloc();
        data = static_cast<double*>(host_malloc(size_t(count) * sizeof(double)));
        if (!data)
            throw std::bad_alloc();
        std::memset(data, 0, size_t(count) * sizeof(double));
    }
    ~DoubleLine() { host_free(data); }
    DoubleLine(DoubleLine const&) = delete;
    DoubleLine& operator=(DoubleLine const&) = delete;

    double* data = nullptr;
};

// One line (row or column) of n samples, `stride` floats apart, through the
// forward and the backward recursion, written back in place.
void FilterLine(float* samples, ptrdiff_t stride, int n, int p, bool extendEdges,
                RecursiveGaussianCoefficients const& c, double* f, double* b)
{
    // p must be at least 3: the forward pass reads three values before index p, and the backward
    // pass starts from the last three of the right border. RecursiveGaussianBorderWidth returns no
    // less.
    const int N = n + 2 * p;
    const double e0 = extendEdges ? double(samples[0]) : 0.0;
    const double e1 = extendEdges ? double(samples[ptrdiff_t(n - 1) * stride]) : 0.0;
    for (int i = 0; i < p; ++i)
        f[i] = e0;
    for (int i = 0; i < n; ++i)
        f[p + i] = double(samples[ptrdiff_t(i) * stride]);
    for (int i = p + n; i < N; ++i)
        f[i] = e1;

    // The first p values stay the plain edge value: the steady state of the
    // filter for a constant signal.
    for (int i = p; i < N; ++i)
        f[i] = c.B * f[i] + (c.b1 * f[i - 1] + c.b2 * f[i - 2] + c.b3 * f[i - 3]) / c.b0;

    // Seeds the backward pass. Only the last three entries keep this copy, since the next loop
    // starts at N - 4: with n = 100 and p = 10, N is 120, the seeds are 117 to 119 and the results
    // lie in 10 to 109.
    for (int i = n + p; i < N; ++i)
        b[i] = f[i];
    for (int i = N - 4; i >= p; --i)
        b[i] = c.B * f[i] + (c.b1 * b[i + 1] + c.b2 * b[i + 2] + c.b3 * b[i + 3]) / c.b0;

    for (int i = 0; i < n; ++i)
        samples[ptrdiff_t(i) * stride] = float(b[p + i]);
}

} // namespace

RecursiveGaussianCoefficients::RecursiveGaussianCoefficients(double sigma)
{
    // The square root needs a positive argument; below 2.5 it stays above 0.32.
    if (sigma >= 2.5)
        q = 0.98711 * sigma - 0.96330;
    else
        q = 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    const double q2 = q * q;
    const double q3 = q2 * q;
    b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    b2 = -1.4281 * q2 - 1.26661 * q3;
    b3 = 0.422205 * q3;
    // Makes the gain 1: a constant input v gives B v + v (b1 + b2 + b3) / b0 = v, so flat areas
    // keep their level.
    B = 1.0 - (b1 + b2 + b3) / b0;
}

// Rounds 6 sigma, or 3 sigma for zero borders, to the nearest integer and applies a minimum: sigma
// 10 gives 60 or 30, sigma 0.5 gives 10 or 3.
int RecursiveGaussianBorderWidth(double sigma, bool extendEdges)
{
    if (extendEdges)
        return std::max(10, int(std::floor(6.0 * sigma + 0.5)));
    return std::max(3, int(std::floor(3.0 * sigma + 0.5)));
}

template <>
MVResult GaussianBlur<float>(SingleChannelImage<float>& plane, double sigma, AbortTester& abortTester,
                             bool extendEdges, ProgressUpdateSink* sink, double s0, double s1)
{
    // Written as a negation so that a NaN sigma also returns here, with the plane untouched.
    if (!(sigma >= 0.01))
        return MVResult(0);
    if (sigma < 0.5) {
        GaussianBlurSimple<float> simple(sigma);
        return MVResult(simple.PerformBlur(plane, abortTester, extendEdges, sink, s0, s1) ? 1 : 0);
    }

    const RecursiveGaussianCoefficients c(sigma);
    const IntRect rect = plane.Rect();
    const int W = rect.Width();
    const int H = rect.Height();
    if (W <= 3 || H <= 3)
        return MVResult(0);

    const int p = RecursiveGaussianBorderWidth(sigma, extendEdges);
    // Sized for the longer side, so rows and columns can share both buffers; FilterLine refills
    // what it reads on every call.
    const int64_t length = int64_t(std::max(W, H)) + 2 * int64_t(p);
    DoubleLine f(length);
    DoubleLine b(length);
    // Rows report over the first half of the progress span, columns over the second.
    const double m = (s0 + s1) / 2.0;

    for (int y = rect.top; y < rect.bottom; ++y) {
        if (sink)
            sink->Update(s0 + double(y - rect.top) / double(H) * (m - s0));
        abortTester.TestThrow();
        FilterLine(plane.PixelAt(rect.left, y), 1, W, p, extendEdges, c, f.data, b.data);
    }
    for (int x = rect.left; x < rect.right; ++x) {
        if (sink)
            sink->Update(m + double(x - rect.left) / double(W) * (s1 - m));
        abortTester.TestThrow();
        FilterLine(plane.PixelAt(x, rect.top), plane.rowStep, H, p, extendEdges, c, f.data, b.data);
    }
    return MVResult(0);
}

// Dividing by the sum keeps a constant plane constant. For sigma 0.4 the coefficient is 3.125, a
// direct neighbour starts at exp(-3.125) = 0.044 against 1 in the centre, and the normalised
// centre weight is about 0.845.
void GaussianBlurSimple<float>::ComputeWeights(double* weights) const
{
    double sum = 0.0;
    for (int k = 0; k < size; ++k)
        for (int j = 0; j < size; ++j) {
            const double dk = double(radius - k), dj = double(radius - j);
            const double w = std::exp(-(dk * dk + dj * dj) * coefficient);
            weights[k * size + j] = w;
            sum += w;
        }
    for (int i = 0; i < weightCount; ++i)
        weights[i] /= sum;
}

bool GaussianBlurSimple<float>::PerformBlur(SingleChannelImage<float>& plane, AbortTester& abortTester,
                                            bool extendEdges, ProgressUpdateSink* sink, double s0, double s1) const
{
    const IntRect rect = plane.Rect();
    if (rect.IsEmpty())
        return false;
    // The kernel reaches radius samples past each edge and the output overwrites the plane, so the
    // convolution reads from this padded copy.
    const IntRect padded = rect.Expanded(radius);
    SingleChannelImage<float> source(padded);

    const int W = rect.Width();
    const int H = rect.Height();
    if (extendEdges) {
        // Period 2W - 1: beyond the right edge the samples mirror about the
        // last column, beyond the left edge the first column repeats.
        for (int y = padded.top; y < padded.bottom; ++y) {
            // With top 0 and H = 4 the period is 7: rows -2 and -1 become 5 and 6 and fold back to
            // 1 and 0, while row 4 folds to 2. With H = 1 the period is 1 and every row reads the
            // single one.
            int sy = rect.top + Positive_iMod(y - rect.top, 2 * H - 1);
            if (sy > rect.bottom - 1)
                sy = 2 * rect.bottom - sy - 2;
            float const* from = plane.PixelAt(rect.left, sy);
            float* to = source.PixelAt(padded.left, y);
            for (int x = padded.left; x < padded.right; ++x) {
                int sx = rect.left + Positive_iMod(x - rect.left, 2 * W - 1);
                if (sx > rect.right - 1)
                    sx = 2 * rect.right - sx - 2;
                to[x - padded.left] = from[sx - rect.left];
            }
        }
    } else {
        // The plane fills only its own rectangle, so the border stays 0 and samples near the edges
        // are drawn towards zero.
        source.Fill(0.0f, padded);
        source.CopyFrom(plane);
    }

    double weights[25];
    ComputeWeights(weights);

    const int64_t total = rect.Area();
    int64_t done = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
        if (abortTester.Test())
            return true;
        float* out = plane.PixelAt(rect.left, y);
        for (int x = rect.left; x < rect.right; ++x) {
            double sum = 0.0;
            for (int k = 0; k < size; ++k) {
                float const* row = source.PixelAt(x - radius, y - radius + k);
                for (int j = 0; j < size; ++j)
                    sum += weights[k * size + j] * double(row[j]);
            }
            out[x - rect.left] = float(sum);
        }
        done += W;
        if (sink)
            sink->Update(s0 + double(done) / double(total) * (s1 - s0));
    }
    return false;
}
