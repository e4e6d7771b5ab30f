#include "vorlen/kernel/KernelGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QThread>

#include "filter/MapOnPool.h"
#include "filter/base/MVResult.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Line2.h"

namespace {

// The smallest hollow ring, in pixels.
const float s_MinRingSize = 1.0f;

// The largest number of focus bins whatever the radius.
const int kMaxFocusBins = 256;

// Focus maps from this size on are binned on all cores.
constexpr int64_t kBandedBinningPixels = int64_t(1) << 20;

// One band of a focus map's rows, binned: every bin's pixel count, and the
// values its sum takes in, in pixel order.
struct BinnedRows
{
    std::vector<uint64_t> count;
    std::vector<std::vector<float>> values;
};

// Rows binned between two looks at the abort tester.
constexpr int kRowsPerAbortTest = 64;

// A value outside 0..1 counts as the nearer end, a NaN as 0. Values that are
// 0 (most of a map outside the focus regions) or count as 0 fall into bin 0
// and add nothing to its sum: they are only counted. Stops early once abort
// answers true (the caller then throws).
void BinRows(SingleChannelImage<float> const& map, int top, int bottom, int n, BinnedRows& binned,
             AbortTester const* abort)
{
    binned.count.assign(size_t(n), 0);
    binned.values.assign(size_t(n), {});
    const IntRect area = map.Rect();
    const float last = float(n - 1);
    uint64_t* const count = binned.count.data();
    for (int y = top; y < bottom; ++y) {
        if (abort && (y - top) % kRowsPerAbortTest == 0 && abort->Test())
            return;
        float const* row = map.PixelAt(area.left, y);
        for (int x = 0, w = area.Width(); x < w; ++x) {
            float f = row[x];
            if (!(f > 0.0f)) {
                ++count[0];
                continue;
            }
            if (f > 1.0f)
                f = 1.0f;
            // last * f + 0.5 lies in [0.5, last + 0.5]: truncation is its floor.
            const int b = std::clamp(int(last * f + 0.5f), 0, n - 1);
            ++count[b];
            binned.values[size_t(b)].push_back(f);
        }
    }
}

// BinRows and the sums of SumBin in one pass over the whole map: each bin's
// sum takes the same additions in the same order, without keeping the
// values. A run of values in one bin adds up in a register (a depth map
// changes slowly, so runs are long): the additions of a run wait for each
// other, not for a store and a load as well. Stops early as BinRows does.
void BinAndSumRows(SingleChannelImage<float> const& map, int n, std::vector<uint64_t>& count,
                   std::vector<float>& sum, AbortTester const* abort)
{
    std::fill(count.begin(), count.end(), 0);
    std::fill(sum.begin(), sum.end(), 0.0f);
    const IntRect area = map.Rect();
    const float last = float(n - 1);
    uint64_t* const c = count.data();
    float* const s = sum.data();
    uint64_t zeros = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        if (abort && (y - area.top) % kRowsPerAbortTest == 0 && abort->Test())
            return;
        float const* row = map.PixelAt(area.left, y);
        int bin = -1;
        float runSum = 0.0f;
        uint64_t runCount = 0;
        for (int x = 0, w = area.Width(); x < w; ++x) {
            float f = row[x];
            if (!(f > 0.0f)) {
                ++zeros;
                continue;
            }
            if (f > 1.0f)
                f = 1.0f;
            const int b = std::clamp(int(last * f + 0.5f), 0, n - 1);
            if (b != bin) {
                if (bin >= 0) {
                    s[bin] = runSum;
                    c[bin] += runCount;
                }
                bin = b;
                runSum = s[b];
                runCount = 0;
            }
            runSum += f;
            ++runCount;
        }
        if (bin >= 0) {
            s[bin] = runSum;
            c[bin] += runCount;
        }
    }
    c[0] += zeros;
}

// One band of rows to bin, or one bin to sum, with everything it reads: the
// pool's threads find their work in the items they are handed (made before
// the hand-over), not in the state of the function that runs them.
struct BandJob
{
    SingleChannelImage<float> const* map;
    int top, bottom, n;
    BinnedRows* binned;
    AbortTester const* abort;
};
struct SumJob
{
    std::vector<BinnedRows> const* bands;
    size_t bin;
    float* sum;
};

