#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "tests/support/PlaneFixtures.h"
#include "tests/support/TestHostMemory.h"
#include "vorlen/fft/FourierTransformStatistics.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/blur/ReducedScaleConvolution.h"
#include "vorlen/blur/ScratchPlanes.h"
#include "vorlen/VorlenSimulator.h"

using namespace PlaneFixtures;

namespace {

constexpr float kPi = 3.1415927f;

// A circular aperture with soft edges and the given focus levels (focus
// values, ascending; radius (1 - focus) x maxRadius).
KernelGenerator Circle(float maxRadius, float maxStretch, std::vector<float> const& levels)
{
    KernelGenerator g;
    g.InitializeWithKernelShapeDescriptor(boost::make_shared<KernelShapeDescriptorUsingEllipse>(), 0.2f, 0.0f, 0.0f,
                                          maxRadius, maxStretch);
    for (float f : levels)
        g.focusArray.push_back({ (1.0f - f) * maxRadius, f });
    return g;
}

float Texture(int x, int y)
{
    return 0.1f + 0.8f * float((x * 5 + y * 11 + (x * y) % 7) % 13) / 12.0f;
}

float MaxDifference(SingleChannelImage<float> const& a, SingleChannelImage<float> const& b, IntRect const& r)
{
    float worst = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            worst = std::max(worst, std::fabs(At(a, x, y) - At(b, x, y)));
    return worst;
}

// The circular convolution over area P, computed directly, at (x, y): the
// input read as 0 where it does not reach, the kernel wrapped around P's
// first sample.
double DirectCircular(SingleChannelImage<float> const& input, SingleChannelImage<float> const& kernel, int x, int y)
{
    const IntRect P = kernel.Rect();
    const int W = P.Width(), H = P.Height();
    double sum = 0;
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            const float k = At(kernel, P.left + u, P.top + v);
            if (k == 0.0f)
                continue;
            const int sx = P.left + ((x - P.left - u) % W + W) % W;
            const int sy = P.top + ((y - P.top - v) % H + H) % H;
            if (input.Rect().Contains(Vector2<int>(sx, sy)))
                sum += double(k) * double(At(input, sx, sy));
        }
    return sum;
}

// The Lensbaby result built cell by cell with direct convolutions: the same
// focus levels, orientation sectors, weights and padded areas.
// Its cells are padded by the widest kernel's extent at the sector's angle;
// smallestCell, when given, receives the fewest samples any of them spans.
VorlenPlaneList LensbabyReference(VorlenPlaneList const& input, IntRect const& tile, KernelGenerator const& g,
                                  SingleChannelImage<float> const& depth, Vector2<float> centre, float twist,
                                  int64_t* smallestCell = nullptr)
{
    VorlenPlaneList out;
    for (size_t i = 0; i < input.size(); ++i)
        out.push_back(ConstantPlane(tile, 0.0f));
    auto orientation = MakePlane(tile, [&](int x, int y) {
        float a = std::atan2(-(float(y) - centre.y), float(x) - centre.x);
        return a < 0 ? a + kPi : a;
    });
    auto weight = ConstantPlane(tile, 0.0f);
    const int m = g.ComputeMaxNumRotationAnglesFromMaxStretchFactor();
    const int N = int(g.focusArray.size());
    for (int E = 0; E < N; ++E) {
        const float F = g.focusArray[size_t(E)].focus;
        const float stretch = 1.0f - 0.5f * F;
        int n = int(std::floor(float(m) * stretch + 0.5f));
        const float s = n < 1 ? kPi : float(3.141592654 / n);
        n = std::max(n, 1);
        const PulseParameters depthPulse = { E > 0 ? g.focusArray[size_t(E - 1)].focus : -1.0f, E > 0 ? F : 0.0f,
                                             E < N - 1 ? F : 100.0f,
                                             E < N - 1 ? g.focusArray[size_t(E + 1)].focus : 101.0f };
        for (int K = 1; K <= n; ++K) {
            const float theta = float(K - 1) * s + 0.5f * s;
            const PulseParameters anglePulse =
                n == 1 ? PulseParameters{ 0, 0, kPi, kPi } : PulseParameters{ theta - s, theta, theta, theta + s };
            const IntRect R = ComputeAlphaMap(depthPulse, anglePulse, depth, *orientation, *weight);
            if (R.IsEmpty())
                continue;
            const IntRect P = VorlenSimulator::ComputePaddedImageArea(R, g.ComputeMaxHalfKernelSize(theta + twist));
            if (smallestCell)
                *smallestCell = std::min(*smallestCell, int64_t(P.Width()) * P.Height());
            SingleChannelImage<float> kernel(P);
            g.RasterizeForFourierTransform(F, stretch, theta + twist, kernel);
            for (size_t i = 0; i < input.size(); ++i)
                for (int y = R.top; y < R.bottom; ++y)
                    for (int x = R.left; x < R.right; ++x)
                        *out[i]->PixelAt(x, y) +=
                            At(*weight, x, y) * float(DirectCircular(*input[i], kernel, x, y));
        }
    }
    return out;
}

} // namespace

