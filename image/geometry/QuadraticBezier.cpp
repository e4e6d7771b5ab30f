/*
 * Measures how far a point lies from quadratic Bezier pieces and from an outline joined out of
 * them. For one piece, the condition that the distance is stationary becomes a cubic in the curve
 * parameter; its real roots are clamped to 0..1 and compared with the ends. For an outline, a ray
 * crossing count first settles inside or outside, which gives the sign, and only then are the
 * pieces measured. The control points are indexed 0 to 2 without a check, so code that changes the
 * public vector must keep three entries in it.
 */
#include "image/geometry/QuadraticBezier.h"

#include <algorithm>
#include <stdexcept>

#include "image/system/NumericFunctions.h"

namespace {

// Half the square root of 3, the imaginary part of the complex cube roots of 1, which is why it
// recurs in the cubic's closed forms.
constexpr double kHalfSqrt3 = 0.8660254037844386;

Vector2<double> PointAt(std::vector<Vector2<double>> const& p, double t)
{
    // The weights add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25.
    const double s = 1.0 - t;
    const double a = s * s, b = 2.0 * t * s, c = t * t;
    return Vector2<double>(a * p[0].x + b * p[1].x + c * p[2].x, a * p[0].y + b * p[1].y + c * p[2].y);
}

Vector2<double> TangentAt(std::vector<Vector2<double>> const& p, double t)
{
    // Derivative of the weights in PointAt, so they add up to 0. At t = 0 the result is 2 (p[1] -
    // p[0]), a zero vector when the control point sits on the start.
    const double a = -2.0 * (1.0 - t), b = 2.0 - 4.0 * t, c = 2.0 * t;
    return Vector2<double>(a * p[0].x + b * p[1].x + c * p[2].x, a * p[0].y + b * p[1].y + c * p[2].y);
}

double Clamp01(double t)
{
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

// The stationary parameters of |Q(t) - p|^2: roots of (Q(t) - p) . Q'(t) = 0.
int StationaryParameters(std::vector<Vector2<double>> const& q, Vector2<double> const& p, double& t1, double& t2,
                         double& t3)
{
    // With these, Q(t) - p = A t^2 + 2 B t + C and Q'(t) = 2 A t + 2 B. Multiplying the two out
    // gives the four coefficients passed below. Evenly spaced points on a line make A zero, and
    // the equation is then no longer cubic.
    const Vector2<double> A = q[0] - q[1] * 2.0 + q[2];
    const Vector2<double> B = q[1] - q[0];
    const Vector2<double> C = q[0] - p;
    return QuadraticBezierCurve::solveCubicRoot(2.0 * A.Dot(A), 6.0 * A.Dot(B), 4.0 * B.Dot(B) + 2.0 * A.Dot(C),
                                                2.0 * B.Dot(C), t1, t2, t3);
}

bool IsStraight(std::vector<Vector2<double>> const& q)
{
    // The cross product is twice the area of the control triangle. The limit is absolute, so it
    // depends on the scale of the coordinates: a small enough curve counts as straight.
    return std::abs((q[2].x - q[1].x) * (q[0].y - q[1].y) - (q[0].x - q[1].x) * (q[2].y - q[1].y)) < 1e-5;
}

// y (a y^2 + o) = 0 shifted by s: the roots when the depressed constant is 0.
int SymmetricRoots(double a, double o, double s, double& x1, double& x2, double& x3)
{
    // Besides y = 0 the roots are y^2 = -o / a: a = 1, o = -4, s = 0 gives -2, 0, 2. When that
    // quotient is not positive the outer two are imaginary, and x3 returns their magnitude instead
    // of a root.
    const double q = -o / a;
    if (q > 0) {
        const double r = std::sqrt(q);
        x1 = -s - r;
        x2 = -s;
        x3 = -s + r;
        return 3;
    }
    x1 = -s;
    x2 = -s;
    x3 = std::sqrt(-q);
    return 1;
}

} // namespace

QuadraticBezierCurve::QuadraticBezierCurve() : controlPoints(3) {}

QuadraticBezierCurve::QuadraticBezierCurve(Vector2<double> const& start, Vector2<double> const& control,
                                           Vector2<double> const& end)
    : controlPoints{start, control, end}
{
}

QuadraticBezierCurve::QuadraticBezierCurve(std::vector<Vector2<double>> const& points) : controlPoints(points)
{
    if (controlPoints.size() != 3)
        throw std::invalid_argument("QuadraticBezierCurve needs exactly three control points");
}

// Shifts x to remove the square term, then rescales so that a single number f decides the kind of
// roots, solves for z and maps back with x = g z - s. For x^3 - 7 x + 6: o = -7, m = 6, f =
// -1.417, g = 18/7; z = -1.167, 0.389, 0.778 becomes x = -3, 1, 2.
int QuadraticBezierCurve::solveCubicRoot(double a, double b, double c, double d, double& x1, double& x2, double& x3)
{
    x1 = x2 = x3 = 0;
    const bool cubic = std::abs(a) > 1e-16;
    // a y^3 + o y + m = 0 with x = y - s is the depressed form.
    double m = 0, o = 0, s = 0;
    if (cubic) {
        const double e = b / a;
        // Substituting x = y - b / (3 a) leaves m as the constant and o as the linear coefficient.
        // For x^3 - 6 x^2 + 11 x - 6 this gives s = -2, o = -1, m = 0, and the symmetric case
        // returns 1, 2, 3.
        m = ((-2 * b * e / 9 + c) * e) / (-3) + d;
        o = c - b * e / 3;
        if (std::abs(m) < 1e-16)
            m = 0;
        s = e / 3;
    }
    // y = g z turns it into 2 f z^3 + 3 z - 1 = 0, with h = f + 1.
    double f = 0, g = 0, h = 1;
    // With o near 0 the rescaling would divide by it; f and g then stay 0, and the branch for a
    // vanishing o returns before they are used.
    if (std::abs(o) > 1e-16) {
        f = 13.5 * ((m / o) * (m / o)) * (a / o);
        g = -3 * m / o;
        h = f + 1;
    }

    if (!cubic) {
        x3 = 0;
        return SolveQuadratic(b, c, d, x1, x2);
    }
    if (m == 0) {
        if (std::abs(o) >= 1e-16)
            return SymmetricRoots(a, o, s, x1, x2, x3);
        // A triple root.
        x1 = x2 = -s;
        x3 = 0;
        return 1;
    }
    if (std::abs(o) < 1e-16) {
        // Only a y^3 + m = 0 remains. The real root is y and the complex pair is y (-1/2 +- i
        // sqrt(3)/2): x^3 - 8 = 0 gives x1 = 2, x2 = -1, x3 = 1.732.
        const double q = std::cbrt(std::abs(m / a));
        const double y = m / a > 0 ? -q : q;
        x1 = y - s;
        x2 = -(y / 2 + s);
        x3 = std::abs(y) * kHalfSqrt3;
        return 1;
    }

    const double H = std::abs(h);
    // Distance of H from 1. For h >= 0 it is f itself, taken directly so that
    // nearly symmetric roots (f near 0) keep their precision.
    enum { OneReal, DoubleRoot, ThreeReal, Symmetric } kind;
    double r = 0; // 1 - H for three real roots
    // The discriminant of the z equation is -108 f (f + 2). Three real roots therefore need f
    // between -2 and 0, f = -2 gives the double root, and anything outside leaves one. Since f =
    // -2 is seldom hit exactly after rounding, a narrow band around H = 1 stands for it.
    if (h >= 0) {
        if (f > 0)
            kind = OneReal;
        else if (f < 0) {
            kind = ThreeReal;
            r = -f;
        } else
            kind = Symmetric;
    } else if (H > 1.0000000000002)
        kind = OneReal;
    else if (H >= 0.9999999999998)
        kind = DoubleRoot;
    else {
        kind = ThreeReal;
        r = 1 - H;
    }

    switch (kind) {
    case Symmetric:
        return SymmetricRoots(a, o, s, x1, x2, x3);
    // u is acosh(H) / 6, written as a logarithm. For h > 0, H^2 - 1 equals f (f + 2), and log1p
    // keeps the digits of a tiny f that adding it to 1 first would lose.
    case OneReal: {
        // H = cosh(6u).
        const double u = h > 0 ? std::log1p(std::sqrt(f * (f + 2)) + f) / 6
                               : std::log(std::sqrt((H - 1) * (H + 1)) + H) / 6;
        const double C = std::cosh(u), S = std::sinh(u);
        if (h > 0) {
            // As f nears 0, C nears 1 and x1 nears 1/3, the root of 3 z - 1 = 0. The equation has
            // no z^2 term, so its roots add up to 0 and the pair's real part is -x1 / 2.
            const double k = 0.25 / ((0.5 - C) * (C + 0.5));
            x1 = -k;
            x2 = 0.5 * k;
            x3 = (C / S) * k * kHalfSqrt3;
        } else {
            const double k = -0.25 / ((kHalfSqrt3 - C) * (C + kHalfSqrt3));
            x1 = -k;
            x2 = 0.5 * k;
            x3 = k * (S / C) * kHalfSqrt3;
        }
        x1 = g * x1 - s;
        x2 = g * x2 - s;
        // The shift s is real, so an imaginary part takes only the scale; g can be negative, hence
        // the absolute value.
        x3 = std::abs(g * x3);
        return 1;
    }
    case DoubleRoot:
        // At f = -2 the equation is -4 z^3 + 3 z - 1 = 0, with roots -1 and twice 0.5. For x^3 - 3
        // x + 2, g = 2 turns them into -2 and 1.
        x1 = g * -1.0 - s;
        x2 = g * 0.5 - s;
        x3 = 0;
        return 2;
    case ThreeReal:
        // acos loses precision as H approaches 1, so values of r up to 1e-4 use the series below
        // instead.
        if (r > 1e-4) {
            const double theta = std::acos(H) / 6;
            const double C = std::cos(theta), S = std::sin(theta);
            if (h >= 0) {
                x1 = 0.25 / ((-kHalfSqrt3 * C + 0.5 * S) * S);
                x2 = 0.25 / ((0.5 * S + kHalfSqrt3 * C) * S);
                x3 = 0.25 / ((kHalfSqrt3 - S) * (kHalfSqrt3 + S));
            } else {
                x2 = 0.25 / ((kHalfSqrt3 * S + 0.5 * C) * C);
                x3 = 0.25 / ((0.5 * C - kHalfSqrt3 * S) * C);
                x1 = 0.25 / ((kHalfSqrt3 - C) * (kHalfSqrt3 + C));
            }
        } else if (h >= 0) {
            // Series about r = 0 for nearly symmetric roots.
            const double U = ((0.0016257684296093074 * r + 0.0054869684499314125) * r + 0.024691358024691357) * r +
                             0.3333333333333333;
            const double W =
                (1 - ((0.0011919391098917848 * r + 0.0045010288065843625) * r + 0.027777777777777776) * r) /
                std::sqrt(r) * 2.449489742783178;
            x1 = -(U + W) / 2;
            x2 = U;
            x3 = -(U - W) / 2;
        } else {
            // Series about r = 0 for nearly double roots.
            const double U = ((0.034141137021795456 * r + 0.0823045267489712) * r + 0.2222222222222222) * r + 1;
            const double W = (((0.009166579345120154 * r + 0.021454903978052126) * r + 0.05401234567901234) * r +
                              0.16666666666666666) *
                             std::sqrt(r) * 2.449489742783178;
            x1 = -U;
            x2 = (U - W) / 2;
            x3 = (U + W) / 2;
        }
        x1 = g * x1 - s;
        x2 = g * x2 - s;
        x3 = g * x3 - s;
        if (g < 0)
            std::swap(x1, x3);
        return 3;
    }
    return 0;
}

double QuadraticBezierCurve::DistanceToPoint(Vector2<double> const& p, Vector2<double>& nearest, bool& side) const
{
    double roots[3];
    const int n = StationaryParameters(controlPoints, p, roots[0], roots[1], roots[2]);
    const Vector2<double>& p0 = controlPoints[0];
    const Vector2<double>& p2 = controlPoints[2];
    // Without a stationary parameter the nearest point is an end.
    double bestT = (p - p0).LengthSquared() < (p - p2).LengthSquared() ? 0.0 : 1.0;
    Vector2<double> best = bestT == 0.0 ? p0 : p2;
    double bestSquared = (p - best).LengthSquared();
    // Only the first n entries are parameters; with one real root the other two describe the
    // complex pair and must not be tried.
    for (int i = 0; i < n; ++i) {
        // A root outside 0..1 becomes an end, which is already among the candidates, so the strict
        // comparison below leaves the result alone.
        const double t = Clamp01(roots[i]);
        const Vector2<double> q = PointAt(controlPoints, t);
        const double d2 = (p - q).LengthSquared();
        if (d2 < bestSquared) {
            bestSquared = d2;
            best = q;
            bestT = t;
        }
    }
    nearest = PointAt(controlPoints, bestT);
    const Vector2<double> tangent = TangentAt(controlPoints, bestT);
    side = tangent.x * (nearest.y - p.y) - tangent.y * (nearest.x - p.x) >= 0;
    return (p - nearest).Length();
}

double QuadraticBezierCurve::DistanceToPointOnCurve(Vector2<double> const& p, bool& side) const
{
    double roots[3];
    const int n = StationaryParameters(controlPoints, p, roots[0], roots[1], roots[2]);
    double candidate = roots[0];
    // Only three roots need comparing. A double root of a cubic derivative is a level spot where
    // the distance keeps rising or falling, not a minimum, so with two roots the simple one in
    // roots[0] suffices.
    if (n == 3) {
        double best = (p - PointAt(controlPoints, Clamp01(roots[0]))).LengthSquared();
        for (int i = 1; i < 3; ++i) {
            const double d2 = (p - PointAt(controlPoints, Clamp01(roots[i]))).LengthSquared();
            if (d2 < best) {
                best = d2;
                candidate = roots[i];
            }
        }
    }
    // Without a stationary parameter roots[0] is 0 and the ends decide.
    double t = Clamp01(candidate);
    const double K = (p - PointAt(controlPoints, t)).Length();
    if (K > (p - controlPoints[2]).Length())
        t = 1.0;
    else if ((p - controlPoints[0]).Length() < K)
        t = 0.0;
    const Vector2<double> nearest = PointAt(controlPoints, t);
    const Vector2<double> tangent = TangentAt(controlPoints, t);
    // A point exactly on the curve gives 0 and so false here, while DistanceToPoint reports true
    // for it.
    side = (nearest.y - p.y) * tangent.x - (nearest.x - p.x) * tangent.y > 0;
    return (p - nearest).Length();
}

void QuadraticBezierConnectedCurveList::Append(QuadraticBezierCurve const& c, double closeDistance)
{
    if (!curves.empty()) {
        Vector2<double>& start = curves.front().controlPoints[0];
        // Runs before c is added, so the first piece is never compared with itself. The outline's
        // start moves and c stays as given: with the start at (0, 0) and c ending at (0.6, 0), a
        // limit of 1 moves the start and 1e-8 does not.
        if ((start - c.controlPoints[2]).Length() < closeDistance)
            start = c.controlPoints[2];
    }
    curves.push_back(c);
}

void QuadraticBezierConnectedCurveList::push_back(QuadraticBezierCurve const& c)
{
    Append(c, 1e-8);
}

void QuadraticBezierConnectedCurveList::push_back(QuadraticBezierConnectedCurveList const& other)
{
    // A copy first: other may be this very list.
    const std::vector<QuadraticBezierCurve> pieces = other.curves;
    for (QuadraticBezierCurve const& c : pieces)
        Append(c, 1.0);
}

void QuadraticBezierConnectedCurveList::StretchInDirection(double a, double b, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (QuadraticBezierCurve& curve : curves)
        for (Vector2<double>& p : curve.controlPoints) {
            // Moving the control points is enough, because a linear map of a Bezier curve is the
            // curve of the mapped points. Ends shared by two pieces go through the same arithmetic
            // and stay equal.
            const double u = (p.x * c + p.y * s) * a;
            const double v = (p.y * c - p.x * s) * b;
            p = Vector2<double>(u * c - v * s, u * s + v * c);
        }
}

double QuadraticBezierConnectedCurveList::InteriorDistanceToPoint(Vector2<double> const& p, int skip,
                                                                  bool& inside) const
{
    // Crossings of the ray from p toward +x.
    int crossings = 0;
    for (QuadraticBezierCurve const& curve : curves) {
        std::vector<Vector2<double>> const& q = curve.controlPoints;
        if (IsStraight(q)) {
            // A level piece runs parallel to the ray and is left out, which also avoids dividing
            // by zero.
            const double dy = q[2].y - q[0].y;
            if (std::abs(dy) <= 1e-16)
                continue;
            const double u = (p.y - q[0].y) / dy;
            if (u >= 0 && u <= 1 && q[0].x + u * (q[2].x - q[0].x) > p.x)
                ++crossings;
        } else {
            double t[2];
            // Solves y(t) = p.y, so one piece can be crossed twice: control heights 0, 2, 0 with
            // p.y = 0.75 give t = 0.25 and 0.75.
            const int n = SolveQuadratic(q[0].y - 2 * q[1].y + q[2].y, 2 * q[1].y - 2 * q[0].y, q[0].y - p.y, t[0], t[1]);
            for (int i = 0; i < n; ++i)
                if (t[i] >= 0 && t[i] <= 1 && p.x <= PointAt(q, t[i]).x)
                    ++crossings;
        }
    }
    inside = crossings % 2 == 1;

    const int state = inside ? 2 : 1;
    // inside is already set at this point, so a caller that skips can still rely on it although
    // the returned 0 carries no sign.
    if (skip == 0 || skip == state)
        return 0;

    // A piece lies inside the box of its control points, so no point of it is
    // nearer than that box. The piece with the nearest box is measured first;
    // every other piece whose box lies clearly beyond the nearest distance so
    // far is skipped (the margin keeps rounding from skipping a piece that
    // would be measured as nearer, so the result is the plain minimum).
    auto boxDistance = [&p](std::vector<Vector2<double>> const& q) {
        // The gap along one axis, 0 within the box's span: for x from 2 to 5, p.x = 0 gives 2 and
        // p.x = 3 gives 0. A point inside the box gets distance 0, so that piece is never skipped.
        const double dx = std::max({std::min({q[0].x, q[1].x, q[2].x}) - p.x, 0.0,
                                    p.x - std::max({q[0].x, q[1].x, q[2].x})});
        const double dy = std::max({std::min({q[0].y, q[1].y, q[2].y}) - p.y, 0.0,
                                    p.y - std::max({q[0].y, q[1].y, q[2].y})});
        return std::sqrt(dx * dx + dy * dy);
    };
    // side is discarded because the crossing count already decides the sign.
    auto measure = [&p](QuadraticBezierCurve const& curve) {
        std::vector<Vector2<double>> const& q = curve.controlPoints;
        bool side = false;
        return IsStraight(q) ? DistanceToLineSegment(q[0], q[2], p) : curve.DistanceToPointOnCurve(p, side);
    };
    size_t first = 0;
    double firstBox = 1e300;
    for (size_t i = 0; i < curves.size(); ++i) {
        const double b = boxDistance(curves[i].controlPoints);
        if (b < firstBox) {
            firstBox = b;
            first = i;
        }
    }
    // Also the upper limit of the result: an empty outline has no crossings and, if not skipped,
    // returns -1e11.
    double distance = 1e11;
    if (!curves.empty())
        distance = std::min(distance, measure(curves[first]));
    for (size_t i = 0; i < curves.size(); ++i) {
        if (i == first || boxDistance(curves[i].controlPoints) > distance * (1.0 + 1e-9))
            continue;
        // Each nearer piece tightens the limit for the boxes still to come.
        distance = std::min(distance, measure(curves[i]));
    }
    return inside ? distance : -distance;
}
