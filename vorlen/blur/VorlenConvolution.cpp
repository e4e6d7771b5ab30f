// The depth-level convolutions of the simulator: the Lensbaby convolution
// (one FFT convolution per focus level and orientation sector), the plain
// one (one per focus level), and the two steps of the blur with a selection.
#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <boost/make_shared.hpp>

#include "filter/base/MVResult.h"
#include "image/pixels/HostMemory.h"
#include "image/system/ProcessorSpeed.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/kernel/KernelSpectrumCache.h"
#include "vorlen/blur/ConvolutionCost.h"
#include "vorlen/blur/FocusLevelBands.h"
#include "vorlen/blur/LevelSpans.h"
#include "vorlen/blur/ReducedScaleConvolution.h"
#include "vorlen/blur/ScratchPlanes.h"
#include "vorlen/VorlenSimulator.h"

namespace {

constexpr float kPi = 3.1415927f;
// Radians by which a sector's orientations are widened where its weights
// are computed: far more than the orientations' rounding.
constexpr float kSectorMargin = 0.001f;

AbortTester const& TesterOrNever(AbortTester const* abort)
{
    static const NeverAbort never;
    return abort ? *abort : never;
}

void Report(ProgressRange* progress, double value)
{
    if (progress)
        progress->Update(value);
}

bool HasTransformLayout(SingleChannelImage<float> const& plane, IntRect const& area)
{
    return plane.Rect() == area && plane.pixelStep == 1
        && plane.rowStep == FourierTransformWrapper::SpectrumRowStep(area.Width());
}

// The area grown at its right and bottom edges to the next multiple of 16
// whose prime factors are only 2, 3, 5 and 7. The added samples take the
// input where it reaches them (0 beyond it); the callers keep at least the
// kernel's extent between the pixels they keep and the area's edges, so
// those pixels never see an added sample, nor the wrap-around, and their
// convolution is unchanged. FFTW runs up to several times faster at such
// sizes than at multiples of 16 with a large prime factor, and the sizes are
// few, so the plans made for them are few.
IntRect FastTransformArea(IntRect const& area)
{
    auto fast = [](int length) {
        return length <= 1 ? length : 16 * FourierTransformWrapper::FastTransformLength((length + 15) / 16);
    };
    const int64_t right = int64_t(area.left) + fast(area.Width());
    const int64_t bottom = int64_t(area.top) + fast(area.Height());
    if (right > INT32_MAX || bottom > INT32_MAX)
        return area;
    return IntRect(area.left, area.top, int32_t(right), int32_t(bottom));
}

// plane takes source over their overlap and 0 everywhere else within its
// rectangle, row by row in one pass.
void LoadPlane(SingleChannelImage<float> const& source, SingleChannelImage<float>& plane)
{
    const IntRect area = plane.Rect();
    if (area.IsEmpty())
        return;
    const IntRect r = area.Intersection(source.Rect());
    const size_t width = size_t(area.Width());
    for (int y = area.top; y < area.bottom; ++y) {
        float* row = plane.PixelAt(area.left, y);
        if (r.IsEmpty() || y < r.top || y >= r.bottom) {
            std::memset(row, 0, width * sizeof(float));
            continue;
        }
        const size_t before = size_t(r.left - area.left);
        const size_t inside = size_t(r.Width());
        if (y + kPrefetchRowsAhead < r.bottom)
            PrefetchBytes(source.PixelAt(r.left, y + kPrefetchRowsAhead), inside * sizeof(float));
        std::memset(row, 0, before * sizeof(float));
        std::memcpy(row + before, source.PixelAt(r.left, y), inside * sizeof(float));
        std::memset(row + before + inside, 0, (width - before - inside) * sizeof(float));
    }
}

// a / s rounded towards minus infinity, for s > 0.
int FloorDiv(int a, int s)
{
    return a >= 0 ? a / s : -((-a + s - 1) / s);
}

// out[i] += the sum of in[i K] .. in[i K + K - 1] in that order, for i in
// [from, to): the same sums as the loop over any block width.
template <int K>
void AddBlockSums(float const* __restrict in, float* __restrict out, int from, int to)
{
    for (int i = from; i < to; ++i) {
        float const* p = in + ptrdiff_t(i) * K;
        float sum = 0.0f;
        for (int k = 0; k < K; ++k)
            sum += p[k];
        out[i] += sum;
    }
}

// plane, in coordinates reduced by scaleX along x and scaleY along y, takes
// the mean of source over each scaleX x scaleY block of pixels (sample
// (i, j) over the pixels from (i x scaleX, j x scaleY)), source read as 0
// where it does not reach.
inline __attribute__((always_inline)) void LoadPlaneReducedBody(SingleChannelImage<float> const& source, int scaleX,
                                                                int scaleY, SingleChannelImage<float>& plane)
{
    const IntRect area = plane.Rect();
    if (area.IsEmpty())
        return;
    const IntRect src = source.Rect();
    const size_t width = size_t(area.Width());
    const float mean = 1.0f / float(scaleX * scaleY);
    // The reduced columns that take some source pixels, and the source
    // columns they cover.
    const int i0 = std::max(area.left, FloorDiv(src.left, scaleX));
    const int i1 = std::min(area.right, FloorDiv(src.right - 1, scaleX) + 1);
    const int xa = std::max(i0 * scaleX, src.left);
    const int xb = std::min(i1 * scaleX, src.right);
    // The columns whose blocks lie wholly within the source take the loop
    // of their block width; the two edges the general one.
    const int whole0 = std::clamp(FloorDiv(src.left + scaleX - 1, scaleX), i0, i1);
    const int whole1 = std::clamp(FloorDiv(src.right, scaleX), whole0, i1);
    // A block row's source rows summed column by column first (one pass of
    // contiguous adds), then each block's columns of those sums.
    std::vector<float> columns(size_t(std::max(xb - xa, 0)));
    for (int j = area.top; j < area.bottom; ++j) {
        float* row = plane.PixelAt(area.left, j);
        std::memset(row, 0, width * sizeof(float));
        const int y0 = std::max(j * scaleY, src.top), y1 = std::min(j * scaleY + scaleY, src.bottom);
        if (y0 >= y1 || i0 >= i1 || src.IsEmpty() || xa >= xb)
            continue;
        float* __restrict sums = columns.data();
        const size_t n = size_t(xb - xa);
        std::memcpy(sums, source.PixelAt(xa, y0), n * sizeof(float));
        for (int y = y0 + 1; y < y1; ++y) {
            float const* __restrict in = source.PixelAt(xa, y);
            for (size_t k = 0; k < n; ++k)
                sums[k] += in[k];
        }
        float const* in = sums - xa; // indexed by x
        auto partial = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const int x0 = std::max(i * scaleX, src.left), x1 = std::min(i * scaleX + scaleX, src.right);
                float sum = 0.0f;
                for (int x = x0; x < x1; ++x)
                    sum += in[x];
                row[i - area.left] += sum;
            }
        };
        partial(i0, whole0);
        float* out = row - area.left; // indexed by i
        switch (scaleX) {
        case 1: AddBlockSums<1>(in, out, whole0, whole1); break;
        case 2: AddBlockSums<2>(in, out, whole0, whole1); break;
        case 3: AddBlockSums<3>(in, out, whole0, whole1); break;
        case 4: AddBlockSums<4>(in, out, whole0, whole1); break;
        case 8: AddBlockSums<8>(in, out, whole0, whole1); break;
        case 16: AddBlockSums<16>(in, out, whole0, whole1); break;
        default: partial(whole0, whole1); break;
        }
        partial(whole1, i1);
        for (int i = i0; i < i1; ++i)
            row[i - area.left] *= mean;
    }
}
void LoadPlaneReducedPlain(SingleChannelImage<float> const& source, int scaleX, int scaleY,
                           SingleChannelImage<float>& plane)
{
    LoadPlaneReducedBody(source, scaleX, scaleY, plane);
}
// The same sums in the same order, the rows' columns eight at a time.
__attribute__((target("avx2"))) void LoadPlaneReducedAvx2(SingleChannelImage<float> const& source, int scaleX,
                                                          int scaleY, SingleChannelImage<float>& plane)
{
    LoadPlaneReducedBody(source, scaleX, scaleY, plane);
}
void LoadPlaneReduced(SingleChannelImage<float> const& source, int scaleX, int scaleY,
                      SingleChannelImage<float>& plane)
{
    (ProcessorHasAvx2() ? LoadPlaneReducedAvx2 : LoadPlaneReducedPlain)(source, scaleX, scaleY, plane);
}

