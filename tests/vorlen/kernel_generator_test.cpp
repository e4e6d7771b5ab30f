#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "filter/base/MVResult.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/kernel/KernelGenerator.h"

namespace {

// The point of a quadratic piece at parameter 0.5.
Vector2<double> MiddleOf(QuadraticBezierCurve const& piece)
{
    auto const& p = piece.controlPoints;
    return p[0] * 0.25 + p[1] * 0.5 + p[2] * 0.25;
}

using Level = KernelGenerator::KernelDescriptor;

// A focus map of the given values, one row.
SingleChannelImage<float> MapOf(std::vector<float> const& values)
{
    SingleChannelImage<float> map(IntRect(3, 7, 3 + int(values.size()), 8));
    for (size_t i = 0; i < values.size(); ++i)
        *map.PixelAt(3 + int(i), 7) = values[i];
    return map;
}

std::vector<float> Repeat(std::vector<std::pair<int, float>> const& runs)
{
    std::vector<float> v;
    for (auto [n, f] : runs)
        v.insert(v.end(), size_t(n), f);
    return v;
}

std::vector<Level> LevelsOf(SingleChannelImage<float> const& map, float R, float L = 1.0f)
{
    std::vector<Level> levels{ { 99, 99 } }; // replaced, not appended to
    KernelGenerator::ComputeUsefulFocusValues(map, R, 1.0f, L, levels);
    return levels;
}

void ExpectLevels(std::vector<Level> const& got, std::vector<Level> const& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].radius, want[i].radius, 1e-5) << "level " << i;
        EXPECT_NEAR(got[i].focus, want[i].focus, 1e-6) << "level " << i;
    }
}

KernelGenerator GeneratorWith(boost::shared_ptr<KernelShapeDescriptor> shape, float R, float e = 0, float h = 0,
                              float s = 1)
{
    KernelGenerator g;
    g.InitializeWithKernelShapeDescriptor(shape, e, h, h, R, s);
    return g;
}

boost::shared_ptr<KernelShapeDescriptor> Circle()
{
    return boost::make_shared<KernelShapeDescriptorUsingEllipse>();
}

boost::shared_ptr<KernelShapeDescriptor> Hexagon(float curvature)
{
    MVPolygon<float> polygon;
    KernelGenerator::ConstructRegularPolygon(polygon, 6, 0.3f, curvature);
    return boost::make_shared<KernelShapeDescriptorUsingPolygon>(polygon);
}

boost::shared_ptr<KernelShapeDescriptor> RoundedBlades(int n, float curvature)
{
    QuadraticBezierConnectedCurveList curves;
    KernelGenerator::ConstructRegularApertureCurveSegments(curves, n, 0.2f, curvature);
    return boost::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(curves);
}

boost::shared_ptr<KernelShapeDescriptor> Heart()
{
    QuadraticBezierConnectedCurveList curves;
    KernelGenerator::ConstructHeartShapedApertureCurveSegments(curves, 0.0f);
    return boost::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(curves);
}

double Sum(SingleChannelImage<float> const& image)
{
    double sum = 0;
    for (int y = image.Rect().top; y < image.Rect().bottom; ++y)
        for (int x = image.Rect().left; x < image.Rect().right; ++x)
            sum += *image.PixelAt(x, y);
    return sum;
}

bool IsIdentity(SingleChannelImage<float> const& image)
{
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (image.Data()[y * image.rowStep + x] != (x == 0 && y == 0 ? 1.0f : 0.0f))
                return false;
    return true;
}

float At(SingleChannelImage<float> const& image, int column, int row)
{
    return image.Data()[row * image.rowStep + column];
}

float Smooth(float t)
{
    return t * t * (3 - 2 * t);
}

} // namespace