void SumBin(SumJob const& job)
{
    float s = 0.0f;
    for (BinnedRows const& band : *job.bands)
        for (float f : band.values[job.bin])
            s += f;
    *job.sum = s;
}

// Every bin's pixel count and the sum of its values, taken pixel by pixel in
// row order. Large maps are sorted into bins band by band on all cores; each
// bin's sum then runs over its values band after band, so that it takes the
// same additions in the same order as one pass over the map would, and the
// sums of different bins run side by side. Smaller maps take that one pass.
void BinFocusValues(SingleChannelImage<float> const& map, int n, std::vector<uint64_t>& count,
                    std::vector<float>& sum, bool onPool, AbortTester const* abort)
{
    const IntRect area = map.Rect();
    const int threads = std::max(QThread::idealThreadCount(), 1);
    const int bandCount = onPool && area.Area() >= kBandedBinningPixels ? std::min(threads, area.Height()) : 1;
    if (bandCount <= 1) {
        BinAndSumRows(map, n, count, sum, abort);
        if (abort)
            abort->TestThrow();
        return;
    }
    std::vector<BinnedRows> bands(static_cast<size_t>(bandCount));
    std::vector<BandJob> bandJobs;
    const int64_t height = area.Height(), parts = int64_t(bands.size());
    for (int64_t i = 0; i < parts; ++i)
        bandJobs.push_back({ &map, area.top + int(height * i / parts), area.top + int(height * (i + 1) / parts), n,
                             &bands[size_t(i)], abort });
    MapOnPool(bandJobs,
              [](BandJob const& job) { BinRows(*job.map, job.top, job.bottom, job.n, *job.binned, job.abort); });
    if (abort)
        abort->TestThrow();
    std::vector<SumJob> sums;
    std::vector<uint64_t> summed(size_t(n), 0);
    for (size_t b = 0; b < size_t(n); ++b) {
        count[b] = 0;
        for (BinnedRows const& band : bands) {
            count[b] += band.count[b];
            summed[b] += uint64_t(band.values[b].size());
        }
        sums.push_back({ &bands, b, &sum[b] });
    }
    // The bins with the most values first, so that the longest sums do not start last.
    std::stable_sort(sums.begin(), sums.end(),
                     [&](SumJob const& p, SumJob const& q) { return summed[p.bin] > summed[q.bin]; });
    MapOnPool(sums, [](SumJob const& job) { SumBin(job); });
}

} // namespace

// ---------------------------------------------------------------------------
// Shape descriptors

void KernelShapeDescriptorUsingEllipse::SetParameters(float r, float a, float angle, float s, float e, float h,
                                                      float k)
{
    float sx, sy;
    KernelStretchFactors(s, a, sx, sy);
    inverseStretchX = 1.0f / sx;
    inverseStretchY = 1.0f / sy;
    sinAngle = std::sin(angle);
    cosAngle = std::cos(angle);
    innerEdgeRadius = (1.0f - e - 0.0000001f) * r;
    outerEdgeRadius = (1.0f + e + 0.0000001f) * r;
    hollowInnerRadius = (h - 2.0f * e - 0.0000001f) * (r - s_MinRingSize);
    hollowOuterRadius = (r - s_MinRingSize) * h;
    hollowStrength = k;
}

void KernelShapeDescriptorUsingPolygon::SetParameters(float r, float a, float angle, float s, float e, float h,
                                                      float k)
{
    float sx, sy;
    KernelStretchFactors(s, a, sx, sy);
    workingOutline = outline;
    workingOutline.StretchInDirection(r * sx, r * sy, angle);
    bool inside = false;
    const float d = std::fabs(workingOutline.DistanceToPoint(Vector2<float>(0.0f, 0.0f), inside));
    edgeHalfWidth = std::max(0.0000001f, e) * r;
    ringWidth = std::max(s_MinRingSize, d * std::max(e, 1.0f - h));
    hollowStrength = k;
}

void KernelShapeDescriptorUsingQuadraticBezierCurve::SetParameters(float r, float a, float angle, float s, float e,
                                                                   float h, float k)
{
    float sx, sy;
    KernelStretchFactors(s, a, sx, sy);
    workingOutline = outline;
    workingOutline.StretchInDirection(double(r * sx), double(r * sy), double(angle));
    bool inside = false;
    const float d = float(std::fabs(workingOutline.InteriorDistanceToPoint(Vector2<double>(0.0, 0.0), 3, inside)));
    edgeHalfWidth = std::max(0.0000001f, e) * r;
    ringWidth = std::max(s_MinRingSize, d * std::max(e, 1.0f - h));
    hollowStrength = k;
}