// plane takes source (0 where it does not reach) as it stands, or its means
// over blocks of blocks.x x blocks.y samples.
void LoadPlaneInBlocks(SingleChannelImage<float> const& source, Vector2<int> const& blocks,
                       SingleChannelImage<float>& plane)
{
    if (blocks.x == 1 && blocks.y == 1)
        LoadPlane(source, plane);
    else
        LoadPlaneReduced(source, blocks.x, blocks.y, plane);
}

// The kernel of a focus value, stretched by stretch along angle, wrapped
// around the plane's first sample with sum 1 (sampled every spacing pixels
// when spacing is not 0 x 0).
void RasterizeKernel(KernelGenerator const& kernels, float focus, float stretch, float angle,
                     Vector2<int> const& spacing, SingleChannelImage<float>& plane)
{
    if (spacing.x > 0 && spacing.y > 0)
        kernels.RasterizeForFourierTransformSampled(focus, stretch, angle, spacing, plane);
    else
        kernels.RasterizeForFourierTransform(focus, stretch, angle, plane);
}

// The same as a spectrum over the plane.
void MakeKernelSpectrum(KernelGenerator const& kernels, float focus, float stretch, float angle,
                        Vector2<int> const& spacing, FourierTransformWrapper const& fft,
                        SingleChannelImage<float>& plane, AbortTester const& abort)
{
    RasterizeKernel(kernels, focus, stretch, angle, spacing, plane);
    abort.TestThrow();
    fft.ForwardTransformInPlace(plane);
}

// The cache's tag of a kernel sampled at spacing (0 at the plain sampling).
uint32_t SpacingVariant(Vector2<int> const& spacing)
{
    return spacing.x > 0 && spacing.y > 0 ? (uint32_t(spacing.x) << 16) | uint32_t(spacing.y & 0xffff) : 0u;
}

// Every transform of the depth-level convolutions goes through one of these:
// one transform area, the spectrum of one kernel over it, and a work plane
// that receives the blurred planes. Both planes are made on first use.
class CellConvolution
{
public:
    // With pad, the transform runs over FastTransformArea(transformArea): the
    // caller's output pixels must lie at least the kernel's extent inside
    // transformArea, else the circular wrap-around over it would change.
    // With spectra, the kernels' spectra come from that cache (shared by the
    // block's tiles); without it the cell makes its own.
    CellConvolution(IntRect const& transformArea, IntRect const& outputArea, bool pad,
                    ScratchPlanes* scratch = nullptr, KernelSpectrumCache* spectra = nullptr)
        : scratch(scratch), spectra(spectra)
    {
        fft.Initialize(pad ? FastTransformArea(transformArea) : transformArea, outputArea);
    }
    ~CellConvolution() { fft.Destroy(); }
    CellConvolution(CellConvolution const&) = delete;
    CellConvolution& operator=(CellConvolution const&) = delete;

    IntRect Area() const { return fft.GetCurrentFourierTransformArea(); }
    float UnscaledFactor() const { return FourierTransformWrapper::BackwardScale(Area()); }

    // The planes this cell's transforms need: its own kernel plane only when
    // the kernels' spectra do not come from a shared cache.
    void AllocatePlanes()
    {
        if (!spectra)
            KernelPlane();
        WorkPlane();
    }

    // The kernel of a focus value, stretched by stretch along angle, wrapped
    // around the area's first sample with sum 1 (sampled every spacing
    // pixels when spacing is not 0 x 0), as a spectrum.
    void SetKernel(KernelGenerator const& kernels, float focus, float stretch, float angle,
                   AbortTester const& abort, Vector2<int> const& spacing = Vector2<int>(0, 0))
    {
        abort.TestThrow();
        if (!spectra) {
            SingleChannelImage<float>& plane = KernelPlane();
            MakeKernelSpectrum(kernels, focus, stretch, angle, spacing, fft, plane, abort);
            kernelSpectrum = kernel;
            return;
        }
        kernelSpectrum = spectra->Get(
            Area(), focus, stretch, angle,
            [&](SingleChannelImage<float>& plane) {
                MakeKernelSpectrum(kernels, focus, stretch, angle, spacing, fft, plane, abort);
            },
            SpacingVariant(spacing));
    }

    // The work plane becomes the circular convolution of input (0 where it
    // does not reach) with the kernel, over the transform area, times
    // W x H of that area: the caller scales the samples it reads by
    // UnscaledFactor(), which spares a pass over the whole plane.
    // With blocks other than 1 x 1 the work plane takes the input's means
    // over blocks of that size instead (LoadPlaneReduced).
    SingleChannelImage<float> const& BlurUnscaled(SingleChannelImage<float> const& input,
                                                  Vector2<int> const& blocks = Vector2<int>(1, 1))
    {
        SingleChannelImage<float>& work = WorkPlane();
        LoadPlaneInBlocks(input, blocks, work);
        fft.ForwardTransformInPlace(work);
        fft.ConvolveInFourierSpace(work, *kernelSpectrum, work);
        fft.BackwardTransformInPlaceUnscaled(work);
        return work;
    }

    // Replaces the plane in the list by its spectrum: in place when it has
    // the transform layout, else in a copy of that layout that takes its
    // place in the list.
    void TransformForward(boost::shared_ptr<SingleChannelImage<float>>& plane) const
    {
        if (!HasTransformLayout(*plane, Area())) {
            auto copy = FourierTransformWrapper::CreatePlane(Area());
            copy->Fill(0.0f, copy->Rect());
            copy->CopyFrom(*plane);
            plane = copy;
        }
        fft.ForwardTransformInPlace(*plane);
    }

    // The work plane takes the spectrum times the kernel's (or the spectrum
    // alone when sharp).
    void MultiplySpectrum(SingleChannelImage<float> const& spectrum, bool sharp)
    {
        SingleChannelImage<float>& work = WorkPlane();
        if (sharp) {
            // The whole spectrum, not only the real width of each row.
            std::memcpy(work.Data(), spectrum.Data(),
                        size_t(FourierTransformWrapper::PlaneFloatCount(work.Width(), work.Height()))
                            * sizeof(float));
        } else {
            fft.ConvolveInFourierSpace(spectrum, *kernelSpectrum, work);
        }
    }

    SingleChannelImage<float> const& TransformWorkBackward()
    {
        SingleChannelImage<float>& work = WorkPlane();
        fft.BackwardTransformInPlace(work);
        return work;
    }

private:
    SingleChannelImage<float>& KernelPlane()
    {
        if (!kernel)
            kernel = scratch ? scratch->KernelPlane(Area()) : FourierTransformWrapper::CreatePlane(Area());
        return *kernel;
    }
    SingleChannelImage<float>& WorkPlane()
    {
        if (!work)
            work = scratch ? scratch->WorkPlane(Area()) : FourierTransformWrapper::CreatePlane(Area());
        return *work;
    }

    // Kernel and work planes from here, kept from one cell to the next;
    // without it the cell allocates its own.
    ScratchPlanes* scratch;
    KernelSpectrumCache* spectra;
    FourierTransformWrapper fft;
    boost::shared_ptr<SingleChannelImage<float>> kernel;
    boost::shared_ptr<SingleChannelImage<float>> work;
    // The kernel's spectrum: the own kernel plane, or one shared through the
    // block's cache.
    boost::shared_ptr<SingleChannelImage<float> const> kernelSpectrum;
};

// output += weight x (blurred x scale) over R: the same products, in the
// same order, as scaling the blurred plane first.
// One row of it, in a plain and an AVX2 version of the same loop (the
// processor decides which runs; the same operations lane by lane).
inline __attribute__((always_inline)) void AccumulateRowBody(float* __restrict out, float const* __restrict w,
                                                             float const* __restrict b, float scale, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] += w[x] * (b[x] * scale);
}
void AccumulateRowPlain(float* out, float const* w, float const* b, float scale, int n)
{
    AccumulateRowBody(out, w, b, scale, n);
}
__attribute__((target("avx2"))) void AccumulateRowAvx2(float* out, float const* w, float const* b, float scale, int n)
{
    AccumulateRowBody(out, w, b, scale, n);
}

