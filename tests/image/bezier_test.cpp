/*
 * Checks cubic curve code: evaluation, splitting, flattening into chords, sub-curves, chain
 * transforms and nearest-point search. Expected values come from hand-worked geometry, from a
 * second way of computing the same thing, or from brute-force sampling. Many tests share the arch
 * kArc, so moving its control points changes numbers in several of them. Flattening reports each
 * chord through a plain callback and a user pointer, which small collectors turn into lists or
 * counts. The search precision is set outside any single call, so the test that changes it has to
 * put it back.
 */
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "image/geometry/Bezier.h"

namespace {
using V = Vector2<double>;

struct Chords
{
    std::vector<std::pair<V, V>> list;
    // Static because the callback is a plain function; user must point to a Chords that outlives
    // the Subdivide call.
    static void Collect(V const& from, V const& to, void* user)
    {
        static_cast<Chords*>(user)->list.emplace_back(from, to);
    }
};

// The tolerance is absolute and applies to x and y separately, not to the distance between the
// points.
void ExpectNear(V const& a, V const& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

// Symmetric about x = 2. At t = 0.5 the weights 1, 3, 3, 1 over 8 give x = (3 + 9 + 4) / 8 = 2 and
// y = (6 + 6) / 8 = 1.5, the top of the arch.
const BezierCurve kArc(V(0, 0), V(1, 2), V(3, 2), V(4, 0));
}

TEST(Bezier, DeCasteljauMatchesClosedFormAndSplits)
{
    // At 0 and at 1 one of the halves shrinks to a single point, which must still satisfy all the
    // checks.
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        SCOPED_TRACE(t);
        V left[4], right[4];
        const V p = Bezier(kArc.points, 3, t, left, right);
        ExpectNear(p, BezierEvaluate(kArc.points, t));
        ExpectNear(kArc.Evaluate(t), p);
        ExpectNear(left[0], kArc.points[0]);
        ExpectNear(left[3], p);
        ExpectNear(right[0], p);
        ExpectNear(right[3], kArc.points[3]);
        // The halves trace the curve: left at s is the curve at s t.
        ExpectNear(BezierEvaluate(left, 0.5), BezierEvaluate(kArc.points, 0.5 * t));
        // The right half runs from t to 1, so for t = 0.2 its middle is the curve at 0.6.
        ExpectNear(BezierEvaluate(right, 0.5), BezierEvaluate(kArc.points, t + 0.5 * (1 - t)));
    }
    // The tangent is the derivative of the closed form.
    const double h = 1e-6;
    // These values keep t - h and t + h inside the curve's range.
    for (double t : {0.1, 0.5, 0.8}) {
        const V d = (BezierEvaluate(kArc.points, t + h) - BezierEvaluate(kArc.points, t - h)) / (2 * h);
        // Compared without normalising, so the tangent's length counts as well as its direction.
        ExpectNear(BezierTangent(kArc.points, t), d, 1e-6);
    }
    // Degrees 0 and 5; others are refused.
    const V one[1] = {V(7, 8)};
    // Null halves are accepted when just the point is wanted.
    ExpectNear(Bezier(one, 0, 0.3, nullptr, nullptr), V(7, 8));
    V five[6];
    for (int k = 0; k < 6; ++k)
        five[k] = V(k / 5.0, k * k);
    // The x values are evenly spaced at k / 5, which makes x equal to t.
    EXPECT_NEAR(Bezier(five, 5, 0.5, nullptr, nullptr).x, 0.5, 1e-15);
    // Degree 6 would need seven points and the array holds six, so the refusal must come before
    // the points are read.
    EXPECT_THROW(Bezier(five, 6, 0.5, nullptr, nullptr), std::invalid_argument);
    EXPECT_THROW(Bezier(five, -1, 0.5, nullptr, nullptr), std::invalid_argument);
}

TEST(Bezier, SubdivideEmitsOrderedChordsShorterThanTheTolerance)
{
    // Evenly spaced control points give constant speed, so halving the parameter halves the length
    // exactly.
    const BezierCurve straight(V(0, 0), V(10.0 / 3, 0), V(20.0 / 3, 0), V(10, 0));
    Chords c3;
    EXPECT_TRUE(straight.Subdivide(3, Chords::Collect, &c3));
    // The length goes 10, 5, 2.5, and 2.5 is the first below 3: two rounds of halving, four
    // chords.
    ASSERT_EQ(c3.list.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ExpectNear(c3.list[i].first, V(2.5 * i, 0));
        ExpectNear(c3.list[i].second, V(2.5 * (i + 1), 0));
    }
    Chords c10;
    // The limit is strict: a chord of length 10 is not below 10, so the line is still split once.
    straight.Subdivide(10, Chords::Collect, &c10);
    ASSERT_EQ(c10.list.size(), 2u);
    ExpectNear(c10.list[0].second, V(5, 0));

    // A curved chain: consecutive, starting and ending at the curve's ends.
    BezierConnectedCurveList chain;
    chain.push_back(kArc);
    // Starts where kArc ends and returns to the origin, so the chain is closed and both of its
    // ends are (0, 0).
    chain.push_back(BezierCurve(V(4, 0), V(4, -3), V(0, -3), V(0, 0)));
    Chords cc;
    EXPECT_TRUE(chain.Subdivide(0.05, Chords::Collect, &cc));
    // A loose bound: the ends of each curve are 4 apart, so chords under 0.05 need more than 80
    // per curve.
    ASSERT_GT(cc.list.size(), 20u);
    ExpectNear(cc.list.front().first, V(0, 0));
    ExpectNear(cc.list.back().second, V(0, 0));
    for (size_t i = 0; i < cc.list.size(); ++i) {
        EXPECT_LT((cc.list[i].second - cc.list[i].first).Length(), 0.05);
        if (i > 0)
            ExpectNear(cc.list[i].first, cc.list[i - 1].second);
    }
}

