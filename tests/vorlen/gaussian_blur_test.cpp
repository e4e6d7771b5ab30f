/*
 * Checks an in-place Gaussian blur by blurring single bright pixels, constant planes and small
 * patterns and comparing the results with known weights or sums. The sigma picks the path: below
 * 0.01 nothing happens, below 0.5 a direct 5 x 5 filter runs, and from 0.5 on a recursive filter
 * does. The paths share the call but cancel differently: the direct one returns 1, the recursive
 * one throws. Further tests cover the treatment of edges, progress reports and failed allocations.
 */
#include <cmath>
#include <new>

#include <gtest/gtest.h>

#include "tests/support/PlaneFixtures.h"
#include "tests/support/TestHostMemory.h"
#include "vorlen/effects/GaussianBlur.h"

using namespace PlaneFixtures;

namespace {

const IntRect kRect(-7, 3, 25, 27); // 32 x 24, away from the origin

double Sum(SingleChannelImage<float> const& plane)
{
    double s = 0;
    IntRect r = plane.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            s += At(plane, x, y);
    return s;
}

// Blurring this plane writes the filter's own weights around (x, y), which the tests then read
// off. The point is in document coordinates and must lie inside rect.
PlanePtr Impulse(IntRect const& rect, int x, int y)
{
    auto plane = ConstantPlane(rect, 0.0f);
    Set(*plane, x, y, 1.0f);
    return plane;
}

} // namespace

TEST(GaussianBlur, BelowOneHundredthNothingHappens)
{
    auto plane = MakePlane(kRect, [](int x, int y) { return float(x * 3 + y); });
    auto before = Copy(*plane);
    NeverAbort never;
    EXPECT_EQ(int(GaussianBlur<float>(*plane, 0.005, never, true, nullptr, 0, 1)), 0);
    for (int y = kRect.top; y < kRect.bottom; ++y)
        for (int x = kRect.left; x < kRect.right; ++x)
            ASSERT_EQ(At(*plane, x, y), At(*before, x, y));
}

TEST(GaussianBlur, SmallSigmaUsesTheNormalisedFiveByFiveWeights)
{
    GaussianBlurSimple<float> simple(0.3);
    EXPECT_EQ(simple.radius, 2);
    EXPECT_EQ(simple.size, 5);
    EXPECT_EQ(simple.weightCount, 25);
    // The factor is 1 / (2 sigma^2), and 2 * 0.3 * 0.3 is 0.18.
    EXPECT_DOUBLE_EQ(simple.coefficient, 1.0 / 0.18);

    const int cx = 5, cy = 12;
    auto plane = Impulse(kRect, cx, cy);
    NeverAbort never;
    ASSERT_EQ(int(GaussianBlur<float>(*plane, 0.3, never, true, nullptr, 0, 1)), 0);
    // A direct neighbour weighs exp(-1 / 0.18) = 0.003866 before scaling. One axis sums to about
    // 1.00773, both together to 1.01552, so the centre becomes 1 / 1.01552 = 0.98471, a side
    // neighbour 0.0038068 and a diagonal one 0.0000147.
    EXPECT_NEAR(At(*plane, cx, cy), 0.98471, 1e-5);
    for (auto [dx, dy] : { std::pair{ 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } })
        EXPECT_NEAR(At(*plane, cx + dx, cy + dy), 0.0038068, 1e-7);
    for (auto [dx, dy] : { std::pair{ 1, 1 }, { -1, 1 }, { 1, -1 }, { -1, -1 } })
        EXPECT_NEAR(At(*plane, cx + dx, cy + dy), 0.0000147, 1e-7);
    EXPECT_NEAR(Sum(*plane), 1.0, 1e-6);
}