// ---------------------------------------------------------------------------
// Configuration and focus levels

float KernelGenerator::ComputeMaxStretchFactorFromSliderValue(float zoom)
{
    return zoom * 0.01f * 4.0f + 1.0f;
}

void KernelGenerator::InitializeWithKernelShapeDescriptor(boost::shared_ptr<KernelShapeDescriptor> const& newShape,
                                                          float e, float h, float k, float radius, float stretch)
{
    focusArray.clear();
    shape = newShape;
    edgeSoftness = e;
    hollowSize = h;
    hollowStrength = k;
    maxRadius = radius;
    maxStretch = stretch;
}

void KernelGenerator::InitializeFocusArray(SingleChannelImage<float> const& focusMap, float levelScale)
{
    focusArray.clear();
    ComputeUsefulFocusValues(focusMap, maxRadius, maxStretch, levelScale, focusArray);
}

bool FocusBinningCache::Find(int n, std::vector<uint64_t>& count, std::vector<float>& sum)
{
    std::lock_guard<std::mutex> locked(mutex);
    const auto found = std::find_if(entries.begin(), entries.end(), [n](Entry const& e) { return e.n == n; });
    if (found == entries.end())
        return false;
    std::rotate(entries.begin(), found, found + 1);
    count = entries.front().count;
    sum = entries.front().sum;
    return true;
}

void FocusBinningCache::Keep(int n, std::vector<uint64_t> const& count, std::vector<float> const& sum)
{
    Entry entry{ n, count, sum };
    std::lock_guard<std::mutex> locked(mutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [n](Entry const& e) { return e.n == n; }),
                  entries.end());
    entries.insert(entries.begin(), std::move(entry));
    if (entries.size() > kKeptEntries)
        entries.resize(kKeptEntries);
}

// Bins the focus values, about levelScale bins per pixel of radius; then,
// from the most populated bin down, a bin of at least the mean population
// becomes a level of its own and a thinner one takes in what is left of its
// two neighbours. A focus value outside 0..1 counts as the nearer end (a NaN
// as 0), so every pixel lands in a bin.
void KernelGenerator::ComputeUsefulFocusValues(SingleChannelImage<float> const& focusMap, float R, float /*maxStretch*/,
                                               float L, std::vector<KernelDescriptor>& levels, bool onPool,
                                               AbortTester const* abort, FocusBinningCache* kept)
{
    const float binsBelow = std::floor(R * L + 0.5f);
    int n;
    if (!(binsBelow < float(kMaxFocusBins)))  // also a NaN
        n = kMaxFocusBins;
    else
        n = std::max(1, int(binsBelow) + 1);

    std::vector<uint64_t> count(size_t(n), 0);
    std::vector<float> mean(size_t(n), 0.0f);
    std::vector<float> level(size_t(n), 0.0f);

    level[size_t(n - 1)] = 0.0f;
    if (n > 1) {
        const float step = R / float(n - 1);
        for (int i = n - 2; i >= 0; --i)
            level[size_t(i)] = level[size_t(i + 1)] + step;
    }

    const IntRect area = focusMap.Rect();
    if (!kept || !kept->Find(n, count, mean)) {
        BinFocusValues(focusMap, n, count, mean, onPool, abort);
        if (kept)
            kept->Keep(n, count, mean);
    }
    for (int b = 0; b < n; ++b)
        mean[size_t(b)] = count[size_t(b)] ? mean[size_t(b)] * (1.0f / float(count[size_t(b)])) : 0.0f;

    const uint64_t minimumPopulation = uint64_t(area.Area()) / uint64_t(n);

    levels.clear();
    for (;;) {
        int b = 0;
        for (int i = 1; i < n; ++i)
            if (count[size_t(i)] > count[size_t(b)])
                b = i;
        if (count[size_t(b)] == 0)
            break;
        uint64_t c = count[size_t(b)];
        float K = float(c) * level[size_t(b)];
        float J = float(c) * mean[size_t(b)];
        if (c < minimumPopulation) {
            for (int neighbour : { b + 1, b - 1 }) {
                if (neighbour < 0 || neighbour >= n)
                    continue;
                const uint64_t m = count[size_t(neighbour)];
                K += level[size_t(neighbour)] * float(m);
                J += mean[size_t(neighbour)] * float(m);
                c += m;
                count[size_t(neighbour)] = 0;
            }
        }
        count[size_t(b)] = 0;
        levels.push_back({ K / float(c), J / float(c) });
    }

    // Levels are made in a fixed order; a stable sort keeps equal focus
    // values in that order, so the result does not depend on the library.
    std::stable_sort(levels.begin(), levels.end(),
                     [](KernelDescriptor const& p, KernelDescriptor const& q) { return p.focus < q.focus; });

    // A sharp level always exists: add one when the sharpest level is still
    // blurred by more than 0.2 pixel, or when the map had no pixels at all.
    if (levels.empty() || 5.0f * levels.back().radius > 1.0f)
        levels.push_back({ 0.0f, 1.0f });
}