TEST(Bezier, SubdivideRefusesBadInputAndStopsAtItsDepthLimit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN makes every ordered comparison false, so a test written as tol <= 0 would let it
    // through.
    for (double tol : {0.0, -1.0, nan}) {
        Chords c;
        EXPECT_FALSE(kArc.Subdivide(tol, Chords::Collect, &c)) << tol;
        EXPECT_TRUE(c.list.empty());
    }
    for (double bad : {inf, nan}) {
        Chords c;
        // The bad value sits in an inner control point, so looking at the two ends would not find
        // it.
        const BezierCurve curve(V(0, 0), V(bad, 0), V(1, 1), V(2, 0));
        EXPECT_FALSE(curve.Subdivide(0.1, Chords::Collect, &c));
        EXPECT_TRUE(c.list.empty());
        BezierConnectedCurveList chain;
        chain.push_back(kArc);
        chain.push_back(curve);
        EXPECT_FALSE(chain.Subdivide(1.0, Chords::Collect, &c));
        EXPECT_FALSE(c.list.empty()); // the good curve still goes out
    }
    // A tolerance far below the curve's size ends at the depth limit, still in order.
    struct Count
    {
        // Running totals instead of a list: 2^24 chords of four doubles would take about 512 MiB.
        size_t n = 0;
        // Equals kArc's first point, so the first chord is checked against the start of the curve.
        V last{0, 0};
        bool ordered = true;
        static void Add(V const& from, V const& to, void* user)
        {
            auto* self = static_cast<Count*>(user);
            // Exact comparison: a chord must start at the very value where the one before it
            // ended.
            self->ordered = self->ordered && from == self->last;
            self->last = to;
            ++self->n;
        }
    } count;
    // Reaching the depth limit still counts as success.
    EXPECT_TRUE(kArc.Subdivide(1e-300, Count::Add, &count));
    // Each level doubles the number of chords, so 24 levels everywhere give 16,777,216.
    EXPECT_EQ(count.n, size_t(1) << 24);
    EXPECT_TRUE(count.ordered);
    ExpectNear(count.last, kArc.points[3]);
}

TEST(Bezier, Subcurves)
{
    const BezierCurve whole = kArc.GetSubcurve(0, 1);
    for (int i = 0; i < 4; ++i)
        ExpectNear(whole.points[i], kArc.points[i]);
    // Here x = 4t, so the range 0.25 to 0.5 runs from x = 1 to x = 2.
    const BezierCurve straight(V(0, 0), V(4.0 / 3, 0), V(8.0 / 3, 0), V(4, 0));
    const BezierCurve part = straight.GetSubcurve(0.25, 0.5);
    ExpectNear(part.points[0], V(1, 0));
    ExpectNear(part.points[3], V(2, 0));
    // A sub-curve traces the same points.
    const BezierCurve mid = kArc.GetSubcurve(0.3, 0.7);
    for (double s : {0.0, 0.25, 0.5, 1.0})
        ExpectNear(mid.Evaluate(s), kArc.Evaluate(0.3 + 0.4 * s));
    // A reversed range throws, also when it ends at 0, and so does a start below 0.
    EXPECT_THROW(kArc.GetSubcurve(0.5, 0), std::invalid_argument);
    EXPECT_THROW(kArc.GetSubcurve(0.6, 0.5), std::invalid_argument);
    EXPECT_THROW(kArc.GetSubcurve(-0.1, 0.5), std::invalid_argument);
}

TEST(Bezier, ChainTransforms)
{
    BezierConnectedCurveList chain;
    chain.push_back(BezierCurve(V(1, 0), V(0, 1), V(-1, 0), V(2, 3)));
    // Maps (x, y) to (-y, x), which is clockwise where y runs down: (2, 3) becomes (-3, 2).
    chain.ScreenRotate90CW();
    ExpectNear(chain.curves[0].points[0], V(0, 1));
    ExpectNear(chain.curves[0].points[3], V(-3, 2));
    chain.ScreenRotate90CCW();
    // The first call undoes the rotation above and the second goes a quarter turn further.
    chain.ScreenRotate90CCW();
    ExpectNear(chain.curves[0].points[0], V(0, -1));
    chain.ScreenRotate90CW();
    chain.Shift(V(1, 2));
    ExpectNear(chain.curves[0].points[1], V(1, 3));
    // Each axis has its own factor, applied about the origin after the shift: (2, 3) moves to (3,
    // 5) and then to (6, -5).
    chain.Scale(V(2, -1));
    ExpectNear(chain.curves[0].points[1], V(2, -3));
    ExpectNear(chain.curves[0].points[3], V(6, -5));
}