TEST(GaussianBlur, RecursiveCoefficients)
{
    // At sigma 0.5 the small-sigma formula for q applies.
    RecursiveGaussianCoefficients c(0.5);
    EXPECT_NEAR(c.q, 3.97156 - 4.14554 * std::sqrt(0.865545), 1e-12);
    EXPECT_NEAR(c.q, 0.11477, 1e-5);
    for (double sigma : { 0.5, 1.0, 2.49, 2.5, 7.0 }) {
        RecursiveGaussianCoefficients k(sigma);
        // This sum is the filter's gain for a constant input. Anything but 1 would brighten or
        // darken flat areas with every pass.
        EXPECT_NEAR(k.B + (k.b1 + k.b2 + k.b3) / k.b0, 1.0, 1e-12) << sigma;
    }
    // Larger sigmas use a linear formula for q, here 2.96133 - 0.96330 = 1.99803. The loop above
    // takes 2.49 and 2.5 to cover both sides of the switch.
    EXPECT_NEAR(RecursiveGaussianCoefficients(3.0).q, 0.98711 * 3.0 - 0.96330, 1e-12);
}

TEST(GaussianBlur, BorderWidths)
{
    struct Case { double sigma; bool extend; int width; };
    // The cases fit 6 sigma but at least 10 with edge extension, and 3 sigma but at least 3
    // without. Sigma 1 extended would give 6 and is raised to 10.
    for (Case c : { Case{ 2, true, 12 }, { 1, true, 10 }, { 1, false, 3 }, { 2, false, 6 }, { 0.5, false, 3 },
                    { 5, true, 30 } })
        EXPECT_EQ(RecursiveGaussianBorderWidth(c.sigma, c.extend), c.width) << c.sigma << " " << c.extend;
}

TEST(GaussianBlur, RecursiveImpulseResponseIsAGaussianBump)
{
    // The response to a single pixel sums to 1, is symmetric, peaks near the
    // Gaussian's 1 / (2 pi sigma^2) and spreads by about sigma (the recursive
    // approximation's tails make it a little wider).
    const IntRect rect(0, 0, 80, 80);
    double previousSpread = 0;
    for (double sigma : { 1.0, 3.0, 6.0 }) {
        SCOPED_TRACE(sigma);
        auto plane = Impulse(rect, 40, 40);
        NeverAbort never;
        // Edge extension is off, yet almost nothing is lost: the point lies about 40 pixels from
        // each edge, more than 6 times the largest sigma.
        ASSERT_EQ(int(GaussianBlur<float>(*plane, sigma, never, false, nullptr, 0, 1)), 0);
        double sum = 0, varX = 0, varY = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const double v = At(*plane, x, y);
                sum += v;
                varX += v * (x - 40) * (x - 40);
                varY += v * (y - 40) * (y - 40);
            }
        EXPECT_NEAR(sum, 1.0, 1e-3);
        EXPECT_NEAR(At(*plane, 40, 40), 1.0 / (2.0 * 3.14159265358979 * sigma * sigma), 0.06 / (sigma * sigma));
        // The square root of the mean squared distance from the centre is the measured sigma. It
        // must match between the axes, since rows and columns go through the same filter.
        const double spread = std::sqrt(varX / sum);
        EXPECT_NEAR(std::sqrt(varY / sum), spread, 1e-6);
        EXPECT_GT(spread, sigma);
        EXPECT_LT(spread, 1.25 * sigma);
        EXPECT_GT(spread, previousSpread);
        previousSpread = spread;
        // A recursive filter runs once in each direction, and a mismatch between the two runs
        // would make one side heavier than the other.
        for (int d : { 1, 3, 7 }) {
            EXPECT_NEAR(At(*plane, 40 - d, 40), At(*plane, 40 + d, 40), 1e-7);
            EXPECT_NEAR(At(*plane, 40, 40 - d), At(*plane, 40 + d, 40), 1e-7);
        }
    }
}

TEST(GaussianBlur, ConstantPlaneStaysConstantWithEdgeExtension)
{
    // The sigmas lie on both sides of 0.5, so the direct and the recursive filter each have to
    // keep a flat plane flat right up to its edges.
    for (double sigma : { 0.2, 0.3, 0.49, 0.5, 1.0, 2.0, 4.0, 9.0 }) {
        auto plane = ConstantPlane(kRect, 0.625f);
        NeverAbort never;
        ASSERT_EQ(int(GaussianBlur<float>(*plane, sigma, never, true, nullptr, 0, 1)), 0);
        for (int y = kRect.top; y < kRect.bottom; ++y)
            for (int x = kRect.left; x < kRect.right; ++x)
                ASSERT_NEAR(At(*plane, x, y), 0.625f, 1e-5) << sigma << " at " << x << "," << y;
    }
}

