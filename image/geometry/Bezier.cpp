/*
 * Evaluates, splits and flattens cubic Bezier curves and finds the point of a curve nearest to a
 * given point. Splitting rests on one routine, Bezier, which yields a curve point and the control
 * points of both halves; root search, flattening and subcurves are built on it. The nearest-point
 * search writes the stationary distance condition as a degree-5 Bezier form, isolates its roots by
 * repeated halving, and compares the curve at those roots and at both ends. The curve list applies
 * the single-curve operations to its members in order. The search precision is held in globals, so
 * it must be set before searches run on other threads.
 */
#include "image/geometry/Bezier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

// From this depth on, FindRoots accepts a part with a single crossing without the flatness test
// succeeding.
int gMax_Depth = 30;

namespace {

// Starts at 2^-31, computed once from the initial gMax_Depth. A later change of that depth does
// not alter it; Set_Precision does.
double gBezier_Epsilon = std::ldexp(1.0, -(gMax_Depth + 1));

// Splitting of the flattening stops here whatever the tolerance: 2^24 chords.
constexpr int kMaxSubdivideDepth = 24;
// A part with several crossings is split until here at most; below it the
// parameter interval is narrower than a double can tell apart.
constexpr int kMaxRootSplitDepth = 64;

// A cubic times its quadratic derivative has degree 5. The number also sizes the table in Bezier
// and is the highest degree accepted there.
constexpr int kFormDegree = 5;
using BezierForm = std::array<Vector2<double>, kFormDegree + 1>;

Vector2<double> Lerp(Vector2<double> const& a, Vector2<double> const& b, double t)
{
    return Vector2<double>((1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y);
}

bool Finite(Vector2<double> const& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The degree-5 Bezier form of f(t) = (B(t) - p) . B'(t), whose roots are the
// parameters where the distance from p to the curve is stationary.
BezierForm ConvertToBezierForm(Vector2<double> const& p, Vector2<double> const* v)
{
    // Weights for multiplying two Bezier forms: z[j][i] is C(2, j) * C(3, i) / C(5, i + j). For j
    // = 1, i = 1 that is 2 * 3 / 10 = 0.6.
    static const double z[3][4] = {
        {1.0, 0.6, 0.3, 0.1},
        {0.4, 0.6, 0.6, 0.4},
        {0.1, 0.3, 0.6, 1.0},
    };
    Vector2<double> c[4];
    Vector2<double> d[3];
    for (int i = 0; i < 4; ++i)
        c[i] = v[i] - p;
    // These are the control points of the derivative, a quadratic, hence three of them and the
    // factor 3.
    for (int j = 0; j < 3; ++j)
        d[j] = (v[j + 1] - v[j]) * 3.0;
    BezierForm w;
    // Evenly spaced x values make x equal to the parameter itself. After any number of splits, the
    // x of a part's ends still tells which parameter interval it covers.
    for (int k = 0; k <= kFormDegree; ++k)
        w[k] = Vector2<double>(static_cast<double>(k) / kFormDegree, 0.0);
    for (int k = 0; k <= kFormDegree; ++k) {
        // The bounds keep i in 0..3 and j = k - i in 0..2. For k = 4, i runs over 2 and 3, paired
        // with j = 2 and 1.
        const int lb = std::max(0, k - 2);
        const int ub = std::min(k, 3);
        for (int i = lb; i <= ub; ++i) {
            const int j = k - i;
            w[k].y += d[j].Dot(c[i]) * z[j][i];
        }
    }
    return w;
}

// Counts sign changes along the control values, which is an upper bound for the roots in the
// interval. Zero counts as positive: signs + + - - + + give 2.
int CrossingCount(BezierForm const& w)
{
    int count = 0;
    bool negative = w[0].y < 0;
    for (int k = 1; k <= kFormDegree; ++k) {
        const bool n = w[k].y < 0;
        if (n != negative)
            ++count;
        negative = n;
    }
    return count;
}

// Appends to roots the parameters where the form crosses zero, in increasing order.
void FindRoots(BezierForm const& w, std::vector<double>& roots, int depth, int& depthOut)
{
    const int crossings = CrossingCount(w);
    if (crossings == 0)
        return;
    if (crossings == 1 && (depth >= gMax_Depth || Bezier_Flat_Enough(w.data(), gBezier_Epsilon))) {
        depthOut = depth;
        // Where the line from the first to the last control point meets zero. A single sign change
        // means the end values differ in sign, so the divisor is not 0. Ends (0.25, -1) and (0.5,
        // 3) give 0.25 + 0.25 / 4 = 0.3125.
        roots.push_back(w[0].x - w[0].y * (w[kFormDegree].x - w[0].x) / (w[kFormDegree].y - w[0].y));
        return;
    }
    if (depth >= kMaxRootSplitDepth) {
        // Crossings that no split separates (a touching root): the middle of
        // the collapsed interval stands for them.
        depthOut = depth;
        roots.push_back(0.5 * (w[0].x + w[kFormDegree].x));
        return;
    }
    // Left goes before right to keep the roots in increasing order. Both halves share the
    // identical split point, so a sign change there falls into one half only.
    BezierForm left, right;
    Bezier(w.data(), kFormDegree, 0.5, left.data(), right.data());
    FindRoots(left, roots, depth + 1, depthOut);
    FindRoots(right, roots, depth + 1, depthOut);
}

void SubdivideCubic(Vector2<double> const* v, double tolerance, BezierChordCallback callback, void* user,
                    int depth)
{
    const Vector2<double> chord = v[3] - v[0];
    // The tolerance is compared with the length of the chord, not with its distance from the
    // curve. A straight curve of length 10 with evenly spaced points and tolerance 3 is halved to
    // 5 and then 2.5, giving four chords, reported from start to end.
    if (tolerance > std::sqrt(chord.LengthSquared()) || depth >= kMaxSubdivideDepth) {
        callback(v[0], v[3], user);
        return;
    }
    Vector2<double> left[4], right[4];
    Bezier(v, 3, 0.5, left, right);
    SubdivideCubic(left, tolerance, callback, user, depth + 1);
    SubdivideCubic(right, tolerance, callback, user, depth + 1);
}

} // namespace

Vector2<double> Bezier(Vector2<double> const* points, int degree, double t, Vector2<double>* left,
                       Vector2<double>* right)
{
    if (degree < 0 || degree > kFormDegree)
        throw std::invalid_argument("Bezier: degree must lie in 0..5");
    // Row i holds the points after i rounds of interpolation. For x values 0, 1, 2, 3 and t = 0.5
    // the rows are 0.5 1.5 2.5, then 1 2, then 1.5. The first column gives left as 0, 0.5, 1, 1.5;
    // the last entries, read from the bottom row up, give right as 1.5, 2, 2.5, 3. A t outside
    // 0..1 extrapolates.
    Vector2<double> table[kFormDegree + 1][kFormDegree + 1];
    for (int j = 0; j <= degree; ++j)
        table[0][j] = points[j];
    for (int i = 1; i <= degree; ++i)
        for (int j = 0; j <= degree - i; ++j)
            table[i][j] = Lerp(table[i - 1][j], table[i - 1][j + 1], t);
    if (left)
        for (int i = 0; i <= degree; ++i)
            left[i] = table[i][0];
    if (right)
        for (int i = 0; i <= degree; ++i)
            right[i] = table[degree - i][i];
    return table[degree][0];
}

Vector2<double> BezierEvaluate(Vector2<double> const* p, double t)
{
    const double s = 1.0 - t;
    const double b0 = s * s * s;
    const double b1 = 3.0 * t * s * s;
    const double b2 = 3.0 * t * t * s;
    const double b3 = t * t * t;
    return Vector2<double>(b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
                           b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y);
}

// The derivative, not normalised: at t = 0 it is 3 * (p[1] - p[0]), and thus zero when those
// points coincide.
Vector2<double> BezierTangent(Vector2<double> const* p, double t)
{
    const double s = 1.0 - t;
    const double b0 = -3.0 * s * s;
    const double b1 = 3.0 * s * s - 6.0 * t * s;
    const double b2 = 6.0 * t * s - 3.0 * t * t;
    const double b3 = 3.0 * t * t;
    return Vector2<double>(b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
                           b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y);
}

// Affects the root search only; flattening takes its own tolerance with each call.
void Set_Precision(double epsilon)
{
    gBezier_Epsilon = epsilon;
}

bool Bezier_Flat_Enough(Vector2<double> const* w, double epsilon)
{
    const Vector2<double> d = w[3] - w[0];
    const double len = std::sqrt(d.LengthSquared());
    // The unit normal of the line through w[0] and w[3], so the dot products are distances from
    // that line. When the ends practically coincide there is no direction, and a fixed normal
    // avoids dividing by almost 0. Four points must be readable at w.
    const Vector2<double> n = len < 1e-10 ? Vector2<double>(0.0, -1.0) : Vector2<double>(d.y / len, -d.x / len);
    return std::abs((w[1] - w[0]).Dot(n)) <= epsilon && std::abs((w[2] - w[0]).Dot(n)) <= epsilon;
}

double NearestPointOnCurve(Vector2<double> const& p, BezierCurve const& curve, Vector2<double>& nearest,
                           Vector2<double>& offset, bool& side, int& depth)
{
    const BezierForm w = ConvertToBezierForm(p, curve.points);
    std::vector<double> roots;
    FindRoots(w, roots, 0, depth);

    // The start of the curve is the first candidate, so there is a result even without roots;
    // depth then keeps the caller's value. Roots follow, then the far end. The strict comparison
    // keeps the smaller parameter on a tie.
    double bestT = 0.0;
    Vector2<double> best = curve.points[0];
    double bestSquared = (best - p).LengthSquared();
    auto consider = [&](double t, Vector2<double> const& q) {
        const double d2 = (q - p).LengthSquared();
        if (d2 < bestSquared) {
            bestSquared = d2;
            best = q;
            bestT = t;
        }
    };
    for (double t : roots)
        consider(t, BezierEvaluate(curve.points, t));
    consider(1.0, curve.points[3]);

    nearest = best;
    offset = best - p;
    const Vector2<double> tangent = BezierTangent(curve.points, bestT);
    // The sign of the cross product of tangent and offset, where offset runs from p to the curve.
    // Tangent (1, 0) with offset (0, 2) gives 2 and true; a point lying on the curve gives 0 and
    // false.
    side = tangent.x * offset.y - tangent.y * offset.x > 0;
    return std::sqrt(offset.LengthSquared());
}

Vector2<double> BezierCurve::Evaluate(double t) const
{
    return Bezier(points, 3, t, nullptr, nullptr);
}

bool BezierCurve::Subdivide(double tolerance, BezierChordCallback callback, void* user) const
{
    // Written negated so that NaN is refused too. Both checks come before the first callback, so
    // false means no chord was reported. A NaN coordinate would make the length test fail at every
    // level and run to the full 2^24 chords.
    if (!(tolerance > 0.0))
        return false;
    for (Vector2<double> const& v : points)
        if (!Finite(v))
            return false;
    SubdivideCubic(points, tolerance, callback, user, 0);
    return true;
}

BezierCurve BezierCurve::GetSubcurve(double a, double b) const
{
    // b must be positive because a is divided by it below. It may exceed 1, which extends the
    // curve past its end.
    if (!(a >= 0.0 && b > 0.0 && a <= b) || !std::isfinite(b))
        throw std::invalid_argument("GetSubcurve: the range must satisfy 0 <= a <= b, b > 0");
    BezierCurve head, tail;
    Bezier(points, 3, b, head.points, nullptr);
    // The head covers 0..b, so a has to be rescaled to it: for a = 0.25, b = 0.75 the cut is at
    // 1/3 of the head.
    Bezier(head.points, 3, a / b, nullptr, tail.points);
    return tail;
}

void BezierConnectedCurveList::Shift(Vector2<double> const& v)
{
    for (BezierCurve& c : curves)
        for (Vector2<double>& p : c.points)
            p += v;
}

void BezierConnectedCurveList::Scale(Vector2<double> const& s)
{
    for (BezierCurve& c : curves)
        for (Vector2<double>& p : c.points)
            p = Vector2<double>(p.x * s.x, p.y * s.y);
}

// Turns about the origin, clockwise where y points down: (1, 0) goes to (0, 1). ScreenRotate90CCW
// is the exact inverse.
void BezierConnectedCurveList::ScreenRotate90CW()
{
    for (BezierCurve& c : curves)
        for (Vector2<double>& p : c.points)
            p = Vector2<double>(-p.y, p.x);
}

void BezierConnectedCurveList::ScreenRotate90CCW()
{
    for (BezierCurve& c : curves)
        for (Vector2<double>& p : c.points)
            p = Vector2<double>(p.y, -p.x);
}

bool BezierConnectedCurveList::Subdivide(double tolerance, BezierChordCallback callback, void* user) const
{
    bool all = true;
    // The call stands before the && so that one refused curve does not stop the later ones from
    // being flattened.
    for (BezierCurve const& c : curves)
        all = c.Subdivide(tolerance, callback, user) && all;
    return all;
}

double BezierConnectedCurveList::DistanceToPoint(Vector2<double> const& p, Vector2<double>& nearest,
                                                 Vector2<double>& offset, bool& side, int& depth) const
{
    // An empty list returns infinity and leaves the outputs untouched. On equal distances the
    // earlier curve wins. depth is passed to every search, so it ends with the value from the last
    // curve that had a root, which need not be the nearest.
    double best = std::numeric_limits<double>::infinity();
    for (BezierCurve const& c : curves) {
        Vector2<double> n, o;
        bool s = false;
        const double d = NearestPointOnCurve(p, c, n, o, s, depth);
        if (d < best) {
            best = d;
            nearest = n;
            offset = o;
            side = s;
        }
    }
    return best;
}
