/*
 * Supplies the coordinate pair the geometry code calculates with, plus a fixed-point number that
 * can be stored in it. The general template does its arithmetic in its own component type, so
 * integer vectors truncate on division and can overflow in products. Fixed-point pairs get a
 * separate, smaller version.
 */
#pragma once
// A plain pair of coordinates: pixel positions, sizes, offsets, directions.
#include <cmath>
#include <cstdint>

// 16.16 fixed point held in a signed 32-bit integer (the value times 65536).
struct fixdec
{
    int32_t raw = 0;

    fixdec() = default;
    constexpr explicit fixdec(int32_t rawValue) : raw(rawValue) {}
    // Rounds to the nearest step, halves upward: 1.5 becomes 98304. v must lie in -32768 up to
    // just under 32768, since converting an out-of-range double to int32_t is undefined.
    static fixdec FromDouble(double v) { return fixdec(static_cast<int32_t>(std::floor(v * 65536.0 + 0.5))); }
    double ToDouble() const { return raw / 65536.0; }
    bool operator==(fixdec const& o) const { return raw == o.raw; }
    bool operator<(fixdec const& o) const { return raw < o.raw; }
};

template <typename T>
struct Vector2
{
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T xv, T yv) : x(xv), y(yv) {}
    // Explicit because it can lose information: (1.9, -1.9) converted to int becomes (1, -1).
    template <typename U>
    constexpr explicit Vector2(Vector2<U> const& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

    constexpr bool operator==(Vector2 const& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(Vector2 const& o) const { return !(*this == o); }

    constexpr Vector2 operator+(Vector2 const& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(Vector2 const& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator-() const { return Vector2(-x, -y); }
    constexpr Vector2 operator*(T s) const { return Vector2(x * s, y * s); }
    constexpr Vector2 operator/(T s) const { return Vector2(x / s, y / s); }
    constexpr Vector2& operator+=(Vector2 const& o) { x += o.x; y += o.y; return *this; }
    constexpr Vector2& operator-=(Vector2 const& o) { x -= o.x; y -= o.y; return *this; }
    constexpr Vector2& operator*=(T s) { x *= s; y *= s; return *this; }
    constexpr Vector2& operator/=(T s) { x /= s; y /= s; return *this; }

    constexpr T Dot(Vector2 const& o) const { return x * o.x + y * o.y; }
    // z of the 3-D cross product.
    constexpr T Cross(Vector2 const& o) const { return x * o.y - y * o.x; }
    // Calculated in T: with int, a component of 50000 already exceeds the range. Normalized widens
    // to double before squaring.
    constexpr T LengthSquared() const { return x * x + y * y; }
    T Length() const { return static_cast<T>(std::sqrt(static_cast<double>(LengthSquared()))); }

    // Unit vector; a vector shorter than 1e-10 becomes (1, 0).
    Vector2 Normalized() const
    {
        const double len = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
        if (len < 1e-10)
            return Vector2(T(1), T(0));
        return Vector2(static_cast<T>(x / len), static_cast<T>(y / len));
    }
};

template <>
struct Vector2<fixdec>
{
    fixdec x{};
    fixdec y{};

    constexpr Vector2() = default;
    constexpr Vector2(fixdec xv, fixdec yv) : x(xv), y(yv) {}
    bool operator==(Vector2 const& o) const { return x == o.x && y == o.y; }
};

// T is deduced from both arguments, so the scalar must have exactly the component type: 2.0f, not
// 2.0, for a float vector.
template <typename T>
constexpr Vector2<T> operator*(T s, Vector2<T> const& v)
{
    return Vector2<T>(v.x * s, v.y * s);
}

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;
using Vector2d = Vector2<double>;
