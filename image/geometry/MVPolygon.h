#pragma once
// An outline of points with its segment list: even-odd inside test, signed
// distance to the outline, and stretching along a rotated axis. No segment
// joins the last point to the first: a closed outline repeats its first point.
#include <vector>

#include "image/geometry/Vector2.h"

template <typename T>
class MVPolygon
{
public:
    struct LineSegment
    {
        Vector2<T> start;
        // Unit vector toward the next point; (0, 0) for a segment of length 0.
        Vector2<T> direction;
        T length{};
        // direction.x / direction.y, or 0 for a (nearly) horizontal segment.
        T inverseSlope{};
    };

    std::vector<Vector2<T>> points;
    std::vector<LineSegment> segments;

    MVPolygon() = default;

    void Clear();
    // Appends p and, when there is a previous point, the segment toward p.
    void AddPoint(Vector2<T> const& p);

    bool IsPointInsidePolygon(Vector2<T> const& p) const;
    // Distance to the nearest edge or vertex, positive inside, negative outside.
    T DistanceToPoint(Vector2<T> const& p, bool& inside) const;
    // Scales by a along the axis at angle radians and by b across it, about the origin.
    void StretchInDirection(T a, T b, T angle);

private:
    void AppendSegment(Vector2<T> const& from, Vector2<T> const& to);
};

extern template class MVPolygon<float>;
extern template class MVPolygon<double>;