// Over each row of area, only the span of the weights that are not 0
// (spans[y - spansTop]): the rest would add 0.
void Accumulate(SingleChannelImage<float>& output, SingleChannelImage<float> const& weight,
                SingleChannelImage<float> const& blurred, float scale, IntRect const& area,
                std::vector<RowSpan> const& spans, int spansTop)
{
    const IntRect R = area.Intersection(output.Rect()).Intersection(weight.Rect()).Intersection(blurred.Rect());
    auto* const row = ProcessorHasAvx2() ? AccumulateRowAvx2 : AccumulateRowPlain;
    for (int y = R.top; y < R.bottom; ++y) {
        RowSpan const& span = spans[size_t(y - spansTop)];
        const int x0 = std::max(R.left, span.left), x1 = std::min(R.right, span.right);
        if (y + kPrefetchRowsAhead < R.bottom) {
            RowSpan const& ahead = spans[size_t(y + kPrefetchRowsAhead - spansTop)];
            const int a0 = std::max(R.left, ahead.left), a1 = std::min(R.right, ahead.right);
            if (a0 < a1) {
                PrefetchBytes(output.PixelAt(a0, y + kPrefetchRowsAhead), size_t(a1 - a0) * sizeof(float));
                PrefetchBytes(weight.PixelAt(a0, y + kPrefetchRowsAhead), size_t(a1 - a0) * sizeof(float));
            }
        }
        if (x0 < x1)
            row(output.PixelAt(x0, y), weight.PixelAt(x0, y), blurred.PixelAt(x0, y), scale, x1 - x0);
    }
}

// One row of it from a plane blurred at a reduced scale: pixel x reads the
// reduced columns column[x] and column[x] + 1 of the rows upper and lower,
// across[x] of the way along and down of the way down. A plain and an AVX2
// version of the same loop (the same operations lane by lane).
inline __attribute__((always_inline)) void AccumulateReducedRowBody(
    float* __restrict out, float const* __restrict w, float const* __restrict upper, float const* __restrict lower,
    int const* __restrict column, float const* __restrict across, float down, float unscale, int n)
{
    for (int x = 0; x < n; ++x) {
        const int i = column[x];
        const float a = across[x];
        const float top = upper[i] + a * (upper[i + 1] - upper[i]);
        const float bottom = lower[i] + a * (lower[i + 1] - lower[i]);
        const float value = top + down * (bottom - top);
        out[x] += w[x] * (value * unscale);
    }
}
void AccumulateReducedRowPlain(float* out, float const* w, float const* upper, float const* lower, int const* column,
                               float const* across, float down, float unscale, int n)
{
    AccumulateReducedRowBody(out, w, upper, lower, column, across, down, unscale, n);
}
__attribute__((target("avx2"))) void AccumulateReducedRowAvx2(float* out, float const* w, float const* upper,
                                                              float const* lower, int const* column,
                                                              float const* across, float down, float unscale, int n)
{
    AccumulateReducedRowBody(out, w, upper, lower, column, across, down, unscale, n);
}

// The same from a plane blurred at a reduced scale (in coordinates reduced
// by scaleX along x and scaleY along y): each pixel reads it by bilinear
// interpolation at its centre, ((x + 0.5) / scaleX - 0.5, (y + 0.5) /
// scaleY - 0.5).
void AccumulateReduced(SingleChannelImage<float>& output, SingleChannelImage<float> const& weight,
                       SingleChannelImage<float> const& blurred, int scaleX, int scaleY, float unscale,
                       IntRect const& area, std::vector<RowSpan> const& spans, int spansTop)
{
    const IntRect R = area.Intersection(output.Rect()).Intersection(weight.Rect());
    if (R.IsEmpty())
        return;
    const float inverseX = 1.0f / float(scaleX), inverseY = 1.0f / float(scaleY);
    auto cellOf = [](int x, float inverse, int& index, float& fraction) {
        const float u = (float(x) + 0.5f) * inverse - 0.5f;
        const float low = std::floor(u);
        index = int(low);
        fraction = u - low;
    };
    std::vector<int> column(size_t(R.Width()));
    std::vector<float> across(size_t(R.Width()));
    for (int x = R.left; x < R.right; ++x)
        cellOf(x, inverseX, column[size_t(x - R.left)], across[size_t(x - R.left)]);
    const IntRect B = blurred.Rect();
    auto* const row = ProcessorHasAvx2() ? AccumulateReducedRowAvx2 : AccumulateReducedRowPlain;
    for (int y = R.top; y < R.bottom; ++y) {
        RowSpan const& span = spans[size_t(y - spansTop)];
        const int x0 = std::max(R.left, span.left), x1 = std::min(R.right, span.right);
        if (x0 >= x1)
            continue;
        int j = 0;
        float down = 0.0f;
        cellOf(y, inverseY, j, down);
        float const* upper = blurred.PixelAt(B.left, j) - B.left; // indexed by reduced column
        float const* lower = blurred.PixelAt(B.left, j + 1) - B.left;
        row(output.PixelAt(x0, y), weight.PixelAt(x0, y), upper, lower, column.data() + (x0 - R.left),
            across.data() + (x0 - R.left), down, unscale, x1 - x0);
    }
}

// ---- direct convolution of small cells --------------------------------------
//
// A level's band within a tile is often a thin strip (the focus changes
// across it), while its kernel reaches hundreds of pixels: a transform over
// the strip grown by the kernel's reach on every side then costs far more
// than convolving the strip's few samples directly. Such cells are
// convolved directly with the same kernel samples; the sums differ from the
// transforms' only by rounding.

// A kernel's samples turned by half a turn, centred: the convolution at
// (x, y) is the sum over a in -hx .. hx and b in -hy .. hy of
// Tap(a, b) x input(x + a, y + b). Each row keeps the span of its samples
// that are not 0.
struct DirectTaps
{
    int hx = 0, hy = 0;
    std::vector<float> taps;
    std::vector<std::pair<int, int>> spans; // per row b + hy: the a + hx of its first tap and one past its last

    // From a kernel wrapped around the first sample of plane (its rows at
    // plane.rowStep floats), of half extent (hx, hy), with 2 hx < W and
    // 2 hy < H.
    void Take(SingleChannelImage<float> const& plane, Vector2<int> const& half)
    {
        hx = half.x;
        hy = half.y;
        const int W = plane.Width(), H = plane.Height();
        const int w = 2 * hx + 1, h = 2 * hy + 1;
        taps.assign(size_t(w) * size_t(h), 0.0f);
        spans.assign(size_t(h), { 0, 0 });
        for (int b = -hy; b <= hy; ++b) {
            // Tap(a, b) is the kernel at offset (-a, -b).
            float const* row = plane.Data() + ptrdiff_t((-b + H) % H) * plane.rowStep;
            float* out = &taps[size_t(b + hy) * size_t(w)];
            int first = w, last = -1;
            for (int a = -hx; a <= hx; ++a) {
                const float k = row[(-a + W) % W];
                out[a + hx] = k;
                if (k != 0.0f) {
                    first = std::min(first, a + hx);
                    last = a + hx;
                }
            }
            if (last >= first)
                spans[size_t(b + hy)] = { first, last + 1 };
        }
    }
};

using Float8 = float __attribute__((vector_size(32)));

// The sum of k[0 .. n) x v[0 .. n), in eight lanes and then across them in a
// fixed order, in a plain and an AVX2 version of the same operations.
inline __attribute__((always_inline)) float DotBody(float const* __restrict k, float const* __restrict v, int n)
{
    Float8 sum = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Float8 a, b;
        std::memcpy(&a, k + i, sizeof a);
        std::memcpy(&b, v + i, sizeof b);
        sum += a * b;
    }
    float tail = 0.0f;
    for (; i < n; ++i)
        tail += k[i] * v[i];
    return ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7])) + tail;
}
float DotPlain(float const* k, float const* v, int n)
{
    return DotBody(k, v, n);
}
__attribute__((target("avx2"))) float DotAvx2(float const* k, float const* v, int n)
{
    return DotBody(k, v, n);
}