TEST(KernelGenerator, FocusLevels)
{
    // 1 everywhere: the single sharp level, nothing added.
    ExpectLevels(LevelsOf(MapOf(std::vector<float>(50, 1.0f)), 10), { { 0, 1 } });
    // 0 everywhere: the full radius, then the sharp level.
    ExpectLevels(LevelsOf(MapOf(std::vector<float>(50, 0.0f)), 10), { { 10, 0 }, { 0, 1 } });
    ExpectLevels(LevelsOf(MapOf(std::vector<float>(50, 0.0f)), 0.6f), { { 0.6f, 0 }, { 0, 1 } });
    // With a single bin its radius is 0 whatever the radius, so nothing is added.
    ExpectLevels(LevelsOf(MapOf(std::vector<float>(50, 0.0f)), 0.2f), { { 0, 0 } });
    // Radius x scale below 0.5: one bin of radius 0 holding the mean focus.
    ExpectLevels(LevelsOf(MapOf({ 0.2f, 0.6f, 0.1f, 0.7f }), 0.3f), { { 0, 0.4f } });
    ExpectLevels(LevelsOf(MapOf({ 0.2f, 0.6f }), 4.0f, 0.1f), { { 0, 0.4f } });

    // R 4: five bins of radius 4, 3, 2, 1, 0; 100 pixels, so bins of fewer
    // than 20 are thin. Bin 4 is thick and stays alone; the thin bins 1..3,
    // whose middle holds the most, become one level of pixel-weighted means;
    // bin 0 finds its neighbour taken and stays alone.
    const auto values = Repeat({ { 9, 0.0f }, { 5, 0.25f }, { 10, 0.5f }, { 6, 0.75f }, { 70, 1.0f } });
    ExpectLevels(LevelsOf(MapOf(values), 4),
                 { { 4, 0 }, { (10 * 2 + 6 * 1 + 5 * 3) / 21.0f, (10 * 0.5f + 6 * 0.75f + 5 * 0.25f) / 21.0f }, { 0, 1 } });
    // A thick bin never takes in its thin neighbours.
    ExpectLevels(LevelsOf(MapOf(Repeat({ { 2, 0.25f }, { 96, 0.5f }, { 2, 0.75f } })), 4),
                 { { 3, 0.25f }, { 2, 0.5f }, { 1, 0.75f }, { 0, 1 } });
    // A bin of exactly the least population (100 / 5) is thick: it stays
    // alone and its thin neighbour finds nothing left to take in.
    ExpectLevels(LevelsOf(MapOf(Repeat({ { 20, 0.5f }, { 10, 0.75f }, { 70, 1.0f } })), 4),
                 { { 2, 0.5f }, { 1, 0.75f }, { 0, 1 } });
    // The level scale refines the bins: R 2 at scale 2 gives radii 2, 1.5, ...
    ExpectLevels(LevelsOf(MapOf(Repeat({ { 10, 0.0f }, { 10, 0.25f }, { 10, 1.0f } })), 2, 2),
                 { { 2, 0 }, { 1.5f, 0.25f }, { 0, 1 } });
}

TEST(KernelGenerator, FocusLevelsOfOddMaps)
{
    // Values outside 0..1 count as the nearer end, a NaN as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExpectLevels(LevelsOf(MapOf({ nan, -3.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f }), 6),
                 { { 6, 0 }, { 0, 1 } });
    ExpectLevels(LevelsOf(MapOf({ std::numeric_limits<float>::infinity(), 1.0f }), 6), { { 0, 1 } });
    // A map without pixels still gives the sharp level.
    SingleChannelImage<float> empty(IntRect(4, 4, 4, 9));
    ExpectLevels(LevelsOf(empty, 10), { { 0, 1 } });
    // The bin count is capped at 256, also for a huge or non-finite radius.
    for (float R : { 1e6f, std::numeric_limits<float>::infinity(), nan }) {
        auto levels = LevelsOf(MapOf(Repeat({ { 30, 0.0f }, { 30, 1.0f / 255.0f }, { 40, 1.0f } })), R);
        ASSERT_EQ(levels.size(), 3u) << R;
        EXPECT_FLOAT_EQ(levels[1].focus, 1.0f / 255.0f);
    }
    // Runs of zeros (+0 and -0) between other values, also at a row's ends
    // and over whole rows, count into the first bin and keep the sums of the
    // others exactly: the same levels, bit for bit, as the values in the
    // order of a map that has the zeros elsewhere.
    SingleChannelImage<float> runs(IntRect(0, 0, 7, 4)), packed(IntRect(0, 0, 7, 4));
    const float values[4][7] = { { 0.0f, 0.3f, -0.0f, 0.0f, 0.31f, 0.7f, 0.0f },
                                 { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                                 { 0.71f, 0.0f, 0.32f, 0.0f, -0.0f, 0.69f, 1.0f },
                                 { 0.0f, 0.0f, 0.3f, 0.0f, 0.7f, 0.0f, 0.0f } };
    std::vector<float> others;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            *runs.PixelAt(x, y) = values[y][x];
            if (values[y][x] != 0.0f)
                others.push_back(values[y][x]);
        }
    for (int i = 0; i < 28; ++i)
        *packed.PixelAt(i % 7, i / 7) = i < int(others.size()) ? others[size_t(i)] : 0.0f;
    const std::vector<Level> fromRuns = LevelsOf(runs, 20), fromPacked = LevelsOf(packed, 20);
    ASSERT_EQ(fromRuns.size(), fromPacked.size());
    for (size_t i = 0; i < fromRuns.size(); ++i) {
        EXPECT_EQ(fromRuns[i].radius, fromPacked[i].radius) << i;
        EXPECT_EQ(fromRuns[i].focus, fromPacked[i].focus) << i;
    }

    // The generator's own entry uses its radius and replaces earlier levels.
    KernelGenerator g = GeneratorWith(Circle(), 10);
    g.focusArray.push_back({ 5, 0.5f });
    g.InitializeFocusArray(MapOf(std::vector<float>(8, 0.0f)), 1);
    ExpectLevels(g.focusArray, { { 10, 0 }, { 0, 1 } });
    g.Clear();
    EXPECT_TRUE(g.focusArray.empty());
    EXPECT_EQ(g.maxRadius, 10);
}

