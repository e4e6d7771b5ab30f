/*
 * Builds directed lines from an origin and a direction and measures against them. Both
 * constructors go through the setters, which scale the direction to unit length unless told it
 * already has it. The signed distances are dot or cross products with that direction, so they are
 * in coordinate units only while its length is 1. Intersecting solves two linear equations for the
 * line parameters, and the overload that yields a point feeds t back into PointAlongLine.
 */
#include "image/geometry/Line2.h"

#include <cmath>
#include <utility>

template <typename T>
Vector2<T> NormalizedDirection(T dx, T dy)
{
    // Widening before multiplying keeps float input in range: 1e30 squared overflows float but not
    // double.
    const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    // A NaN length falls through to the division on purpose: garbage stays visible.
    if (len < 1e-10)
        return Vector2<T>(T(1), T(0));
    return Vector2<T>(static_cast<T>(dx / len), static_cast<T>(dy / len));
}

template Vector2<float> NormalizedDirection<float>(float, float);
template Vector2<double> NormalizedDirection<double>(double, double);

template <typename T>
Line2<T>::Line2(Vector2<T> const& point, Vector2<T> const& dir, bool isNormalized)
{
    Set_Point_and_Direction(point, dir, isNormalized);
}

template <typename T>
Line2<T>::Line2(Vector2<T> const& p1, Vector2<T> const& p2)
{
    Set_Points(p1, p2);
}

template <typename T>
void Line2<T>::Set_Point_and_Direction(Vector2<T> const& point, Vector2<T> const& dir, bool isNormalized)
{
    origin = point;
    // A direction passed as normalised is not checked; one of length 2 would double what the
    // distance methods return.
    direction = isNormalized ? dir : NormalizedDirection(dir.x, dir.y);
}

template <typename T>
void Line2<T>::Set_Points(Vector2<T> const& p1, Vector2<T> const& p2)
{
    origin = p1;
    direction = NormalizedDirection<T>(p2.x - p1.x, p2.y - p1.y);
}

template <typename T>
Vector2<T> Line2<T>::PointAlongLine(T t) const
{
    return Vector2<T>(origin.x + t * direction.x, origin.y + t * direction.y);
}

template <typename T>
T Line2<T>::ProjectedDistanceFromOrigin(Vector2<T> const& p) const
{
    return (p.x - origin.x) * direction.x + (p.y - origin.y) * direction.y;
}

template <typename T>
T Line2<T>::DistanceFromLeftSide(Vector2<T> const& p) const
{
    return (p.y - origin.y) * direction.x - (p.x - origin.x) * direction.y;
}

template <typename T>
T Line2<T>::DistanceFromLeftSideScreen(Vector2<T> const& p) const
{
    return (p.x - origin.x) * direction.y - (p.y - origin.y) * direction.x;
}

template <typename T>
T Line2<T>::Distance(Vector2<T> const& p) const
{
    return std::abs(DistanceFromLeftSideScreen(p));
}

template <typename T>
Line2<T> Line2<T>::Offset_Left(T d) const
{
    Line2 moved;
    // (-direction.y, direction.x) is the direction after a quarter turn to the left, so direction
    // (1, 0) with d = 3 moves the origin by (0, 3).
    moved.origin = Vector2<T>(origin.x + d * -direction.y, origin.y + d * direction.x);
    moved.direction = direction;
    return moved;
}

template <typename T>
void Line2<T>::FlipDirection()
{
    direction = -direction;
}

template <typename T>
void Line2<T>::Zoom(double z)
{
    origin = Vector2<T>(static_cast<T>(origin.x / z), static_cast<T>(origin.y / z));
}

template <typename T>
int Line2<T>::Intersection(Line2 const& other, T& t, T& u) const
{
    // t direction - u other.direction = other.origin - origin, solved by
    // Gauss-Jordan elimination with partial pivoting.
    T r0[3] = {direction.x, -other.direction.x, other.origin.x - origin.x};
    T r1[3] = {direction.y, -other.direction.y, other.origin.y - origin.y};
    // Taking the larger first coefficient as pivot limits rounding and copes with direction.x = 0.
    // Swapping whole rows only reorders the equations, so column 0 still belongs to t and column 1
    // to u.
    if (std::abs(r1[0]) > std::abs(r0[0]))
        std::swap(r0, r1);
    if (static_cast<double>(std::abs(r0[0])) < 1e-10)
        return -1;
    const T pivot = r0[0];
    for (T& v : r0)
        v /= pivot;
    const T f = r1[0];
    for (int k = 0; k < 3; ++k)
        r1[k] -= f * r0[k];
    // This is the determinant divided by the pivot, near 0 for parallel directions. Coincident
    // lines also end here, having no single crossing.
    if (static_cast<double>(std::abs(r1[1])) < 1e-10)
        return -1;
    const T pivot2 = r1[1];
    r1[1] /= pivot2;
    r1[2] /= pivot2;
    const T g = r0[1];
    r0[1] -= g * r1[1];
    r0[2] -= g * r1[2];
    t = r0[2];
    u = r1[2];
    return 0;
}

template <typename T>
int Line2<T>::Intersection(Line2 const& other, Vector2<T>& point) const
{
    T t, u;
    const int code = Intersection(other, t, u);
    if (code == 0)
        point = PointAlongLine(t);
    return code;
}

template <typename T>
Line2<T> Line2<T>::Perpendicular_Bisector(Vector2<T> const& p1, Vector2<T> const& p2)
{
    Line2 bisector;
    bisector.origin = Vector2<T>((p1.x + p2.x) / T(2), (p1.y + p2.y) / T(2));
    // The step from p1 to p2 turned left: (0, 0) and (2, 0) give origin (1, 0) and direction (0,
    // 1).
    bisector.direction = NormalizedDirection<T>(-(p2.y - p1.y), p2.x - p1.x);
    return bisector;
}

template class Line2<float>;
template class Line2<double>;