// out, over its rectangle, takes the convolution of source (0 where it does
// not reach; its means over blocks of blocks.x x blocks.y samples when that
// is not 1 x 1) with taps; window is working memory for the source around
// it.
// Eight outputs side by side from out[0 .. 8), each the sum over the taps'
// rows b and their taps k of Tap(k, b) x window sample (x + k, y + b), in
// that order: one broadcast tap times eight window samples at a time. In a
// plain and an AVX2 version of the same operations.
inline __attribute__((always_inline)) void ConvolveEightBody(DirectTaps const& taps, float const* const* rows,
                                                             int x, float* out)
{
    const int w = 2 * taps.hx + 1;
    Float8 sum = {};
    for (int b = 0; b <= 2 * taps.hy; ++b) {
        auto const [first, last] = taps.spans[size_t(b)];
        float const* t = &taps.taps[size_t(b) * size_t(w)];
        float const* v = rows[b] + x;
        for (int k = first; k < last; ++k) {
            Float8 samples;
            std::memcpy(&samples, v + k, sizeof samples);
            sum += t[k] * samples;
        }
    }
    std::memcpy(out, &sum, sizeof sum);
}
void ConvolveEightPlain(DirectTaps const& taps, float const* const* rows, int x, float* out)
{
    ConvolveEightBody(taps, rows, x, out);
}
__attribute__((target("avx2"))) void ConvolveEightAvx2(DirectTaps const& taps, float const* const* rows, int x,
                                                       float* out)
{
    ConvolveEightBody(taps, rows, x, out);
}

void ConvolveDirect(SingleChannelImage<float> const& source, Vector2<int> const& blocks, DirectTaps const& taps,
                    SingleChannelImage<float>& window, SingleChannelImage<float>& out)
{
    const IntRect box = out.Rect();
    LoadPlaneInBlocks(source, blocks, window);
    const bool avx2 = ProcessorHasAvx2();
    auto* const dot = avx2 ? DotAvx2 : DotPlain;
    auto* const eight = avx2 ? ConvolveEightAvx2 : ConvolveEightPlain;
    const int w = 2 * taps.hx + 1;
    // Each kernel row's window row, indexed from the box's left edge: the
    // samples of tap k for output x at x - box.left + k.
    std::vector<float const*> rows(size_t(2 * taps.hy + 1));
    for (int y = box.top; y < box.bottom; ++y) {
        float* o = out.PixelAt(box.left, y);
        for (int b = -taps.hy; b <= taps.hy; ++b)
            rows[size_t(b + taps.hy)] = window.PixelAt(box.left - taps.hx, y + b);
        // Groups of eight outputs read no sample beyond the window's row.
        int x = box.left;
        for (; x + 8 <= box.right; x += 8)
            eight(taps, rows.data(), x - box.left, o + (x - box.left));
        for (; x < box.right; ++x) {
            float sum = 0.0f;
            for (int b = -taps.hy; b <= taps.hy; ++b) {
                auto const [first, last] = taps.spans[size_t(b + taps.hy)];
                if (first >= last)
                    continue;
                sum += dot(&taps.taps[size_t(b + taps.hy) * size_t(w) + size_t(first)],
                           window.PixelAt(x - taps.hx + first, y + b), last - first);
            }
            o[x - box.left] = sum;
        }
    }
}

// The orientation sectors of a focus level over 0 .. pi: count of them, each
// width wide, the K-th (from 1) centred at Centre(K).
struct LevelSectors
{
    int count;
    float width;
    float Centre(int K) const { return float(K - 1) * width + 0.5f * width; }
};
LevelSectors LevelSectorsOf(float focus, int rotations)
{
    const int n = int(std::floor(float(rotations) * (focus * (-0.5f) + 1.0f) + 0.5f));
    if (n < 1)
        return { 1, kPi };
    return { n, float(3.141592654 / double(n)) };
}

// The spans of a level's rows (within, indexed from band.top) narrowed to
// the pixels whose orientation lies within [low, high] (radians, either end
// may lie beyond 0 .. pi: the range wraps around), into rows. Along a row
// the orientation around the focus centre rises or falls monotonically, so
// each row's pixels within the range are found by bisection; where the
// range wraps, a row keeps the hull of its two runs. Callers widen the
// range by a margin far beyond the orientations' rounding, so that the
// spans hold every pixel whose orientation lies within the range proper.
void SectorRows(SingleChannelImage<float> const& orientation, IntRect const& band, std::vector<RowSpan> const& within,
                float low, float high, std::vector<RowSpan>& rows)
{
    rows.assign(within.size(), RowSpan());
    struct Piece
    {
        float low, high;
    };
    Piece pieces[2] = { { low, high }, { 1.0f, 0.0f } };
    if (low < 0.0f) {
        pieces[0] = { 0.0f, high };
        pieces[1] = { low + kPi, 4.0f };
    } else if (high > kPi) {
        pieces[0] = { low, 4.0f };
        pieces[1] = { -1.0f, high - kPi };
    }
    const IntRect O = orientation.Rect();
    for (int y = band.top; y < band.bottom; ++y) {
        RowSpan const& span = within[size_t(y - band.top)];
        const int x0 = std::max(span.left, O.left), x1 = std::min(span.right, O.right);
        if (x0 >= x1 || y < O.top || y >= O.bottom)
            continue;
        float const* o = orientation.PixelAt(x0, y);
        const int n = x1 - x0;
        const bool rising = o[0] <= o[n - 1];
        // The row's orientations lie between its ends: a piece beyond them
        // holds none of its pixels.
        const float least = rising ? o[0] : o[n - 1], most = rising ? o[n - 1] : o[0];
        int left = n, right = 0;
        for (Piece const& piece : pieces) {
            if (piece.low > piece.high || piece.high < least || piece.low > most)
                continue;
            int first, last;
            if (rising) {
                first = int(std::lower_bound(o, o + n, piece.low) - o);
                last = int(std::upper_bound(o, o + n, piece.high) - o);
            } else {
                first = int(std::lower_bound(o, o + n, piece.high, std::greater<float>()) - o);
                last = int(std::upper_bound(o, o + n, piece.low, std::greater<float>()) - o);
            }
            if (first < last) {
                left = std::min(left, first);
                right = std::max(right, last);
            }
        }
        if (left < right)
            rows[size_t(y - band.top)] = RowSpan{ x0 + left, x0 + right };
    }
}

// The stretch amount of a focus level: 1 for a fully blurred level, 0.5 for
// a sharp one.
float LevelStretch(float focus)
{
    return focus * (-0.5f) + 1.0f;
}

// How far a cell's transform area reaches beyond its box: the extent of the
// cell's own kernel (its level's radius and stretch, turned by the sector's
// angle), the samples its rasterised kernel covers. The circular convolution
// over the box is then the linear one, as with any larger margin; the
// samples a wider margin would add take no part in it.
Vector2<int> CellReach(KernelGenerator const& kernels, float focus, float angle)
{
    return kernels.ComputeHalfKernelSize(focus, LevelStretch(focus), angle);
}

// Levels whose kernels have a wide soft edge are convolved at a reduced
// scale: such a kernel sampled every 2, 4, 8 or 16 pixels, applied to the
// input averaged over blocks of that size and read back by bilinear
// interpolation, gives nearly the same blur for a quarter down to a 256th of
// the transform area. The scale is the largest at which the edge band's
// half-width (edge softness x the level's radius) spans at least
// kLeastReducedEdge samples and the radius kLeastReducedRadius; hollow
// kernels, whose inner rim is sharp, and hard-edged ones stay at full scale.
// The benchmark measures the difference against the full-scale convolution
// (bench/README.md): on its parameter sets at most 70 of 65,535 codes at any
// pixel (about a quarter of a code of 255) and 4.2 on average. The radius bound
// keeps soft polygons (whose corners the edge alone does not describe) from
// being sampled with only a few samples across.
constexpr float kLeastReducedEdge = 1.5f;
constexpr float kLeastReducedRadius = 8.0f;

std::atomic<bool> reducedScaleEnabled{ true };

int ReducedScale(KernelGenerator const& kernels, float focus)
{
    if (!reducedScaleEnabled.load(std::memory_order_relaxed))
        return 1;
    if (!(kernels.hollowStrength <= 0.0f) || !(kernels.edgeSoftness > 0.0f))
        return 1;
    const float radius = (1.0f - focus) * kernels.maxRadius;
    const float edge = kernels.edgeSoftness * radius;
    for (int scale : { 16, 8, 4, 2 })
        if (edge >= kLeastReducedEdge * float(scale) && radius >= kLeastReducedRadius * float(scale))
            return scale;
    return 1;
}

