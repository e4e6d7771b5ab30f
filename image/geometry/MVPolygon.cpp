#include "image/geometry/MVPolygon.h"

#include <algorithm>
#include <cmath>

template <typename T>
void MVPolygon<T>::Clear()
{
    points.clear();
    segments.clear();
}

template <typename T>
void MVPolygon<T>::AppendSegment(Vector2<T> const& from, Vector2<T> const& to)
{
    LineSegment s;
    s.start = from;
    const Vector2<T> d = to - from;
    s.length = std::sqrt(d.x * d.x + d.y * d.y);
    // A repeated point gives a zero-length segment: no direction, and its edge
    // takes no part in the distance (only its start point does).
    s.direction = s.length > T(0) ? Vector2<T>(d.x / s.length, d.y / s.length) : Vector2<T>();
    s.inverseSlope = std::abs(s.direction.y) < T(1e-7) ? T(0) : s.direction.x / s.direction.y;
    segments.push_back(s);
}

template <typename T>
void MVPolygon<T>::AddPoint(Vector2<T> const& p)
{
    if (!points.empty())
        AppendSegment(points.back(), p);
    points.push_back(p);
}

template <typename T>
bool MVPolygon<T>::IsPointInsidePolygon(Vector2<T> const& p) const
{
    // Even-odd rule on the edges between consecutive segment starts, the last
    // one wrapping to the first; each edge covers rows in (min y, max y].
    bool inside = false;
    const size_t n = segments.size();
    for (size_t i = 0; i < n; ++i) {
        const LineSegment& si = segments[i];
        const T y0 = si.start.y;
        const T y1 = segments[i + 1 < n ? i + 1 : 0].start.y;
        if ((y0 < p.y && p.y <= y1) || (y1 < p.y && p.y <= y0)) {
            const T x = (p.y - y0) * si.inverseSlope + si.start.x;
            if (p.x > x)
                inside = !inside;
        }
    }
    return inside;
}

template <typename T>
T MVPolygon<T>::DistanceToPoint(Vector2<T> const& p, bool& inside) const
{
    T edge = T(1000000);
    T vertexSquared = T(1000000);
    for (LineSegment const& s : segments) {
        const Vector2<T> g = p - s.start;
        const T h = s.direction.x * g.x + s.direction.y * g.y;
        if (s.length > T(0) && h >= T(0) && h <= s.length)
            edge = std::min(edge, std::abs(s.direction.x * g.y - s.direction.y * g.x));
        vertexSquared = std::min(vertexSquared, g.x * g.x + g.y * g.y);
    }
    inside = IsPointInsidePolygon(p);
    const T d = std::min(edge, static_cast<T>(std::sqrt(vertexSquared)));
    return inside ? d : -d;
}

template <typename T>
void MVPolygon<T>::StretchInDirection(T a, T b, T angle)
{
    const T c = std::cos(angle);
    const T s = std::sin(angle);
    for (Vector2<T>& p : points) {
        // Into the axis frame (rotate by -angle), scale, and back.
        const T u = (p.x * c + p.y * s) * a;
        const T v = (p.y * c - p.x * s) * b;
        p = Vector2<T>(u * c - v * s, u * s + v * c);
    }
    segments.clear();
    for (size_t i = 1; i < points.size(); ++i)
        AppendSegment(points[i - 1], points[i]);
}

template class MVPolygon<float>;
template class MVPolygon<double>;