// Maps of a million pixels and more are binned band by band on all cores:
// every level is bit for bit the one a single pass over the map in row
// order gives, with each bin's sum taken value by value in float.
TEST(KernelGenerator, FocusLevelsOfLargeMapsAreThoseOfOnePass)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SingleChannelImage<float> map(IntRect(-5, 11, 1531, 11 + 777)); // 1.19 Mpx, rows that split unevenly
    uint32_t h = 12345u;
    for (int y = map.Rect().top; y < map.Rect().bottom; ++y)
        for (int x = map.Rect().left; x < map.Rect().right; ++x) {
            h = h * 1664525u + 1013904223u;
            const int rx = x - 700, ry = y - 400;
            // A focus region's ramp, zero outside it, ones in its middle, and a
            // sprinkling of values outside 0..1.
            const float d = std::sqrt(float(rx * rx + ry * ry)) / 350.0f;
            float f = d < 0.3f ? 1.0f : d < 1.0f ? 1.0f - (d - 0.3f) / 0.7f : 0.0f;
            if ((h >> 24) == 7)
                f = (h & 1) ? nan : -0.25f;
            else if ((h >> 24) == 9)
                f = (h & 1) ? 1.5f : -0.0f;
            else if (f > 0.0f && f < 1.0f)
                f += float(h >> 16 & 255) * 1e-5f;
            *map.PixelAt(x, y) = f;
        }
    for (auto [R, L] : { std::pair{ 40.0f, 1.0f }, std::pair{ 300.0f, 1.0f }, std::pair{ 3.0f, 2.0f } }) {
        const int n = std::min(256, int(std::floor(R * L + 0.5f)) + 1);
        std::vector<uint64_t> count(size_t(n), 0);
        std::vector<float> sum(size_t(n), 0.0f), level(size_t(n), 0.0f);
        for (int i = n - 2; i >= 0; --i)
            level[size_t(i)] = level[size_t(i + 1)] + R / float(n - 1);
        for (int y = map.Rect().top; y < map.Rect().bottom; ++y)
            for (int x = map.Rect().left; x < map.Rect().right; ++x) {
                float f = *map.PixelAt(x, y);
                f = !(f >= 0.0f) ? 0.0f : std::min(f, 1.0f);
                const int b = int(std::floor(float(n - 1) * f + 0.5f));
                count[size_t(b)] += 1;
                sum[size_t(b)] += f;
            }
        const uint64_t p = uint64_t(map.Rect().Area()) / uint64_t(n);
        std::vector<Level> want;
        for (;;) {
            const int b = int(std::max_element(count.begin(), count.end()) - count.begin());
            if (count[size_t(b)] == 0)
                break;
            uint64_t c = count[size_t(b)];
            const float mean = sum[size_t(b)] * (1.0f / float(c));
            float K = float(c) * level[size_t(b)], J = float(c) * mean;
            if (c < p)
                for (int m : { b + 1, b - 1 })
                    if (m >= 0 && m < n) {
                        const uint64_t k = count[size_t(m)];
                        K += level[size_t(m)] * float(k);
                        J += (k ? sum[size_t(m)] * (1.0f / float(k)) : 0.0f) * float(k);
                        c += k;
                        count[size_t(m)] = 0;
                    }
            count[size_t(b)] = 0;
            want.push_back({ K / float(c), J / float(c) });
        }
        std::stable_sort(want.begin(), want.end(), [](Level const& a, Level const& b) { return a.focus < b.focus; });
        if (want.empty() || 5.0f * want.back().radius > 1.0f)
            want.push_back({ 0.0f, 1.0f });
        // In bands on the pool, and in the one pass smaller maps take.
        std::vector<Level> single;
        KernelGenerator::ComputeUsefulFocusValues(map, R, 1.0f, L, single, false);
        for (std::vector<Level> const& got : { LevelsOf(map, R, L), single }) {
            ASSERT_EQ(got.size(), want.size()) << R;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].radius, want[i].radius) << R << " level " << i;
                EXPECT_EQ(got[i].focus, want[i].focus) << R << " level " << i;
            }
        }
    }
}

