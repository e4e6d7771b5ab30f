// Focus regions rasterised into a float mask.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/regions/FocusRegions.h"
#include "image/pixels/Image.h"

namespace {

// Diagonal 500: a default radial region (radius 0.2) is 100 pixels across
// each semi-axis, centred on (200, 150).
const IntRect kArea(0, 0, 400, 300);
constexpr double kPi = 3.14159265358979;

SingleChannelImage<float> Plane(IntRect const& rect, float value)
{
    SingleChannelImage<float> plane(rect);
    plane.Fill(value, rect);
    return plane;
}

float At(SingleChannelImage<float> const& m, int x, int y)
{
    return *m.PixelAt(x, y);
}

// Centre offsets and radii are in diagonals of the area, measured from its middle, and the angle
// is in radians. The list keeps the region alive, so the returned pointer is valid only as long as
// the region stays in it.
RadialRegion* AddRadial(MultipleRegions& list, double cx, double cy, float rx, float ry, float angle, float feather)
{
    auto* r = dynamic_cast<RadialRegion*>(list.AddRegion(kRegionTypeRadial).get());
    r->centerX = cx;
    r->centerY = cy;
    r->radiusX = rx;
    r->radiusY = ry;
    r->angle = angle;
    r->feather = feather;
    return r;
}

// The type chooses between band and half plane. radiusX is left as AddRegion set it, since only
// the width across the line matters to these tests.
PlanarRegion* AddPlanar(MultipleRegions& list, int type, double cx, double cy, float ry, float angle, float feather)
{
    auto* p = dynamic_cast<PlanarRegion*>(list.AddRegion(type).get());
    p->centerX = cx;
    p->centerY = cy;
    p->radiusY = ry;
    p->angle = angle;
    p->feather = feather;
    return p;
}

// Every pixel of the mask, visited without any bounding box: what the
// rasteriser must give bit for bit.
void ReferenceEllipse(SingleChannelImage<float>& mask, IntRect const& area, double centerX, double centerY, float rx,
                      float ry, float angle, float feather)
{
    // The scale comes from the area and not from the mask, so a mask covering just part of the
    // frame still sees the same ellipse.
    const float w = float(area.Width()), h = float(area.Height());
    const float d = std::sqrt(w * w + h * h);
    const float cx = d * float(centerX) + w * 0.5f, cy = d * float(centerY) + h * 0.5f;
    const float s = std::sin(angle), k = std::cos(angle);
    // Dividing by the radius here makes distance 1 the ellipse itself: radius 0.2 on a diagonal of
    // 500 gives 0.01 per pixel, so 100 pixels out is 1. A zero radius gives infinity, and infinity
    // times a zero offset is NaN.
    const float gx = 1.0f / (d * rx), gy = 1.0f / (d * ry);
    // The floor keeps the ramp's divisor above zero when the feather is 0.
    const float o = std::max(feather, 1e-7f);
    const IntRect r = mask.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            // Rotates the offset into the region's own axes before scaling; v grows along the
            // local +y side.
            const float u = (dx * k + dy * s) * gx, v = (dy * k - dx * s) * gy;
            const float dist = std::sqrt(u * u + v * v);
            float a;
            if (dist < 1 - o)
                a = 1;
            else if (dist > 1 + o)
                a = 0;
            else {
                // With a feather above 1 the ramp starts below distance 0, so even the centre is
                // not fully covered: feather 2.5 at distance 0 gives t = 1.5 / 5 = 0.3, smoothed
                // to 0.216, hence coverage 0.784.
                float t = (dist - (1 - o)) / ((1 + o) - (1 - o));
                t = t * t * (3 - 2 * t);
                // A NaN distance fails both comparisons above and arrives here. The argument order
                // matters: std::min(1.0f, t) returns 1 for a NaN t, so the coverage becomes 0,
                // while the swapped order would pass the NaN on.
                a = t < 0 ? 1 : 1 - std::min(1.0f, t);
            }
            float& m = *mask.PixelAt(x, y);
            // Two half coverages give 0.5 + 0.5 - 0.25 = 0.75. The order of operations is part of
            // the expected result, because the comparison is bit for bit.
            m = a + m - a * m;
        }
}