int KernelGenerator::ComputeMaxNumRotationAnglesFromMaxStretchFactor() const
{
    if (maxStretch - 1.0f > 0.0000001f)
        return std::max(5, int(std::ceil((maxStretch - 1.0f) * 5.0f)));
    return 0;
}

namespace {

// Half extent of a kernel of radius r with stretch factors (sx, sy) and edge
// softness e, turned by angle: the bound of the quarter box, outwards.
Vector2<int> TurnedHalfExtent(float r, float sx, float sy, float e, float angle)
{
    const int hx = int(std::floor(0.5f + (1.0f + e) * (r * sx)));
    const int hy = int(std::floor(r * sy * (1.0f + e) + 0.5f));
    IntRect box(0, 0, hx, hy);
    box.RotateAndBound(double(angle), Vector2<int>(0, 0));
    return Vector2<int>(box.Width(), box.Height());
}

// A half extent in samples taken every spacing pixels: the samples that
// hold the pixels within it.
Vector2<int> SampledHalfExtent(Vector2<int> const& half, Vector2<int> const& spacing)
{
    const int px = std::max(spacing.x, 1), py = std::max(spacing.y, 1);
    return Vector2<int>((half.x + px - 1) / px, (half.y + py - 1) / py);
}

} // namespace

Vector2<int> KernelGenerator::ComputeHalfKernelSize(float focus, float stretchFraction, float angle) const
{
    float sx, sy;
    KernelStretchFactors(maxStretch, stretchFraction, sx, sy);
    return TurnedHalfExtent((1.0f - focus) * maxRadius, sx, sy, edgeSoftness, angle);
}

Vector2<int> KernelGenerator::ComputeHalfKernelSizeSampled(float focus, float stretchFraction, float angle,
                                                          Vector2<int> const& spacing) const
{
    return SampledHalfExtent(ComputeHalfKernelSize(focus, stretchFraction, angle), spacing);
}

Vector2<int> KernelGenerator::ComputeMaxHalfKernelSize(float angle) const
{
    float sx = 1.0f, sy = 1.0f;
    if (maxStretch >= 1.0f)
        sx = maxStretch;
    else
        sy = 1.0f / maxStretch;
    return TurnedHalfExtent(maxRadius, sx, sy, edgeSoftness, angle);
}

// ---------------------------------------------------------------------------
// Outlines

void KernelGenerator::ConstructRegularPolygon(MVPolygon<float>& polygon, int blades, float rotation, float c)
{
    if (blades < 1)
        throw RenderException();
    const float step = 6.2831855f / float(blades);
    std::vector<Vector2<float>> v(static_cast<size_t>(blades)), m(static_cast<size_t>(blades));
    for (int i = 0; i < blades; ++i) {
        const float theta = float(i) * step + rotation;
        v[size_t(i)] = Vector2<float>(std::cos(theta), std::sin(theta));
        m[size_t(i)] = Vector2<float>(std::cos(theta + step / 2.0f), std::sin(theta + step / 2.0f));
    }
    polygon.Clear();
    for (int i = 0; i < blades; ++i) {
        const Vector2<float> q = (v[size_t(i)] + v[size_t((i + 1) % blades)]) / 2.0f;
        const Vector2<float> p = c >= 0.0f ? q + (m[size_t(i)] - q) * c : q * (1.0f + 0.9f * c);
        polygon.AddPoint(v[size_t(i)]);
        polygon.AddPoint(p);
    }
    polygon.AddPoint(v[0]);
}