// ---- Lensbaby convolution ---------------------------------------------------

TEST(LensbabyConvolution, EqualsTheDirectConvolutionOfEveryCell)
{
    // A small tile whose levels each reach all of it, and a wide one whose
    // focus ramps across it, so that each level weighs a strip of it.
    struct Geometry
    {
        IntRect tile;
        std::vector<float> levels;
        float (*depth)(int, int);
    };
    const Geometry geometries[] = {
        { IntRect(20, 30, 32, 42), { 0.0f, 0.5f, 1.0f },
          [](int x, int y) { return float((x * 37 + y * 11) % 120) / 100.0f - 0.1f; } }, // -0.1 .. 1.09
        { IntRect(20, 30, 110, 38), { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f },
          [](int x, int y) { return float(x - 16) / 90.0f + 0.02f * float(y % 3); } }, // about 0 .. 1.1
    };
    for (Geometry const& geometry : geometries) {
        IntRect const& tile = geometry.tile;
        SCOPED_TRACE(tile.Width());
        const IntRect inputArea = tile.Expanded(4); // the padded areas reach beyond it
        VorlenPlaneList input = { MakePlane(inputArea, Texture), MakePlane(inputArea, [](int x, int y) {
                                      return Texture(y, x + 3);
                                  }) };
        auto depth = MakePlane(inputArea, geometry.depth);
        const Vector2<float> centre(24.5f, 33.0f);
        for (float twist : { 0.0f, 0.6f }) {
            SCOPED_TRACE(twist);
            KernelGenerator g = Circle(3.0f, 1.5f, geometry.levels);
            VorlenPlaneList output = { ConstantPlane(tile, 5.0f), ConstantPlane(tile, 5.0f) };
            VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *depth, centre, twist,
                                                                            nullptr, nullptr);
            VorlenPlaneList want = LensbabyReference(input, tile, g, *depth, centre, twist);
            for (size_t i = 0; i < 2; ++i)
                EXPECT_LT(MaxDifference(*output[i], *want[i], tile), 1e-5f) << i;
        }
    }
}

TEST(LensbabyConvolution, EachCellIsPaddedByItsOwnKernelAndKeepsTheConvolution)
{
    // Levels from fully blurred to nearly sharp, stretched along their
    // sectors: the sharp levels' kernels reach a few pixels where the widest
    // reaches about thirty, and the input covers every widest-padded area.
    const IntRect tile(40, 24, 72, 44);
    KernelGenerator g = Circle(12.0f, 2.0f, { 0.0f, 0.5f, 0.9f, 1.0f });
    const Vector2<int> widest = g.ComputeMaxHalfKernelSize(0.0f);
    const IntRect inputArea = tile.Expanded(std::max(widest.x, widest.y) + 16);
    VorlenPlaneList input = { MakePlane(inputArea, Texture),
                              MakePlane(inputArea, [](int x, int y) { return Texture(y, x + 3); }) };
    auto depth = MakePlane(inputArea, [&](int x, int) { return float(x - tile.left) / float(tile.Width()) * 1.1f; });
    const Vector2<float> centre(30.0f, 60.0f);
    // At full scale: the stretched soft circle would otherwise be sampled
    // more sparsely along its stretch.
    ReducedScaleConvolution::SetEnabled(false);
    for (float twist : { 0.0f, 0.9f }) {
        SCOPED_TRACE(twist);
        VorlenPlaneList output = { ConstantPlane(tile, 0.0f), ConstantPlane(tile, 0.0f) };
        FourierTransformStatistics::Reset();
        FourierTransformStatistics::Enable(true);
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *depth, centre, twist,
                                                                        nullptr, nullptr);
        FourierTransformStatistics::Enable(false);
        const FourierTransformCounts counts = FourierTransformStatistics::Snapshot();
        int64_t smallestWidest = INT64_MAX;
        VorlenPlaneList want = LensbabyReference(input, tile, g, *depth, centre, twist, &smallestWidest);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_LT(MaxDifference(*output[i], *want[i], tile), 1e-5f) << i;
        // The sharp levels' cells are convolved directly or over transforms
        // smaller than any cell padded by the widest kernel.
        int64_t smallest = INT64_MAX, transforms = 0;
        for (auto const& [size, n] : counts.sizes) {
            smallest = std::min(smallest, int64_t(size.first) * size.second);
            transforms += n;
        }
        EXPECT_TRUE(transforms == 0 || smallest < smallestWidest);
    }
    ReducedScaleConvolution::SetEnabled(true);
}