// The focus value whose kernel is the level's kernel reduced by scale: its
// radius divided by scale, the stretch and the edge alike.
float ReducedFocus(float focus, int scale)
{
    return 1.0f - (1.0f - focus) / float(scale);
}

// The reduced samples a cell's box reads by bilinear interpolation.
IntRect ReducedBox(IntRect const& R, int scaleX, int scaleY)
{
    return IntRect(FloorDiv(R.left, scaleX) - 1, FloorDiv(R.top, scaleY) - 1, FloorDiv(R.right - 1, scaleX) + 2,
                   FloorDiv(R.bottom - 1, scaleY) + 2);
}
IntRect ReducedBox(IntRect const& R, int scale)
{
    return ReducedBox(R, scale, scale);
}

// A soft circle stretched into an ellipse has its edge band stretched with
// it: along the stretch the band spans several times the samples it spans
// across. Such kernels are sampled more sparsely along x or y where the
// band allows it (seen along that axis it must still span
// kLeastReducedEdge samples, and the radius kLeastReducedRadius), at most
// kMostAnisotropy times the level's own scale: stretches near the x axis
// are sampled sparsely along x, those near the y axis along y. Polygons'
// and curves' edge bands keep their width when stretched, and stay as they
// are.
constexpr int kMostAnisotropy = 4;

// A cell's scales: base, the level's (its averaged input planes are at
// that scale); x and y, multiples of it, the spacing of the cell's samples.
struct CellScale
{
    int base = 1, x = 1, y = 1;
    bool Anisotropic() const { return x != base || y != base; }
    // The base samples each of the cell's samples averages.
    Vector2<int> Blocks() const { return Vector2<int>(x / base, y / base); }
};

bool StretchedSoftEllipse(KernelGenerator const& kernels)
{
    return reducedScaleEnabled.load(std::memory_order_relaxed) && kernels.shape
        && kernels.shape->kind == KernelShapeDescriptor::Ellipse && kernels.hollowStrength <= 0.0f
        && kernels.edgeSoftness > 0.0f && kernels.maxStretch != 1.0f;
}

CellScale CellScaleOf(KernelGenerator const& kernels, float focus, float angle)
{
    CellScale scale;
    scale.base = scale.x = scale.y = ReducedScale(kernels, focus);
    if (!StretchedSoftEllipse(kernels))
        return scale;
    float sx, sy;
    KernelStretchFactors(kernels.maxStretch, LevelStretch(focus), sx, sy);
    if (sx == sy)
        return scale;
    // How fast the profile's radius changes along x and along y, at most
    // (1 for the circle): the edge band seen along an axis is the band
    // over this.
    const float c = std::cos(angle), s = std::sin(angle);
    const float gx = std::sqrt(c * c / (sx * sx) + s * s / (sy * sy));
    const float gy = std::sqrt(s * s / (sx * sx) + c * c / (sy * sy));
    const float radius = (1.0f - focus) * kernels.maxRadius;
    const float edge = kernels.edgeSoftness * radius;
    auto sparser = [&](float g) {
        for (int k = kMostAnisotropy; k > 1; --k) {
            const float spacing = float(scale.base * k);
            if (edge >= g * kLeastReducedEdge * spacing && radius >= g * kLeastReducedRadius * spacing)
                return k;
        }
        return 1;
    };
    scale.x = scale.base * sparser(gx);
    scale.y = scale.base * sparser(gy);
    return scale;
}

// A cell's transform area before the fast-size rounding: its box grown by
// its kernel's reach, both in the coordinates of the cell's scale.
IntRect CellTransformArea(KernelGenerator const& kernels, IntRect const& box, float focus, float angle)
{
    const int scale = ReducedScale(kernels, focus);
    if (scale == 1)
        return VorlenSimulator::ComputePaddedImageArea(box, CellReach(kernels, focus, angle));
    const float reduced = ReducedFocus(focus, scale);
    return VorlenSimulator::ComputePaddedImageArea(
        ReducedBox(box, scale), kernels.ComputeHalfKernelSize(reduced, LevelStretch(focus), angle));
}

// The union of the transform areas (before the fast-size rounding) of all
// cells a level can have: every sector's cell over the level's whole band.
IntRect LevelCellsArea(KernelGenerator const& kernels, IntRect const& band, float focus, LevelSectors const& sectors,
                       float twist)
{
    IntRect cells;
    for (int K = 1; K <= sectors.count; ++K)
        cells = cells.Union(CellTransformArea(kernels, band, focus, sectors.Centre(K) + twist));
    return cells;
}

// The cost of planes transforms over area (in the fast transform size),
// as FFTW's: about n log n.
double TransformCost(IntRect const& area, int planes)
{
    const IntRect fast = FastTransformArea(area);
    const double n = double(FourierTransformWrapper::PlaneFloatCount(fast.Width(), fast.Height()));
    return n <= 1.0 ? 0.0 : double(planes) * n * std::log2(n);
}

// The estimated cost of a direct convolution of planes planes over box
// with a kernel of half extent half, in the units of TransformCost: one
// multiply-add of a direct convolution (eight at a time) costs about 0.4 of
// a unit of n log n of FFTW's (measured on whole renders: the choice
// matters little between 0.25 and 0.5).
constexpr double kDirectTapCost = 0.4;

double DirectCost(IntRect const& box, Vector2<int> const& half, double lit, int planes)
{
    const double taps = std::min(double(2 * half.x + 1) * double(2 * half.y + 1), lit);
    return kDirectTapCost * double(planes) * double(box.Area()) * taps;
}

// How one cell is convolved: directly, or by transforms over its own area.
struct CellPlan
{
    CellScale scale;   // its scales
    IntRect box;       // the samples the cell's pixels read, at its scale
    IntRect area;      // its transform area, before the fast-size rounding
    Vector2<int> half; // its kernel's half extent, at its scale
    bool direct = false;
    double cost = 0;   // the estimated cost of the way chosen
};

CellPlan PlanCell(KernelGenerator const& kernels, IntRect const& R, float focus, float angle, int planes)
{
    CellPlan plan;
    plan.scale = CellScaleOf(kernels, focus, angle);
    const int scale = plan.scale.base;
    if (plan.scale.Anisotropic()) {
        plan.box = ReducedBox(R, plan.scale.x, plan.scale.y);
        plan.half = kernels.ComputeHalfKernelSizeSampled(focus, LevelStretch(focus), angle,
                                                         Vector2<int>(plan.scale.x, plan.scale.y));
    } else {
        plan.box = scale == 1 ? R : ReducedBox(R, scale);
        plan.half = kernels.ComputeHalfKernelSize(scale == 1 ? focus : ReducedFocus(focus, scale),
                                                  LevelStretch(focus), angle);
    }
    plan.area = VorlenSimulator::ComputePaddedImageArea(plan.box, plan.half);
    const double transforms = TransformCost(plan.area, 2 * planes + 1);
    // The kernel lies within the unit circle stretched and scaled: an
    // ellipse whose area bounds its taps that are not 0.
    float sx, sy;
    KernelStretchFactors(kernels.maxStretch, LevelStretch(focus), sx, sy);
    const float spacing = std::sqrt(float(plan.scale.x) * float(plan.scale.y));
    const double r =
        double((1.0f - focus) * kernels.maxRadius / spacing * (1.0f + kernels.edgeSoftness)) + 1.0;
    const double lit = 3.1415927 * (r * double(sx) + 1.0) * (r * double(sy) + 1.0);
    const double direct = DirectCost(plan.box, plan.half, lit, planes);
    plan.direct = direct < transforms;
    plan.cost = std::min(direct, transforms);
    return plan;
}

// Grows the scratch's work plane (and kernel plane, when the kernels make
// their own spectra) at once to the largest transform area of any cell the
// levels can have: a cell's box lies within its level's band, so no cell
// needs more. Cells grow level after level, and growing the plane with them
// would free it and fault in fresh memory at nearly every level.
void ReserveLargestCell(std::vector<KernelGenerator::KernelDescriptor> const& levels,
                        std::vector<LevelRows> const& levelRows, KernelGenerator const& kernels, int rotations,
                        float twist, bool sharedSpectra, ScratchPlanes& planes)
{
    IntRect largest;
    int64_t most = 0;
    for (size_t E = 0; E < levels.size() && E < levelRows.size(); ++E) {
        IntRect const& band = levelRows[E].box;
        if (band.IsEmpty())
            continue;
        const LevelSectors sectors = LevelSectorsOf(levels[E].focus, rotations);
        for (int K = 1; K <= sectors.count; ++K) {
            const IntRect cell =
                FastTransformArea(CellTransformArea(kernels, band, levels[E].focus, sectors.Centre(K) + twist));
            const int64_t floats = FourierTransformWrapper::PlaneFloatCount(cell.Width(), cell.Height());
            if (floats > most) {
                most = floats;
                largest = cell;
            }
        }
    }
    if (largest.IsEmpty())
        return;
    planes.WorkPlane(largest);
    if (!sharedSpectra)
        planes.KernelPlane(largest);
}