// A binning cache hands back the bins of its map for a bin count it keeps
// (the levels of the map it was filled from, whatever the map holds now),
// bins anew for another count, and keeps the four counts used last.
TEST(KernelGenerator, FocusBinsComeFromTheirCache)
{
    SingleChannelImage<float> map(IntRect(0, 0, 64, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            *map.PixelAt(x, y) = float(x) / 63.0f;
    SingleChannelImage<float> other(map.Rect());
    other.Fill(0.25f, other.Rect());
    auto levels = [](SingleChannelImage<float> const& m, float R, FocusBinningCache* kept) {
        std::vector<Level> out;
        KernelGenerator::ComputeUsefulFocusValues(m, R, 1.0f, 1.0f, out, true, nullptr, kept);
        return out;
    };
    auto same = [](std::vector<Level> const& a, std::vector<Level> const& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].radius != b[i].radius || a[i].focus != b[i].focus)
                return false;
        return true;
    };
    ASSERT_FALSE(same(levels(other, 10.0f, nullptr), levels(map, 10.0f, nullptr)));
    FocusBinningCache kept;
    EXPECT_TRUE(same(levels(map, 10.0f, &kept), levels(map, 10.0f, nullptr)));
    // 10.3 bins as 10 does (11 bins): the kept bins of the first map, not
    // those of the map handed in.
    EXPECT_TRUE(same(levels(other, 10.3f, &kept), levels(map, 10.3f, nullptr)));
    // Other bin counts are binned from the map handed in, and kept.
    for (float R : { 12.0f, 14.0f, 16.0f })
        EXPECT_TRUE(same(levels(other, R, &kept), levels(other, R, nullptr))) << R;
    EXPECT_TRUE(same(levels(other, 10.0f, &kept), levels(map, 10.0f, nullptr))) << "kept while used";
    EXPECT_TRUE(same(levels(map, 18.0f, &kept), levels(map, 18.0f, nullptr)));
    EXPECT_TRUE(same(levels(map, 16.0f, &kept), levels(other, 16.0f, nullptr))) << "one of the last four";
    EXPECT_TRUE(same(levels(map, 12.0f, &kept), levels(map, 12.0f, nullptr))) << "dropped as used least recently";
}

// Answers true from its n-th question on, from any thread.
class AbortAfter : public AbortTester
{
public:
    explicit AbortAfter(int n) : left(n) {}
    bool Test() const override { return left.fetch_sub(1) <= 0; }
    void TestThrow() const override
    {
        if (Test())
            throw RenderAbortException();
    }

private:
    mutable std::atomic<int> left;
};

TEST(KernelGenerator, FocusLevelBinningStopsAtAnAbort)
{
    // Large enough to be binned in bands on the pool.
    SingleChannelImage<float> map(IntRect(0, 0, 1400, 900));
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1400; ++x)
            *map.PixelAt(x, y) = std::clamp(float(x + y) / 2300.0f - 0.1f, 0.0f, 1.0f);
    const std::vector<Level> want = LevelsOf(map, 40.0f);
    const AbortAfter never(1 << 30);
    std::vector<Level> got;
    KernelGenerator::ComputeUsefulFocusValues(map, 40.0f, 1.0f, 1.0f, got, true, &never);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].radius, want[i].radius);
        EXPECT_EQ(got[i].focus, want[i].focus);
    }
    // Before the binning starts, and part way through it: the levels stay.
    for (int questions : {0, 5}) {
        const AbortAfter abort(questions);
        std::vector<Level> kept{ { 99, 99 } };
        EXPECT_THROW(KernelGenerator::ComputeUsefulFocusValues(map, 40.0f, 1.0f, 1.0f, kept, true, &abort),
                     RenderAbortException);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].radius, 99);
    }
}

