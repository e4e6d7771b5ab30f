#pragma once
// Half-open pixel rectangles (right and bottom exclusive, y down), their
// arithmetic and their division into blocks, tiles and strips.
#include <cstdint>
#include <vector>

#include "image/geometry/Vector2.h"

class DoubleRect;

class IntRect
{
public:
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr IntRect() = default;
    constexpr IntRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    constexpr IntRect(Vector2<int> const& upperLeft, Vector2<int> const& lowerRight)
        : left(upperLeft.x), top(upperLeft.y), right(lowerRight.x), bottom(lowerRight.y) {}

    void Set(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void Set(Vector2<int> const& ul, Vector2<int> const& lr) { Set(ul.x, ul.y, lr.x, lr.y); }
    void Set(IntRect const& o) { *this = o; }
    void SetUpperLeft(Vector2<int> const& p) { left = p.x; top = p.y; }
    void SetLowerRight(Vector2<int> const& p) { right = p.x; bottom = p.y; }
    void SetSize(Vector2<int> const& s) { right = left + s.x; bottom = top + s.y; }
    void MakeEmpty() { left = top = right = bottom = 0; }
    void Normalize();
    static IntRect const& Empty();

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    Vector2<int> Size() const { return Vector2<int>(right - left, bottom - top); }
    Vector2<int> UpperLeft() const { return Vector2<int>(left, top); }
    Vector2<int> LowerRight() const { return Vector2<int>(right, bottom); }
    // Pixel count in 64 bits; 0 for an empty rect.
    int64_t Area() const { return IsEmpty() ? 0 : int64_t(right - left) * int64_t(bottom - top); }

    constexpr bool operator==(IntRect const& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(IntRect const& o) const { return !(*this == o); }
    constexpr bool IsEmpty() const { return left >= right || top >= bottom; }
    bool AtOrigin() const { return left == 0 && top == 0; }
    bool EnclosedBy(IntRect other) const;
    bool Overlaps(IntRect other) const;
    bool Contains(Vector2<int> const& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    bool InsideForInterpolation(Vector2<double> const& p) const;
    bool InsideForInterpolation(Vector2<float> const& p) const;
    bool InsideForInterpolation(Vector2<double> const& p, int margin) const;
    bool InsideForInterpolation(Vector2<fixdec> const& p) const;

    Vector2<int> NearestInside(Vector2<int> const& p) const;
    Vector2<float> NearestInside(Vector2<float> const& p) const;
    Vector2<double> NearestInside(Vector2<double> const& p) const;

    double From_Edge(Vector2<double> p) const;
    double From_Edge_Signed(Vector2<double> p) const;

    Vector2<int> ReflectInside(Vector2<int> const& p) const;
    Vector2<float> ReflectInside(Vector2<float> const& p) const;
    Vector2<double> ReflectInside(Vector2<double> const& p) const;

    Vector2<double> DifferenceInTile(Vector2<double> const& p, Vector2<double> const& q) const;
    double DistanceSquaredInTile(Vector2<double> const& p, Vector2<double> const& q) const;
    Vector2<double> NearestInTile(Vector2<double> const& p, Vector2<double> const& q) const;

    void Expand(int n) { Expand(n, n); }
    void Expand(int nx, int ny) { left -= nx; right += nx; top -= ny; bottom += ny; }
    void Expand(Vector2<int> const& n) { Expand(n.x, n.y); }
    void Offset(Vector2<int> const& d) { left += d.x; right += d.x; top += d.y; bottom += d.y; }
    void Scale(int n) { Scale(n, n); }
    void Scale(int nx, int ny) { left *= nx; right *= nx; top *= ny; bottom *= ny; }
    void Divide(int n) { Divide(n, n); }
    void Divide(int nx, int ny) { left /= nx; right /= nx; top /= ny; bottom /= ny; }
    void ZoomOut(int n);
    void ZoomOutSafe(int n);
    void ZoomOutSafe(int n, IntRect const& limit);
    void ZoomIn(int n);
    void Intersect(IntRect const& o);
    void TightCalculationArea(IntRect const& other, int const& margin);
    void FitInside(IntRect const& other);
    void CenterOn(IntRect const& other);
    void RotateAndBound(double angle, Vector2<int> const& centre);

    IntRect Intersection(IntRect const& o) const;
    IntRect Union(IntRect const& o) const;
    IntRect Expanded(int n) const { IntRect r(*this); r.Expand(n); return r; }
    IntRect Expanded(int nx, int ny) const { IntRect r(*this); r.Expand(nx, ny); return r; }
    IntRect Expanded(Vector2<int> const& n) const { IntRect r(*this); r.Expand(n); return r; }
    IntRect OffsetEx(Vector2<int> const& d) const { IntRect r(*this); r.Offset(d); return r; }
    IntRect OffsetToOrigin() const { return IntRect(0, 0, right - left, bottom - top); }
    IntRect ScaledWithRounding(double s) const;

    // Blocks of n x n pixels, the bottom row first, left to right in a row.
    std::vector<IntRect> DivideIntoBlocks(int n) const;
    // k pieces as close to square as the grid allows.
    std::vector<IntRect> DivideIntoSquares(unsigned int k) const;
    // k full-width strips listed top to bottom; the last takes the remainder.
    std::vector<IntRect> DivideIntoHorizontalStrips(unsigned int k) const;
    // Up to four rects that cover a minus b.
    static std::vector<IntRect> NotCovered(IntRect const& a, IntRect const& b);
    // r folded into this rect taken as a repeating tile: 0, 1, 2 or 4 pieces.
    std::vector<IntRect> WrapInTile(IntRect const& r) const;
    static void Test();
};

// Advances block to the next block of DivideIntoBlocks' order; an empty block
// starts the walk, and the step after the last block gives the empty rect.
void Calculate_Next_Block(IntRect const& area, IntRect& block, int n);
int Blocks_in_Area(IntRect const* area, int n);
// Where a ray along direction through the rect's centre enters the rect,
// moved on by 0.1 of the direction.
void Rect_Entry(IntRect* rect, Vector2<double>* direction, Vector2<double>* entry);

class DoubleRect
{
public:
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    constexpr DoubleRect() = default;
    constexpr DoubleRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}

    bool operator==(DoubleRect const& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    void MakeEmpty() { left = top = right = bottom = 0; }
    bool IsEmpty() const { return left >= right || top >= bottom; }
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    void Expand(double d) { Expand(d, d); }
    void Expand(double dx, double dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    DoubleRect Expanded(double d) const { DoubleRect r(*this); r.Expand(d); return r; }
    DoubleRect Expanded(double dx, double dy) const { DoubleRect r(*this); r.Expand(dx, dy); return r; }
    void Intersect(DoubleRect const& o);
    DoubleRect Intersection(DoubleRect const& o) const { DoubleRect r(*this); r.Intersect(o); return r; }
    DoubleRect Union(DoubleRect const& o) const;
    bool Inside(Vector2<double> const& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    bool Inside(Vector2<float> const& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    void GrowToEncompass(Vector2<double> const& p);
    void RotateAndBound(double angle);
    void RotateAndBound(double angle, Vector2<double> const& centre);
};

// The length of r's diagonal in single precision, its width and height taken
// in double first (exact for any rectangle): the layer diagonal that the
// blur radius, the kernels' reach, the grain and the focus regions scale with.
float DiagonalLength(IntRect const& r);