TEST(LensbabyConvolution, WideSoftKernelsAtAReducedScaleStayCloseToTheFullScale)
{
    // Creamy 40: the fully blurred level's edge band is 16 pixels wide on
    // either side (convolved at a quarter of the scale, where its radius
    // spans 10 samples), the middle level's about 10 (at half the scale),
    // the sharp one stays at full scale. A hexagon of Creamy 50 has a wider
    // edge still, but its corners keep it at the scales its radius allows.
    const IntRect tile(64, 32, 112, 72);
    MVPolygon<float> hexagon;
    KernelGenerator::ConstructRegularPolygon(hexagon, 6, 0.3f, 0.0f);
    // A circle stretched five times (radius 16, Creamy 40) has its edge band
    // stretched with it: around a centre far to the left the stretch lies
    // along x, and the cells are sampled up to four times more sparsely
    // along it than across.
    struct Aperture
    {
        boost::shared_ptr<KernelShapeDescriptor> shape;
        float creamy;
        float radius = 40.0f, stretch = 1.0f;
        Vector2<float> centre = Vector2<float>(0, 0);
    };
    const Aperture apertures[] = {
        { boost::make_shared<KernelShapeDescriptorUsingEllipse>(), 0.4f },
        { boost::make_shared<KernelShapeDescriptorUsingPolygon>(hexagon), 0.5f },
        { boost::make_shared<KernelShapeDescriptorUsingEllipse>(), 0.4f, 16.0f, 5.0f, Vector2<float>(-1000, 52) },
    };
    for (Aperture const& aperture : apertures) {
        SCOPED_TRACE(aperture.creamy);
        SCOPED_TRACE(aperture.stretch);
        KernelGenerator g;
        g.InitializeWithKernelShapeDescriptor(aperture.shape, aperture.creamy, 0.0f, 0.0f, aperture.radius,
                                              aperture.stretch);
        for (float f : { 0.0f, 0.4f, 1.0f })
            g.focusArray.push_back({ (1.0f - f) * aperture.radius, f });
        const Vector2<int> widest = g.ComputeMaxHalfKernelSize(0.0f);
        const IntRect inputArea = tile.Expanded(std::max({ 64, widest.x + 16, widest.y + 16 }));
        // Fine texture with a bright point: the reduced scale averages
        // detail the wide kernels blur away.
        VorlenPlaneList input = { MakePlane(inputArea, [&](int x, int y) {
            return x == tile.left + 5 && y == tile.top + 7 ? 40.0f : Texture(x, y);
        }) };
        auto depth =
            MakePlane(inputArea, [&](int x, int) { return float(x - tile.left) / float(tile.Width()) * 1.1f; });
        VorlenPlaneList output = { ConstantPlane(tile, 0.0f) };
        FourierTransformStatistics::Reset();
        FourierTransformStatistics::Enable(true);
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *depth,
                                                                        aperture.centre, 0.0f, nullptr, nullptr);
        FourierTransformStatistics::Enable(false);
        const FourierTransformCounts counts = FourierTransformStatistics::Snapshot();
        VorlenPlaneList want = LensbabyReference(input, tile, g, *depth, aperture.centre, 0.0f);
        double sum = 0;
        float worst = 0;
        for (int y = tile.top; y < tile.bottom; ++y)
            for (int x = tile.left; x < tile.right; ++x) {
                const float d = std::fabs(At(*output[0], x, y) - At(*want[0], x, y));
                worst = std::max(worst, d);
                sum += d;
            }
        // Samples of about 0.5 in linear light: 3e-3 there is half a code
        // of 255 once gamma-encoded, 4e-4 a fifteenth.
        EXPECT_LT(worst, 3e-3f);
        EXPECT_LT(sum / (double(tile.Width()) * tile.Height()), 4e-4);
        // No transform is as wide as the fully blurred level's cell at full
        // scale (the tile and its kernel's reach on both sides).
        const int fullWidth = tile.Width() + 2 * g.ComputeHalfKernelSize(0.0f, 1.0f, 0.0f).x;
        for (auto const& [size, n] : counts.sizes)
            EXPECT_LT(size.first, fullWidth);


        // Turned off (as the benchmarks do to measure it), every level is
        // convolved at full scale: the cells' own convolution.
        ReducedScaleConvolution::SetEnabled(false);
        VorlenPlaneList full = { ConstantPlane(tile, 0.0f) };
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, full, g, *depth, aperture.centre,
                                                                        0.0f, nullptr, nullptr);
        ReducedScaleConvolution::SetEnabled(true);
        EXPECT_LT(MaxDifference(*full[0], *want[0], tile), 1e-5f);
    }
}