// The input planes averaged over blocks of scale x scale pixels, for the
// levels convolved at that scale: made once for all of them, over the union
// of their cells (in reduced coordinates, within the reduced input), instead
// of once for every cell. A cell loads the same samples from them, except
// beyond the union, where it reads 0; those samples lie beyond its kernel's
// reach from every pixel it keeps.
struct ReducedInputs
{
    int scale = 1;
    VorlenPlaneList planes;

    void Make(int newScale, VorlenPlaneList const& input, size_t planeCount,
              std::vector<KernelGenerator::KernelDescriptor> const& levels, std::vector<LevelRows> const& levelRows,
              KernelGenerator const& kernels, int rotations, float twist, ScratchPlanes& scratch)
    {
        scale = newScale;
        IntRect region;
        for (size_t E = 0; E < levels.size() && E < levelRows.size(); ++E) {
            const float F = levels[E].focus;
            if (levelRows[E].box.IsEmpty() || ReducedScale(kernels, F) != scale)
                continue;
            region = region.Union(LevelCellsArea(kernels, levelRows[E].box, F, LevelSectorsOf(F, rotations), twist));
        }
        // A cell sampled more sparsely than the scale reads its own means of
        // these samples, up to kMostAnisotropy of them (and one for the
        // interpolation) beyond the reach its level's cells have here.
        if (!region.IsEmpty() && StretchedSoftEllipse(kernels))
            region = region.Expanded(2 * kMostAnisotropy);
        const IntRect src = input[0]->Rect();
        region = region.Intersection(IntRect(FloorDiv(src.left, scale), FloorDiv(src.top, scale),
                                             FloorDiv(src.right - 1, scale) + 1, FloorDiv(src.bottom - 1, scale) + 1));
        if (region.IsEmpty())
            region.MakeEmpty();
        planes.resize(planeCount);
        for (size_t i = 0; i < planeCount; ++i) {
            planes[i] = scratch.ReducedPlane(i, region);
            LoadPlaneReduced(*input[i], scale, scale, *planes[i]);
        }
    }
};

} // namespace

// The work beside the cells' transforms and direct sums, in the units of
// TransformCost, fitted to the CPU time of every tile of whole renders of
// the benchmarks' parameter sets (bench/README.md): a cell's pixel of one
// plane (its weight, its share of the sector's bisection and the
// accumulation), a sample of one plane read into the averaged input, a
// tile's pixel.
constexpr double kCellPixelCost = 20.0;
constexpr double kReducedInputCost = 1.5;
constexpr double kFixedPixelCost = 5.0;

double ConvolutionCostParts::Total() const
{
    return transforms + direct + kCellPixelCost * pixels + kReducedInputCost * reduced + kFixedPixelCost * fixed;
}

ConvolutionCostParts EstimateConvolutionCost(KernelGenerator const& kernels, SingleChannelImage<float> const& depth,
                                             IntRect const& tile, Vector2<float> const& focusCentre, float twist,
                                             int planeCount, int sampleStep)
{
    ConvolutionCostParts parts;
    const IntRect R = tile.Intersection(depth.Rect());
    std::vector<KernelGenerator::KernelDescriptor> const& levels = kernels.focusArray;
    const int N = int(levels.size());
    if (R.IsEmpty() || N == 0)
        return parts;
    const int step = std::max(sampleStep, 1);
    const int m = kernels.ComputeMaxNumRotationAnglesFromMaxStretchFactor();
    const FocusLevelBands bands(levels);

    // Every level's cells, one per sector: the box of the samples whose
    // focus values meet its band and whose orientations lie within its
    // sector's reach, and the pixels they stand for.
    struct Cell
    {
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        double pixels = 0;
        void Add(int x0, int y0, int x1, int y1, double n)
        {
            left = std::min(left, x0);
            top = std::min(top, y0);
            right = std::max(right, x1);
            bottom = std::max(bottom, y1);
            pixels += n;
        }
    };
    std::vector<LevelSectors> sectors;
    std::vector<size_t> first;
    sectors.reserve(size_t(N));
    first.reserve(size_t(N) + 1);
    size_t count = 0;
    bool anySectors = false;
    for (auto const& level : levels) {
        sectors.push_back(LevelSectorsOf(level.focus, m));
        first.push_back(count);
        count += size_t(sectors.back().count);
        anySectors = anySectors || sectors.back().count > 1;
    }
    std::vector<Cell> cells(count);
    for (int y = R.top; y < R.bottom; y += step) {
        float const* row = depth.PixelAt(R.left, y);
        const int y1 = std::min(y + step, R.bottom);
        const float dy = float(y) - focusCentre.y;
        for (int i = 0, w = R.Width(); i < w; i += step) {
            const float C = row[ptrdiff_t(i) * depth.pixelStep];
            if (C != C)
                continue;
            const int x = R.left + i, x1 = std::min(x + step, R.right);
            const double n = double(x1 - x) * double(y1 - y);
            float phi = 0.0f;
            if (anySectors) {
                phi = std::atan2(-dy, float(x) - focusCentre.x);
                if (phi < 0.0f)
                    phi += kPi;
            }
            bands.ForEachMeeting(C, C, [&](int E) {
                LevelSectors const& S = sectors[size_t(E)];
                Cell* const level = &cells[first[size_t(E)]];
                if (S.count == 1) {
                    level[0].Add(x, y, x1, y1, n);
                    return;
                }
                // The two sectors whose centres lie either side of phi.
                const int below = int(std::floor(phi / S.width - 0.5f));
                for (int K : { below, below + 1 })
                    level[size_t(((K % S.count) + S.count) % S.count)].Add(x, y, x1, y1, n);
            });
        }
    }

    std::vector<IntRect> reducedAreas(17);
    for (int E = 0; E < N; ++E) {
        LevelSectors const& S = sectors[size_t(E)];
        const float F = levels[size_t(E)].focus;
        const int scale = ReducedScale(kernels, F);
        for (int K = 1; K <= S.count; ++K) {
            Cell const& cell = cells[first[size_t(E)] + size_t(K - 1)];
            if (cell.pixels <= 0.0)
                continue;
            const IntRect box = IntRect(cell.left, cell.top, cell.right, cell.bottom).Intersection(R);
            if (box.IsEmpty())
                continue;
            const float angle = S.Centre(K) + twist;
            const CellPlan plan = PlanCell(kernels, box, F, angle, planeCount);
            (plan.direct ? parts.direct : parts.transforms) += plan.cost;
            parts.pixels += cell.pixels * double(planeCount);
            if (scale > 1 && size_t(scale) < reducedAreas.size())
                reducedAreas[size_t(scale)] =
                    reducedAreas[size_t(scale)].Union(CellTransformArea(kernels, box, F, angle));
        }
    }
    for (size_t scale = 2; scale < reducedAreas.size(); ++scale)
        if (!reducedAreas[scale].IsEmpty())
            parts.reduced += double(planeCount) * double(reducedAreas[scale].Area()) * double(scale * scale);
    parts.fixed = double(R.Area());
    return parts;
}

void VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(VorlenPlaneList const& input,
                                                                     VorlenPlaneList& output,
                                                                     KernelGenerator const& kernels,
                                                                     SingleChannelImage<float> const& depth,
                                                                     Vector2<float> const& focusCentre, float twist,
                                                                     ProgressRange* progress, AbortTester* abortTester,
                                                                     ScratchPlanes* scratch,
                                                                     KernelSpectrumCache* spectra)
{
    AbortTester const& abort = TesterOrNever(abortTester);
    for (auto& plane : output)
        plane->Fill(0.0f, plane->Rect());
    abort.TestThrow();
    if (output.empty() || input.empty())
        return;

    const int m = kernels.ComputeMaxNumRotationAnglesFromMaxStretchFactor();
    const IntRect area = output[0]->Rect();
    if (area.IsEmpty())
        return;
    const size_t planeCount = std::min(input.size(), output.size());
    // Planes kept from one cell to the next (and, with the caller's
    // scratch, from one call to the next).
    ScratchPlanes ownScratch;
    ScratchPlanes& planes = scratch ? *scratch : ownScratch;
    const boost::shared_ptr<SingleChannelImage<float>> weightPlane = planes.WeightPlane(area);
    SingleChannelImage<float>& weight = *weightPlane;
    // A level with one sector weighs 1 at every orientation in 0 .. pi and
    // never reads the orientation map: it is made only when some level has
    // more sectors.
    bool sectors = false;
    for (auto const& level : kernels.focusArray)
        sectors = sectors || LevelSectorsOf(level.focus, m).count > 1;
    const boost::shared_ptr<SingleChannelImage<float>> orientationPlane =
        planes.OrientationPlane(sectors ? area : IntRect());
    SingleChannelImage<float>& orientation = *orientationPlane;
    for (int y = area.top; sectors && y < area.bottom; ++y) {
        float* row = orientation.PixelAt(area.left, y);
        const float dy = float(y) - focusCentre.y;
        for (int x = area.left; x < area.right; ++x) {
            const float dx = float(x) - focusCentre.x;
            float angle = std::atan2(-dy, dx);
            if (angle < 0.0f)
                angle += kPi;
            row[x - area.left] = angle;
        }
    }

    std::vector<KernelGenerator::KernelDescriptor> const& levels = kernels.focusArray;
    const int N = int(levels.size());
    const std::vector<LevelRows> levelRows = LevelSpans(levels, depth, area);
    ReserveLargestCell(levels, levelRows, kernels, m, twist, spectra != nullptr, planes);
    ReducedInputs reduced;
    std::vector<RowSpan> nonzero, sectorRows;
    DirectTaps taps;
    for (int E = 0; E < N; ++E) {
        const float F = levels[size_t(E)].focus;
        const float g = LevelStretch(F);
        const LevelSectors sectorsOfLevel = LevelSectorsOf(F, m);
        const int n = sectorsOfLevel.count;
        abort.TestThrow();
        const double p0 = double(float(E) / float(N));
        const double p1 = double(float(E + 1) / float(N));

        // Weights outside the level's band are 0: the maps are computed
        // over the band's spans only, which gives the same box of weights.
        LevelRows const& level = levelRows[size_t(E)];
        IntRect const& band = level.box;
        if (band.IsEmpty())
            continue;

        PulseParameters depthPulse;
        depthPulse.riseStart = E > 0 ? levels[size_t(E - 1)].focus : -1.0f;
        depthPulse.riseEnd = E > 0 ? F : 0.0f;
        depthPulse.fallStart = E < N - 1 ? F : 100.0f;
        depthPulse.fallEnd = E < N - 1 ? levels[size_t(E + 1)].focus : 101.0f;

        // Sector K's weights into the weight plane over the band; their box
        // (of weights of 0.001 or more) comes back. A sector's weights are 0
        // beyond its orientations (its centre's give or take its width):
        // they are computed only over the spans of the pixels whose
        // orientations lie within those, widened by kSectorMargin.
        SingleChannelImage<float> bandWeight(weight, band);
        auto sectorWeights = [&](int K) {
            if (n == 1)
                return ComputeDepthAlphaMap(depthPulse, depth, bandWeight, &level.rows, &nonzero);
            const float theta = sectorsOfLevel.Centre(K);
            const float s = sectorsOfLevel.width;
            const PulseParameters anglePulse = { theta - s, theta, theta, theta + s };
            std::vector<RowSpan> const* within = &level.rows;
            if (2.0f * (s + kSectorMargin) < kPi) {
                SectorRows(orientation, band, level.rows, theta - s - kSectorMargin, theta + s + kSectorMargin,
                           sectorRows);
                within = &sectorRows;
            }
            return ComputeAlphaMap(depthPulse, anglePulse, depth, SingleChannelImage<float>(orientation, band),
                                   bandWeight, within, &nonzero);
        };

        const int scale = ReducedScale(kernels, F);
        if (scale > 1 && reduced.scale != scale)
            reduced.Make(scale, input, planeCount, levels, levelRows, kernels, m, twist, planes);
        VorlenPlaneList const& source = scale == 1 ? input : reduced.planes;
        const float cellFocus = scale == 1 ? F : ReducedFocus(F, scale);
        // A cell's blurred plane, at the cell's scales, into output i.
        auto accumulate = [&](size_t i, CellScale const& at, SingleChannelImage<float> const& blurred, float unscale,
                              IntRect const& R) {
            if (at.x == 1 && at.y == 1)
                Accumulate(*output[i], weight, blurred, unscale, R, nonzero, band.top);
            else
                AccumulateReduced(*output[i], weight, blurred, at.x, at.y, unscale, R, nonzero, band.top);
        };

        for (int K = 1; K <= n; ++K) {
            abort.TestThrow();
            const IntRect R = sectorWeights(K);
            abort.TestThrow();
            if (R.IsEmpty())
                continue;
            const float angle = sectorsOfLevel.Centre(K) + twist;
            const CellPlan plan = PlanCell(kernels, R, F, angle, int(planeCount));
            // A cell sampled more sparsely than its level reads the means of
            // its level's samples over blocks, with its kernel sampled at
            // its own spacing.
            CellScale const& at = plan.scale;
            const bool sparser = at.Anisotropic();
            const Vector2<int> blocks = at.Blocks();
            const float kernelFocus = sparser ? F : cellFocus;
            const Vector2<int> spacing = sparser ? Vector2<int>(at.x, at.y) : Vector2<int>(0, 0);
            if (plan.direct) {
                // The kernel's samples, from the block's cache when there is
                // one (the plane's odd size is no transform's).
                const IntRect kernelArea(0, 0, 2 * plan.half.x + 1, 2 * plan.half.y + 1);
                auto rasterize = [&](SingleChannelImage<float>& plane) {
                    RasterizeKernel(kernels, kernelFocus, g, angle, spacing, plane);
                };
                if (spectra) {
                    taps.Take(*spectra->Get(kernelArea, kernelFocus, g, angle, rasterize, SpacingVariant(spacing)),
                              plan.half);
                } else {
                    const boost::shared_ptr<SingleChannelImage<float>> plane = planes.KernelPlane(kernelArea);
                    rasterize(*plane);
                    taps.Take(*plane, plan.half);
                }
                abort.TestThrow();
                // The source around the cell in the work plane, the blurred
                // samples in the kernel plane (the kernel is in the taps).
                const boost::shared_ptr<SingleChannelImage<float>> window =
                    planes.WorkPlane(plan.box.Expanded(plan.half));
                const boost::shared_ptr<SingleChannelImage<float>> blurred = planes.KernelPlane(plan.box);
                for (size_t i = 0; i < planeCount; ++i) {
                    abort.TestThrow();
                    ConvolveDirect(*source[i], blocks, taps, *window, *blurred);
                    accumulate(i, at, *blurred, 1.0f, R);
                }
            } else {
                CellConvolution cell(plan.area, plan.box, true, &planes, spectra);
                cell.SetKernel(kernels, kernelFocus, g, angle, abort, spacing);
                for (size_t i = 0; i < planeCount; ++i) {
                    abort.TestThrow();
                    accumulate(i, at, cell.BlurUnscaled(*source[i], blocks), cell.UnscaledFactor(), R);
                }
            }
            abort.TestThrow();
            Report(progress, p0 + double(float(K) / float(n)) * (p1 - p0));
        }
    }
}

void VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities(VorlenPlaneList& input, VorlenPlaneList& output,
                                                            KernelGenerator const& kernels,
                                                            SingleChannelImage<float> const& depth,
                                                            ProgressRange* progress, AbortTester* abortTester,
                                                            KernelSpectrumCache* spectra)
{
    AbortTester const& abort = TesterOrNever(abortTester);
    if (input.empty() || output.empty() || input[0]->Rect().IsEmpty())
        return;
    std::vector<KernelGenerator::KernelDescriptor> const& levels = kernels.focusArray;
    const int N = int(levels.size());
    const size_t M = output.size();

    // The planes are transformed over their own area, whose edges wrap
    // around; a larger transform leaves the output the same only when the
    // output keeps the widest kernel's extent from those edges.
    const IntRect inputArea = input[0]->Rect();
    const IntRect outputArea = output[0]->Rect();
    const Vector2<int> extent = kernels.ComputeMaxHalfKernelSize(0.0f);
    const bool pad = !outputArea.IsEmpty() && outputArea.left - inputArea.left >= extent.x
        && inputArea.right - outputArea.right >= extent.x && outputArea.top - inputArea.top >= extent.y
        && inputArea.bottom - outputArea.bottom >= extent.y;
    CellConvolution transform(inputArea, outputArea, pad, nullptr, spectra);
    const float step = 1.0f / float(N + int(M));
    float v = 0.0f;
    abort.TestThrow();
    transform.AllocatePlanes();
    abort.TestThrow();

    for (size_t j = 0; j < M && j < input.size(); ++j) {
        transform.TransformForward(input[j]);
        abort.TestThrow();
        v = std::min(v + step, 1.0f);
        Report(progress, double(v));
    }

    for (int k = 0; k < N; ++k) {
        v = std::min(v + step, 1.0f);
        Report(progress, double(v));
        const float F = levels[size_t(k)].focus;
        const bool sharp = !(F < 0.999f);
        if (!sharp)
            transform.SetKernel(kernels, F, 0.0f, 0.0f, abort);
        for (size_t j = 0; j < M && j < input.size(); ++j) {
            abort.TestThrow();
            transform.MultiplySpectrum(*input[j], sharp);
            abort.TestThrow();
            SingleChannelImage<float> const& blurred = transform.TransformWorkBackward();
            abort.TestThrow();
            if (k == 0)
                output[j]->CopyFrom(blurred);
            else
                LerpConvolvedResults(levels[size_t(k - 1)].focus, blurred, F, depth, *output[j]);
        }
    }
    abort.TestThrow();
}

void VorlenSimulator::LerpConvolvedResults(float previousFocus, SingleChannelImage<float> const& blurred, float focus,
                                           SingleChannelImage<float> const& depth, SingleChannelImage<float>& result)
{
    const IntRect R = result.Rect().Intersection(depth.Rect()).Intersection(blurred.Rect());
    const float q = 1.0f / (focus - previousFocus);
    for (int y = R.top; y < R.bottom; ++y) {
        float* out = result.PixelAt(R.left, y);
        float const* b = blurred.PixelAt(R.left, y);
        float const* d = depth.PixelAt(R.left, y);
        for (int x = 0, n = R.Width(); x < n; ++x) {
            const float f = (d[x] - previousFocus) * q;
            if (f >= 0.0f && f < 1.0f)
                out[x] = out[x] + f * (b[x] - out[x]);
            else if (f >= 1.0f)
                out[x] = b[x];
        }
    }
}

namespace {

// Reflects the layer alpha into its margins beyond the depth map, without
// repeating the edge pixel; farther out than the covered width or height it
// stays as it is (0).
void MirrorIntoMargins(SingleChannelImage<float>& alpha, IntRect const& depthArea)
{
    const IntRect area = alpha.Rect();
    const IntRect R = area.Intersection(depthArea);
    if (R.IsEmpty())
        return;
    const int ml = std::min(R.Width(), R.left - area.left);
    const int mr = std::min(R.Width(), area.right - R.right);
    for (int y = R.top; y < R.bottom; ++y) {
        float* row = alpha.PixelAt(area.left, y) - area.left; // indexed by x
        for (int c = 0; c < ml; ++c)
            row[R.left - 1 - c] = row[R.left + c];
        for (int c = 0; c < mr; ++c)
            row[R.right + c] = row[R.right - 1 - c];
    }
    const size_t rowBytes = size_t(area.Width()) * sizeof(float);
    const int mt = std::min(R.Height(), R.top - area.top);
    for (int k = 0; k < mt; ++k)
        std::memcpy(alpha.PixelAt(area.left, R.top - 1 - k), alpha.PixelAt(area.left, R.top + k), rowBytes);
    const int mb = std::min(R.Height(), area.bottom - R.bottom);
    for (int k = 0; k < mb; ++k)
        std::memcpy(alpha.PixelAt(area.left, R.bottom + k), alpha.PixelAt(area.left, R.bottom - 1 - k), rowBytes);
}

void MultiplyBy(SingleChannelImage<float>& plane, SingleChannelImage<float> const& alpha)
{
    const IntRect R = plane.Rect().Intersection(alpha.Rect());
    for (int y = R.top; y < R.bottom; ++y) {
        float* p = plane.PixelAt(R.left, y);
        float const* a = alpha.PixelAt(R.left, y);
        for (int x = 0, n = R.Width(); x < n; ++x)
            p[x] *= a[x];
    }
}

void DivideBy(SingleChannelImage<float>& plane, SingleChannelImage<float> const& alpha)
{
    const IntRect R = plane.Rect().Intersection(alpha.Rect());
    for (int y = R.top; y < R.bottom; ++y) {
        float* p = plane.PixelAt(R.left, y);
        float const* a = alpha.PixelAt(R.left, y);
        for (int x = 0, n = R.Width(); x < n; ++x)
            p[x] = a[x] > 0.0000001f ? p[x] / a[x] : 0.0f;
    }
}

} // namespace

void VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
    VorlenPlaneList& input, VorlenPlaneList& output, KernelGenerator const& kernels,
    SingleChannelImage<float> const& depth, boost::shared_ptr<SingleChannelImage<float>>& layerAlpha,
    Vector2<float> const& focusCentre, float twist, ProgressRange* progress, AbortTester* abort,
    KernelSpectrumCache* spectra)
{
    if (input.empty() || input[0]->Rect().IsEmpty())
        return;
    const IntRect area = input[0]->Rect();
    if (!layerAlpha)
        layerAlpha = FourierTransformWrapper::CreatePlane(area);
    // Cleared so that no level at all still divides by a defined alpha.
    auto blurredAlpha = boost::make_shared<SingleChannelImage<float>>(area);
    blurredAlpha->Fill(0.0f, area);

    GenerateDepthLayerAlphaChannel(depth, 0.0f, 0.9f, 0.1f, *layerAlpha);
    MirrorIntoMargins(*layerAlpha, depth.Rect());

    VorlenPlaneList inputs(input);
    VorlenPlaneList outputs(output);
    for (size_t i = 0; i < output.size() && i < inputs.size(); ++i)
        MultiplyBy(*inputs[i], *layerAlpha);
    inputs.push_back(layerAlpha);
    outputs.push_back(blurredAlpha);

    if (!(kernels.maxStretch <= 0.01f)) {
        ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(inputs, outputs, kernels, depth, focusCentre, twist, progress,
                                                       abort, nullptr, spectra);
    } else {
        // The transform consumes the layer alpha with the other planes: make
        // it again (without the mirrored margins).
        ConvolveUsingFFT_NoDepthDiscontuities(inputs, outputs, kernels, depth, progress, abort, spectra);
        GenerateDepthLayerAlphaChannel(depth, 0.0f, 0.9f, 0.1f, *layerAlpha);
    }

    for (auto& plane : output)
        DivideBy(*plane, *blurredAlpha);
}

void VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step2(
    VorlenPlaneList& input, VorlenPlaneList& output, boost::shared_ptr<SingleChannelImage<float>>& layerAlpha)
{
    if (!layerAlpha)
        return;
    SingleChannelImage<float> const& alpha = *layerAlpha;
    for (size_t k = 0; k < output.size() && k < input.size(); ++k) {
        SingleChannelImage<float>& out = *output[k];
        SingleChannelImage<float> const& sharp = *input[k];
        const IntRect R = out.Rect().Intersection(sharp.Rect()).Intersection(alpha.Rect());
        for (int y = R.top; y < R.bottom; ++y) {
            float* o = out.PixelAt(R.left, y);
            float const* s = sharp.PixelAt(R.left, y);
            float const* a = alpha.PixelAt(R.left, y);
            for (int x = 0, n = R.Width(); x < n; ++x)
                o[x] = (o[x] - s[x]) * a[x] + s[x];
        }
    }
}

void ReducedScaleConvolution::SetEnabled(bool enabled)
{
    reducedScaleEnabled.store(enabled, std::memory_order_relaxed);
}

bool ReducedScaleConvolution::Enabled()
{
    return reducedScaleEnabled.load(std::memory_order_relaxed);
}