void KernelGenerator::ConstructRegularApertureCurveSegments(QuadraticBezierConnectedCurveList& curves, int blades,
                                                            float rotation, float curvature)
{
    if (blades < 1)
        throw RenderException();
    curves.curves.clear();
    const double step = 6.283185308 / double(blades);
    const double c = curvature;
    std::vector<Vector2<double>> v(static_cast<size_t>(blades)), m(static_cast<size_t>(blades));
    for (int i = 0; i < blades; ++i) {
        const double theta = double(i) * step + double(rotation);
        v[size_t(i)] = Vector2<double>(std::cos(theta), std::sin(theta));
        m[size_t(i)] = Vector2<double>(std::cos(theta + step / 2.0), std::sin(theta + step / 2.0));
    }
    for (int i = 0; i < blades; ++i) {
        Vector2<double> const& next = v[size_t((i + 1) % blades)];
        const Vector2<double> q = (v[size_t(i)] + next) / 2.0;
        // c >= 0: the middle of the piece lies the fraction c of the way
        // from the chord to the circle.
        const Vector2<double> control = c >= 0.0 ? (m[size_t(i)] * 2.0 - q - q) * c + q : q * (1.0 + 0.8 * c);
        curves.push_back(QuadraticBezierCurve(v[size_t(i)], control, next));
    }
}

void KernelGenerator::ConstructHeartShapedApertureCurveSegments(QuadraticBezierConnectedCurveList& curves,
                                                                float rotation)
{
    curves.curves.clear();
    // Lobes at the top, the notch at (0, 0.7), the tip at (0, -1); each
    // point with the bulge of the piece that starts there.
    static const struct
    {
        double x, y, bulge;
    } outline[8] = {
        { 0.0, 0.7, 0.15 }, { -0.5, 1.0, 0.2 }, { -1.0, 0.5, 0.05 }, { -1.0, 0.0, 0.3 },
        { 0.0, -1.0, 0.3 }, { 1.0, 0.0, 0.05 }, { 1.0, 0.5, 0.2 },   { 0.5, 1.0, 0.15 },
    };
    double largest = 0;
    for (auto const& p : outline)
        largest = std::max(largest, std::sqrt(p.x * p.x + p.y * p.y));
    const double scale = 0.9 / largest;
    const double angle = double(rotation) + 0.0000001;
    const double co = std::cos(angle), si = std::sin(angle);
    Vector2<double> points[8];
    for (int i = 0; i < 8; ++i)
        points[i] = Vector2<double>(outline[i].x * co - outline[i].y * si, outline[i].x * si + outline[i].y * co) * scale;
    for (int j = 0; j < 8; ++j) {
        Vector2<double> const& next = points[(j + 1) % 8];
        const Vector2<double> control = Line2<double>::Perpendicular_Bisector(points[j], next).PointAlongLine(-outline[j].bulge);
        curves.push_back(QuadraticBezierCurve(points[j], control, next));
    }
}

// ---------------------------------------------------------------------------
// Rasterising