TEST(LensbabyConvolution, ThinBandsWithWideKernelsAreConvolvedDirectlyToTheSameResult)
{
    // The focus steps across a wide tile within two rows, so that each
    // blurred level weighs a strip a few rows high, while its kernel reaches
    // a dozen pixels: a transform over the strip and that reach on every
    // side costs more than the strip's direct convolution. Hard-edged
    // kernels (Creamy 0), stretched along twenty sectors around a centre
    // within the tile, and at full scale without stretch.
    const IntRect tile(10, 20, 90, 40);
    const IntRect inputArea = tile.Expanded(80);
    VorlenPlaneList input = { MakePlane(inputArea, Texture),
                              MakePlane(inputArea, [](int x, int y) { return Texture(y, x + 3); }) };
    auto depth = MakePlane(inputArea, [&](int, int y) {
        return y < 29 ? 0.0f : (y < 31 ? 0.5f + 0.1f * float(y - 29) : 1.0f);
    });
    for (float stretch : { 1.0f, 5.0f }) {
        SCOPED_TRACE(stretch);
        KernelGenerator g;
        g.InitializeWithKernelShapeDescriptor(boost::make_shared<KernelShapeDescriptorUsingEllipse>(), 0.0f, 0.0f,
                                              0.0f, 12.0f, stretch);
        for (float f : { 0.0f, 0.5f, 0.6f, 1.0f })
            g.focusArray.push_back({ (1.0f - f) * 12.0f, f });
        const Vector2<float> centre(40.0f, 30.5f);
        VorlenPlaneList output = { ConstantPlane(tile, 0.0f), ConstantPlane(tile, 0.0f) };
        FourierTransformStatistics::Reset();
        FourierTransformStatistics::Enable(true);
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *depth, centre, 0.2f,
                                                                        nullptr, nullptr);
        FourierTransformStatistics::Enable(false);
        const FourierTransformCounts counts = FourierTransformStatistics::Snapshot();
        VorlenPlaneList want = LensbabyReference(input, tile, g, *depth, centre, 0.2f);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_LT(MaxDifference(*output[i], *want[i], tile), 1e-5f) << i;
        // The middle levels' strips take no transform: fewer than the two
        // planes' forward and backward ones for every cell.
        int64_t cells = 0;
        const int m = g.ComputeMaxNumRotationAnglesFromMaxStretchFactor();
        for (auto const& level : g.focusArray)
            cells += std::max(1, int(std::floor(float(m) * (1.0f - 0.5f * level.focus) + 0.5f)));
        EXPECT_LT(counts.forward + counts.backward, 4 * cells);
    }
}

TEST(LensbabyConvolution, ConstantPlaneStaysConstant)
{
    // With the input reaching over every padded area, the kernels sum to 1
    // and the cell weights sum to 1 at every pixel, less the weights below
    // 0.001 that fall outside their cell's bounding box (at most two at a
    // pixel: a neighbouring sector and a neighbouring level).
    const IntRect tile(0, 0, 16, 16);
    const IntRect inputArea = tile.Expanded(48);
    auto depth = MakePlane(inputArea, [](int x, int y) { return float((x * 13 + y * 7) % 100) / 99.0f; });
    for (float zoom : { 0.0f, 40.0f, 100.0f }) {
        SCOPED_TRACE(zoom);
        KernelGenerator g = Circle(2.0f, KernelGenerator::ComputeMaxStretchFactorFromSliderValue(zoom),
                                   { 0.0f, 0.3f, 0.7f, 1.0f });
        VorlenPlaneList input = { ConstantPlane(inputArea, 0.375f) };
        VorlenPlaneList output = { ConstantPlane(tile, -1.0f) };
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *depth,
                                                                        Vector2<float>(7.5f, 3.0f), 0.4f, nullptr,
                                                                        nullptr);
        const float tolerance = zoom == 0.0f ? 1e-5f : 0.375f * 0.002f;
        for (int y = tile.top; y < tile.bottom; ++y)
            for (int x = tile.left; x < tile.right; ++x)
                ASSERT_NEAR(At(*output[0], x, y), 0.375f, tolerance) << x << "," << y;
    }
}

TEST(LensbabyConvolution, FullZoomGivesTwentySectorsBlurredAndTenSharp)
{
    // Zoom 100: maximum stretch 5, 20 rotation angles. Every pixel weighs half
    // in each of the levels 0 and 1, so each sector of each level carries
    // weight and reports once: 20 times over the first half of the progress,
    // 10 times over the second.
    KernelGenerator g = Circle(1.0f, KernelGenerator::ComputeMaxStretchFactorFromSliderValue(100.0f), { 0.0f, 1.0f });
    ASSERT_EQ(g.ComputeMaxNumRotationAnglesFromMaxStretchFactor(), 20);
    const IntRect tile(-12, -12, 12, 12);
    const IntRect inputArea = tile.Expanded(24);
    auto depth = ConstantPlane(inputArea, 0.5f);
    VorlenPlaneList input = { MakePlane(inputArea, Texture) };
    VorlenPlaneList output = { ConstantPlane(tile, 0.0f) };
    RecordingSink sink;
    ProgressRange range(&sink, 0.0, 1.0);
    VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *depth,
                                                                    Vector2<float>(0.25f, 0.5f), 0.0f, &range,
                                                                    nullptr);
    std::vector<double> want;
    for (int K = 1; K <= 20; ++K)
        want.push_back(double(float(K) / 20.0f) * 0.5);
    for (int K = 1; K <= 10; ++K)
        want.push_back(0.5 + double(float(K) / 10.0f) * 0.5);
    ASSERT_EQ(sink.values.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_DOUBLE_EQ(sink.values[i], want[i]) << i;
}