TEST(KernelGenerator, StretchAndTwistCounts)
{
    struct Case
    {
        int zoom, angles;
    } cases[] = { { 0, 0 }, { 1, 5 }, { 13, 5 }, { 25, 5 }, { 26, 6 }, { 50, 10 }, { 100, 20 } };
    for (Case c : cases) {
        KernelGenerator g = GeneratorWith(Circle(), 10, 0, 0, KernelGenerator::ComputeMaxStretchFactorFromSliderValue(float(c.zoom)));
        EXPECT_EQ(g.ComputeMaxNumRotationAnglesFromMaxStretchFactor(), c.angles) << "Zoom " << c.zoom;
    }
    EXPECT_EQ(KernelGenerator::ComputeMaxStretchFactorFromSliderValue(0), 1.0f);
    EXPECT_EQ(KernelGenerator::ComputeMaxStretchFactorFromSliderValue(100), 5.0f);

    KernelGenerator g = GeneratorWith(Circle(), 10, 0.2f, 0, 1);
    EXPECT_EQ(g.ComputeMaxHalfKernelSize(0), Vector2<int>(12, 12));
    g.maxStretch = 5;
    EXPECT_EQ(g.ComputeMaxHalfKernelSize(0), Vector2<int>(60, 12));
    const Vector2<int> turned = g.ComputeMaxHalfKernelSize(float(M_PI / 2));
    EXPECT_NEAR(turned.x, 12, 1);
    EXPECT_NEAR(turned.y, 60, 1);
    const Vector2<int> diagonal = g.ComputeMaxHalfKernelSize(float(M_PI / 4));
    EXPECT_NEAR(diagonal.x, 72 / std::sqrt(2.0), 2);
    EXPECT_NEAR(diagonal.y, 72 / std::sqrt(2.0), 2);
    g.maxStretch = 0.5f; // below 1 the stretch runs across
    EXPECT_EQ(g.ComputeMaxHalfKernelSize(0), Vector2<int>(12, 24));
}

TEST(KernelGenerator, RegularPolygon)
{
    for (float c : { 0.0f, 1.0f, -1.0f, 0.5f }) {
        MVPolygon<float> polygon;
        polygon.AddPoint(Vector2<float>(7, 7));
        KernelGenerator::ConstructRegularPolygon(polygon, 6, 0.0f, c);
        ASSERT_EQ(polygon.points.size(), 13u);
        ASSERT_EQ(polygon.segments.size(), 12u);
        EXPECT_EQ(polygon.points.front(), polygon.points.back());
        for (int i = 0; i < 6; ++i) {
            Vector2<float> v = polygon.points[size_t(2 * i)];
            EXPECT_NEAR(v.x, std::cos(i * M_PI / 3), 1e-6);
            EXPECT_NEAR(v.y, std::sin(i * M_PI / 3), 1e-6);
            // The edge point lies on the bisector of the blade, at 1 for
            // curvature 1, on the chord (cos 30 degrees) for 0, at a tenth of
            // the chord midpoint's distance for -1.
            Vector2<float> p = polygon.points[size_t(2 * i + 1)];
            const float chord = float(std::cos(M_PI / 6));
            const float expected = c >= 0 ? chord + c * (1 - chord) : (1 + 0.9f * c) * chord;
            EXPECT_NEAR(p.x, expected * std::cos((i + 0.5) * M_PI / 3), 1e-5) << c;
            EXPECT_NEAR(p.y, expected * std::sin((i + 0.5) * M_PI / 3), 1e-5) << c;
        }
    }
    // Rotation turns counter-clockwise; a full turn is no turn.
    MVPolygon<float> turned, full, none;
    KernelGenerator::ConstructRegularPolygon(turned, 3, float(M_PI / 2), 0);
    EXPECT_NEAR(turned.points[0].x, 0, 1e-6);
    EXPECT_NEAR(turned.points[0].y, 1, 1e-6);
    KernelGenerator::ConstructRegularPolygon(full, 5, 6.2831855f, 0.3f);
    KernelGenerator::ConstructRegularPolygon(none, 5, 0.0f, 0.3f);
    for (size_t i = 0; i < none.points.size(); ++i) {
        EXPECT_NEAR(full.points[i].x, none.points[i].x, 1e-5);
        EXPECT_NEAR(full.points[i].y, none.points[i].y, 1e-5);
    }
}

