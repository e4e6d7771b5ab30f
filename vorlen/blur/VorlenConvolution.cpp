// The depth-level convolutions of the simulator: the Lensbaby convolution
// (one FFT convolution per focus level and orientation sector), the plain
// one (one per focus level), and the two steps of the blur with a selection.
#include <algorithm>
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
#include "vorlen/blur/LevelSpans.h"
#include "vorlen/blur/ScratchPlanes.h"
#include "vorlen/VorlenSimulator.h"

namespace {

constexpr float kPi = 3.1415927f;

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

// plane, in coordinates reduced by scale, takes the mean of source over each
// scale x scale block of pixels (sample (i, j) over the pixels from
// (i x scale, j x scale)), source read as 0 where it does not reach.
void LoadPlaneReduced(SingleChannelImage<float> const& source, int scale, SingleChannelImage<float>& plane)
{
    const IntRect area = plane.Rect();
    if (area.IsEmpty())
        return;
    const IntRect src = source.Rect();
    const size_t width = size_t(area.Width());
    const float mean = 1.0f / float(scale * scale);
    // The reduced columns that take some source pixels.
    const int i0 = std::max(area.left, FloorDiv(src.left, scale));
    const int i1 = std::min(area.right, FloorDiv(src.right - 1, scale) + 1);
    for (int j = area.top; j < area.bottom; ++j) {
        float* row = plane.PixelAt(area.left, j);
        std::memset(row, 0, width * sizeof(float));
        const int y0 = std::max(j * scale, src.top), y1 = std::min(j * scale + scale, src.bottom);
        if (y0 >= y1 || i0 >= i1 || src.IsEmpty())
            continue;
        for (int y = y0; y < y1; ++y) {
            float const* in = source.PixelAt(src.left, y) - src.left; // indexed by x
            for (int i = i0; i < i1; ++i) {
                const int x0 = std::max(i * scale, src.left), x1 = std::min(i * scale + scale, src.right);
                float sum = 0.0f;
                for (int x = x0; x < x1; ++x)
                    sum += in[x];
                row[i - area.left] += sum;
            }
        }
        for (int i = i0; i < i1; ++i)
            row[i - area.left] *= mean;
    }
}

// The kernel of a focus value, stretched by stretch along angle, wrapped
// around the plane's first sample with sum 1, as a spectrum over the plane.
void MakeKernelSpectrum(KernelGenerator const& kernels, float focus, float stretch, float angle,
                        FourierTransformWrapper const& fft, SingleChannelImage<float>& plane, AbortTester const& abort)
{
    kernels.RasterizeForFourierTransform(focus, stretch, angle, plane);
    abort.TestThrow();
    fft.ForwardTransformInPlace(plane);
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
    // around the area's first sample with sum 1, as a spectrum.
    void SetKernel(KernelGenerator const& kernels, float focus, float stretch, float angle,
                   AbortTester const& abort)
    {
        abort.TestThrow();
        if (!spectra) {
            SingleChannelImage<float>& plane = KernelPlane();
            MakeKernelSpectrum(kernels, focus, stretch, angle, fft, plane, abort);
            kernelSpectrum = kernel;
            return;
        }
        kernelSpectrum = spectra->Get(Area(), focus, stretch, angle, [&](SingleChannelImage<float>& plane) {
            MakeKernelSpectrum(kernels, focus, stretch, angle, fft, plane, abort);
        });
    }

    // The work plane becomes the circular convolution of input (0 where it
    // does not reach) with the kernel, over the transform area, times
    // W x H of that area: the caller scales the samples it reads by
    // UnscaledFactor(), which spares a pass over the whole plane.
    SingleChannelImage<float> const& BlurUnscaled(SingleChannelImage<float> const& input)
    {
        SingleChannelImage<float>& work = WorkPlane();
        LoadPlane(input, work);
        fft.ForwardTransformInPlace(work);
        fft.ConvolveInFourierSpace(work, *kernelSpectrum, work);
        fft.BackwardTransformInPlaceUnscaled(work);
        return work;
    }

    // The same for input reduced by scale: the transform area is in reduced
    // coordinates, whose sample (i, j) is the mean of input over the
    // scale x scale pixels from (i x scale, j x scale).
    SingleChannelImage<float> const& BlurReducedUnscaled(SingleChannelImage<float> const& input, int scale)
    {
        SingleChannelImage<float>& work = WorkPlane();
        LoadPlaneReduced(input, scale, work);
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

// The same from a plane blurred at a reduced scale (in coordinates reduced
// by scale): each pixel reads it by bilinear interpolation at its centre,
// ((x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5).
void AccumulateReduced(SingleChannelImage<float>& output, SingleChannelImage<float> const& weight,
                       SingleChannelImage<float> const& blurred, int scale, float unscale, IntRect const& area,
                       std::vector<RowSpan> const& spans, int spansTop)
{
    const IntRect R = area.Intersection(output.Rect()).Intersection(weight.Rect());
    if (R.IsEmpty())
        return;
    const float inverse = 1.0f / float(scale);
    auto cell = [&](int x, int& index, float& fraction) {
        const float u = (float(x) + 0.5f) * inverse - 0.5f;
        const float low = std::floor(u);
        index = int(low);
        fraction = u - low;
    };
    std::vector<int> column(size_t(R.Width()));
    std::vector<float> across(size_t(R.Width()));
    for (int x = R.left; x < R.right; ++x)
        cell(x, column[size_t(x - R.left)], across[size_t(x - R.left)]);
    const IntRect B = blurred.Rect();
    for (int y = R.top; y < R.bottom; ++y) {
        RowSpan const& span = spans[size_t(y - spansTop)];
        const int x0 = std::max(R.left, span.left), x1 = std::min(R.right, span.right);
        if (x0 >= x1)
            continue;
        int j = 0;
        float down = 0.0f;
        cell(y, j, down);
        float const* upper = blurred.PixelAt(B.left, j) - B.left; // indexed by reduced column
        float const* lower = blurred.PixelAt(B.left, j + 1) - B.left;
        float* out = output.PixelAt(x0, y);
        float const* w = weight.PixelAt(x0, y);
        for (int x = x0; x < x1; ++x) {
            const int i = column[size_t(x - R.left)];
            const float a = across[size_t(x - R.left)];
            const float top = upper[i] + a * (upper[i + 1] - upper[i]);
            const float bottom = lower[i] + a * (lower[i + 1] - lower[i]);
            const float value = top + down * (bottom - top);
            out[x - x0] += w[x - x0] * (value * unscale);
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
// scale: such a kernel sampled every 2 or 4 pixels, applied to the input
// averaged over blocks of that size and read back by bilinear
// interpolation, gives nearly the same blur (the benchmark measures the
// difference against the full-scale convolution) for a quarter or a
// sixteenth of the transform area. The scale is the largest of 4 and 2 at
// which the edge band's half-width (edge softness x the level's radius)
// spans at least kLeastReducedEdge samples; hollow kernels, whose inner rim
// is sharp, and hard-edged ones stay at full scale.
constexpr float kLeastReducedEdge = 3.0f;

int ReducedScale(KernelGenerator const& kernels, float focus)
{
    if (!(kernels.hollowStrength <= 0.0f) || !(kernels.edgeSoftness > 0.0f))
        return 1;
    const float edge = kernels.edgeSoftness * ((1.0f - focus) * kernels.maxRadius);
    for (int scale : { 8, 4, 2 })
        if (edge >= kLeastReducedEdge * float(scale))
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
IntRect ReducedBox(IntRect const& R, int scale)
{
    return IntRect(FloorDiv(R.left, scale) - 1, FloorDiv(R.top, scale) - 1, FloorDiv(R.right - 1, scale) + 2,
                   FloorDiv(R.bottom - 1, scale) + 2);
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

} // namespace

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
    std::vector<RowSpan> nonzero;
    for (int E = 0; E < N; ++E) {
        const float F = levels[size_t(E)].focus;
        const float g = LevelStretch(F);
        const LevelSectors sectorsOfLevel = LevelSectorsOf(F, m);
        const int n = sectorsOfLevel.count;
        abort.TestThrow();
        const double p0 = double(float(E) / float(N));
        const double p1 = double(float(E + 1) / float(N));

        PulseParameters depthPulse;
        depthPulse.riseStart = E > 0 ? levels[size_t(E - 1)].focus : -1.0f;
        depthPulse.riseEnd = E > 0 ? F : 0.0f;
        depthPulse.fallStart = E < N - 1 ? F : 100.0f;
        depthPulse.fallEnd = E < N - 1 ? levels[size_t(E + 1)].focus : 101.0f;

        for (int K = 1; K <= n; ++K) {
            const float theta = sectorsOfLevel.Centre(K);
            const float s = sectorsOfLevel.width;
            PulseParameters anglePulse;
            if (n == 1)
                anglePulse = { 0.0f, 0.0f, kPi, kPi };
            else
                anglePulse = { theta - s, theta, theta, theta + s };

            // Weights outside the level's band are 0: the map is computed
            // over the band's spans only, which gives the same box of weights.
            LevelRows const& level = levelRows[size_t(E)];
            IntRect const& band = level.box;
            if (band.IsEmpty())
                continue;
            SingleChannelImage<float> bandWeight(weight, band);
            const IntRect R = n == 1 ? ComputeDepthAlphaMap(depthPulse, depth, bandWeight, &level.rows, &nonzero)
                                     : ComputeAlphaMap(depthPulse, anglePulse, depth,
                                                       SingleChannelImage<float>(orientation, band), bandWeight,
                                                       &level.rows, &nonzero);
            abort.TestThrow();
            if (R.IsEmpty())
                continue;

            const float angle = theta + twist;
            const int scale = ReducedScale(kernels, F);
            const IntRect padded = CellTransformArea(kernels, R, F, angle);
            CellConvolution cell(padded, scale == 1 ? R : ReducedBox(R, scale), true, &planes, spectra);
            cell.SetKernel(kernels, scale == 1 ? F : ReducedFocus(F, scale), g, angle, abort);
            for (size_t i = 0; i < input.size() && i < output.size(); ++i) {
                abort.TestThrow();
                if (scale == 1) {
                    SingleChannelImage<float> const& blurred = cell.BlurUnscaled(*input[i]);
                    Accumulate(*output[i], weight, blurred, cell.UnscaledFactor(), R, nonzero, band.top);
                } else {
                    SingleChannelImage<float> const& blurred = cell.BlurReducedUnscaled(*input[i], scale);
                    AccumulateReduced(*output[i], weight, blurred, scale, cell.UnscaledFactor(), R, nonzero,
                                      band.top);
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