TEST(LensbabyConvolution, WithoutZoomItIsThePlainLevelBlur)
{
    // Maximum stretch 1: one sector per level and unstretched kernels; away
    // from the input's edges both convolutions see the same neighbourhoods.
    const IntRect tile(0, 0, 16, 16);
    const IntRect inputArea(-32, -32, 48, 48); // 80 x 80
    auto depth = MakePlane(inputArea, [](int x, int y) { return float((x * 13 + y * 7 + 500) % 100) / 99.0f; });
    KernelGenerator g = Circle(4.0f, 1.0f, { 0.0f, 0.4f, 1.0f });
    VorlenPlaneList lensbabyIn = { MakePlane(inputArea, Texture) };
    VorlenPlaneList lensbabyOut = { ConstantPlane(tile, 0.0f) };
    VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(lensbabyIn, lensbabyOut, g, *depth,
                                                                    Vector2<float>(3, 3), 0.0f, nullptr, nullptr);
    VorlenPlaneList plainIn = { MakePlane(inputArea, Texture) };
    VorlenPlaneList plainOut = { ConstantPlane(tile, 0.0f) };
    VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities(plainIn, plainOut, g, *depth, nullptr, nullptr);
    EXPECT_LT(MaxDifference(*lensbabyOut[0], *plainOut[0], tile), 1e-5f);
}

TEST(LensbabyConvolution, NoFocusLevelsLeaveZeros)
{
    const IntRect tile(0, 0, 8, 8);
    KernelGenerator g = Circle(2.0f, 2.0f, {});
    VorlenPlaneList input = { ConstantPlane(tile.Expanded(8), 1.0f) };
    VorlenPlaneList output = { ConstantPlane(tile, 3.0f) };
    VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, output, g, *ConstantPlane(tile, 0.0f),
                                                                    Vector2<float>(0, 0), 0.0f, nullptr, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(At(*output[0], x, y), 0.0f);
}

TEST(LensbabyConvolution, CancelAndMemoryFailureReleaseTheWorkingPlanes)
{
    TestHostMemory::Scope scope;
    const IntRect tile(0, 0, 16, 16);
    const IntRect inputArea = tile.Expanded(16);
    auto depth = MakePlane(inputArea, [](int x, int y) { return float((x + y + 40) % 10) / 9.0f; });
    KernelGenerator g = Circle(3.0f, 2.0f, { 0.0f, 0.5f, 1.0f });
    VorlenPlaneList input = { MakePlane(inputArea, Texture), MakePlane(inputArea, Texture) };
    VorlenPlaneList output = { ConstantPlane(tile, 0.0f), ConstantPlane(tile, 0.0f) };
    const int64_t live = TestHostMemory::LiveBlocks();
    for (long long allowed : { 0LL, 1LL, 7LL, 30LL, 60LL }) {
        CountdownAbort abort(allowed);
        EXPECT_THROW(VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(
                         input, output, g, *depth, Vector2<float>(4, 4), 0.0f, nullptr, &abort),
                     RenderAbortException)
            << allowed;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    }
    // The weight and orientation maps, then the cells' work and kernel
    // memory at the largest cell's size, kept from cell to cell.
    for (int call : { 1, 2, 3, 4 }) {
        TestHostMemory::FailOnCall(call);
        EXPECT_THROW(VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(
                         input, output, g, *depth, Vector2<float>(4, 4), 0.0f, nullptr, nullptr),
                     std::bad_alloc)
            << call;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    }
}

TEST(LensbabyConvolution, AHandedOnScratchGivesTheSameResultWithoutNewMemory)
{
    // Two tiles of one size, as a block's tasks work them one after the
    // other: the first call takes one block of memory per kind of plane
    // (weights, orientations, kernel and work plane, the last two at the
    // size of the largest cell at once, not level after level), and the
    // second finds every working plane in the scratch.
    TestHostMemory::Scope scope;
    KernelGenerator g = Circle(3.0f, 2.0f, { 0.0f, 0.5f, 1.0f });
    ScratchPlanes scratch;
    for (IntRect const& tile : { IntRect(0, 0, 16, 16), IntRect(16, 8, 32, 24) }) {
        SCOPED_TRACE(tile.left);
        const IntRect inputArea = tile.Expanded(16);
        auto depth = MakePlane(inputArea, [](int x, int y) { return float((x + 2 * y + 40) % 10) / 9.0f; });
        VorlenPlaneList input = { MakePlane(inputArea, Texture) };
        VorlenPlaneList own = { ConstantPlane(tile, 0.0f) };
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, own, g, *depth, Vector2<float>(4, 4),
                                                                        0.3f, nullptr, nullptr);
        VorlenPlaneList handedOn = { ConstantPlane(tile, 0.0f) };
        const int64_t calls = TestHostMemory::Calls();
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(
            input, handedOn, g, *depth, Vector2<float>(4, 4), 0.3f, nullptr, nullptr, &scratch);
        EXPECT_EQ(TestHostMemory::Calls() - calls, tile.left > 0 ? 0 : 4);
        EXPECT_EQ(MaxDifference(*own[0], *handedOn[0], tile), 0.0f);
    }
}

