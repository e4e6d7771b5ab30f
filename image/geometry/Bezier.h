#pragma once
// Cubic Bezier curves in double precision and chains of them: evaluation,
// splitting, sub-curves, flattening into chords, and the nearest point on a
// curve (Schneider's root-finding method).
#include "image/geometry/Vector2.h"

#include <vector>

// Deepest split of the nearest-point root finder before a single crossing is
// accepted as it stands.
extern int gMax_Depth;

// De Casteljau's construction for degree 0..5 (throws std::invalid_argument
// outside that range). left receives the degree + 1 control points of the part
// from 0 to t, right those of the part from t to 1; either may be null.
Vector2<double> Bezier(Vector2<double> const* points, int degree, double t, Vector2<double>* left,
                       Vector2<double>* right);
// The cubic of points[0..3] at t, in closed form.
Vector2<double> BezierEvaluate(Vector2<double> const* points, double t);
// The cubic's derivative at t.
Vector2<double> BezierTangent(Vector2<double> const* points, double t);
// Flatness tolerance of the nearest-point root finder (2^-31 at start).
void Set_Precision(double epsilon);
// Whether w[1] and w[2] lie within epsilon of the line through w[0] and w[3].
bool Bezier_Flat_Enough(Vector2<double> const* w, double epsilon);

class BezierCurve;
// Distance from p to the curve; nearest is the curve's nearest point, offset
// nearest - p, side whether p lies on the screen-left of the tangent there, and
// depth the split depth at which the last root was accepted (kept when none is).
double NearestPointOnCurve(Vector2<double> const& p, BezierCurve const& curve, Vector2<double>& nearest,
                           Vector2<double>& offset, bool& side, int& depth);

using BezierChordCallback = void (*)(Vector2<double> const& from, Vector2<double> const& to, void* user);

class BezierCurve
{
public:
    Vector2<double> points[4];

    BezierCurve() = default;
    BezierCurve(Vector2<double> const& p0, Vector2<double> const& p1, Vector2<double> const& p2,
                Vector2<double> const& p3)
        : points{p0, p1, p2, p3} {}

    Vector2<double> Evaluate(double t) const;
    // Emits chords shorter than tolerance, in order from t = 0 to t = 1. Emits
    // nothing and returns false for a tolerance that is not positive or a
    // control point that is not finite; past a fixed split depth the remaining
    // part goes out as one chord.
    bool Subdivide(double tolerance, BezierChordCallback callback, void* user) const;
    // The part from a to b (0 <= a <= b, b > 0; throws std::invalid_argument otherwise).
    BezierCurve GetSubcurve(double a, double b) const;
    void DumpCurve() const {}
};

class BezierConnectedCurveList
{
public:
    std::vector<BezierCurve> curves;

    void push_back(BezierCurve const& c) { curves.push_back(c); }
    void Shift(Vector2<double> const& v);
    void Scale(Vector2<double> const& s);
    // Quarter turns as seen on a screen whose y grows downward.
    void ScreenRotate90CW();
    void ScreenRotate90CCW();
    // Each curve in order; false when any curve refused its input.
    bool Subdivide(double tolerance, BezierChordCallback callback, void* user) const;
    // The smallest distance over all curves, outputs from the first curve that
    // reached it (depth from every search in turn). Infinity, outputs untouched,
    // for an empty list.
    double DistanceToPoint(Vector2<double> const& p, Vector2<double>& nearest, Vector2<double>& offset,
                           bool& side, int& depth) const;
    void DumpCurve() const {}
};