TEST(KernelGenerator, RoundedBladesAndHeart)
{
    for (float c : { 1.0f, 0.0f, -1.0f, 0.4f }) {
        QuadraticBezierConnectedCurveList curves;
        KernelGenerator::ConstructRegularApertureCurveSegments(curves, 5, 0.0f, c);
        ASSERT_EQ(curves.curves.size(), 5u);
        const double chord = std::cos(M_PI / 5);
        for (size_t i = 0; i < 5; ++i) {
            auto const& piece = curves.curves[i];
            EXPECT_NEAR(piece.controlPoints[0].Length(), 1, 1e-9);
            const auto next = curves.curves[(i + 1) % 5].controlPoints[0];
            EXPECT_NEAR((piece.controlPoints[2] - next).Length(), 0, 1e-9);
            // The middle of the piece lies the fraction c of the way from the
            // chord to the circle; an inward curvature pulls the control
            // point to 0.2 of the chord midpoint's distance at -1.
            if (c >= 0)
                EXPECT_NEAR(MiddleOf(piece).Length(), chord + c * (1 - chord), 1e-9) << c;
            else
                EXPECT_NEAR(piece.controlPoints[1].Length(), 0.2 * chord, 1e-9);
        }
    }

    QuadraticBezierConnectedCurveList heart;
    KernelGenerator::ConstructHeartShapedApertureCurveSegments(heart, 0.0f);
    ASSERT_EQ(heart.curves.size(), 8u);
    const double scale = 0.9 / std::sqrt(1.25);
    EXPECT_NEAR(heart.curves[0].controlPoints[0].y, 0.7 * scale, 1e-6); // the notch
    EXPECT_NEAR(heart.curves[1].controlPoints[0].y, 1.0 * scale, 1e-6); // a lobe
    EXPECT_NEAR(heart.curves[4].controlPoints[0].y, -1.0 * scale, 1e-6); // the tip
    double largest = 0;
    for (auto const& piece : heart.curves)
        largest = std::max(largest, piece.controlPoints[0].Length());
    EXPECT_NEAR(largest, 0.9, 1e-9);
    // The notch-to-lobe piece bulges outwards by its bulge of 0.15.
    const auto a = heart.curves[0].controlPoints[0], b = heart.curves[0].controlPoints[2];
    const auto mid = (a + b) / 2.0;
    EXPECT_NEAR((heart.curves[0].controlPoints[1] - mid).Length(), 0.15, 1e-9);
    EXPECT_GT(heart.curves[0].controlPoints[1].y, mid.y);

    QuadraticBezierConnectedCurveList upsideDown;
    KernelGenerator::ConstructHeartShapedApertureCurveSegments(upsideDown, float(M_PI));
    EXPECT_NEAR(upsideDown.curves[4].controlPoints[0].y, scale, 1e-6);
}

TEST(KernelGenerator, SpatialCircleProfile)
{
    // Radius 20 with Creamy 0: the edge band is taken as 2.5 % each side.
    KernelGenerator g = GeneratorWith(Circle(), 20);
    SingleChannelImage<float> image(IntRect(0, 0, 61, 61));
    g.Rasterize(0.0f, 0.0f, 0.0f, image);
    for (int row = 0; row < 61; ++row)
        for (int column = 0; column < 61; ++column) {
            const double x = column - 30 - 0.0001, y = 30 + 0.0001 - row;
            const double rho = std::sqrt(x * x + y * y);
            const float v = At(image, column, row);
            if (rho < 0.975 * 20 - 1e-4)
                EXPECT_EQ(v, 1.0f) << column << "," << row;
            else if (rho > 1.025 * 20 + 1e-4)
                EXPECT_EQ(v, 0.0f) << column << "," << row;
            else
                EXPECT_NEAR(v, 1 - Smooth(float((rho - 19.5) / 1.0)), 2e-4) << column << "," << row;
        }

    SingleChannelImage<float> single(IntRect(5, 5, 6, 6));
    g.Rasterize(0.5f, 0.0f, 0.0f, single);
    EXPECT_EQ(*single.Data(), 1.0f);
    KernelGenerator tiny = GeneratorWith(Circle(), 0.0001f);
    tiny.Rasterize(0.0f, 0.0f, 0.0f, single); // (-0.0001, 0.0001) lies outside a radius of 0.0001 with its band
    EXPECT_EQ(*single.Data(), 0.0f);
}

TEST(KernelGenerator, StretchedEllipse)
{
    // Maximum stretch 5 at full fraction along pi/2: five times as tall as wide.
    KernelGenerator g = GeneratorWith(Circle(), 6, 0, 0, 5);
    SingleChannelImage<float> image(IntRect(0, 0, 81, 81));
    g.Rasterize(0.0f, 1.0f, float(M_PI / 2), image);
    int width = 0, height = 0;
    for (int i = 0; i < 81; ++i) {
        width += At(image, i, 40) > 0.5f;
        height += At(image, 40, i) > 0.5f;
    }
    EXPECT_NEAR(width, 13, 1);
    EXPECT_NEAR(height, 61, 1);
    // Zoom 0 or a stretch fraction of 0 leave the circle round.
    g.Rasterize(0.0f, 0.0f, float(M_PI / 2), image);
    EXPECT_EQ(At(image, 40, 40 - 8), 0.0f);
    EXPECT_EQ(At(image, 40 - 5, 40), 1.0f);
}