// ---- plain level convolution ------------------------------------------------

TEST(PlainLevelConvolution, InterpolatesBetweenTheBlurredLevelAndTheInput)
{
    // Levels 0 and 1: focus 0.25 gives 0.75 x the level-0 blur + 0.25 x the
    // input; focus 0 or below the blur; focus 1 or above the input.
    const IntRect inputArea(-4, -6, 28, 26); // the transform area, 32 x 32
    const IntRect tile(0, 0, 24, 20);
    const float focusOf[] = { 0.25f, 0.0f, -0.2f, 1.0f, 1.3f, 0.6f };
    auto depth = MakePlane(tile, [&](int x, int y) { return focusOf[(x + 2 * y) % 6]; });
    KernelGenerator g = Circle(3.0f, 1.0f, { 0.0f, 1.0f });
    auto original = MakePlane(inputArea, Texture);
    VorlenPlaneList input = { FourierTransformWrapper::CreatePlane(inputArea), MakePlane(inputArea, Texture) };
    input[0]->CopyFrom(*original);
    VorlenPlaneList output = { ConstantPlane(tile, 0.0f), ConstantPlane(tile, 0.0f) };
    auto inPlace = input[0];
    VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities(input, output, g, *depth, nullptr, nullptr);
    // A plane of the transform layout holds its spectrum now; the other was
    // replaced by such a plane.
    EXPECT_EQ(input[0], inPlace);
    EXPECT_EQ(input[1]->rowStep, FourierTransformWrapper::SpectrumRowStep(32));

    SingleChannelImage<float> kernel(inputArea);
    g.RasterizeForFourierTransform(0.0f, 0.0f, 0.0f, kernel);
    for (int y = tile.top; y < tile.bottom; ++y)
        for (int x = tile.left; x < tile.right; ++x) {
            const float blurred = float(DirectCircular(*original, kernel, x, y));
            const float sharp = At(*original, x, y);
            const float f = std::clamp(At(*depth, x, y), 0.0f, 1.0f);
            const float want = (1.0f - f) * blurred + f * sharp;
            for (int j = 0; j < 2; ++j)
                ASSERT_NEAR(At(*output[j], x, y), want, 1e-5) << j << " at " << x << "," << y;
        }
}

TEST(PlainLevelConvolution, ConstantStaysAndASharpLevelGivesTheInputBack)
{
    const IntRect area(3, 3, 23, 19);
    auto depth = MakePlane(area, [](int x, int y) { return float((x * 3 + y) % 10) / 9.0f; });
    {
        KernelGenerator g = Circle(4.0f, 1.0f, { 0.0f, 0.5f, 1.0f });
        VorlenPlaneList input = { ConstantPlane(area, 0.8f) };
        VorlenPlaneList output = { ConstantPlane(area, 0.0f) };
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities(input, output, g, *depth, nullptr, nullptr);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                ASSERT_NEAR(At(*output[0], x, y), 0.8f, 1e-5);
    }
    {
        KernelGenerator g = Circle(4.0f, 1.0f, { 0.9995f });
        VorlenPlaneList input = { MakePlane(area, Texture) };
        VorlenPlaneList output = { ConstantPlane(area.Expanded(-2), 0.0f) };
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities(input, output, g, *depth, nullptr, nullptr);
        const IntRect inner = area.Expanded(-2);
        for (int y = inner.top; y < inner.bottom; ++y)
            for (int x = inner.left; x < inner.right; ++x)
                ASSERT_NEAR(At(*output[0], x, y), Texture(x, y), 1e-6);
    }
}