TEST(GaussianBlur, WithoutEdgeExtensionZerosDarkenTheEdges)
{
    for (double sigma : { 0.3, 2.0 }) {
        auto plane = ConstantPlane(kRect, 1.0f);
        NeverAbort never;
        ASSERT_EQ(int(GaussianBlur<float>(*plane, sigma, never, false, nullptr, 0, 1)), 0);
        // A corner draws zeros from two sides and the middle of an edge from one, so the corner
        // must come out darker.
        const float corner = At(*plane, kRect.left, kRect.top);
        const float edge = At(*plane, kRect.right - 1, 15);
        EXPECT_LT(corner, edge) << sigma;
        EXPECT_LT(edge, 0.999f) << sigma;
        // This point is at least 11 pixels from every edge, over 5 sigma even at sigma 2, so the
        // zeros outside barely reach it.
        EXPECT_NEAR(At(*plane, 9, 15), 1.0f, 1e-3) << sigma;
    }
}

TEST(GaussianBlur, FiveByFiveEdgeExtensionMirrorsRightAndRepeatsLeft)
{
    // Beyond the right edge the samples mirror about the last column (which
    // is not repeated); beyond the left edge the first column repeats.
    GaussianBlurSimple<float> simple(0.4);
    double w[25];
    simple.ComputeWeights(w);
    // The pictures vary only along x, so each column of the 5 x 5 weights acts as one weight, the
    // sum of its five entries.
    auto columnWeight = [&](int j) { return w[j] + w[5 + j] + w[10 + j] + w[15 + j] + w[20 + j]; };

    const IntRect rect(10, 10, 16, 16);
    auto lastLit = MakePlane(rect, [](int x, int) { return x == 15 ? 1.0f : 0.0f; });
    auto firstLit = MakePlane(rect, [](int x, int) { return x == 10 ? 1.0f : 0.0f; });
    NeverAbort never;
    ASSERT_EQ(int(GaussianBlur<float>(*lastLit, 0.4, never, true, nullptr, 0, 1)), 0);
    ASSERT_EQ(int(GaussianBlur<float>(*firstLit, 0.4, never, true, nullptr, 0, 1)), 0);
    // At column 15 the samples outside come from columns 14 and 13, which are dark, so only the
    // centre column's weight counts.
    EXPECT_NEAR(At(*lastLit, 15, 13), columnWeight(2), 1e-6);
    // Column 10 counts twice, as itself and as the sample one step outside. The sample two steps
    // outside must not come from it: columnWeight(0) is about 3.4e-6, more than the tolerance
    // allows.
    EXPECT_NEAR(At(*firstLit, 10, 13), columnWeight(2) + columnWeight(1), 1e-6);
}

TEST(GaussianBlur, NarrowPlanesAreLeftAloneByTheRecursiveFilter)
{
    // Three samples across in either direction is too few for the recursive filter, which then
    // reports success and leaves every value exactly as it was.
    for (IntRect rect : { IntRect(0, 0, 3, 20), IntRect(0, 0, 20, 3) }) {
        auto plane = MakePlane(rect, [](int x, int y) { return float((x * 7 + y * 3) % 5); });
        auto before = Copy(*plane);
        NeverAbort never;
        EXPECT_EQ(int(GaussianBlur<float>(*plane, 1.0, never, true, nullptr, 0, 1)), 0);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                ASSERT_EQ(At(*plane, x, y), At(*before, x, y));
    }
}

