/*
 * Checks a cubic root solver, the distance from a point to one quadratic piece, and closed
 * outlines joined from such pieces, including their signed distance. Results are held against
 * slower independent references: cubics expanded from known roots, distances found by dense
 * sampling, and an even-odd count on a fine polyline. The hand-made outline of SixPieceOutline
 * serves the sign, magnitude and mode tests, while the last test builds random closed outlines and
 * demands exact equality with a plain minimum over the pieces. Random inputs use fixed seeds, so a
 * failure can be repeated.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "image/geometry/QuadraticBezier.h"

namespace {
using V = Vector2<double>;

// Lets roots be compared without regard to the order in which the solver returns them.
std::vector<double> Sorted(std::initializer_list<double> l)
{
    std::vector<double> v(l);
    std::sort(v.begin(), v.end());
    return v;
}

// a (x - r0)(x - r1)(x - r2)
void FromRoots(double a, double r0, double r1, double r2, double& b, double& c, double& d)
{
    // Multiplying out the factors gives the coefficients: a = 1 with roots 1, 2, 3 yields b = -6,
    // c = 11, d = -6.
    b = -a * (r0 + r1 + r2);
    c = a * (r0 * r1 + r0 * r2 + r1 * r2);
    d = -a * r0 * r1 * r2;
}

// Evaluates the piece straight from its three control points, apart from the distance code under
// test. At t = 0 and t = 1 the other weights are exactly 0, so the end points come back unchanged;
// at t = 0.5 the arch (0,0), (1,2), (2,0) gives (1,1).
V Point(QuadraticBezierCurve const& q, double t)
{
    auto const& p = q.controlPoints;
    const double s = 1 - t;
    return p[0] * (s * s) + p[1] * (2 * t * s) + p[2] * (t * t);
}

// Distance to a piece by sampling, polished around the best sample.
double SampledDistance(QuadraticBezierCurve const& q, V const& p)
{
    // The distance along a piece can have two local minima, so a dense scan first finds the right
    // neighbourhood; narrowing alone might settle in the wrong one.
    const int n = 4000;
    int best = 0;
    double bestD = 1e300;
    for (int i = 0; i <= n; ++i) {
        const double d = (Point(q, double(i) / n) - p).Length();
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    // One sample step on either side of the best sample, cut off at the ends so that t stays
    // within 0 to 1.
    double lo = std::max(0, best - 1) / double(n), hi = std::min(n, best + 1) / double(n);
    for (int k = 0; k < 200; ++k) {
        // Drops the outer third on the side of the larger distance, which keeps two thirds of the
        // interval. After 200 rounds its width is limited by rounding alone.
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if ((Point(q, m1) - p).Length() < (Point(q, m2) - p).Length())
            hi = m2;
        else
            lo = m1;
    }
    // Taking the smaller of both values means the narrowing cannot make the scan's result worse.
    return std::min(bestD, (Point(q, 0.5 * (lo + hi)) - p).Length());
}

// A six-piece outline with a notch, one straight piece and one piece that
// turns back in y; no vertex lies on a row of the test grid.
QuadraticBezierConnectedCurveList SixPieceOutline()
{
    const V pts[6] = {V(1.0312, 0.1137), V(0.4128, 0.9871), V(-0.6219, 0.7043),
                      V(-1.1093, -0.2179), V(-0.3317, -0.4521), V(0.5539, -1.0411)};
    const V controls[6] = {V(1.1, 0.9), V(-0.1, 1.4), V(-0.9, 0.3),
                           V(-0.72, -0.3350), V(0.3, 0.2), V(1.6, -1.5)};
    QuadraticBezierConnectedCurveList outline;
    for (int i = 0; i < 6; ++i) {
        // The modulo closes the outline: piece 5 ends at vertex 0, where piece 0 starts.
        const V end = pts[(i + 1) % 6];
        // Piece 3 is straight: its control point is the chord's midpoint.
        const V c = i == 3 ? (pts[i] + end) * 0.5 : controls[i];
        outline.push_back(QuadraticBezierCurve(pts[i], c, end));
    }
    return outline;
}

// Even-odd rule on a fine polyline of the outline, half-open in y.
bool ReferenceInside(QuadraticBezierConnectedCurveList const& outline, V const& p)
{
    // Each crossing to the right of p flips the answer, so an odd number of crossings means
    // inside.
    bool inside = false;
    for (auto const& q : outline.curves) {
        const int n = 400;
        V a = Point(q, 0);
        for (int i = 1; i <= n; ++i) {
            const V b = Point(q, double(i) / n);
            // Counting a.y == p.y as below on both ends makes a vertex lying on the row count once
            // for a line passing through it, and leaves out horizontal segments. It also ensures
            // b.y - a.y is not 0 in the division that follows.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                // Where the segment meets the row of p: from (0,0) to (2,2) with p.y = 1 this
                // gives x = 1.
                const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (x > p.x)
                    inside = !inside;
            }
            a = b;
        }
    }
    return inside;
}
}

TEST(QuadraticBezier, SolveCubicRootCases)
{
    struct Case { double a, b, c, d; int n; std::vector<double> roots; };
    const Case cases[] = {
        {2, -4, -22, 24, 3, {-3, 1, 4}},
        {0, 1, -3, 2, 2, {1, 2}},
        // Roots symmetric about the inflection point: the depressed constant is 0.
        {1, -6, 11, -6, 3, {1, 2, 3}},
        {-2, 0, 8, 0, 3, {-2, 0, 2}},
        // (x - 1)(x - 2)^2: the simple root first, then the double one.
        {1, -5, 8, -4, 2, {1, 2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        // The start value 7 is not a root in any case, so an output the solver failed to write
        // would show up. With two roots x3 is not looked at.
        double x1 = 7, x2 = 7, x3 = 7;
        ASSERT_EQ(QuadraticBezierCurve::solveCubicRoot(c.a, c.b, c.c, c.d, x1, x2, x3), c.n);
        std::vector<double> got = c.n == 3 ? Sorted({x1, x2, x3}) : Sorted({x1, x2});
        // For the double root the order is part of the expectation, so the sorted copy is replaced
        // by the raw one. The quadratic case, with a = 0, may return its roots in either order.
        if (c.n == 2 && c.a != 0)
            got = {x1, x2};
        ASSERT_EQ(got.size(), c.roots.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.roots[i], 1e-12);
    }
    // In the order the solver gives them.
    double x1, x2, x3;
    // Three roots do not come back in ascending order: here they are -3, 4, 1. Code that needs
    // them ordered has to sort them, as the random test does.
    ASSERT_EQ(QuadraticBezierCurve::solveCubicRoot(2, -4, -22, 24, x1, x2, x3), 3);
    EXPECT_NEAR(x1, -3, 1e-12);
    EXPECT_NEAR(x2, 4, 1e-12);
    EXPECT_NEAR(x3, 1, 1e-12);
}

TEST(QuadraticBezier, SolveCubicRootSingleRealRootCarriesTheComplexPair)
{
    // With a return value of 1, x1 is the real root while x2 and x3 hold the real and imaginary
    // part of the complex pair, so the count must be read before the outputs.
    struct Case { double a, b, c, d, root, re, im; };
    // x^3 - 8 has the root 2 and the pair -1 ± i·sqrt(3). A triple root is reported as one root
    // with imaginary part 0, not as three equal ones.
    const Case cases[] = {
        {1, 0, 0, -8, 2, -1, std::sqrt(3.0)}, // no linear term
        {1, 0, 1, 0, 0, 0, 1},                // x^3 + x: depressed constant 0
        {2, -6, 8, -4, 1, 1, 1},              // 2 (x - 1)((x - 1)^2 + 1)
        {1, -3, 3, -1, 1, 1, 0},              // triple root, once
        {-1, 6, -12, 8, 2, 2, 0},             // -(x - 2)^3
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        double x1, x2, x3;
        ASSERT_EQ(QuadraticBezierCurve::solveCubicRoot(c.a, c.b, c.c, c.d, x1, x2, x3), 1);
        EXPECT_NEAR(x1, c.root, 1e-12);
        EXPECT_NEAR(x2, c.re, 1e-12);
        EXPECT_NEAR(x3, c.im, 1e-12);
    }
}

TEST(QuadraticBezier, SolveCubicRootRecoversRandomRoots)
{
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> root(-10, 10), scale(0.1, 10);
    std::bernoulli_distribution negative(0.5);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        double r[3];
        // Draws again until neighbouring roots are at least 0.1 apart. Nearly equal roots react
        // strongly to rounding in the coefficients, and the bound of 1e-9 could not hold for them.
        // Sorting first reduces the check to two gaps.
        do {
            for (double& v : r)
                v = root(rng);
            std::sort(r, r + 3);
        } while (r[1] - r[0] < 0.1 || r[2] - r[1] < 0.1);
        // The leading coefficient takes both signs but stays at least 0.1 in size, so the equation
        // remains a true cubic.
        const double a = (negative(rng) ? -1 : 1) * scale(rng);
        double b, c, d;
        FromRoots(a, r[0], r[1], r[2], b, c, d);
        double x[3];
        ASSERT_EQ(QuadraticBezierCurve::solveCubicRoot(a, b, c, d, x[0], x[1], x[2]), 3)
            << r[0] << " " << r[1] << " " << r[2];
        // Puts the solver's roots in the same order as r, so they can be compared index by index.
        std::sort(x, x + 3);
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(x[k] - r[k]));
    }
    // One check on the largest error replaces a separate report for each of the 20000 cubics.
    EXPECT_LT(worst, 1e-9);

    // Nearly symmetric roots, where the depressed constant is tiny but not 0.
    for (double e : {1e-3, 1e-5, 1e-7, 1e-9, 1e-12}) {
        SCOPED_TRACE(e);
        double b, c, d, x[3];
        // The mean of the roots is 2 + e/3, so the middle root misses it by 2e/3 and the depressed
        // constant is about 2e/3 as well. For e = 1e-12 that is close to rounding noise, yet three
        // roots are still expected.
        FromRoots(1, 1, 2 + e, 3, b, c, d);
        ASSERT_EQ(QuadraticBezierCurve::solveCubicRoot(1, b, c, d, x[0], x[1], x[2]), 3);
        std::sort(x, x + 3);
        EXPECT_NEAR(x[0], 1, 1e-9);
        EXPECT_NEAR(x[1], 2 + e, 1e-9);
        EXPECT_NEAR(x[2], 3, 1e-9);
    }

    // One real root and a complex pair.
    for (int i = 0; i < 5000; ++i) {
        const double r0 = root(rng), re = root(rng), im = scale(rng), a = (negative(rng) ? -1 : 1) * scale(rng);
        // The pair re ± i·im belongs to x^2 + q1·x + q0, which is then multiplied by a(x - r0).
        // With r0 = re = im = 1 and a = 2 this gives 2, -6, 8, -4, a case of the test above. As im
        // is at least 0.1, the pair is truly complex and the sign of x3 is known.
        const double q1 = -2 * re, q0 = re * re + im * im;
        double x1, x2, x3;
        ASSERT_EQ(QuadraticBezierCurve::solveCubicRoot(a, a * (q1 - r0), a * (q0 - r0 * q1), -a * r0 * q0, x1, x2, x3), 1);
        EXPECT_NEAR(x1, r0, 1e-9);
        EXPECT_NEAR(x2, re, 1e-9);
        EXPECT_NEAR(x3, im, 1e-9);
    }
}

TEST(QuadraticBezier, PieceDistancesAgreeWithSampling)
{
    // A piece needs its three control points; a vector of two is refused with an exception.
    EXPECT_THROW(QuadraticBezierCurve(std::vector<V>{V(0, 0), V(1, 1)}), std::invalid_argument);
    const QuadraticBezierCurve pieces[] = {
        QuadraticBezierCurve(std::vector<V>{V(0, 0), V(1, 2), V(2, 0)}),
        QuadraticBezierCurve(V(-1, 1), V(3, 3), V(0, -2)),    // sharply bent
        QuadraticBezierCurve(V(0, 0), V(1, 1), V(2, 2)),      // straight, even speed
        QuadraticBezierCurve(V(0, 0), V(0.2, 0), V(3, 0)),    // straight, uneven speed
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(-3, 4);
    // The points are drawn from -3 to 4 in both directions, which places them around the pieces,
    // beside them and beyond their ends.
    for (auto const& q : pieces) {
        for (int k = 0; k < 300; ++k) {
            const V p(coord(rng), coord(rng));
            const double expected = SampledDistance(q, p);
            V nearest;
            bool side;
            const double d = q.DistanceToPoint(p, nearest, side);
            EXPECT_NEAR(d, expected, 1e-6) << p.x << "," << p.y;
            // The returned point must belong to the returned distance, which is checked far more
            // tightly than the agreement with sampling allows.
            EXPECT_NEAR((nearest - p).Length(), d, 1e-12);
            // The second method must find the same distance; its side flag is left to the test of
            // sides.
            EXPECT_NEAR(q.DistanceToPointOnCurve(p, side), expected, 1e-6) << p.x << "," << p.y;
        }
    }
    // Points on the piece are at distance 0.
    const QuadraticBezierCurve& arch = pieces[0];
    bool side;
    V nearest;
    // Both end points are included, where the nearest parameter sits on the limit of its range.
    for (double t : {0.0, 0.3, 0.5, 1.0}) {
        EXPECT_NEAR(arch.DistanceToPoint(Point(arch, t), nearest, side), 0, 1e-9);
        EXPECT_NEAR(arch.DistanceToPointOnCurve(Point(arch, t), side), 0, 1e-9);
    }
}

TEST(QuadraticBezier, PieceDistanceSides)
{
    // The arch runs toward +x; its top is (1, 1).
    const QuadraticBezierCurve arch(V(0, 0), V(1, 2), V(2, 0));
    V nearest;
    bool side = false;
    // On the arch y = 1 - (x - 1)^2 the nearest point to (1, 0.75) is the top (1, 1), hence 0.25.
    // Travelling toward +x, the true side is the one on the right.
    EXPECT_NEAR(arch.DistanceToPoint(V(1, 0.75), nearest, side), 0.25, 1e-12);
    EXPECT_TRUE(side); // below the top
    EXPECT_NEAR(nearest.y, 1, 1e-12);
    EXPECT_NEAR(arch.DistanceToPoint(V(1, 3), nearest, side), 2, 1e-12);
    EXPECT_FALSE(side);
    EXPECT_NEAR(arch.DistanceToPointOnCurve(V(1, 0.75), side), 0.25, 1e-12);
    EXPECT_TRUE(side);
    EXPECT_NEAR(arch.DistanceToPointOnCurve(V(1, 3), side), 2, 1e-12);
    EXPECT_FALSE(side);
    // On the curve: inclusive for one, strict for the other.
    EXPECT_NEAR(arch.DistanceToPoint(V(1, 1), nearest, side), 0, 1e-12);
    EXPECT_TRUE(side);
    EXPECT_NEAR(arch.DistanceToPointOnCurve(V(1, 1), side), 0, 1e-12);
    EXPECT_FALSE(side);
}

TEST(QuadraticBezier, LineSegmentDistance)
{
    struct Case { V a, b, p; double d; };
    // The zero-length case gives 4 and not the 5 to the point itself, as just the height above the
    // line counts. Points before or past the ends measure to the nearer end, such as 3 and 4
    // giving 5, and a point below the line still gets a positive distance.
    const Case cases[] = {
        {V(0, 0), V(0, 0), V(3, 4), 4}, // zero length: taken as a horizontal line
        {V(0, 0), V(2, 0), V(-3, 4), 5},
        {V(0, 0), V(2, 0), V(5, 4), 5},
        {V(0, 0), V(2, 0), V(1, -3), 3},
        {V(1, 1), V(3, 3), V(3, 1), std::sqrt(2.0)},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(DistanceToLineSegment(c.a, c.b, c.p), c.d, 1e-12);
}

TEST(QuadraticBezier, AppendingClosesTheOutline)
{
    const V start(1, 0);
    QuadraticBezierConnectedCurveList outline;
    outline.push_back(QuadraticBezierCurve(start, V(1, 1), V(0, 1)));
    outline.push_back(QuadraticBezierCurve(V(0, 1), V(-1, 1), V(-1, 0)));
    // Copied before the closing piece is added, so both lists differ in that last piece alone.
    QuadraticBezierConnectedCurveList far = outline;
    outline.push_back(QuadraticBezierCurve(V(-1, 0), V(0, -1), V(1 + 5e-9, 0)));
    ASSERT_EQ(outline.curves.size(), 3u);
    // A gap of 5e-9 counts as closed, and it is the first piece's start that moves onto the new
    // end, not the other way round. The gap of 2e-8 below is left open.
    EXPECT_EQ(outline.curves[0].controlPoints[0], V(1 + 5e-9, 0));
    far.push_back(QuadraticBezierCurve(V(-1, 0), V(0, -1), V(1 + 2e-8, 0)));
    EXPECT_EQ(far.curves[0].controlPoints[0], start);

    // A whole outline closes within a distance of 1.
    QuadraticBezierConnectedCurveList first;
    first.push_back(QuadraticBezierCurve(V(0, 0), V(1, 1), V(2, 0)));
    QuadraticBezierConnectedCurveList rest;
    rest.push_back(QuadraticBezierCurve(V(2, 0), V(1, -1), V(0.5, 0.5)));
    // The appended list ends at (0.5, 0.5), about 0.71 from the start, so the start is moved
    // there. The second list ends 1.5 away and leaves the start as it was.
    first.push_back(rest);
    ASSERT_EQ(first.curves.size(), 2u);
    EXPECT_EQ(first.curves[0].controlPoints[0], V(0.5, 0.5));
    QuadraticBezierConnectedCurveList farRest;
    farRest.push_back(QuadraticBezierCurve(V(2, 0), V(1, -1), V(0, 1.5)));
    QuadraticBezierConnectedCurveList second;
    second.push_back(QuadraticBezierCurve(V(0, 0), V(1, 1), V(2, 0)));
    second.push_back(farRest);
    EXPECT_EQ(second.curves[0].controlPoints[0], V(0, 0));
    // Appending a list to itself doubles it.
    second.push_back(second);
    // Source and target are the same list here, so appending has to stop at the two pieces present
    // at the outset and must not follow its own growth.
    EXPECT_EQ(second.curves.size(), 4u);
}

TEST(QuadraticBezier, Stretch)
{
    QuadraticBezierConnectedCurveList outline;
    outline.push_back(QuadraticBezierCurve(V(1, 0), V(1, 1), V(0, 1)));
    QuadraticBezierConnectedCurveList alongX = outline, alongY = outline, diagonal = outline;
    // The arguments are the factor along the direction, the factor across it and the angle in
    // radians. At angle 0 the result is exact; the other angles go through rounded sines and
    // cosines and need a tolerance.
    alongX.StretchInDirection(2, 1, 0);
    EXPECT_EQ(alongX.curves[0].controlPoints[1], V(2, 1));
    alongY.StretchInDirection(2, 1, std::numbers::pi / 2);
    EXPECT_NEAR(alongY.curves[0].controlPoints[1].x, 1, 1e-15);
    EXPECT_NEAR(alongY.curves[0].controlPoints[1].y, 2, 1e-15);
    // The point (1, 1) lies along the diagonal and is simply tripled. The point (1, 0) splits into
    // (0.5, 0.5) along and (0.5, -0.5) across, which become (1.5, 1.5) and (0.25, -0.25), together
    // (1.75, 1.25).
    diagonal.StretchInDirection(3, 0.5, std::numbers::pi / 4);
    EXPECT_NEAR(diagonal.curves[0].controlPoints[1].x, 3, 1e-15);
    EXPECT_NEAR(diagonal.curves[0].controlPoints[1].y, 3, 1e-15);
    EXPECT_NEAR(diagonal.curves[0].controlPoints[0].x, 1.75, 1e-15);
    EXPECT_NEAR(diagonal.curves[0].controlPoints[0].y, 1.25, 1e-15);
}

TEST(QuadraticBezier, InteriorDistanceSignFollowsTheEvenOddRule)
{
    const QuadraticBezierConnectedCurveList outline = SixPieceOutline();
    ASSERT_EQ(outline.curves.size(), 6u);
    int insideCount = 0, checked = 0;
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            // Cell centres of a 256 x 256 grid over -1.5 to 1.5, about 0.012 apart.
            const V p(-1.5 + 3.0 * (i + 0.5) / 256, -1.5 + 3.0 * (j + 0.5) / 256);
            bool inside = false;
            const double d = outline.InteriorDistanceToPoint(p, 3, inside);
            if (std::abs(d) < 1e-3)
                continue; // closer to the outline than the reference polyline can tell
            ++checked;
            const bool expected = ReferenceInside(outline, p);
            ASSERT_EQ(inside, expected) << p.x << "," << p.y;
            // The sign of the distance must agree with the flag: positive inside, negative
            // outside.
            ASSERT_EQ(d > 0, expected) << p.x << "," << p.y;
            insideCount += expected;
        }
    }
    // Of 65536 points fewer than 536 may be skipped as too close. The two bounds after it require
    // many points on both sides, so a constant answer could not pass.
    EXPECT_GT(checked, 65000);
    EXPECT_GT(insideCount, 10000);
    EXPECT_LT(insideCount, checked - 20000);
}

TEST(QuadraticBezier, InteriorDistanceMagnitudeAgreesWithSampling)
{
    const QuadraticBezierConnectedCurveList outline = SixPieceOutline();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-1.6, 1.6);
    for (int k = 0; k < 200; ++k) {
        const V p(coord(rng), coord(rng));
        double expected = 1e300;
        for (auto const& q : outline.curves)
            expected = std::min(expected, SampledDistance(q, p));
        bool inside;
        // The sign is removed because the reference measures a plain distance to the nearest
        // piece.
        EXPECT_NEAR(std::abs(outline.InteriorDistanceToPoint(p, 3, inside)), expected, 1e-6) << p.x << "," << p.y;
    }
}

TEST(QuadraticBezier, InteriorDistanceModesAndDegenerateOutlines)
{
    const QuadraticBezierConnectedCurveList outline = SixPieceOutline();
    const V in(0, 0), out(1.4, 1.4);
    bool inside = false;
    // Kept, together with dOut, so that the other modes can be compared for exact equality.
    const double dIn = outline.InteriorDistanceToPoint(in, 3, inside);
    EXPECT_TRUE(inside);
    EXPECT_GT(dIn, 0);
    const double dOut = outline.InteriorDistanceToPoint(out, 3, inside);
    EXPECT_FALSE(inside);
    EXPECT_LT(dOut, 0);
    // skip 0 never measures; 2 skips inside points, 1 outside ones.
    EXPECT_EQ(outline.InteriorDistanceToPoint(in, 0, inside), 0);
    // The flag is set even when no distance is measured.
    EXPECT_TRUE(inside);
    EXPECT_EQ(outline.InteriorDistanceToPoint(in, 2, inside), 0);
    EXPECT_EQ(outline.InteriorDistanceToPoint(in, 1, inside), dIn);
    EXPECT_EQ(outline.InteriorDistanceToPoint(out, 1, inside), 0);
    EXPECT_FALSE(inside);
    EXPECT_EQ(outline.InteriorDistanceToPoint(out, 2, inside), dOut);

    QuadraticBezierConnectedCurveList empty;
    // Preset to the wrong answer, so the check shows that the call writes the flag for an empty
    // outline too. The distance is then a large negative number, meaning far outside.
    inside = true;
    EXPECT_EQ(empty.InteriorDistanceToPoint(in, 3, inside), -1e11);
    EXPECT_FALSE(inside);

    // A square whose bottom is a straight piece on the row y = 0: a point on
    // that row stays as the other pieces decide.
    QuadraticBezierConnectedCurveList square;
    // The top and bottom are straight while the sides bulge by 0.25, to x = 2.25 and x = -0.25.
    // From (1, 1) the sides are therefore 1.25 away, and the distance of 1 comes from the top and
    // bottom.
    square.push_back(QuadraticBezierCurve(V(0, 0), V(1, 0), V(2, 0)));
    square.push_back(QuadraticBezierCurve(V(2, 0), V(2.5, 1), V(2, 2)));
    square.push_back(QuadraticBezierCurve(V(2, 2), V(1, 2), V(0, 2)));
    square.push_back(QuadraticBezierCurve(V(0, 2), V(-0.5, 1), V(0, 0)));
    EXPECT_NEAR(square.InteriorDistanceToPoint(V(1, 1), 3, inside), 1, 1e-12);
    EXPECT_TRUE(inside);
    // The distance is ignored here, as just the flag is of interest. The points to the left and
    // right on the same row must stay outside although the row runs along a whole piece.
    square.InteriorDistanceToPoint(V(0.5, 0), 3, inside);
    EXPECT_TRUE(inside);
    square.InteriorDistanceToPoint(V(-1, 0), 3, inside);
    EXPECT_FALSE(inside);
    square.InteriorDistanceToPoint(V(3, 0), 3, inside);
    EXPECT_FALSE(inside);
    QuadraticBezierConnectedCurveList bottomOnly;
    bottomOnly.push_back(square.curves[0]);
    // The point lies on the extended line of the piece, one unit before its start, so the distance
    // goes to the end point and not to the line.
    EXPECT_NEAR(bottomOnly.InteriorDistanceToPoint(V(-1, 0), 3, inside), -1, 1e-12);
    EXPECT_FALSE(inside);
    // A straight, evenly spaced piece: a point beside it measures to the segment.
    EXPECT_NEAR(bottomOnly.InteriorDistanceToPoint(V(1, -0.5), 3, inside), -0.5, 1e-12);
}

// Pieces whose control-point box lies beyond the nearest piece are skipped:
// the distance is still exactly the smallest of every piece's own distance,
// for curved and straight pieces and points on every side of the outline.
TEST(QuadraticBezier, InteriorDistanceIsTheExactMinimumOverThePieces)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    for (int outlineIndex = 0; outlineIndex < 20; ++outlineIndex) {
        QuadraticBezierConnectedCurveList outline;
        // Gives 3 to 9 pieces, depending on the index.
        const int pieces = 3 + outlineIndex % 7;
        V start(coordinate(random), coordinate(random)), previous = start;
        for (int i = 0; i < pieces; ++i) {
            // The last piece ends exactly at the start, so the outline is closed without any
            // adjustment.
            const V end = i + 1 == pieces ? start : V(coordinate(random), coordinate(random));
            // Pieces 2, 5 and 8 get the chord's midpoint as control point, which makes them
            // straight and evenly spaced.
            const V control = i % 3 == 2 ? (previous + end) * 0.5 : V(coordinate(random), coordinate(random));
            outline.push_back(QuadraticBezierCurve(std::vector<V>{previous, control, end}));
            previous = end;
        }
        for (int k = 0; k < 200; ++k) {
            // The factor spreads the points to ±4.5, beyond the ±3 in which the outline lies, so
            // whole pieces can be far from them.
            const V p(coordinate(random) * 1.5, coordinate(random) * 1.5);
            double plain = 1e11;
            for (QuadraticBezierCurve const& c : outline.curves) {
                auto const& q = c.controlPoints;
                // The cross product of the two arms from the control point is near 0 when the
                // three points are in line. The comparison below is exact, so this choice between
                // the two formulas has to match the one made inside the outline; their results may
                // differ in the last digits.
                const bool straight =
                    std::abs((q[2].x - q[1].x) * (q[0].y - q[1].y) - (q[0].x - q[1].x) * (q[2].y - q[1].y)) < 1e-5;
                bool side = false;
                plain = std::min(plain, straight ? DistanceToLineSegment(q[0], q[2], p) : c.DistanceToPointOnCurve(p, side));
            }
            bool inside = false;
            const double d = outline.InteriorDistanceToPoint(p, 3, inside);
            // Exact equality is intended: skipping a piece may save work but must not change the
            // result by even one bit.
            ASSERT_EQ(std::abs(d), plain) << outlineIndex << " " << p.x << "," << p.y;
        }
    }
}
