/*
 * Checks the film grain from its noise tables up to the finished pixels. FBMField builds shuffled
 * tables from a seed and sums octaves of lattice noise, GrainMeasures turns the layer diagonal and
 * the sliders into amplitude and feature size, and AddGrain adds the noise to the colour planes,
 * weighted by the blur that the depth map implies. Noise depends on the seed and the absolute
 * pixel position, so tiles rendered separately must match a single pass exactly. The last test
 * counts progress reports and abort checks, and so fixes their order relative to the rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "filter/base/Progress.h"
#include "support/TestHostMemory.h"
#include "vorlen/effects/FilmGrain.h"

namespace {

using Planes = std::vector<boost::shared_ptr<SingleChannelImage<float>>>;

// Fills the plane by absolute coordinates, so a rectangle may start at a negative or offset
// position. The right and bottom edges are exclusive.
boost::shared_ptr<SingleChannelImage<float>> MakePlane(IntRect const& rect, std::function<float(int, int)> const& value)
{
    boost::shared_ptr<SingleChannelImage<float>> plane(new SingleChannelImage<float>(rect));
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            *plane->PixelAt(x, y) = value(x, y);
    return plane;
}

// Makes a view of each plane limited to the tile. The views must write into the pixels of the
// planes they were made from, because the tile test reads its result from those planes.
Planes Views(Planes const& planes, IntRect const& tile)
{
    Planes views;
    for (auto const& p : planes)
        views.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(*p, tile)));
    return views;
}

class Recorder : public ProgressUpdateSink
{
public:
    void Update(double x) override { reports.push_back(x); }
    std::vector<double> reports;
};

// Lets n checks pass and aborts at the next one: with 0 the first check already aborts, with 3 the
// fourth does. The counter is mutable because Test() is const.
class AbortAfter : public SimpleAbortTester
{
public:
    explicit AbortAfter(int n) : left(n) {}
    bool Test() const override { return left-- <= 0; }
    mutable int left;
};

} // namespace

TEST(FilmGrain, FieldTables)
{
    FBMField<float> field;
    field.Build(1234, 0.1f, 2.75f);
    EXPECT_EQ(field.tableSize, 256);
    EXPECT_EQ(field.valueCount, 258);
    EXPECT_TRUE(field.quinticFade);
    EXPECT_FLOAT_EQ(field.featureSize.x, 2.75f);
    EXPECT_FLOAT_EQ(field.inverseFeatureSize.y, 1.0f / 2.75f);

    // The permutation is one, and the value indices keep 16 of each entry,
    // shuffled together with it.
    std::vector<int> perm(field.permutation, field.permutation + 4096);
    // 4096 entries spread over 256 indices make 16 of each, which is what taking a permutation of
    // 0..4095 modulo 256 yields.
    std::vector<int> counts(256, 0);
    for (int i = 0; i < 4096; ++i)
        ++counts[size_t(field.valueIndex[i])];
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int c) { return c == 16; }));
    for (int i = 0; i < 4096; ++i)
        EXPECT_EQ(field.valueIndex[i], field.permutation[i] % 256) << i;
    // Once sorted, a true permutation reads 0, 1, 2 and so on, so a duplicate or a missing entry
    // shows up at the first wrong position. The check for shuffling below uses the field's own,
    // unsorted table.
    std::sort(perm.begin(), perm.end());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(perm[size_t(i)], i);
    EXPECT_FALSE(std::is_sorted(field.permutation, field.permutation + 4096));

    // The values are the evenly spaced -1.2 A .. 1.2 A, shuffled.
    std::vector<float> values(field.values, field.values + 258);
    EXPECT_FALSE(std::is_sorted(values.begin(), values.end()));
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values.front(), -0.12f, 1e-7);
    EXPECT_NEAR(values.back(), 0.12f, 1e-7);
    // 258 values have 257 gaps between them, and the span from -0.12 to 0.12 is 0.24.
    for (size_t j = 1; j < values.size(); ++j)
        EXPECT_NEAR(values[j] - values[j - 1], 0.24f / 257.0f, 1e-6);

    // All five octaves stay.
    EXPECT_EQ(field.octaveCount, 5);
    // Each weight is 0.65 times the one before, and all are scaled so that they add up to 1.33:
    // 0.52660 * 0.65 = 0.34229.
    const float expected[5] = {0.52660f, 0.34229f, 0.22249f, 0.14462f, 0.09400f};
    float sum = 0;
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(field.octaveWeights[k], expected[k], 2e-5) << k;
        sum += field.octaveWeights[k];
    }
    EXPECT_NEAR(sum, 1.33f, 1e-5);

    // The same seed builds the same tables, another seed others.
    FBMField<float> same, other;
    same.Build(1234, 0.1f, 2.75f);
    other.Build(1235, 0.1f, 2.75f);
    EXPECT_TRUE(std::equal(field.permutation, field.permutation + 4096, same.permutation));
    EXPECT_TRUE(std::equal(field.values, field.values + 258, same.values));
    EXPECT_FALSE(std::equal(field.permutation, field.permutation + 4096, other.permutation));
}

TEST(FilmGrain, LatticeNoise)
{
    FBMField<float> field;
    field.Build(77, 0.2f, 4.0f);
    // At a lattice point only that corner's value counts, at half weight.
    for (int i : {-5, 0, 3, 4100}) {
        for (int j : {-1, 0, 7}) {
            // The mask wraps coordinates into the 4096-entry table, negative ones included: -5
            // becomes 4091 and 4100 becomes 4. The XOR of two numbers below 4096 stays below 4096,
            // so the second lookup is in range too.
            const int n = field.valueIndex[field.permutation[i & 4095] ^ (j & 4095)];
            EXPECT_FLOAT_EQ(field.Octave(float(i), float(j)), 0.5f * field.values[n]) << i << "," << j;
            // The Sample forms measure in pixels: lattice point (i, j) is pixel (4i, 4j).
            EXPECT_FLOAT_EQ(field.NoiseField<float>::SampleUnbounded(Vector2<int>(4 * i, 4 * j)), 0.5f * field.values[n]);
        }
    }
    // Continuous across a lattice line.
    EXPECT_NEAR(field.Octave(2.999999f, 0.5f), field.Octave(3.0f, 0.5f), 1e-4);

    // The fractal sum is clamped to the amplitude, and Sample4 is four Samples.
    float xs[4] = {0.5f, 13.25f, -40.0f, 999.5f};
    float ys[4] = {1.0f, -7.5f, 3.3f, 12.0f};
    float out[4];
    field.Sample4(xs, ys, out);
    for (int i = 0; i < 4; ++i) {
        // The comparison is exact, so a faster Sample4 may not round differently from Sample. The
        // integer overloads below are held to the same rule.
        EXPECT_EQ(out[i], field.Sample(Vector2<float>(xs[i], ys[i])));
        EXPECT_LE(std::fabs(out[i]), 0.2f);
    }
    int ixs[4] = {0, 5, -3, 100};
    int iys[4] = {2, 2, 9, -4};
    field.Sample4(ixs, iys, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], field.Sample(Vector2<int>(ixs[i], iys[i])));
    float maximum = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float v = field.Sample(Vector2<float>(float(x), float(y)));
            EXPECT_LE(std::fabs(v), 0.2f);
            maximum = std::max(maximum, std::fabs(v));
        }
    EXPECT_GT(maximum, 0.02f) << "the field is not flat";
}

TEST(FilmGrain, MeasuresFromTheDiagonalAndSliders)
{
    struct Case { float diagonal, strength, size, scale, amplitude, feature; };
    // The rows fit scale = diagonal / 1000 * (0.5 + 4.5 * size), amplitude = 0.2 * strength *
    // min(1, scale) and feature size = max(1, scale). For diagonal 100, strength 0.3 and size 0
    // the scale is 0.05, so the amplitude is 0.2 * 0.3 * 0.05 = 0.003 and the feature size stays
    // at 1.
    const Case cases[] = {
        {1000, 1.0f, 0.5f, 2.75f, 0.2f, 2.75f},
        {1000, 0.5f, 0.5f, 2.75f, 0.1f, 2.75f},
        {100, 1.0f, 0.0f, 0.05f, 0.01f, 1.0f},   // small previews get faint grain
        {100, 0.3f, 0.0f, 0.05f, 0.003f, 1.0f},
        {3000, 1.0f, 1.0f, 15.0f, 0.2f, 15.0f},
    };
    for (Case const& c : cases) {
        const GrainMeasures m(c.diagonal, c.strength, c.size);
        EXPECT_NEAR(m.scale, c.scale, 1e-5) << c.diagonal;
        EXPECT_NEAR(m.amplitude, c.amplitude, 1e-6) << c.diagonal;
        EXPECT_NEAR(m.featureSize, c.feature, 1e-5) << c.diagonal;
    }
}

TEST(FilmGrain, AddedOnlyWhereBlurred)
{
    // Declared before the planes, so it is destroyed after them.
    TestHostMemory::Scope memory;
    const IntRect rect(0, 0, 40, 30);
    // Left columns sharp, a ramp in the middle, blurred on the right.
    auto depth = MakePlane(rect, [](int x, int) { return x < 10 ? 1.0f : (x < 20 ? 1.0f - float(x - 10) * 0.01f : 0.0f); });
    // Values run from 0.05 to 0.54. With gamma 2.2 that is about 0.26 to 0.76, so grain of at most
    // 0.2 can neither reach black nor pass white, and clamping does not disturb the measurement
    // below.
    auto grey = [](int x, int y) { return 0.05f + 0.01f * float((x * 7 + y * 3) % 50); };
    // The fourth plane stands for opacity. AddGrain is told to treat only the first 3 planes, so
    // this one must keep 0.7.
    Planes planes = {MakePlane(rect, grey), MakePlane(rect, grey), MakePlane(rect, grey), MakePlane(rect, [](int, int) { return 0.7f; })};
    Planes before = {MakePlane(rect, grey)};
    // blur radius 10: pixel radius (1 - f) x 10, full weight from half the
    // feature size (1.375 pixels at diagonal 1000, size 0.5).
    AddGrain(planes, 3, *depth, 1.0f, 0.5f, 10.0f, 1000.0f, 2.2f, 42, nullptr, nullptr);

    int changed = 0;
    const float A = 0.2f;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const float v0 = *before[0]->PixelAt(x, y);
            const float r = *planes[0]->PixelAt(x, y);
            // Monochrome: every colour plane got the same grain.
            ASSERT_EQ(r, *planes[1]->PixelAt(x, y));
            ASSERT_EQ(r, *planes[2]->PixelAt(x, y));
            ASSERT_EQ(*planes[3]->PixelAt(x, y), 0.7f) << "opacity is left alone";
            if (x < 10) {
                // Exact equality: even the rounding of a trip through gamma and back would count
                // as a change.
                ASSERT_EQ(r, v0) << "sharp pixels are unchanged";
                continue;
            }
            // Grain is added to the gamma-encoded value, so both values are encoded before
            // subtracting. At x = 15 the depth is 0.95, the radius 0.5 and the weight 0.5 / 1.375
            // = 0.36, which limits the grain to about 0.073.
            const float g = powf(r, 1.0f / 2.2f) - powf(v0, 1.0f / 2.2f);
            const float radius = (1.0f - *depth->PixelAt(x, y)) * 10.0f;
            const float weight = std::min(1.0f, radius / 1.375f);
            EXPECT_LE(std::fabs(g), A * weight + 1e-5f) << x << "," << y;
            changed += r != v0;
        }
    // The fully blurred part is 20 columns by 30 rows, and at least half of that many pixels must
    // differ.
    EXPECT_GT(changed, 20 * 30 / 2);

    // No blur radius: nothing changes.
    Planes still = {MakePlane(rect, grey)};
    // The depth map still marks the right side as blurred, but a blur radius of 0 makes every
    // pixel radius 0, and with it every weight.
    AddGrain(still, 1, *depth, 1.0f, 0.5f, 0.0f, 1000.0f, 2.2f, 42, nullptr, nullptr);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            ASSERT_EQ(*still[0]->PixelAt(x, y), *before[0]->PixelAt(x, y));

    // Black stays at or above black.
    Planes black = {MakePlane(rect, [](int, int) { return 0.0f; })};
    AddGrain(black, 1, *depth, 1.0f, 0.5f, 10.0f, 1000.0f, 2.2f, 42, nullptr, nullptr);
    int lifted = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            ASSERT_GE(*black[0]->PixelAt(x, y), 0.0f);
            lifted += *black[0]->PixelAt(x, y) > 0.0f;
        }
    EXPECT_GT(lifted, 0);
    EXPECT_LT(lifted, 20 * 30) << "negative grain on black stays black";
}

TEST(FilmGrain, TilesJoinWithoutSeamsAndTheSeedChangesThePattern)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 64, 48);
    auto depth = MakePlane(layer, [](int, int) { return 0.0f; });
    auto value = [](int x, int y) { return 0.2f + 0.004f * float(x + y); };
    const IntRect planeArea(-5, -5, 69, 53); // planes reach beyond the depth map

    Planes whole = {MakePlane(planeArea, value), MakePlane(planeArea, value)};
    AddGrain(whole, 2, *depth, 0.8f, 0.3f, 20.0f, 80.0f, 2.2f, 9, nullptr, nullptr);

    Planes tiled = {MakePlane(planeArea, value), MakePlane(planeArea, value)};
    // The 7-pixel squares do not line up with the depth map's edges, so some tiles lie partly
    // outside it and must still match the single pass.
    for (IntRect const& tile : planeArea.DivideIntoSquares(7)) {
        Planes views = Views(tiled, tile);
        AddGrain(views, 2, *depth, 0.8f, 0.3f, 20.0f, 80.0f, 2.2f, 9, nullptr, nullptr);
    }
    Planes reseeded = {MakePlane(planeArea, value)};
    AddGrain(reseeded, 1, *depth, 0.8f, 0.3f, 20.0f, 80.0f, 2.2f, 10, nullptr, nullptr);

    int differences = 0;
    for (int y = planeArea.top; y < planeArea.bottom; ++y)
        for (int x = planeArea.left; x < planeArea.right; ++x) {
            ASSERT_EQ(*whole[0]->PixelAt(x, y), *tiled[0]->PixelAt(x, y)) << x << "," << y;
            ASSERT_EQ(*whole[1]->PixelAt(x, y), *tiled[1]->PixelAt(x, y));
            if (!layer.Contains(Vector2<int>(x, y))) {
                ASSERT_EQ(*whole[0]->PixelAt(x, y), value(x, y)) << "outside the depth map";
            }
            // Pixels outside the depth map are equal for both seeds, so only the 64 by 48 layer
            // can add to the count. More than 2764 of its 3072 pixels must differ.
            differences += *whole[0]->PixelAt(x, y) != *reseeded[0]->PixelAt(x, y);
        }
    EXPECT_GT(differences, layer.Area() * 9 / 10);
}

TEST(FilmGrain, ProgressAndCancel)
{
    TestHostMemory::Scope memory;
    const IntRect rect(3, 10, 13, 15);
    auto depth = MakePlane(rect, [](int, int) { return 0.0f; });
    auto value = [](int, int) { return 0.5f; };
    Planes planes = {MakePlane(rect, value)};
    Recorder sink;
    ProgressRange range(&sink, 0.9, 1.0);
    AddGrain(planes, 1, *depth, 1.0f, 0.0f, 5.0f, 500.0f, 2.2f, 1, &range, nullptr);
    // One report per row, spread evenly over the caller's range: row i of 5 reports 0.9 + 0.1 * i
    // / 4, so the middle row gives 0.95 and the last reaches 1.0.
    ASSERT_EQ(sink.reports.size(), 5u);
    EXPECT_DOUBLE_EQ(sink.reports.front(), 0.9);
    EXPECT_DOUBLE_EQ(sink.reports[2], 0.95);
    EXPECT_DOUBLE_EQ(sink.reports.back(), 1.0);

    // A cancel right after the field is built changes nothing.
    Planes untouched = {MakePlane(rect, value)};
    AbortAfter atOnce(0);
    EXPECT_THROW(AddGrain(untouched, 1, *depth, 1.0f, 0.0f, 5.0f, 500.0f, 2.2f, 1, nullptr, &atOnce), RenderAbortException);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            ASSERT_EQ(*untouched[0]->PixelAt(x, y), 0.5f);
    // A cancel at the third row keeps the grain of the first two.
    Planes partly = {MakePlane(rect, value)};
    // One check follows the building of the field and one precedes each row, so the three that
    // pass cover the build and rows 10 and 11. The fourth aborts before row 12 is touched.
    AbortAfter third(3);
    EXPECT_THROW(AddGrain(partly, 1, *depth, 1.0f, 0.0f, 5.0f, 500.0f, 2.2f, 1, nullptr, &third), RenderAbortException);
    for (int x = rect.left; x < rect.right; ++x) {
        // The complete run above used the same seed and settings, so its row 11 is what the
        // cancelled run must have written.
        EXPECT_EQ(*partly[0]->PixelAt(x, 11), *planes[0]->PixelAt(x, 11));
        EXPECT_EQ(*partly[0]->PixelAt(x, 12), 0.5f);
    }

    // A one-row tile reports its end.
    Planes row = {MakePlane(IntRect(0, 12, 5, 13), value)};
    Recorder one;
    ProgressRange oneRange(&one, 0.0, 1.0);
    AddGrain(row, 1, *depth, 1.0f, 0.0f, 5.0f, 500.0f, 2.2f, 1, &oneRange, nullptr);
    ASSERT_EQ(one.reports.size(), 1u);
    EXPECT_EQ(one.reports[0], 1.0);
}