// Compares raw bytes, so 0 and -0 count as different and equal NaN patterns as the same.
// Differences are counted by row, which yields one failure per mask instead of thousands.
void ExpectSameBits(SingleChannelImage<float> const& a, SingleChannelImage<float> const& b, const char* what)
{
    ASSERT_EQ(a.Rect(), b.Rect());
    const IntRect r = a.Rect();
    int differing = 0;
    for (int y = r.top; y < r.bottom; ++y)
        differing += std::memcmp(a.PixelAt(r.left, y), b.PixelAt(r.left, y), size_t(r.Width()) * sizeof(float)) != 0;
    EXPECT_EQ(differing, 0) << what;
}

}

TEST(FocusRegionMask, RadialProfileAcrossTheFeather)
{
    MultipleRegions list;
    AddRadial(list, 0, 0, 0.2f, 0.2f, 0, 0.4f);
    SingleChannelImage<float> mask = Plane(kArea, 0);
    list.AddToMask(mask, kArea);
    // Distances 0.6 and 1.4 of the radius bound the ramp; 1 is its middle.
    struct Case {
        int x;
        float value;
    };
    // The ramp is symmetric about its middle: x = 320 is 120 pixels out, distance 1.2, so t = 0.6
    // / 0.8 = 0.75, smoothed to 0.84375, leaving 0.15625; x = 280 gives the complement.
    const Case cases[] = {{200, 1}, {259, 1}, {260, 1}, {280, 1 - 0.15625f}, {300, 0.5f},
                          {320, 0.15625f}, {340, 0}, {341, 0}, {399, 0}, {140, 1}, {100, 0.5f}};
    for (Case const& c : cases)
        EXPECT_NEAR(At(mask, c.x, 150), c.value, 2e-6) << c.x;
    // One pixel past the ramp the value must be exactly 0, with no rounding residue.
    EXPECT_EQ(At(mask, 341, 150), 0.0f);
    EXPECT_NEAR(At(mask, 200, 50), 0.5f, 2e-6);

    // A turned ellipse: the long axis (100 pixels) points down the screen.
    MultipleRegions turned;
    AddRadial(turned, 0, 0, 0.2f, 0.1f, float(kPi / 2), 0.4f);
    SingleChannelImage<float> t = Plane(kArea, 0);
    turned.AddToMask(t, kArea);
    EXPECT_NEAR(At(t, 200, 250), 0.5f, 2e-6);
    // The short axis now lies across the screen, so 50 pixels is already distance 1; at 100 pixels
    // the distance is 2, well outside the ramp.
    EXPECT_NEAR(At(t, 250, 150), 0.5f, 2e-6);
    EXPECT_NEAR(At(t, 300, 150), 0.0f, 0);

    // No feather: a hard edge.
    MultipleRegions hard;
    AddRadial(hard, 0, 0, 0.2f, 0.2f, 0, 0);
    SingleChannelImage<float> e = Plane(kArea, 0);
    hard.AddToMask(e, kArea);
    // The edge falls exactly on x = 300, so the checks take the pixels on either side of it.
    EXPECT_EQ(At(e, 299, 150), 1.0f);
    EXPECT_EQ(At(e, 301, 150), 0.0f);
}

