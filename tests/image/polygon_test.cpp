/*
 * Checks polygons in float and double: the segments built as points are added, the inside test,
 * the signed distance to the outline and stretching along an angle. A polygon is closed only if
 * its first point is added again at the end, and without that it has no inside. Distances are
 * positive inside and negative outside. Stretching moves the points and must bring the segments up
 * to date, because lengths and distances are read from them.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "image/geometry/MVPolygon.h"

namespace {
// The unit square, with or without the edge along x = 0 that returns to the start.
template <typename T>
MVPolygon<T> UnitSquare(bool closed)
{
    MVPolygon<T> p;
    p.AddPoint({0, 0});
    p.AddPoint({1, 0});
    p.AddPoint({1, 1});
    p.AddPoint({0, 1});
    if (closed)
        p.AddPoint({0, 0});
    return p;
}
}

template <typename T>
class PolygonTest : public ::testing::Test {};
using PolygonTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PolygonTest, PolygonTypes);

TYPED_TEST(PolygonTest, SegmentsOfAddedPoints)
{
    using T = TypeParam;
    MVPolygon<T> p;
    p.AddPoint({0, 0});
    // A segment needs two points, so the first point adds none; four points later give three
    // segments.
    EXPECT_TRUE(p.segments.empty());
    p.AddPoint({3, 4});
    p.AddPoint({3, 4});
    p.AddPoint({5, 4});
    ASSERT_EQ(p.points.size(), 4u);
    ASSERT_EQ(p.segments.size(), 3u);
    auto const& s = p.segments[0];
    EXPECT_EQ(s.start, Vector2<T>(0, 0));
    EXPECT_NEAR(s.direction.x, 0.6, 1e-6);
    EXPECT_NEAR(s.direction.y, 0.8, 1e-6);
    EXPECT_NEAR(s.length, 5, 1e-6);
    // Inverse slope is the x change over the y change, here 3 / 4.
    EXPECT_NEAR(s.inverseSlope, 0.75, 1e-6);
    // The repeated point: length 0 and inverse slope 0; horizontal: inverse slope 0.
    EXPECT_EQ(p.segments[1].length, 0);
    EXPECT_EQ(p.segments[1].inverseSlope, 0);
    EXPECT_EQ(p.segments[2].inverseSlope, 0);
    p.Clear();
    EXPECT_TRUE(p.points.empty());
    EXPECT_TRUE(p.segments.empty());
}

TYPED_TEST(PolygonTest, SquareInsideAndDistances)
{
    using T = TypeParam;
    const MVPolygon<T> sq = UnitSquare<T>(true);
    ASSERT_EQ(sq.segments.size(), 4u);
    struct Case { T x, y; bool inside; double distance; };
    // Beyond a corner the distance runs to that corner: (-0.5, -3) is nearest to (0, 0), and 0.25
    // + 9 = 9.25.
    const Case cases[] = {
        {0.5, 0.5, true, 0.5},
        {0.25, 0.5, true, 0.25},
        {2, 0.5, false, -1},
        {2, 2, false, -std::sqrt(2.0)},
        {-0.5, -3, false, -std::sqrt(9.25)},
        {0.5, -0.25, false, -0.25},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Starts with the wrong answer, so a call that leaves it alone fails the check.
        bool inside = !c.inside;
        EXPECT_NEAR(sq.DistanceToPoint({c.x, c.y}, inside), c.distance, 1e-6);
        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(sq.IsPointInsidePolygon({c.x, c.y}), c.inside);
    }
}

TYPED_TEST(PolygonTest, OpenOutlineIsNeverInside)
{
    using T = TypeParam;
    const MVPolygon<T> open = UnitSquare<T>(false);
    ASSERT_EQ(open.segments.size(), 3u);
    // Steps of 0.125 are exact in binary, so the samples fall exactly on edges and corners as well
    // as between them.
    for (T y = -0.25; y < 1.5; y += 0.125)
        for (T x = -0.25; x < 1.5; x += 0.125)
            EXPECT_FALSE(open.IsPointInsidePolygon({x, y})) << x << "," << y;
}

TYPED_TEST(PolygonTest, VertexRowsCountOnlyTheEdgeFromBelow)
{
    using T = TypeParam;
    // A diamond: the rows of its left and right vertices, and of its top and bottom.
    MVPolygon<T> d;
    // The first point comes again at the end to close the outline.
    for (Vector2<T> v : {Vector2<T>(0, -1), Vector2<T>(1, 0), Vector2<T>(0, 1), Vector2<T>(-1, 0), Vector2<T>(0, -1)})
        d.AddPoint(v);
    // This row runs through the left and right vertices, where two edges meet. Counting both edges
    // at a vertex would cancel the crossing and put the centre outside.
    EXPECT_TRUE(d.IsPointInsidePolygon({0, 0}));
    EXPECT_TRUE(d.IsPointInsidePolygon({0.5, 0}));
    EXPECT_FALSE(d.IsPointInsidePolygon({2, 0}));
    EXPECT_FALSE(d.IsPointInsidePolygon({-2, 0}));
    // At the top vertex both edges reach up to the row: they cancel out.
    EXPECT_FALSE(d.IsPointInsidePolygon({0.5, 1}));
    // At the bottom vertex neither edge covers the row.
    EXPECT_FALSE(d.IsPointInsidePolygon({0.5, -1}));
}

TYPED_TEST(PolygonTest, EmptyAndRepeatedPoints)
{
    using T = TypeParam;
    MVPolygon<T> empty;
    bool inside = true;
    // Without segments there is nothing to measure, so a fixed -1000 comes back and inside is set
    // to false.
    EXPECT_EQ(empty.DistanceToPoint({3, 3}, inside), -1000);
    EXPECT_FALSE(inside);

    // A doubled corner adds a zero-length segment whose edge takes no part.
    MVPolygon<T> sq;
    // The repeated (1, 0) has no direction to measure along; both distances must come out as for
    // the plain square.
    for (Vector2<T> v : {Vector2<T>(0, 0), Vector2<T>(1, 0), Vector2<T>(1, 0), Vector2<T>(1, 1), Vector2<T>(0, 1),
                         Vector2<T>(0, 0)})
        sq.AddPoint(v);
    EXPECT_NEAR(sq.DistanceToPoint({2, 0.5}, inside), -1, 1e-6);
    EXPECT_FALSE(inside);
    EXPECT_NEAR(sq.DistanceToPoint({0.5, 0.5}, inside), 0.5, 1e-6);
    EXPECT_TRUE(inside);
}

TYPED_TEST(PolygonTest, Stretch)
{
    using T = TypeParam;
    const T pi = std::numbers::pi_v<T>;
    MVPolygon<T> a = UnitSquare<T>(true);
    // At angle 0 the factor 2 acts on x and the 1 on y, so (1, 1) moves to (2, 1).
    a.StretchInDirection(2, 1, 0);
    ASSERT_EQ(a.segments.size(), 4u);
    EXPECT_EQ(a.points[2], Vector2<T>(2, 1));
    EXPECT_NEAR(a.segments[0].length, 2, 1e-6);
    bool inside = false;
    // This point lay outside the unit square; it is inside now, 0.5 from the right, top and bottom
    // edges.
    EXPECT_NEAR(a.DistanceToPoint({1.5, 0.5}, inside), 0.5, 1e-6);
    EXPECT_TRUE(inside);

    MVPolygon<T> b = UnitSquare<T>(true);
    // The angle is in radians. The cosine of a rounded pi / 2 is not exactly zero, so these checks
    // need a tolerance.
    b.StretchInDirection(2, 1, pi / 2);
    EXPECT_NEAR(b.points[2].x, 1, 1e-6);
    EXPECT_NEAR(b.points[2].y, 2, 1e-6);
    EXPECT_NEAR(b.segments[1].length, 2, 1e-6);

    // Along the diagonal: (1, 1) doubles, (1, -1) stays.
    MVPolygon<T> c;
    c.AddPoint({1, 1});
    c.AddPoint({1, -1});
    c.StretchInDirection(2, 1, pi / 4);
    EXPECT_NEAR(c.points[0].x, 2, 1e-6);
    EXPECT_NEAR(c.points[0].y, 2, 1e-6);
    EXPECT_NEAR(c.points[1].x, 1, 1e-6);
    EXPECT_NEAR(c.points[1].y, -1, 1e-6);
    ASSERT_EQ(c.segments.size(), 1u);
    // From (2, 2) to (1, -1) the steps are 1 and 3, and 1 + 9 = 10.
    EXPECT_NEAR(c.segments[0].length, std::sqrt(10.0), 1e-5);
}