namespace {

// Every sample of the image, the aperture centre at column W div 2 and row
// H div 2; not normalised.
template <typename Descriptor>
void RasterizeForSpatialKernelLoop(Descriptor const& shape, float /*radius*/, float /*fraction*/, float /*angle*/,
                                   float /*maxStretch*/, float /*edgeSoftness*/, SingleChannelImage<float>& image)
{
    const int W = image.Width(), H = image.Height();
    for (int i = 0; i < H; ++i) {
        float* row = image.Data() + ptrdiff_t(i) * image.rowStep;
        const float y = float(H / 2) + 0.0001f - float(i);
        for (int j = 0; j < W; ++j)
            row[j] = shape.Profile(float(j - W / 2) - 0.0001f, y);
    }
}

// The kernel around sample (0, 0), negative offsets wrapped to the far
// edges, evaluated only inside its turned half-extent box, then normalised;
// the identity kernel when nothing is lit.
template <typename Descriptor>
void RasterizeForFourierTransformLoop(Descriptor const& shape, float radius, float fraction, float angle,
                                      float maxStretch, float edgeSoftness, SingleChannelImage<float>& image,
                                      Vector2<int> const& spacing = Vector2<int>(1, 1))
{
    const int W = image.Width(), H = image.Height();
    if (W <= 0 || H <= 0)
        return;
    image.Fill(0.0f, image.Rect());

    float sx, sy;
    KernelStretchFactors(maxStretch, fraction, sx, sy);
    const Vector2<int> half =
        SampledHalfExtent(TurnedHalfExtent(radius, sx, sy, edgeSoftness, angle), spacing);
    // Sample positions in pixels (times 1 at full scale: the same floats).
    const float px = float(std::max(spacing.x, 1)), py = float(std::max(spacing.y, 1));
    // The four wrapped quarters must neither overlap nor leave the plane.
    const int Wh = std::clamp(half.x, 0, (W - 1) / 2);
    const int Hh = std::clamp(half.y, 0, (H - 1) / 2);

    auto rowAt = [&image](int r) { return image.Data() + ptrdiff_t(r) * image.rowStep; };
    float sum = 0.0f;
    auto fillRow = [&](float* row, float y) {
        for (int j = 0; j <= Wh; ++j) {
            const float value = shape.Profile(float(j) * px + 0.0001f, y);
            row[j] = value;
            sum += value;
        }
        for (int j = W - Wh; j < W; ++j) {
            const float value = shape.Profile(float(j - W) * px + 0.0001f, y);
            row[j] = value;
            sum += value;
        }
    };
    for (int i = 0; i <= Hh; ++i) {
        fillRow(rowAt(i), float(-i) * py + 0.0001f);
        if (i < Hh)
            fillRow(rowAt(H - Hh + i), float(Hh - i) * py + 0.0001f);
    }

    if (sum > 0.0000001f) {
        const float scale = 1.0f / sum;
        auto scaleRow = [&](float* row) {
            for (int j = 0; j <= Wh; ++j)
                row[j] *= scale;
            for (int j = W - Wh; j < W; ++j)
                row[j] *= scale;
        };
        for (int i = 0; i <= Hh; ++i) {
            scaleRow(rowAt(i));
            if (i < Hh)
                scaleRow(rowAt(H - Hh + i));
        }
    } else {
        image.Fill(0.0f, image.Rect());
        rowAt(0)[0] = 1.0f;
    }
}

// Runs f on the shape as its concrete kind; a kind without a loop writes nothing.
template <typename F>
void DispatchByKind(KernelShapeDescriptor& shape, F&& run)
{
    switch (shape.kind) {
    case KernelShapeDescriptor::Ellipse:
        run(static_cast<KernelShapeDescriptorUsingEllipse const&>(shape));
        break;
    case KernelShapeDescriptor::QuadraticBezierOutline:
        run(static_cast<KernelShapeDescriptorUsingQuadraticBezierCurve const&>(shape));
        break;
    case KernelShapeDescriptor::Polygon:
        run(static_cast<KernelShapeDescriptorUsingPolygon const&>(shape));
        break;
    default:
        break;
    }
}

} // namespace

void KernelGenerator::Rasterize(float focus, float fraction, float angle, SingleChannelImage<float>& image) const
{
    if (!shape)
        throw RenderException();
    const float r = (1.0f - focus) * maxRadius;
    const float e = edgeSoftness > 0.025f ? edgeSoftness : 0.025f;
    shape->SetParameters(r, fraction, angle, maxStretch, e, hollowSize, hollowStrength);
    DispatchByKind(*shape, [&](auto const& descriptor) {
        RasterizeForSpatialKernelLoop(descriptor, r, fraction, angle, maxStretch, edgeSoftness, image);
    });
}

void KernelGenerator::RasterizeForFourierTransform(float focus, float fraction, float angle,
                                                   SingleChannelImage<float>& image) const
{
    RasterizeForFourierTransformSampled(focus, fraction, angle, Vector2<int>(1, 1), image);
}

void KernelGenerator::RasterizeForFourierTransformSampled(float focus, float fraction, float angle,
                                                         Vector2<int> const& spacing,
                                                         SingleChannelImage<float>& image) const
{
    if (!shape)
        throw RenderException();
    const float r = (1.0f - focus) * maxRadius;
    shape->SetParameters(r, fraction, angle, maxStretch, edgeSoftness, hollowSize, hollowStrength);
    DispatchByKind(*shape, [&](auto const& descriptor) {
        RasterizeForFourierTransformLoop(descriptor, r, fraction, angle, maxStretch, edgeSoftness, image, spacing);
    });
}
