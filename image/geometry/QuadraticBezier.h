#pragma once
// Closed outlines made of quadratic Bezier pieces in double precision: a
// cubic equation solver, the distance from a point to one piece, and the
// signed distance to a whole outline (positive inside, negative outside).
#include <cmath>
#include <vector>

#include "image/geometry/Vector2.h"

class QuadraticBezierCurve
{
public:
    // Always three points: start, control, end.
    std::vector<Vector2<double>> controlPoints;

    QuadraticBezierCurve();
    QuadraticBezierCurve(Vector2<double> const& start, Vector2<double> const& control, Vector2<double> const& end);
    // Throws std::invalid_argument unless points holds exactly three points.
    explicit QuadraticBezierCurve(std::vector<Vector2<double>> const& points);

    // Real roots of a x^3 + b x^2 + c x + d = 0 and their count (1, 2 or 3;
    // for a non-cubic equation what SolveQuadratic returns). With one root,
    // x2 and x3 carry the real part and the imaginary magnitude of the
    // complex pair (x2 = x1, x3 = 0 for a triple root). With two, x1 is the
    // simple root and x2 the double one.
    static int solveCubicRoot(double a, double b, double c, double d, double& x1, double& x2, double& x3);

    // Nearest point of the piece to p over every stationary parameter and
    // both ends; side is cross(tangent, nearest - p) >= 0 at that point.
    double DistanceToPoint(Vector2<double> const& p, Vector2<double>& nearest, bool& side) const;
    // The same distance, choosing among the stationary parameters as the
    // outline's interior distance does; side is strict (> 0).
    double DistanceToPointOnCurve(Vector2<double> const& p, bool& side) const;
};

class QuadraticBezierConnectedCurveList
{
public:
    // Pieces in order, each starting where the previous ends, the last ending
    // at the first one's start.
    std::vector<QuadraticBezierCurve> curves;

    virtual ~QuadraticBezierConnectedCurveList() = default;

    // Appends c; when c ends within 1e-8 of the outline's start, that start
    // is moved onto c's end exactly so that the outline closes without a seam.
    void push_back(QuadraticBezierCurve const& c);
    // Appends every piece of other, closing as above within a distance of 1.
    void push_back(QuadraticBezierConnectedCurveList const& other);
    // Scales by a along the axis at angle radians and by b across it, about the origin.
    void StretchInDirection(double a, double b, double angle);
    // Signed distance to the outline, positive inside (even-odd rule). skip 1
    // or 2 returns 0 unmeasured for a point outside (1) or inside (2); skip 0
    // never measures; 3 always does.
    double InteriorDistanceToPoint(Vector2<double> const& p, int skip, bool& inside) const;

private:
    void Append(QuadraticBezierCurve const& c, double closeDistance);
};

// Distance from p to the segment from a to b.
template <typename T>
T DistanceToLineSegment(Vector2<T> const& a, Vector2<T> const& b, Vector2<T> const& p)
{
    const Vector2<T> d = b - a;
    if (d.Dot(p - a) < T(0))
        return (p - a).Length();
    if (d.Dot(p - b) > T(0))
        return (p - b).Length();
    const T len = d.Length();
    const Vector2<T> n = static_cast<double>(len) < 1e-10 ? Vector2<T>(T(0), T(-1)) : Vector2<T>(d.y / len, -d.x / len);
    const T e = std::abs((p - a).Dot(n));
    const T nl = n.Length();
    return nl > T(0.001) ? e / nl : e;
}
