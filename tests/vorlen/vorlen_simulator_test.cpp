/*
 * Checks the highlight boost, the layer masks, the cell weight maps and the antialiasing of the
 * depth simulation on small synthetic planes. Expected values come either from hand-computed
 * tables or from a second route to the same result, such as a general function against its special
 * case, whole rows against single pixels, or a window against the whole plane. Output planes are
 * often filled beforehand with a value the code would not produce, so a skipped or stray write
 * shows up. Planes have their own coordinates, often negative or offset, and rectangles exclude
 * their right and bottom edges.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PlaneFixtures.h"
#include "tests/support/TestHostMemory.h"
#include "vorlen/effects/GaussianBlur.h"
#include "vorlen/VorlenSimulator.h"

using namespace PlaneFixtures;

namespace {

constexpr float kPi = 3.1415927f;

// A one-row plane holding the given values from x = 10 on.
PlanePtr Row(std::vector<float> const& values, int y = 5)
{
    // Right and bottom are exclusive, so three values give a plane with x from 10 to 12 on the
    // single line y. Tests therefore read value i at (10 + i, y), with y = 5 unless they pass
    // another.
    return MakePlane(IntRect(10, y, 10 + int(values.size()), y + 1),
                     [&values](int x, int) { return values[size_t(x - 10)]; });
}

} // namespace

// ---- highlights -----------------------------------------------------------

TEST(EnhanceHighlights, TransitionFocusAndBoostTable)
{
    // Threshold 0.5 and width 0.05: the weight rises from 0 at 0.475 to 1 at
    // 0.525; the factor is 1 + (boost - 1) x |1 - focus| x weight.
    struct Case { float L, focus, boost, factor; };
    // The second row sits in the middle of the transition, where the expected weight is 0.5625
    // rather than one half: the factor is 1 + 2 x 0.5625 = 2.125, which lifts 0.5 to 1.0625. With
    // focus 1.2 the distance is |1 - 1.2| = 0.2, so the factor is 1 + 2 x 0.2 = 1.4.
    const std::vector<Case> cases = {
        { 0.474f, 0.0f, 3.0f, 1.0f },
        { 0.5f, 0.0f, 3.0f, 1.0f + 2.0f * 0.5625f },
        { 0.6f, 0.0f, 3.0f, 3.0f },
        { 0.6f, 1.0f, 3.0f, 1.0f },
        { 0.6f, 0.5f, 3.0f, 2.0f },
        { 0.6f, 1.2f, 3.0f, 1.4f },  // |1 - focus|, not a clamp
        { 0.6f, 0.0f, 1.0f, 1.0f },  // boost 1 changes nothing
        { 0.1f, 0.0f, 21.0f, 1.0f }, // dark pixels stay
    };
    std::vector<float> L, focus;
    for (Case c : cases) {
        L.push_back(c.L);
        focus.push_back(c.focus);
    }
    // The boost is a parameter of the whole call and not a per-pixel value, so each case needs a
    // call of its own on one-pixel planes.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Grey pixels in three planes, lifted in place.
        VorlenPlaneList planes = { Row({ L[i] }), Row({ L[i] }), Row({ L[i] }) };
        auto depth = Row({ focus[i] });
        // The same list is passed as input and output. The luminance of a pixel has to be taken
        // from all three planes before the first of them is overwritten, or the later planes would
        // get another factor.
        VorlenSimulator::EnhanceHighlights(planes, planes, *depth, 0.5f, 0.05f, cases[i].boost);
        for (auto& p : planes)
            EXPECT_NEAR(At(*p, 10, 5), L[i] * cases[i].factor, 2e-5);
    }
}

TEST(EnhanceHighlights, LuminanceScalesEveryPlaneAlike)
{
    // (0.9, 0.6, 0.3) has luminance 0.6555: above the transition, so every
    // plane is multiplied by the boost and the hue stays.
    VorlenPlaneList in = { Row({ 0.9f, 0.2f }), Row({ 0.6f, 0.2f }), Row({ 0.3f, 0.2f }) };
    // Filled with -1 so that the dark pixel's check proves a copy was written and not merely that
    // nothing happened.
    VorlenPlaneList out = { Row({ -1, -1 }), Row({ -1, -1 }), Row({ -1, -1 }) };
    auto depth = Row({ 0.0f, 0.0f });
    VorlenSimulator::EnhanceHighlights(in, out, *depth, 0.5f, 0.05f, 2.0f);
    EXPECT_FLOAT_EQ(At(*out[0], 10, 5), 1.8f);
    EXPECT_FLOAT_EQ(At(*out[1], 10, 5), 1.2f);
    EXPECT_FLOAT_EQ(At(*out[2], 10, 5), 0.6f);
    // A dark pixel is copied unchanged into separate output planes.
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(At(*out[k], 11, 5), 0.2f);
    EXPECT_FLOAT_EQ(At(*in[0], 10, 5), 0.9f); // the input is only read
}

TEST(EnhanceHighlights, FewerThanThreePlanesUseTheFirstAsLuminance)
{
    // The two pixels are opposites. At x = 10 the first plane is bright, so the dark 0.1 in the
    // second plane is doubled as well; at x = 11 the first plane is dark, so even the 0.9 in the
    // second plane stays.
    VorlenPlaneList two = { Row({ 0.6f, 0.1f }), Row({ 0.1f, 0.9f }) };
    auto depth = Row({ 0.0f, 0.0f });
    VorlenSimulator::EnhanceHighlights(two, two, *depth, 0.5f, 0.05f, 2.0f);
    EXPECT_FLOAT_EQ(At(*two[0], 10, 5), 1.2f);
    EXPECT_FLOAT_EQ(At(*two[1], 10, 5), 0.2f);
    EXPECT_FLOAT_EQ(At(*two[0], 11, 5), 0.1f);
    EXPECT_FLOAT_EQ(At(*two[1], 11, 5), 0.9f);

    VorlenPlaneList one = { Row({ 0.6f }) };
    VorlenSimulator::EnhanceHighlights(one, one, *Row({ 0.0f }), 0.5f, 0.05f, 3.0f);
    EXPECT_FLOAT_EQ(At(*one[0], 10, 5), 1.8f);
}

TEST(EnhanceHighlights, ZeroWidthIsANearHardStep)
{
    // The samples lie a millionth to either side of the threshold. With a width of 0 the lower one
    // must still get weight 0 and the upper one the full boost, without a division by the zero
    // width spoiling either.
    VorlenPlaneList planes = { Row({ 0.4999990f, 0.5000010f }) };
    VorlenSimulator::EnhanceHighlights(planes, planes, *Row({ 0.0f, 0.0f }), 0.5f, 0.0f, 3.0f);
    EXPECT_FLOAT_EQ(At(*planes[0], 10, 5), 0.4999990f);
    EXPECT_FLOAT_EQ(At(*planes[0], 11, 5), 3.0f * 0.5000010f);
}

TEST(EnhanceHighlights, WorksOnlyWhereTheDepthMapReaches)
{
    VorlenPlaneList planes = { Row({ 0.9f, 0.9f, 0.9f }) };
    // The depth map covers only x = 11, while the plane runs from 10 to 12. Its neighbours are
    // just as bright but have no focus value, so they must keep 0.9.
    auto depth = MakePlane(IntRect(11, 5, 12, 6), [](int, int) { return 0.0f; });
    VorlenSimulator::EnhanceHighlights(planes, planes, *depth, 0.5f, 0.05f, 2.0f);
    EXPECT_FLOAT_EQ(At(*planes[0], 10, 5), 0.9f);
    EXPECT_FLOAT_EQ(At(*planes[0], 11, 5), 1.8f);
    EXPECT_FLOAT_EQ(At(*planes[0], 12, 5), 0.9f);
}

// ---- layer alpha ------------------------------------------------------------

TEST(GenerateDepthLayerAlphaChannel, BandTable)
{
    struct Case { float focus, alpha; };
    // The band runs from 0 to 0.9 with a softness of 0.1, so the ramps lie outside it and reach 0
    // at -0.1 and 1.0. S is the smoothstep t x t x (3 - 2t): focus 0.925 is a quarter of the way
    // down, S(0.25) = 0.0625 x 2.5 = 0.15625, and the alpha is 0.84375.
    const std::vector<Case> cases = { { 0.9f, 1.0f },  { 0.95f, 0.5f }, { 1.0f, 0.0f },  { -0.05f, 0.5f },
                                      { -0.1f, 0.0f }, { 0.0f, 1.0f },  { 0.45f, 1.0f }, { 1.3f, 0.0f },
                                      { 0.925f, 1.0f - 0.15625f } }; // 1 - S(0.25)
    std::vector<float> focus;
    for (Case c : cases)
        focus.push_back(c.focus);
    auto depth = Row(focus);
    auto alpha = Row(std::vector<float>(cases.size(), -7.0f));
    VorlenSimulator::GenerateDepthLayerAlphaChannel(*depth, 0.0f, 0.9f, 0.1f, *alpha);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(At(*alpha, 10 + int(i), 5), cases[i].alpha, 1e-5) << cases[i].focus;
}

TEST(GenerateDepthLayerAlphaChannel, ZeroSoftnessIsAHardBand)
{
    // Both ends of the band belong to it: 0 and 0.9 give 1, while values 0.001 beyond them already
    // give 0.
    auto depth = Row({ -0.001f, 0.0f, 0.5f, 0.9f, 0.901f });
    auto alpha = Row({ 5, 5, 5, 5, 5 });
    VorlenSimulator::GenerateDepthLayerAlphaChannel(*depth, 0.0f, 0.9f, 0.0f, *alpha);
    const float want[] = { 0, 1, 1, 1, 0 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(At(*alpha, 10 + i, 5), want[i], 1e-6) << i;
}

TEST(GenerateDepthLayerAlphaChannel, OutsideTheDepthMapIsZero)
{
    auto depth = Row({ 0.5f, 0.5f });                          // x 10..11
    // The alpha plane is larger than the depth map on every side. Samples without a depth value
    // must be set to 0 and not left at 3, unlike in ComputeAlphaMap, which leaves such samples
    // alone.
    auto alpha = MakePlane(IntRect(8, 4, 14, 7), [](int, int) { return 3.0f; });
    VorlenSimulator::GenerateDepthLayerAlphaChannel(*depth, 0.0f, 0.9f, 0.1f, *alpha);
    for (int y = 4; y < 7; ++y)
        for (int x = 8; x < 14; ++x)
            EXPECT_EQ(At(*alpha, x, y), (y == 5 && (x == 10 || x == 11)) ? 1.0f : 0.0f) << x << "," << y;

    // Here the two planes do not meet at all. An early return for an empty intersection would
    // still have to clear the whole alpha plane.
    auto apart = MakePlane(IntRect(50, 50, 52, 52), [](int, int) { return 3.0f; });
    VorlenSimulator::GenerateDepthLayerAlphaChannel(*depth, 0.0f, 0.9f, 0.1f, *apart);
    for (int y = 50; y < 52; ++y)
        for (int x = 50; x < 52; ++x)
            EXPECT_EQ(At(*apart, x, y), 0.0f);
}

// ---- cell weights -----------------------------------------------------------

TEST(ComputeAlphaMap, FullPulsesWeighOneEverywhere)
{
    // Angle pulse (0, 0, pi, pi): 1 for every orientation in [0, pi); depth
    // pulse (-1, 0, 100, 101): 1 for every focus value from 0 to 100.
    const std::vector<float> orientations = { 0.0f, 0.3f, 1.5f, 3.0f, kPi - 0.0001f, 2.0f };
    const std::vector<float> focus = { 0.0f, 0.5f, 1.0f, 7.0f, 100.0f, 0.25f };
    // The -1 in the weight plane cannot be mistaken for a weight. All six samples count, so the
    // box must span the full row, with its right edge at 16, one past the last sample.
    auto o = Row(orientations), d = Row(focus), w = Row(std::vector<float>(6, -1.0f));
    const IntRect box = ComputeAlphaMap({ -1, 0, 100, 101 }, { 0, 0, kPi, kPi }, *d, *o, *w);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(At(*w, 10 + i, 5), 1.0f, 1e-6) << i;
    EXPECT_EQ(box, IntRect(10, 5, 16, 6));
}

TEST(ComputeAlphaMap, NeighbouringTentsShareTheWeight)
{
    // The first tent falls from 0.5 to 0.8 exactly where the second one rises, so their weights
    // add up to 1 there. Focus 0.65 is halfway and gives 0.5 to each. At the shared corners 0.5
    // and 0.8 one tent has everything, and at the outer feet 0.2 and 1.1 both have nothing.
    auto d = Row({ 0.65f, 0.2f, 0.5f, 0.8f, 1.1f });
    auto o = Row({ 1, 1, 1, 1, 1 });
    auto w1 = Row({ 0, 0, 0, 0, 0 }), w2 = Row({ 0, 0, 0, 0, 0 });
    ComputeAlphaMap({ 0.2f, 0.5f, 0.5f, 0.8f }, { 0, 0, kPi, kPi }, *d, *o, *w1);
    ComputeAlphaMap({ 0.5f, 0.8f, 0.8f, 1.1f }, { 0, 0, kPi, kPi }, *d, *o, *w2);
    EXPECT_NEAR(At(*w1, 10, 5), 0.5f, 1e-5);
    EXPECT_NEAR(At(*w2, 10, 5), 0.5f, 1e-5);
    const float first[] = { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };
    const float second[] = { 0.5f, 0.0f, 0.0f, 1.0f, 0.0f };
    for (int i = 1; i < 5; ++i) {
        EXPECT_NEAR(At(*w1, 10 + i, 5), first[i], 1e-5) << i;
        EXPECT_NEAR(At(*w2, 10 + i, 5), second[i], 1e-5) << i;
    }
}

TEST(ComputeAlphaMap, SectorsWrapAroundAtPi)
{
    // The first of 8 sectors, centred at s / 2: an orientation just below pi
    // wraps to s / 4 and weighs 1/4; the sector centre weighs 1; the next
    // sector's centre 0.
    const float s = kPi / 8.0f;
    const float theta = 0.5f * s;
    auto o = Row({ kPi - s / 4.0f, theta, theta + s, s / 4.0f });
    auto d = Row({ 0.5f, 0.5f, 0.5f, 0.5f });
    auto w = Row({ 0, 0, 0, 0 });
    // The angle pulse rises from -s/2 to s/2 and falls to 3s/2. Orientations repeat after pi, so
    // pi - s/4 counts as -s/4, a quarter of the way up the ramp, and weighs 0.25; s/4 is three
    // quarters up and weighs 0.75. The box spans the outermost counted samples, so the zero at x =
    // 12 does not cut it short.
    const IntRect box = ComputeAlphaMap({ -1, 0, 100, 101 }, { theta - s, theta, theta, theta + s }, *d, *o, *w);
    EXPECT_NEAR(At(*w, 10, 5), 0.25f, 1e-6);
    EXPECT_NEAR(At(*w, 11, 5), 1.0f, 1e-6);
    EXPECT_NEAR(At(*w, 12, 5), 0.0f, 1e-6);
    EXPECT_NEAR(At(*w, 13, 5), 0.75f, 1e-6);
    EXPECT_EQ(box, IntRect(10, 5, 14, 6));
}

TEST(ComputeAlphaMap, BoundingBoxAndUnwrittenSamples)
{
    // Weights at least 0.001 count; the box of nothing is all zero; samples
    // beyond the depth map are not written.
    const IntRect rect(0, 0, 6, 4);
    auto o = ConstantPlane(rect, 1.0f);
    // The depth map is one column narrower than the weight plane, so x = 5 must keep its -3. One
    // sample has focus 0.5, halfway up the rise from 0 to 1; the others, at 2, lie past the end of
    // the pulse and are written as 0.
    auto d = MakePlane(IntRect(0, 0, 5, 4), [](int x, int y) { return (x == 3 && y == 1) ? 0.5f : 2.0f; });
    auto w = ConstantPlane(rect, -3.0f);
    IntRect box = ComputeAlphaMap({ 0.0f, 1.0f, 1.0f, 1.0f }, { 0, 0, kPi, kPi }, *d, *o, *w);
    EXPECT_EQ(box, IntRect(3, 1, 4, 2));
    EXPECT_NEAR(At(*w, 3, 1), 0.5f, 1e-6);
    EXPECT_EQ(At(*w, 0, 0), 0.0f);
    EXPECT_EQ(At(*w, 5, 2), -3.0f);

    // Each weight is 0.0009, just under the 0.001 that counts, so the box stays empty although the
    // weights themselves are not 0.
    auto faint = ConstantPlane(IntRect(0, 0, 5, 4), 0.0009f);
    box = ComputeAlphaMap({ 0.0f, 1.0f, 1.0f, 2.0f }, { 0, 0, kPi, kPi }, *faint, *o, *w);
    EXPECT_EQ(box, IntRect(0, 0, 0, 0));
}

TEST(ComputeDepthAlphaMap, EqualsTheFullAnglePulseInEveryBit)
{
    // Depth values on and between the pulse's edges, out of range and NaN,
    // for ordinary, degenerate, overlapping and first/last-level pulses; orientations over
    // the whole half turn.
    const IntRect rect(-3, 2, 40, 9);
    // The added 30 keeps the index from going negative: the smallest sum, at x = -3 and y = 2, is
    // -15 + 6 + 30 = 21.
    auto d = MakePlane(rect, [](int x, int y) {
        if (x == 7 && y == 4)
            return std::nanf("");
        const float values[] = { -2.0f, -1.0f, 0.0f, 0.2f, 0.25f, 0.3f, 0.4f, 0.45f, 0.5f, 0.6f, 1.0f, 50.0f, 100.0f, 101.0f, 0.0009f };
        return values[size_t((x * 5 + y * 3 + 30) % 15)];
    });
    // The largest numerator is 42 x 7 + 8 = 302 against a divisor of 310, so the orientations stay
    // below pi, where the full angle pulse weighs 1 and cannot alter the product.
    auto o = MakePlane(rect, [](int x, int y) { return float((x + 3) * 7 + y) / float(43 * 7 + 9) * kPi; });
    const std::vector<PulseParameters> pulses = {
        { 0.2f, 0.3f, 0.3f, 0.45f }, { -1.0f, 0.0f, 0.25f, 0.4f }, { 0.5f, 0.6f, 100.0f, 101.0f },
        { 0.3f, 0.3f, 0.3f, 0.3f },  { -1.0f, 0.0f, 100.0f, 101.0f }, { 0.4f, 0.45f, 0.45f, 0.5f },
        { 0.2f, 0.45f, 0.3f, 0.5f }, // ramps that overlap
    };
    for (PulseParameters const& pulse : pulses) {
        auto expected = ConstantPlane(rect, -7.0f), actual = ConstantPlane(rect, -7.0f);
        const IntRect box = ComputeAlphaMap(pulse, { 0, 0, kPi, kPi }, *d, *o, *expected);
        EXPECT_EQ(ComputeDepthAlphaMap(pulse, *d, *actual), box) << pulse.riseStart;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                // The bytes are compared because == would call two NaNs different and 0 and -0
                // equal. Both planes start at -7, so a sample written by only one of the functions
                // fails too.
                const float e = At(*expected, x, y), a = At(*actual, x, y);
                EXPECT_TRUE(std::memcmp(&e, &a, sizeof e) == 0) << pulse.riseStart << " at " << x << "," << y
                                                                  << ": " << e << " vs " << a;
            }
    }
}

TEST(ComputeAlphaMap, EachPixelAloneHasTheWeightOfWholeRowsInEveryBit)
{
    // Whole rows take most pixels eight at a time; a span of one pixel takes
    // it alone. Orientations over the half turn and just beyond its ends,
    // -0 and NaN; depth values on and between the edges, out of range and
    // NaN; sectors that wrap at 0 and at pi, a full angle pulse, degenerate
    // and overlapping depth pulses.
    const IntRect rect(-5, 1, 38, 4);
    const float s = kPi / 20.0f;
    auto o = MakePlane(rect, [](int x, int y) {
        if (x == 3 && y == 2)
            return std::nanf("");
        if (x == 11)
            return -0.0f;
        const float values[] = { 0.0f, kPi - 0.0001f, kPi, 3.2f, -0.01f, 0.07f, 0.0785f, 0.16f, 1.5f, 2.9f, 3.05f };
        return (x + y) % 3 == 0 ? values[size_t((x * 3 + y + 30) % 11)] : float((x + 5) * 3 + y) / 130.0f * kPi;
    });
    auto d = MakePlane(rect, [](int x, int y) {
        if (x == 20 && y == 1)
            return std::nanf("");
        const float values[] = { -2.0f, 0.2f, 0.25f, 0.3f, 0.4f, 0.45f, 0.5f, 1.0f, 100.0f, 101.0f, 0.0009f, 0.33f };
        return values[size_t((x * 5 + y * 7 + 60) % 12)];
    });
    // With s = pi / 20, the first sector is centred at s/2 and starts below 0, and the second is
    // centred at pi - s/2 and ends above pi, so both need the wrap. The third lies well inside the
    // half turn, and the last is the full pulse.
    const std::vector<PulseParameters> anglePulses = {
        { 0.5f * s - s, 0.5f * s, 0.5f * s, 1.5f * s },
        { kPi - 1.5f * s, kPi - 0.5f * s, kPi - 0.5f * s, kPi + 0.5f * s },
        { 8.5f * s, 9.5f * s, 9.5f * s, 10.5f * s },
        { 0, 0, kPi, kPi },
    };
    const std::vector<PulseParameters> depthPulses = {
        { 0.2f, 0.3f, 0.3f, 0.45f }, { -1.0f, 0.0f, 100.0f, 101.0f }, { 0.3f, 0.3f, 0.3f, 0.3f },
        { 0.2f, 0.45f, 0.3f, 0.5f },
    };
    for (PulseParameters const& anglePulse : anglePulses)
        for (PulseParameters const& depthPulse : depthPulses) {
            SCOPED_TRACE(testing::Message() << anglePulse.riseEnd << " " << depthPulse.riseStart);
            auto whole = ConstantPlane(rect, -7.0f), alone = ConstantPlane(rect, -7.0f);
            ComputeAlphaMap(depthPulse, anglePulse, *d, *o, *whole);
            for (int x = rect.left; x < rect.right; ++x) {
                // A span list has one entry per row of the plane, and a span excludes its right
                // end, so { x, x + 1 } in every row selects a single column. The calls for
                // successive columns together fill the plane, and each must leave the columns of
                // earlier calls as they are.
                const std::vector<RowSpan> pixel(size_t(rect.Height()), RowSpan{ x, x + 1 });
                ComputeAlphaMap(depthPulse, anglePulse, *d, *o, *alone, &pixel);
            }
            for (int y = rect.top; y < rect.bottom; ++y)
                for (int x = rect.left; x < rect.right; ++x) {
                    const float a = At(*alone, x, y), e = At(*whole, x, y);
                    EXPECT_TRUE(std::memcmp(&a, &e, sizeof a) == 0) << x << "," << y << ": " << a << " vs " << e;
                }
        }
}

TEST(ComputeAlphaMap, WithinSpansTheSameWeightsBoxAndNonzeroSpans)
{
    // Spans around each row's weights that are not 0 (none in a row of
    // weights 0, one beyond the plane's edge) give the same weights in them,
    // leave the rest unwritten, and find the same box and each row's first
    // and last weight that is not 0; with sectors and without.
    const IntRect rect(-3, 2, 60, 9);
    // The focus rises along each row, so the pulse from 0.2 to 0.45 picks out a stretch in the
    // middle. Row 4 is set to 5, beyond the pulse, to give one row without any weight.
    auto d = MakePlane(rect, [](int x, int y) { return y == 4 ? 5.0f : float(x + 3) / 60.0f + 0.01f * float(y % 3); });
    auto o = MakePlane(rect, [](int x, int y) { return float((x * 7 + y * 3) % 31) / 31.0f * kPi; });
    const PulseParameters depthPulse = { 0.2f, 0.3f, 0.3f, 0.45f };
    const float s = kPi / 3.0f;
    for (bool sectors : { false, true }) {
        SCOPED_TRACE(sectors);
        const PulseParameters anglePulse = sectors ? PulseParameters{ 0.5f * s - s, 0.5f * s, 0.5f * s, 1.5f * s }
                                                   : PulseParameters{ 0, 0, kPi, kPi };
        auto full = ConstantPlane(rect, -7.0f), spanned = ConstantPlane(rect, -7.0f);
        // Without sectors the orientation plane plays no part, so the depth-only function is
        // called; both take the same optional span arguments, and one body checks them both.
        auto compute = [&](SingleChannelImage<float>& w, std::vector<RowSpan> const* within,
                           std::vector<RowSpan>* nonzero) {
            return sectors ? ComputeAlphaMap(depthPulse, anglePulse, *d, *o, w, within, nonzero)
                           : ComputeDepthAlphaMap(depthPulse, *d, w, within, nonzero);
        };
        const IntRect box = compute(*full, nullptr, nullptr);
        ASSERT_FALSE(box.IsEmpty());
        std::vector<RowSpan> within(size_t(rect.Height())), expected(size_t(rect.Height()));
        for (int y = rect.top; y < rect.bottom; ++y) {
            // Starting values that cross over mark a row without weights: first stays greater than
            // last, and the row's entries keep their default, empty span.
            int first = rect.right, last = rect.left - 1;
            for (int x = rect.left; x < rect.right; ++x)
                if (At(*full, x, y) != 0.0f) {
                    first = std::min(first, x);
                    last = x;
                }
            if (first <= last) {
                expected[size_t(y - rect.top)] = RowSpan{ first, last + 1 };
                // The span is wider than the weights by five samples on the left and three on the
                // right, so the function has to find the tight limits itself. Row 6 ends nine past
                // the plane's edge, which must be clipped.
                within[size_t(y - rect.top)] = RowSpan{ first - 5, y == 6 ? rect.right + 9 : last + 4 };
            }
        }
        std::vector<RowSpan> nonzero;
        const IntRect spannedBox = compute(*spanned, &within, &nonzero);
        ASSERT_EQ(nonzero.size(), within.size());
        EXPECT_TRUE(within[size_t(4 - rect.top)].IsEmpty());
        EXPECT_EQ(spannedBox, box);
        for (int y = rect.top; y < rect.bottom; ++y) {
            RowSpan const& span = within[size_t(y - rect.top)];
            // The spans reported back are tight: they start at the first weight that is not 0 and
            // end one past the last, whatever slack the given spans had. This differs from the
            // box, for which only weights of at least 0.001 count.
            EXPECT_EQ(nonzero[size_t(y - rect.top)].left, expected[size_t(y - rect.top)].left) << y;
            EXPECT_EQ(nonzero[size_t(y - rect.top)].right, expected[size_t(y - rect.top)].right) << y;
            for (int x = rect.left; x < rect.right; ++x) {
                const float a = At(*spanned, x, y), e = At(*full, x, y);
                if (x >= span.left && x < span.right)
                    EXPECT_TRUE(std::memcmp(&a, &e, sizeof a) == 0) << x << "," << y << ": " << a << " vs " << e;
                else
                    EXPECT_EQ(a, -7.0f) << x << "," << y;
            }
        }
    }
}

// ---- antialiasing -----------------------------------------------------------

namespace {

// The tile is 32 x 24 pixels and starts at a negative y, so code that takes the origin for (0, 0)
// fails.
const IntRect kTile(4, -3, 36, 21);

float Pattern(int x, int y)
{
    // In C++ the remainder of a negative number is negative or 0; adding 11 and taking it again
    // brings it into 0 to 10. The values then run from 0.05 to 0.95, positive as the gamma
    // encoding needs.
    return 0.05f + 0.9f * float(((x * 7 + y * 13) % 11 + 11) % 11) / 10.0f;
}

} // namespace

TEST(AntialiasDepthLayers, EdgeBandFollowsTheBlurredMask)
{
    // A constant mask blurs to itself: its value c gives the band 0 (c = 0 or
    // 1), S(0.5) = 0.5 (c = 0.25 or 0.75) or 1 (c = 0.5). Each plane becomes
    // (encoded + (blurred encoded - encoded) x band) ^ gamma.
    const float radius = 2.5f, gamma = 2.2f;
    struct Case { float mask, band; };
    for (Case c : { Case{ 0.0f, 0.0f }, { 0.25f, 0.5f }, { 0.5f, 1.0f }, { 0.75f, 0.5f }, { 1.0f, 0.0f } }) {
        SCOPED_TRACE(c.mask);
        VorlenPlaneList planes = { MakePlane(kTile, Pattern), MakePlane(kTile, [](int x, int y) {
                                       return Pattern(y, x) * 0.5f;
                                   }) };
        // The planes are processed in place, so the expected values have to start from copies made
        // before the call.
        VorlenPlaneList originals = { Copy(*planes[0]), Copy(*planes[1]) };
        auto mask = ConstantPlane(kTile, c.mask);
        VorlenSimulator::AntialiasDepthLayers(planes, planes, *mask, radius, gamma, nullptr, nullptr);

        for (size_t k = 0; k < 2; ++k) {
            // The expected result is rebuilt step by step: encode with 1 / gamma, blur the encoded
            // plane, mix by the band, and decode. Blurring before encoding would give other
            // values, so the order is part of what is checked.
            auto encoded = MakePlane(kTile, [&](int x, int y) {
                return std::pow(At(*originals[k], x, y), 1.0f / gamma);
            });
            auto blurred = Copy(*encoded);
            NeverAbort never;
            GaussianBlur<float>(*blurred, radius, never, true, nullptr, 0, 1);
            for (int y = kTile.top; y < kTile.bottom; ++y)
                for (int x = kTile.left; x < kTile.right; ++x) {
                    const float e = At(*encoded, x, y);
                    const float want = std::pow(e + (At(*blurred, x, y) - e) * c.band, gamma);
                    ASSERT_NEAR(At(*planes[k], x, y), want, 2e-6) << k << " at " << x << "," << y;
                }
        }
    }
}

TEST(AntialiasDepthLayers, FarFromTheSeamPlanesStayAndNegativesBecomeZero)
{
    // Left half selected, right half not: away from x = 20 the planes keep
    // their values, except that a negative value is encoded as 0.
    auto mask = MakePlane(kTile, [](int x, int) { return x < 20 ? 1.0f : 0.0f; });
    auto plane = MakePlane(kTile, Pattern);
    // std::pow with a negative base and the exponent 1 / 2.2 gives NaN, so negative samples have
    // to be raised to 0 first. Both samples lie in columns that are checked below, one on either
    // side of the seam.
    Set(*plane, 6, 2, -0.5f);
    Set(*plane, 34, 10, -0.25f);
    auto original = Copy(*plane);
    VorlenPlaneList in = { plane };
    // The output is three pixels larger than the tile on every side and filled with 9, so writes
    // beyond the input's area can be seen.
    VorlenPlaneList out = { ConstantPlane(kTile.Expanded(3), 9.0f) };
    VorlenSimulator::AntialiasDepthLayers(in, out, *mask, 1.5f, 2.2f, nullptr, nullptr);
    for (int y = kTile.top; y < kTile.bottom; ++y)
        for (int x : { 4, 5, 6, 7, 8, 32, 33, 34, 35 }) {
            const float v = At(*original, x, y);
            EXPECT_NEAR(At(*out[0], x, y), v < 0 ? 0.0f : v, 1e-5) << x << "," << y;
        }
    // The seam changes; outside the worked area nothing is written.
    bool changed = false;
    for (int y = kTile.top; y < kTile.bottom; ++y)
        changed |= std::fabs(At(*out[0], 19, y) - At(*original, 19, y)) > 1e-3f;
    EXPECT_TRUE(changed);
    EXPECT_EQ(At(*out[0], kTile.left - 1, 0), 9.0f);
    EXPECT_EQ(At(*out[0], 0, kTile.bottom), 9.0f);
}

TEST(AntialiasDepthLayers, AWindowWithItsMarginsGivesTheWholePlanesPixels)
{
    // A tile's window of the planes, grown by the antialiasing's margin, and
    // the mask grown by the mask's margin beyond that: inside the window the
    // pixels are those of the whole planes, whatever the window.
    const float radius = 1.5f, gamma = 2.2f;
    const IntRect whole(0, -10, 80, 40);
    // The seam is slanted and crosses the window: the last selected column goes from 38 in its top
    // row, y = 5, to 31 in its bottom row, y = 24. Without a seam inside, the comparison would say
    // little.
    auto mask = MakePlane(whole, [](int x, int y) { return x + y / 3 < 40 ? 1.0f : 0.0f; });
    VorlenPlaneList all = { MakePlane(whole, Pattern) };
    auto original = Copy(*all[0]);
    VorlenSimulator::AntialiasDepthLayers(all, all, *mask, radius, gamma, nullptr, nullptr);

    const IntRect window(30, 5, 50, 25);
    // Two margins add up: the planes need pixels around the window for their own blur, and the
    // mask has to be right over that whole grown area, so it needs its own margin on top. Leaving
    // out either would let the edge of the cut-out reach into the window.
    const IntRect grown = window.Expanded(VorlenSimulator::AntialiasMargin(radius));
    const IntRect maskArea = grown.Expanded(VorlenSimulator::AntialiasMaskMargin(radius));
    // The cut-outs read from the whole planes, so the largest of them has to lie inside; otherwise
    // the lambdas would read samples that do not exist.
    ASSERT_TRUE(maskArea.EnclosedBy(whole));
    VorlenPlaneList part = { MakePlane(grown, [&](int x, int y) { return At(*original, x, y); }) };
    auto partMask = MakePlane(maskArea, [&](int x, int y) { return At(*mask, x, y); });
    VorlenSimulator::AntialiasDepthLayers(part, part, *partMask, radius, gamma, nullptr, nullptr);
    float worst = 0;
    for (int y = window.top; y < window.bottom; ++y)
        for (int x = window.left; x < window.right; ++x)
            worst = std::max(worst, std::fabs(At(*part[0], x, y) - At(*all[0], x, y)));
    EXPECT_LT(worst, 2e-4f);
}

TEST(AntialiasDepthLayers, ReportsThreeStepsPerPlaneAndThree)
{
    for (int n : { 1, 3 }) {
        VorlenPlaneList planes;
        for (int k = 0; k < n; ++k)
            planes.push_back(MakePlane(kTile, Pattern));
        auto mask = MakePlane(kTile, [](int x, int) { return x < 20 ? 1.0f : 0.0f; });
        RecordingSink sink;
        ProgressRange range(&sink, 0.0, 1.0);
        VorlenSimulator::AntialiasDepthLayers(planes, planes, *mask, 3.0f, 2.2f, &range, nullptr);
        ASSERT_EQ(sink.values.size(), size_t(3 * n + 3)) << n;
        // For one plane there are 3 + 2 = 5 equal steps, reported as 0.2, 0.4, 0.6, 0.8 and 1,
        // followed by a closing report of exactly 1, six values in all. The min covers rounding in
        // the last sum.
        const double step = 1.0 / double(3 * n + 2);
        for (int i = 0; i < 3 * n + 2; ++i)
            EXPECT_NEAR(sink.values[size_t(i)], std::min(1.0, (i + 1) * step), 1e-12) << n << " " << i;
        EXPECT_EQ(sink.values.back(), 1.0);
    }
}

TEST(AntialiasDepthLayers, CancelAndMemoryFailureReleaseTheWorkingPlanes)
{
    TestHostMemory::Scope scope;
    VorlenPlaneList planes = { MakePlane(kTile, Pattern), MakePlane(kTile, Pattern) };
    auto mask = MakePlane(kTile, [](int x, int) { return x < 20 ? 1.0f : 0.0f; });
    // Counted after the inputs are made, so any block above this number is a working plane that
    // was not released.
    const int64_t live = TestHostMemory::LiveBlocks();
    // The differing allowances make the cancel arrive at different stages, with different working
    // planes alive. The input planes are used again from run to run, and only the exception and
    // the block count are checked.
    for (long long allowed : { 0LL, 10LL, 60LL, 200LL }) {
        CountdownAbort abort(allowed);
        EXPECT_THROW(VorlenSimulator::AntialiasDepthLayers(planes, planes, *mask, 2.0f, 2.2f, nullptr, &abort),
                     RenderAbortException)
            << allowed;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    }
    // The direct blur path (radius below 0.5) reports its cancel by result.
    CountdownAbort early(1);
    EXPECT_THROW(VorlenSimulator::AntialiasDepthLayers(planes, planes, *mask, 0.6f, 2.2f, nullptr, &early),
                 RenderAbortException);
    // A failure at a later call comes when earlier allocations have already succeeded, and those
    // must be given back as the exception passes through.
    for (int call : { 1, 3, 4, 5 }) {
        TestHostMemory::FailOnCall(call);
        EXPECT_THROW(VorlenSimulator::AntialiasDepthLayers(planes, planes, *mask, 2.0f, 2.2f, nullptr, nullptr),
                     std::bad_alloc)
            << call;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    }
}