TEST(FocusRegionMask, CoverageCombinesWithoutExceedingOne)
{
    MultipleRegions one, two;
    AddRadial(one, 0.05, -0.02, 0.25f, 0.15f, 0.3f, 0.5f);
    AddRadial(two, 0.05, -0.02, 0.25f, 0.15f, 0.3f, 0.5f);
    AddRadial(two, 0.05, -0.02, 0.25f, 0.15f, 0.3f, 0.5f);
    SingleChannelImage<float> a = Plane(kArea, 0), m = Plane(kArea, 0);
    one.AddToMask(a, kArea);
    two.AddToMask(m, kArea);
    int checked = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const float v = At(a, x, y);
            // The first region lands on an empty mask and leaves v itself; the second identical
            // one then combines v with v.
            const float expected = v + v - v * v;
            ASSERT_EQ(At(m, x, y), expected) << x << "," << y;
            ASSERT_LE(At(m, x, y), 1.0f);
            // Counts pixels inside the ramp. Where v is 0 or 1 the formula gives v back, so
            // without enough of these the comparison would prove little.
            checked += v > 0 && v < 1;
        }
    EXPECT_GT(checked, 1000);

    // A mask that holds values already is only ever raised.
    SingleChannelImage<float> raised = Plane(kArea, 0.25f);
    one.AddToMask(raised, kArea);
    EXPECT_EQ(At(raised, 0, 0), 0.25f);
    // This is the region's centre, 200 + 0.05 x 500 and 150 - 0.02 x 500. Full coverage over 0.25
    // gives 1 + 0.25 - 0.25 = 1.
    EXPECT_NEAR(At(raised, 225, 140), 1.0f, 1e-6);
}

TEST(FocusRegionMask, PlanarBandAndHalfPlane)
{
    // Band: half-width (1 + 1) x 0.1 x 500 = 100 pixels about y = 150.
    MultipleRegions band;
    AddPlanar(band, kRegionTypePlanar, 0, 0, 0.1f, 0, 1);
    SingleChannelImage<float> b = Plane(kArea, 0);
    band.AddToMask(b, kArea);
    EXPECT_NEAR(At(b, 200, 150), 1.0f, 1e-6);
    EXPECT_NEAR(At(b, 0, 150), 1.0f, 1e-4);
    // One radius is 50 pixels, so y = 100 lies at distance 1, the middle of a ramp running from 0
    // to 2. Rows 49 and 251 are 101 pixels out, just past its end.
    EXPECT_NEAR(At(b, 200, 100), 0.5f, 1e-5);
    EXPECT_NEAR(At(b, 399, 200), 0.5f, 1e-4);
    EXPECT_EQ(At(b, 200, 49), 0.0f);
    EXPECT_EQ(At(b, 200, 251), 0.0f);

    // Half plane: 1 on the local +y side (down the screen), 0 from
    // 2 x 0.1 x 500 = 100 pixels on the other, whatever its own feather.
    for (float feather : {0.0f, 0.4f, 3.0f}) {
        MultipleRegions half;
        AddPlanar(half, kRegionTypeHalfPlanar, 0, 0, 0.1f, 0, feather);
        SingleChannelImage<float> h = Plane(kArea, 0);
        half.AddToMask(h, kArea);
        for (int x : {0, 200, 399}) {
            for (int y = 150; y < 300; y += 7)
                EXPECT_NEAR(At(h, x, y), 1.0f, 1e-5) << x << "," << y;
            for (int y = 0; y < 50; ++y)
                ASSERT_EQ(At(h, x, y), 0.0f) << x << "," << y;
            // Row 50 is exactly where the ramp ends, so rounding is tolerated here, while the rows
            // above it must be exactly 0.
            EXPECT_NEAR(At(h, x, 50), 0.0f, 1e-6);
        }
        EXPECT_NEAR(At(h, 200, 100), 0.5f, 1e-5);
    }

    // Turned a quarter: the sharp side is the screen's left.
    MultipleRegions left;
    AddPlanar(left, kRegionTypeHalfPlanar, 0, 0, 0.1f, float(kPi / 2), 0.4f);
    SingleChannelImage<float> l = Plane(kArea, 0);
    left.AddToMask(l, kArea);
    // After the quarter turn the local +y side points to the screen's left, so both corners of
    // that side are covered, and the fall-off runs from x = 200 to x = 300.
    EXPECT_NEAR(At(l, 0, 0), 1.0f, 1e-5);
    EXPECT_NEAR(At(l, 200, 299), 1.0f, 1e-5);
    EXPECT_NEAR(At(l, 250, 150), 0.5f, 1e-5);
    EXPECT_NEAR(At(l, 300, 150), 0.0f, 1e-6);
    EXPECT_EQ(At(l, 399, 0), 0.0f);
}