TEST(Bezier, NearestPointAgreesWithDenseSampling)
{
    int depth = -1;
    V nearest, offset;
    bool side = false;
    // Beyond the end, the end point.
    double d = NearestPointOnCurve(V(6, -1), kArc, nearest, offset, side, depth);
    ExpectNear(nearest, kArc.points[3]);
    // The offset runs from the query point to the curve, here (-2, 1) with length sqrt(5).
    ExpectNear(offset, kArc.points[3] - V(6, -1));
    EXPECT_NEAR(d, std::sqrt(5.0), 1e-12);
    // On the curve, distance 0.
    const V on = kArc.Evaluate(0.37);
    d = NearestPointOnCurve(on, kArc, nearest, offset, side, depth);
    EXPECT_LT(d, 1e-7);
    EXPECT_GE(depth, 0);
    EXPECT_LE(depth, gMax_Depth);

    // Side: below the arch (y up) the curve is on the left of the point's view
    // of the tangent: offset points up while the tangent runs to +x.
    NearestPointOnCurve(V(2, 0.5), kArc, nearest, offset, side, depth);
    EXPECT_TRUE(side);
    NearestPointOnCurve(V(2, 3), kArc, nearest, offset, side, depth);
    EXPECT_FALSE(side);

    // Random points against a dense sampling of an S-shaped curve.
    const BezierCurve s(V(0, 0), V(5, 4), V(-1, 4), V(4, 0));
    // Neighbouring samples are up to about 1e-4 apart, but near a minimum the distance grows with
    // the square of the step. That makes 1e-6 reachable for points not almost on the curve.
    std::vector<V> samples;
    for (int i = 0; i <= 200000; ++i)
        samples.push_back(s.Evaluate(i / 200000.0));
    // A fixed seed keeps the points the same from run to run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(-2, 6);
    for (int k = 0; k < 200; ++k) {
        const V p(coord(rng), coord(rng));
        double brute = 1e300;
        for (V const& q : samples)
            brute = std::min(brute, (q - p).Length());
        d = NearestPointOnCurve(p, s, nearest, offset, side, depth);
        EXPECT_NEAR(d, brute, 1e-6) << p.x << "," << p.y;
        // The returned distance and point must agree with each other far more closely than with
        // the sampling.
        EXPECT_NEAR((nearest - p).Length(), d, 1e-12);
    }
}

TEST(Bezier, ChainDistanceTakesTheFirstNearestCurve)
{
    BezierConnectedCurveList chain;
    // Odd starting values show that an empty chain leaves nearest alone.
    V nearest(9, 9), offset(9, 9);
    bool side = true;
    int depth = 5;
    EXPECT_EQ(chain.DistanceToPoint(V(0, 0), nearest, offset, side, depth), std::numeric_limits<double>::infinity());
    EXPECT_EQ(nearest, V(9, 9));

    const BezierCurve a(V(0, 0), V(1, 0), V(2, 0), V(3, 0));
    const BezierCurve b(V(0, 2), V(1, 2), V(2, 2), V(3, 2));
    chain.push_back(a);
    chain.push_back(b);
    EXPECT_NEAR(chain.DistanceToPoint(V(1.5, 1.5), nearest, offset, side, depth), 0.5, 1e-9);
    EXPECT_NEAR(nearest.y, 2, 1e-9);
    // Equally far from both: the first curve's outputs.
    EXPECT_NEAR(chain.DistanceToPoint(V(1.5, 1), nearest, offset, side, depth), 1, 1e-9);
    // If a later curve replaced the best one on a tie, y would be 2 here.
    EXPECT_NEAR(nearest.y, 0, 1e-9);
}

TEST(Bezier, PrecisionCanBeChanged)
{
    // A coarse flatness still finds a nearby point; the default is restored after.
    Set_Precision(1e-2);
    V nearest, offset;
    bool side;
    int depth = 0;
    const V p(2, 3);
    const double coarse = NearestPointOnCurve(p, kArc, nearest, offset, side, depth);
    // The fine search below and later tests in the same process depend on this call.
    Set_Precision(std::ldexp(1.0, -(gMax_Depth + 1)));
    const double fine = NearestPointOnCurve(p, kArc, nearest, offset, side, depth);
    EXPECT_NEAR(coarse, fine, 1e-2);
    // From (2, 3) straight down to the top of the arch at (2, 1.5).
    EXPECT_NEAR(fine, 1.5, 1e-9);
}
