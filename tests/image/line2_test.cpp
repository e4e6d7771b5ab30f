/*
 * Checks 2D lines in float and double: their direction, signed distances, offsets, intersections
 * and perpendicular bisectors. Lines are built from small whole-number vectors, so many results
 * are exact and compared for equality, while results of a root or a division get a tolerance.
 * Intersection returns a status and writes its results through references, so the tests give those
 * known values first to see whether a call wrote to them.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "image/geometry/Line2.h"

// The fixture holds no state; it lets each typed test run once for float and once for double, with
// TypeParam as the current type.
template <typename T>
class Line2Test : public ::testing::Test {};
using LineTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Line2Test, LineTypes);

TYPED_TEST(Line2Test, DirectionFromPointsAndDeclaredDirections)
{
    using T = TypeParam;
    using V = Vector2<T>;
    // Equal points give no direction, so (1, 0) is expected instead, with the origin still at the
    // point.
    const Line2<T> same(V(2, 3), V(2, 3));
    EXPECT_EQ(same.Direction(), V(1, 0));
    EXPECT_EQ(same.Origin(), V(2, 3));

    // The vector (3, 4) has length 5, hence the direction (3/5, 4/5).
    const Line2<T> diagonal(V(0, 0), V(3, 4));
    EXPECT_NEAR(diagonal.Direction().x, 0.6, 1e-6);
    EXPECT_NEAR(diagonal.Direction().y, 0.8, 1e-6);

    // A declared unit direction is kept as it is, even when it is not unit.
    const Line2<T> kept(V(0, 0), V(3, 0), true);
    EXPECT_EQ(kept.Direction(), V(3, 0));
    EXPECT_EQ(kept.PointAlongLine(1), V(3, 0));
    // With false the vector is scaled to length 1 first, so distance 2 from (1, 1) ends at (3, 1),
    // not (7, 1).
    const Line2<T> normalised(V(1, 1), V(3, 0), false);
    EXPECT_EQ(normalised.Direction(), V(1, 0));
    EXPECT_EQ(normalised.PointAlongLine(2), V(3, 1));

    Line2<T> tiny;
    tiny.Set_Point_and_Direction(V(0, 0), V(T(1e-11), T(0)), false);
    EXPECT_EQ(tiny.Direction(), V(1, 0));
}

TYPED_TEST(Line2Test, SideDistancesInBothOrientations)
{
    using T = TypeParam;
    using V = Vector2<T>;
    const Line2<T> l(V(0, 0), V(1, 0));
    // For a line along +x the left side is +y; the screen form has the opposite sign, as y grows
    // downwards there.
    EXPECT_EQ(l.DistanceFromLeftSide(V(0, 1)), 1);
    EXPECT_EQ(l.DistanceFromLeftSideScreen(V(0, 1)), -1);
    EXPECT_EQ(l.Distance(V(0, 1)), 1);
    EXPECT_EQ(l.Distance(V(0, -1)), 1);
    EXPECT_EQ(l.ProjectedDistanceFromOrigin(V(5, 7)), 5);

    const Line2<T> left = l.Offset_Left(2);
    EXPECT_EQ(left.Origin(), V(0, 2));
    EXPECT_EQ(left.Direction(), V(1, 0));

    Line2<T> flipped = l;
    flipped.FlipDirection();
    EXPECT_EQ(flipped.Direction(), V(-1, 0));
    EXPECT_EQ(flipped.DistanceFromLeftSide(V(0, 1)), -1);

    Line2<T> zoomed(V(3, 6), V(0, 1), true);
    // Zooming divides the origin by the factor, (3, 6) / 3 = (1, 2), and leaves the direction
    // alone.
    zoomed.Zoom(3.0);
    EXPECT_EQ(zoomed.Origin(), V(1, 2));
    EXPECT_EQ(zoomed.Direction(), V(0, 1));
}

TYPED_TEST(Line2Test, Intersections)
{
    using T = TypeParam;
    using V = Vector2<T>;
    const Line2<T> horizontal(V(0, 0), V(1, 0), true);
    const Line2<T> vertical(V(1, 1), V(0, 1), true);
    T t = 42, u = 43;
    ASSERT_EQ(horizontal.Intersection(vertical, t, u), 0);
    EXPECT_NEAR(t, 1, 1e-6);
    // u runs along the vertical line from (1, 1), so reaching y = 0 takes -1.
    EXPECT_NEAR(u, -1, 1e-6);
    V p(9, 9);
    ASSERT_EQ(horizontal.Intersection(vertical, p), 0);
    EXPECT_NEAR(p.x, 1, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);

    // From the vertical line: its direction has no x, so the rows swap.
    t = 42;
    u = 43;
    ASSERT_EQ(vertical.Intersection(horizontal, t, u), 0);
    EXPECT_NEAR(t, -1, 1e-6);
    EXPECT_NEAR(u, 1, 1e-6);
    ASSERT_EQ(vertical.Intersection(horizontal, p), 0);
    EXPECT_NEAR(p.x, 1, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);

    // The pivot is the row with the larger first entry.
    const Line2<T> steep(V(0, 0), V(1, 10));
    const Line2<T> other(V(2, 0), V(-1, 1), false);
    // The lines y = 10x and y = 2 - x meet where 11x = 2.
    ASSERT_EQ(steep.Intersection(other, p), 0);
    EXPECT_NEAR(p.x, T(2) / 11, 1e-5);
    EXPECT_NEAR(p.y, T(20) / 11, 1e-5);
    ASSERT_EQ(other.Intersection(steep, t, u), 0);
    EXPECT_NEAR(other.PointAlongLine(t).x, T(2) / 11, 1e-5);
    EXPECT_NEAR(steep.PointAlongLine(u).y, T(20) / 11, 1e-5);

    t = 42;
    u = 43;
    p = V(9, 9);
    const Line2<T> parallel(V(0, 5), V(-2, 0), false);
    EXPECT_EQ(horizontal.Intersection(parallel, t, u), -1);
    EXPECT_EQ(horizontal.Intersection(parallel, p), -1);
    EXPECT_EQ(t, 42);
    EXPECT_EQ(u, 43);
    EXPECT_EQ(p, V(9, 9));
    // A coincident line counts as parallel, so it fails too.
    const Line2<T> same(V(3, 0), V(1, 0));
    EXPECT_EQ(horizontal.Intersection(same, t, u), -1);
}

TYPED_TEST(Line2Test, PerpendicularBisector)
{
    using T = TypeParam;
    using V = Vector2<T>;
    const Line2<T> b = Line2<T>::Perpendicular_Bisector(V(0, 0), V(2, 0));
    // The origin is the midpoint and the direction is (2, 0) turned left by a quarter and scaled
    // to length 1.
    EXPECT_EQ(b.Origin(), V(1, 0));
    EXPECT_EQ(b.Direction(), V(0, 1));
    const Line2<T> degenerate = Line2<T>::Perpendicular_Bisector(V(4, 4), V(4, 4));
    EXPECT_EQ(degenerate.Origin(), V(4, 4));
    EXPECT_EQ(degenerate.Direction(), V(1, 0));
    // Every point of the bisector is as far from both points.
    const Line2<T> skew = Line2<T>::Perpendicular_Bisector(V(-1, 2), V(3, -5));
    for (T t : {T(-3), T(0.5), T(7)}) {
        const V q = skew.PointAlongLine(t);
        EXPECT_NEAR((q - V(-1, 2)).Length(), (q - V(3, -5)).Length(), 1e-4);
    }
}