TEST(FocusRegionMask, ClosedCurvesAndEmptyListsAddNothing)
{
    MultipleRegions list;
    // A non-zero background reveals a region that overwrites pixels with 0 as well as one that
    // adds coverage.
    SingleChannelImage<float> m = Plane(kArea, 0.125f);
    list.AddToMask(m, kArea);
    list.AddRegion(kRegionTypeClosedCurve);
    list.AddToMask(m, kArea);
    SingleChannelImage<float> untouched = Plane(kArea, 0.125f);
    ExpectSameBits(m, untouched, "closed curve");

    // A zero radius from a setting text covers nothing and writes no NaN.
    MultipleRegions zero;
    // Holds a radial region with radiusX 0 and a planar one with radiusY 0 and no feather. The
    // mask is reused from above, so it must still equal the untouched plane.
    zero.SetValueWithText("2 0 1 0 0 0 0.2 0 0.4 2 0 0 50 0 0 0");
    zero.AddToMask(m, kArea);
    ExpectSameBits(m, untouched, "zero radius");
}

// Finite but huge numbers in a region text are bounded when read: the focus
// centre and the mask stay finite and meaningful.
TEST(FocusRegionMask, HugeValuesFromATextStayFinite)
{
    struct Case
    {
        char const* text;
        char const* written;
    };
    // Centres, radii and feathers are held within -1000 to 1000, but the angle is not: 1e30 is
    // written back as 1e+30. The negative radius and feather keep their sign, so the mask has to
    // cope with them too.
    const Case cases[] = {
        {"1 0 1 0 0 1e30 1e30 0 0.4", "1 0 1 0 0 1000 1000 0 0.4"},
        {"1 0 1 -3e38 3e38 -1e30 0.2 1e30 -1e30", "1 0 1 -1000 1000 -1000 0.2 1e+30 -1000"},
        {"2 1 1 1e20 0 0.2 0.2 0 0.4 3 0 0 50 1e37 0 1e37", "2 1 1 1000 0 0.2 0.2 0 0.4 3 0 0 50 1000 0 1000"},
        {"2 0 2 0 0 50 3e38 0 0.4 1 -1e30 -1e30 1e30 1e30 0 0.4",
         "2 0 2 0 0 50 1000 0 0.4 1 -1000 -1000 1000 1000 0 0.4"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        MultipleRegions list;
        list.SetValueWithText(QString::fromLatin1(c.text));
        EXPECT_EQ(list.GetValueAsText(), QString::fromLatin1(c.written));
        const Vector2<float> centre = list.ComputeWeightedFocusCenter(kArea);
        EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y)) << centre.x << ", " << centre.y;
        SingleChannelImage<float> m = Plane(kArea, 0.0f);
        list.AddToMask(m, kArea);
        // Every seventh pixel in each direction is sampled. A NaN fails both comparisons, so the
        // range check also covers finiteness.
        for (int y = 0; y < 300; y += 7)
            for (int x = 0; x < 400; x += 7)
                ASSERT_TRUE(At(m, x, y) >= 0.0f && At(m, x, y) <= 1.0f) << x << ", " << y;
    }
    // Two huge regions far apart on either side: the centre lies between them.
    MultipleRegions pair;
    pair.SetValueWithText("2 0 1 -1e30 0 1e30 1e30 0 0.4 1 1e30 0 1e30 1e30 0 0.4");
    // Both radii are cut to the same limit, so the regions weigh the same and their offsets of
    // 1000 diagonals cancel out, leaving the middle of the area. The tolerance allows for float
    // rounding at such distances.
    EXPECT_NEAR(pair.ComputeWeightedFocusCenter(kArea).x, 200.0f, 1.0f);
}

