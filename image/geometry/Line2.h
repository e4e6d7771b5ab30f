#pragma once
// Infinite 2-D line in point-and-direction form, with signed side distances in
// mathematical (y up) and screen (y down) orientation.
#include "image/geometry/Vector2.h"

template <typename T>
class Line2
{
public:
    // Leaves origin and direction at their defaults; set them before use.
    Line2() = default;
    // direction is kept as passed when isNormalized, else normalised.
    Line2(Vector2<T> const& point, Vector2<T> const& direction, bool isNormalized);
    // Through p1 toward p2; (1, 0) when the points coincide.
    Line2(Vector2<T> const& p1, Vector2<T> const& p2);

    void Set_Point_and_Direction(Vector2<T> const& point, Vector2<T> const& direction, bool isNormalized);
    void Set_Points(Vector2<T> const& p1, Vector2<T> const& p2);

    Vector2<T> const& Origin() const { return origin; }
    Vector2<T> const& Direction() const { return direction; }

    Vector2<T> PointAlongLine(T t) const;
    T ProjectedDistanceFromOrigin(Vector2<T> const& p) const;
    // Positive on the left of the direction when y points up.
    T DistanceFromLeftSide(Vector2<T> const& p) const;
    // Positive on the left of the direction when y points down.
    T DistanceFromLeftSideScreen(Vector2<T> const& p) const;
    T Distance(Vector2<T> const& p) const;

    // The line moved by d toward its left (y up).
    Line2 Offset_Left(T d) const;
    void FlipDirection();
    // Divides the origin by z; the direction is unchanged.
    void Zoom(double z);

    // 0 with origin + t direction == other.origin + u other.direction;
    // -1 for (nearly) parallel lines, leaving t and u untouched.
    int Intersection(Line2 const& other, T& t, T& u) const;
    int Intersection(Line2 const& other, Vector2<T>& point) const;

    static Line2 Perpendicular_Bisector(Vector2<T> const& p1, Vector2<T> const& p2);

private:
    Vector2<T> origin;
    Vector2<T> direction;
};

// Unit vector along (dx, dy), the length taken in double; (1, 0) below 1e-10.
template <typename T>
Vector2<T> NormalizedDirection(T dx, T dy);

extern template class Line2<float>;
extern template class Line2<double>;