TEST(PlainLevelConvolution, ProgressRisesOneStepPerPlaneAndPerLevel)
{
    const IntRect area(0, 0, 16, 16);
    KernelGenerator g = Circle(2.0f, 1.0f, { 0.0f, 0.5f, 1.0f });
    VorlenPlaneList input = { MakePlane(area, Texture), MakePlane(area, Texture) };
    VorlenPlaneList output = { ConstantPlane(area, 0), ConstantPlane(area, 0) };
    RecordingSink sink;
    ProgressRange range(&sink, 0.0, 1.0);
    VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities(input, output, g, *ConstantPlane(area, 0.2f), &range,
                                                           nullptr);
    ASSERT_EQ(sink.values.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(sink.values[size_t(i)], (i + 1) / 5.0, 1e-6);
    EXPECT_LE(sink.values.back(), 1.0);
}

TEST(PlainLevelConvolution, LerpTable)
{
    // previous 0.2, focus 0.6: below 0.2 stays, between moves linearly, at and
    // above 0.6 takes the blurred value.
    auto depth = MakePlane(IntRect(0, 0, 5, 1), [](int x, int) {
        const float f[] = { 0.1f, 0.2f, 0.4f, 0.6f, 0.9f };
        return f[x];
    });
    auto blurred = ConstantPlane(IntRect(0, 0, 5, 1), 1.0f);
    auto result = ConstantPlane(IntRect(0, 0, 5, 1), 0.0f);
    VorlenSimulator::LerpConvolvedResults(0.2f, *blurred, 0.6f, *depth, *result);
    const float want[] = { 0.0f, 0.0f, 0.5f, 1.0f, 1.0f };
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(At(*result, x, 0), want[x], 1e-6) << x;

    // Equal focus values: exactly that value gives NaN and stays; above it
    // takes the blurred value.
    auto same = ConstantPlane(IntRect(0, 0, 5, 1), 0.0f);
    VorlenSimulator::LerpConvolvedResults(0.4f, *blurred, 0.4f, *depth, *same);
    const float wantSame[] = { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f };
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(At(*same, x, 0), wantSame[x]) << x;
}

// ---- the blur with a selection ------------------------------------------------

namespace {

struct SelectionScene
{
    // A 16 x 16 tile; its input area reaches 12 beyond it. Focus values: a
    // sharp block (1) of another colour in the middle, a column at 0.95,
    // 0.3 elsewhere.
    IntRect tile{ 0, 0, 16, 16 };
    IntRect inputArea = tile.Expanded(12);
    static float Focus(int x, int y)
    {
        if (x >= 6 && x < 10 && y >= 6 && y < 10)
            return 1.0f;
        return x == 3 ? 0.95f : 0.3f;
    }
    static float Colour(int x, int y, int plane)
    {
        if (Focus(x, y) == 1.0f)
            return 0.9f - 0.1f * float(plane);
        return 0.2f + 0.05f * float(plane);
    }
    PlanePtr depth = MakePlane(inputArea, Focus);
    VorlenPlaneList Unpack() const
    {
        VorlenPlaneList planes;
        for (int k = 0; k < 3; ++k)
            planes.push_back(MakePlane(inputArea, [k](int x, int y) { return Colour(x, y, k); }));
        return planes;
    }
    VorlenPlaneList Windows() const
    {
        return { ConstantPlane(tile, 0), ConstantPlane(tile, 0), ConstantPlane(tile, 0) };
    }
};

} // namespace

TEST(SelectionBlur, SharpSubjectStaysOutOfTheBlurAndBlendsBack)
{
    SelectionScene scene;
    for (float maxStretch : { 1.5f, 1.0f, 0.005f }) { // Lensbaby, Lensbaby unstretched, plain
        SCOPED_TRACE(maxStretch);
        KernelGenerator g = Circle(3.0f, maxStretch, { 0.0f, 0.5f, 1.0f });
        VorlenPlaneList input = scene.Unpack();
        VorlenPlaneList output = scene.Windows();
        boost::shared_ptr<SingleChannelImage<float>> alpha =
            boost::make_shared<SingleChannelImage<float>>(scene.inputArea);
        VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
            input, output, g, *scene.depth, alpha, Vector2<float>(8, 8), 0.2f, nullptr, nullptr);

        // The surroundings are blurred without the subject: a constant
        // colour stays that colour right up to the subject's edge.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (SelectionScene::Focus(x, y) != 0.3f)
                    continue;
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(At(*output[k], x, y), SelectionScene::Colour(x, y, k), 1e-4)
                        << k << " at " << x << "," << y;
            }
        EXPECT_NEAR(At(*alpha, 3, 0), 0.5f, 1e-5);
        EXPECT_EQ(At(*alpha, 7, 7), 0.0f);
        EXPECT_EQ(At(*alpha, 0, 0), 1.0f);

        VorlenPlaneList blurred = { Copy(*output[0]), Copy(*output[1]), Copy(*output[2]) };
        input = scene.Unpack();
        VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step2(input, output, alpha);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float sharp = SelectionScene::Colour(x, y, k);
                    const float f = SelectionScene::Focus(x, y);
                    const float got = At(*output[k], x, y);
                    if (f == 1.0f)
                        ASSERT_EQ(got, sharp) << x << "," << y;
                    else if (f == 0.95f)
                        ASSERT_NEAR(got, 0.5f * (sharp + At(*blurred[k], x, y)), 1e-6) << x << "," << y;
                    else
                        ASSERT_NEAR(got, At(*blurred[k], x, y), 1e-6) << x << "," << y;
                }
    }
}