TEST(KernelGenerator, FourierKernelsSumToOneOrAreTheIdentity)
{
    struct Case
    {
        const char* name;
        boost::shared_ptr<KernelShapeDescriptor> shape;
        float creamy;
    };
    const Case shapes[] = {
        { "circle", Circle(), 0 },          { "soft circle", Circle(), 0.6f },  { "hollow circle", Circle(), -0.7f },
        { "hexagon", Hexagon(0), 0.1f },    { "bent hexagon", Hexagon(-0.5f), -1 }, { "blades", RoundedBlades(7, 0.8f), 0.3f },
        { "heart", Heart(), -0.4f },
    };
    auto plane = FourierTransformWrapper::CreatePlane(IntRect(0, 0, 96, 80));
    for (Case const& c : shapes) {
        const float e = c.creamy > 0 ? c.creamy : 0, h = c.creamy < 0 ? -c.creamy : 0;
        KernelGenerator g = GeneratorWith(c.shape, 9, e, h, 2);
        for (float focus : { 0.0f, 0.3f, 0.9f })
            for (float fraction : { 0.0f, 1.0f }) {
                g.RasterizeForFourierTransform(focus, fraction, 0.7f, *plane);
                EXPECT_NEAR(Sum(*plane), 1.0, 1e-5) << c.name << " focus " << focus << " fraction " << fraction;
            }
        // Focus 1 has radius 0: the identity kernel, for every kind.
        plane->Fill(0.5f, plane->Rect());
        g.RasterizeForFourierTransform(1.0f, 0.5f, 0.0f, *plane);
        EXPECT_TRUE(IsIdentity(*plane)) << c.name;
    }
}

TEST(KernelGenerator, FourierKernelLayout)
{
    // A stretched ellipse laid out around (0, 0): column c holds x = c, or
    // c - W past the middle; row r holds y = -r, or H - r past the middle.
    KernelGenerator g = GeneratorWith(Circle(), 5, 0, 0, 3);
    SingleChannelImage<float> kernel(IntRect(0, 0, 40, 30));
    g.RasterizeForFourierTransform(0.0f, 1.0f, 0.0f, kernel);
    // Width 3 x 5 = 15 along x, 5 along y.
    const float lit = At(kernel, 0, 0);
    EXPECT_GT(lit, 0.0f);
    EXPECT_EQ(At(kernel, 14, 0), lit);
    EXPECT_EQ(At(kernel, 40 - 14, 0), lit);
    EXPECT_EQ(At(kernel, 17, 0), 0.0f);
    EXPECT_EQ(At(kernel, 0, 4), lit);
    EXPECT_EQ(At(kernel, 0, 30 - 4), lit);
    EXPECT_EQ(At(kernel, 0, 7), 0.0f);
    EXPECT_EQ(At(kernel, 20, 15), 0.0f);
    EXPECT_NEAR(Sum(kernel), 1.0, 1e-5);

    // A plane too small for the kernel is not written past its edges: the
    // kernel is cut to what fits and still normalised.
    SingleChannelImage<float> small(IntRect(0, 0, 9, 7));
    g.RasterizeForFourierTransform(0.0f, 1.0f, 0.0f, small);
    EXPECT_NEAR(Sum(small), 1.0, 1e-5);
}