// Visiting only a region's bounding box gives exactly what visiting every
// pixel gives, for masks anywhere in the area's frame.
TEST(FocusRegionMask, BoundingBoxIsExact)
{
    struct Shape {
        double cx, cy;
        float rx, ry, angle, feather;
    };
    // Besides ordinary ellipses these include a hard edge, a radius of only 2 pixels, a negative
    // radius, feathers of 1 and above, a centre 1500 pixels away on each axis and an ellipse far
    // longer than the area.
    const Shape shapes[] = {
        {0, 0, 0.2f, 0.2f, 0, 0.4f},       {0.1, -0.05, 0.05f, 0.01f, 0.7f, 0.2f},
        {-0.3, 0.2, 0.3f, 0.05f, 2.5f, 0}, {0.02, 0.01, 0.004f, 0.004f, 0, 1.0f},
        {0, 0, -0.1f, 0.08f, -1.2f, 0.9f}, {0.5, 0.4, 0.2f, 0.3f, 4.0f, 2.5f},
        {3, 3, 0.1f, 0.1f, 0, 0.4f},       {0, 0, 50, 0.02f, 0.3f, 0.5f},
        {0.1, 0.1, 0.0f, 0.1f, 0.3f, 0.2f}, // a zero radius: distances that are not numbers
    };
    // The masks are the whole area, one reaching above it, one past its lower right corner and a
    // single row.
    const IntRect masks[] = {kArea, IntRect(37, -20, 151, 97), IntRect(300, 250, 420, 330), IntRect(0, 149, 400, 150)};
    for (IntRect const& rect : masks)
        for (Shape const& s : shapes) {
            MultipleRegions list;
            AddRadial(list, s.cx, s.cy, s.rx, s.ry, s.angle, s.feather);
            // Where coverage is 0 the reference computes 0 + m - 0, which is m exactly, so pixels
            // skipped outside the bounding box can still match bit for bit on a non-zero
            // background.
            SingleChannelImage<float> got = Plane(rect, 0.0625f), want = Plane(rect, 0.0625f);
            list.AddToMask(got, kArea);
            ReferenceEllipse(want, kArea, s.cx, s.cy, s.rx, s.ry, s.angle, s.feather);
            ExpectSameBits(got, want, "shape");
        }
}

TEST(FocusRegionMask, StripsOnEightThreadsMatchOnePass)
{
    // 389 rows do not divide evenly by 8, so the strips cannot all have the same height.
    const IntRect area(0, 0, 517, 389);
    MultipleRegions list;
    // Four regions: radial, planar, half planar and radial. The count check below stops the test
    // if the text is not read in full.
    list.SetValueWithText("4 1 1 0.1 -0.05 0.15 0.08 0.6 0.5 2 -0.2 0.1 50 0.03 1.1 0.8 "
                          "3 0.05 0.2 50 0.05 -0.4 0.2 1 -0.2 -0.2 0.3 0.3 0 0.1");
    ASSERT_EQ(list.GetRegionCount(), 4);
    const IntRect maskRect(0, 0, 517, 389);
    SingleChannelImage<float> whole = Plane(maskRect, 0), strips = Plane(maskRect, 0);
    list.AddToMask(whole, area);

    std::vector<std::thread> threads;
    // Each thread copies its strip, because the range being looped over is gone once the loop
    // ends, while threads may still be running. The list is shared by reference and must not be
    // changed until they finish.
    for (IntRect const& strip : maskRect.DivideIntoHorizontalStrips(8))
        threads.emplace_back([&list, &strips, strip, area] {
            // The view writes into the pixels of the shared plane, and the area passed on is the
            // full one, so each strip keeps the geometry of the whole picture.
            SingleChannelImage<float> view(strips, strip);
            list.AddToMask(view, area);
        });
    // All threads must be joined before the planes are compared, and before the vector is
    // destroyed, since destroying a joinable std::thread ends the program.
    for (auto& t : threads)
        t.join();
    ExpectSameBits(strips, whole, "strips");
}