TEST(SelectionBlur, LayerAlphaIsMirroredBeyondTheDepthMapOnlyWithStretch)
{
    // The depth map covers the tile only; the input area reaches 20 beyond
    // it, more than the tile's 16: the alpha mirrors into the first 16 and
    // stays 0 farther out. The plain path leaves the margins 0.
    const IntRect tile(0, 0, 16, 16);
    const IntRect inputArea = tile.Expanded(20);
    auto depth = MakePlane(tile, [](int x, int y) { return x < 4 ? 0.95f : (y > 12 ? 1.0f : 0.2f); });
    for (float maxStretch : { 1.5f, 0.005f }) {
        SCOPED_TRACE(maxStretch);
        KernelGenerator g = Circle(2.0f, maxStretch, { 0.0f, 1.0f });
        VorlenPlaneList input = { MakePlane(inputArea, Texture) };
        VorlenPlaneList output = { ConstantPlane(tile, 0) };
        boost::shared_ptr<SingleChannelImage<float>> alpha =
            boost::make_shared<SingleChannelImage<float>>(inputArea);
        VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
            input, output, g, *depth, alpha, Vector2<float>(8, 8), 0.0f, nullptr, nullptr);
        const bool mirrored = maxStretch > 0.01f;
        for (int y = inputArea.top; y < inputArea.bottom; ++y)
            for (int x = inputArea.left; x < inputArea.right; ++x) {
                auto fold = [](int v) { return v < 0 ? -1 - v : (v > 15 ? 31 - v : v); };
                const int fx = fold(x), fy = fold(y);
                float want = 0.0f;
                if (fx >= 0 && fx < 16 && fy >= 0 && fy < 16 && (mirrored || (x == fx && y == fy))) {
                    const float f = At(*depth, fx, fy);
                    want = f == 0.95f ? 0.5f : (f == 1.0f ? 0.0f : 1.0f);
                }
                ASSERT_NEAR(At(*alpha, x, y), want, 1e-5) << x << "," << y;
            }
    }
}

TEST(SelectionBlur, AlmostNoBlurredAlphaGivesZeroNotAQuotient)
{
    // Sharp everywhere (alpha 0) but two pixels just short of sharp: at
    // (8, 8) the layer alpha is about 3e-8, below the 1e-7 the division
    // needs, so the output there is 0; at (4, 4) it is about 3e-4 and the
    // constant input comes back from the quotient.
    const IntRect tile(0, 0, 16, 16);
    const IntRect inputArea = tile.Expanded(12);
    auto depth = MakePlane(tile, [](int x, int y) {
        return x == 8 && y == 8 ? 0.99999f : (x == 4 && y == 4 ? 0.999f : 1.0f);
    });
    for (float maxStretch : { 1.5f, 0.005f }) {
        SCOPED_TRACE(maxStretch);
        KernelGenerator g = Circle(2.0f, maxStretch, { 0.0f, 1.0f });
        VorlenPlaneList input = { ConstantPlane(inputArea, 0.5f) };
        VorlenPlaneList output = { ConstantPlane(tile, 0) };
        boost::shared_ptr<SingleChannelImage<float>> alpha =
            boost::make_shared<SingleChannelImage<float>>(inputArea);
        VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
            input, output, g, *depth, alpha, Vector2<float>(8, 8), 0.0f, nullptr, nullptr);
        EXPECT_GT(At(*alpha, 8, 8), 0.0f);
        EXPECT_LT(At(*alpha, 8, 8), 1e-7f);
        EXPECT_EQ(At(*output[0], 8, 8), 0.0f);
        EXPECT_GT(At(*alpha, 4, 4), 1e-4f);
        EXPECT_NEAR(At(*output[0], 4, 4), 0.5f, 1e-3);
    }
}

TEST(SelectionBlur, CancelAndMemoryFailureReleaseStepOnesPlanes)
{
    TestHostMemory::Scope scope;
    SelectionScene scene;
    KernelGenerator g = Circle(3.0f, 1.5f, { 0.0f, 0.5f, 1.0f });
    VorlenPlaneList input = scene.Unpack();
    VorlenPlaneList output = scene.Windows();
    auto alpha = boost::make_shared<SingleChannelImage<float>>(scene.inputArea);
    const int64_t live = TestHostMemory::LiveBlocks();
    for (long long allowed : { 0LL, 20LL }) {
        CountdownAbort abort(allowed);
        EXPECT_THROW(VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
                         input, output, g, *scene.depth, alpha, Vector2<float>(8, 8), 0.0f, nullptr, &abort),
                     RenderAbortException);
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    }
    for (int call : { 1, 2, 5 }) {
        TestHostMemory::FailOnCall(call);
        EXPECT_THROW(VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
                         input, output, g, *scene.depth, alpha, Vector2<float>(8, 8), 0.0f, nullptr, nullptr),
                     std::bad_alloc);
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    }
}