TEST(KernelGenerator, HollowRings)
{
    // Creamy -100: a lit rim one pixel wide between r - 1 and r, dark inside.
    KernelGenerator g = GeneratorWith(Circle(), 12, 0, 1);
    auto kernel = FourierTransformWrapper::CreatePlane(IntRect(0, 0, 40, 40));
    g.RasterizeForFourierTransform(0.0f, 0.0f, 0.0f, *kernel);
    float rim = 0;
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < 40; ++column) {
            const double x = (column <= 20 ? column : column - 40) + 0.0001;
            const double y = (row <= 20 ? -row : 40 - row) + 0.0001;
            const double rho = std::sqrt(x * x + y * y);
            const float v = At(*kernel, column, row);
            if (rho < 11 - 0.01 || rho > 12.01)
                EXPECT_EQ(v, 0.0f) << column << "," << row;
            else if (rho > 11.01 && rho < 11.99) {
                EXPECT_GT(v, 0.0f) << column << "," << row;
                if (rim == 0)
                    rim = v;
                EXPECT_FLOAT_EQ(v, rim);
            }
        }
    EXPECT_NEAR(Sum(*kernel), 1.0, 1e-5);

    // Creamy -50: the inside up to 0.5 (r - 1) keeps half the rim's brightness.
    KernelGenerator half = GeneratorWith(Circle(), 12, 0, 0.5f);
    SingleChannelImage<float> picture(IntRect(0, 0, 31, 31));
    half.Rasterize(0.0f, 0.0f, 0.0f, picture);
    EXPECT_FLOAT_EQ(At(picture, 15, 15), 0.5f);
    EXPECT_FLOAT_EQ(At(picture, 15 + 4, 15), 0.5f);
    EXPECT_FLOAT_EQ(At(picture, 15 + 11, 15), 1.0f);

    // The hexagon's hollow leaves a ring of one pixel at Creamy -100.
    KernelGenerator bladed = GeneratorWith(Hexagon(0), 12, 0, 1);
    bladed.Rasterize(0.0f, 0.0f, 0.0f, picture);
    EXPECT_EQ(At(picture, 15, 15), 0.0f);
    EXPECT_EQ(At(picture, 15 + 5, 15), 0.0f);
    float ring = 0;
    for (int column = 15; column < 31; ++column)
        ring = std::max(ring, At(picture, column, 15));
    EXPECT_GT(ring, 0.9f);
}

// One bright point blurred with the heart shows the heart upright: its lobes
// above (smaller rows), its tip below. This pins the orientation of the
// aperture frame through the wrap-around layout and the convolution.
TEST(KernelGenerator, HeartLobesPointUpWhenAPointIsBlurred)
{
    const int size = 64, centre = 32;
    const IntRect area(0, 0, size, size);
    KernelGenerator g = GeneratorWith(Heart(), 20);
    FourierTransformWrapper fft;
    fft.Initialize(area, area);
    auto kernel = FourierTransformWrapper::CreatePlane(area);
    auto plane = FourierTransformWrapper::CreatePlane(area);
    plane->Fill(0.0f, area);
    *plane->PixelAt(centre, centre) = 1.0f;
    g.RasterizeForFourierTransform(0.0f, 0.0f, 0.0f, *kernel);
    fft.ForwardTransformInPlace(*kernel);
    fft.ForwardTransformInPlace(*plane);
    fft.ConvolveInFourierSpace(*plane, *kernel, *plane);
    fft.BackwardTransformInPlace(*plane);

    auto litWidth = [&](int row) {
        int n = 0;
        for (int x = 0; x < size; ++x)
            n += *plane->PixelAt(x, row) > 1e-4f;
        return n;
    };
    const int offset = 11; // about 0.6 of the heart's half height of 16 pixels
    EXPECT_GT(litWidth(centre - offset), litWidth(centre + offset) + 10);
    // The notch: above the centre column the top is dark while the lobes beside it are lit.
    EXPECT_LT(*plane->PixelAt(centre, centre - 15), 1e-4f);
    EXPECT_GT(*plane->PixelAt(centre - 9, centre - 15), 1e-4f);
    EXPECT_GT(*plane->PixelAt(centre, centre + 14), 1e-4f); // the tip

    // The picture of the aperture stands the same way up.
    SingleChannelImage<float> picture(area);
    g.Rasterize(0.0f, 0.0f, 0.0f, picture);
    auto pictureWidth = [&](int row) {
        int n = 0;
        for (int x = 0; x < size; ++x)
            n += *picture.PixelAt(x, row) > 0.5f;
        return n;
    };
    EXPECT_GT(pictureWidth(centre - offset), pictureWidth(centre + offset) + 10);
}

TEST(KernelGenerator, MisuseIsRefused)
{
    KernelGenerator g;
    SingleChannelImage<float> image(IntRect(0, 0, 8, 8));
    EXPECT_THROW(g.Rasterize(0, 0, 0, image), RenderException);
    EXPECT_THROW(g.RasterizeForFourierTransform(0, 0, 0, image), RenderException);
    MVPolygon<float> polygon;
    EXPECT_THROW(KernelGenerator::ConstructRegularPolygon(polygon, 0, 0, 0), RenderException);
    QuadraticBezierConnectedCurveList curves;
    EXPECT_THROW(KernelGenerator::ConstructRegularApertureCurveSegments(curves, -2, 0, 0), RenderException);
}