TEST(GaussianBlur, CancelStopsEachPathItsOwnWay)
{
    // The direct path answers 1 and leaves the rows it has done blurred.
    {
        auto plane = Impulse(kRect, 0, 6); // on the fourth row
        CountdownAbort abort(3);           // rows 0..2 run, row 3 stops
        EXPECT_EQ(int(GaussianBlur<float>(*plane, 0.3, abort, true, nullptr, 0, 1)), 1);
        // Row 5 was finished before the cancel and has received its share of the point below it.
        // Row 6 still holds exactly 1 instead of 0.98471, so it was not written.
        EXPECT_NEAR(At(*plane, 0, 5), 0.0038068, 1e-7);
        EXPECT_EQ(At(*plane, 0, 6), 1.0f);
    }
    // The recursive path throws.
    {
        auto plane = Impulse(kRect, 0, 4);
        CountdownAbort abort(5);
        EXPECT_THROW(GaussianBlur<float>(*plane, 2.0, abort, true, nullptr, 0, 1), RenderAbortException);
    }
}

TEST(GaussianBlur, ProgressRunsThroughTheGivenSpan)
{
    for (double sigma : { 0.3, 2.0 }) {
        auto plane = ConstantPlane(kRect, 1.0f);
        RecordingSink sink;
        NeverAbort never;
        // The last two arguments are the start and the end of the progress span, not a start and a
        // length: values run from 0.2 up to 0.6.
        GaussianBlur<float>(*plane, sigma, never, true, &sink, 0.2, 0.6);
        ASSERT_FALSE(sink.values.empty()) << sigma;
        for (size_t i = 1; i < sink.values.size(); ++i)
            EXPECT_GE(sink.values[i], sink.values[i - 1]);
        EXPECT_GE(sink.values.front(), 0.2);
        EXPECT_LE(sink.values.back(), 0.6 + 1e-12);
        EXPECT_GT(sink.values.back(), 0.58) << sigma;
    }
}

TEST(GaussianBlur, MemoryFailureThrowsAndReleasesEverything)
{
    TestHostMemory::Scope scope;
    auto plane = Impulse(kRect, 0, 10);
    // The plane itself is already among the live blocks here, so an unchanged count means the blur
    // released all it had taken.
    const int64_t live = TestHostMemory::LiveBlocks();
    for (double sigma : { 0.3, 2.0 }) {
        TestHostMemory::FailOnCall(sigma < 0.5 ? 1 : 2); // the padded copy, the second line buffer
        NeverAbort never;
        EXPECT_THROW(GaussianBlur<float>(*plane, sigma, never, true, nullptr, 0, 1), std::bad_alloc) << sigma;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
        // The point is still exactly 1, so a failed allocation is met before the plane has been
        // changed.
        EXPECT_EQ(At(*plane, 0, 10), 1.0f);
    }
}

TEST(GaussianBlur, SigmaOneHalfTakesTheRecursiveFilter)
{
    // The default Smooth Blending blurs the selection with sigma 0.5 exactly:
    // the recursive filter's response, continuous with the sigmas above it,
    // not the 5 x 5 weights below.
    const int cx = 9, cy = 14;
    NeverAbort never;
    auto atHalf = Impulse(kRect, cx, cy);
    ASSERT_EQ(int(GaussianBlur<float>(*atHalf, 0.5, never, true, nullptr, 0, 1)), 0);
    auto above = Impulse(kRect, cx, cy);
    ASSERT_EQ(int(GaussianBlur<float>(*above, 0.5000001, never, true, nullptr, 0, 1)), 0);
    auto direct = Impulse(kRect, cx, cy);
    // Calling the 5 x 5 filter directly bypasses the choice by sigma, which gives the result that
    // sigma 0.5 must not produce. PerformBlur returns false when it was not cancelled.
    ASSERT_FALSE(GaussianBlurSimple<float>(0.5).PerformBlur(*direct, never, true, nullptr, 0, 1));
    double fromAbove = 0, fromDirect = 0;
    for (int y = kRect.top; y < kRect.bottom; ++y)
        for (int x = kRect.left; x < kRect.right; ++x) {
            fromAbove = std::max(fromAbove, double(std::fabs(At(*atHalf, x, y) - At(*above, x, y))));
            fromDirect = std::max(fromDirect, double(std::fabs(At(*atHalf, x, y) - At(*direct, x, y))));
        }
    // The two thresholds are a factor of 100 apart, so the result at 0.5 clearly belongs with the
    // recursive filter just above it.
    EXPECT_LT(fromAbove, 1e-5);
    EXPECT_GT(fromDirect, 1e-3);
}
