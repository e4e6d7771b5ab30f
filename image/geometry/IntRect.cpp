/*
 * Implements the arithmetic of half-open rectangles, where the last pixel inside sits at right - 1
 * and bottom - 1, so point tests, clamping and centring work with those rather than with right and
 * bottom. Operations that shrink a rect collapse an empty result to all zeros, and unions skip
 * empty operands. The division routines build on one another: blocks come from a stepping function
 * that takes its state from the previous block, and near-square pieces come from a grid plus a
 * recursively divided remainder, with strips as the fallback. The tile functions treat the rect as
 * one period of a repeating plane.
 */
#include "image/geometry/IntRect.h"

#include <algorithm>
#include <cmath>

#include "image/system/NumericFunctions.h"

namespace {

// Needs a rect that is not empty, because std::clamp requires its lower bound not to exceed the
// upper one. Fractional points also stop at right - 1, not just below right.
template <typename P>
P ClampInto(IntRect const& r, P p)
{
    using T = decltype(p.x);
    p.x = std::clamp(p.x, static_cast<T>(r.left), static_cast<T>(r.right - 1));
    p.y = std::clamp(p.y, static_cast<T>(r.top), static_cast<T>(r.bottom - 1));
    return p;
}

// Mirrors about the edge pixel itself, which is not repeated: with left 0 and right 10, x = -3
// becomes 3 and x = 11 becomes 2 * 9 - 11 = 7.
template <typename P>
P Reflect(IntRect const& r, P p)
{
    using T = decltype(p.x);
    const T l = static_cast<T>(r.left), t = static_cast<T>(r.top);
    const T rr = static_cast<T>(r.right - 1), b = static_cast<T>(r.bottom - 1);
    if (p.x < l)
        p.x = 2 * l - p.x;
    else if (p.x > rr)
        p.x = 2 * rr - p.x;
    if (p.y < t)
        p.y = 2 * t - p.y;
    else if (p.y > b)
        p.y = 2 * b - p.y;
    // One reflection is not enough for a point further out than the rect is wide or high, so such
    // a point is clamped instead.
    if (p.x < l || p.x > rr || p.y < t || p.y > b)
        p = ClampInto(r, p);
    return p;
}

// Spans [first, second) of one axis of r folded into [t0, t0 + size).
std::vector<std::pair<int, int>> WrapSpans(int r0, int r1, int t0, int t1)
{
    const int size = t1 - t0;
    // A span at least as long as the tile covers all of it, and folding its ends would lose that.
    if (r1 - r0 >= size)
        return {{t0, t1}};
    // For the tile 20..40 the span 35..42 gives s = 35 and e = 22. The end has wrapped past the
    // start, so the result is 35..40 and 20..22.
    const int s = t0 + Positive_iMod(r0 - t0, size);
    const int e = t0 + Positive_iMod(r1 - t0, size);
    if (s < e)
        return {{s, e}};
    return {{s, t1}, {t0, e}};
}

} // namespace

void IntRect::Normalize()
{
    if (bottom < top)
        std::swap(top, bottom);
    if (right < left)
        std::swap(left, right);
}

// The shared instance is built on first use and lives until the program ends, so callers may keep
// the reference.
IntRect const& IntRect::Empty()
{
    static const IntRect permanent_empty_rectangle;
    return permanent_empty_rectangle;
}

bool IntRect::EnclosedBy(IntRect other) const
{
    // An empty rect counts as enclosed wherever its coordinates lie.
    if (IsEmpty())
        return true;
    return other.left <= left && other.top <= top && right <= other.right && bottom <= other.bottom;
}

bool IntRect::Overlaps(IntRect other) const
{
    // The strict comparison means that rects which merely share an edge do not overlap, and that
    // an empty rect overlaps nothing.
    return std::max(left, other.left) < std::min(right, other.right) &&
           std::max(top, other.top) < std::min(bottom, other.bottom);
}

bool IntRect::InsideForInterpolation(Vector2<double> const& p) const
{
    // Leaves room for the pixel after p on both axes: with left 0 and right 10, x = 8.5 can use
    // pixels 8 and 9, while x = 9 is refused.
    return left <= p.x && p.x < right - 1 && top <= p.y && p.y < bottom - 1;
}

bool IntRect::InsideForInterpolation(Vector2<float> const& p) const
{
    return float(left) <= p.x && p.x < float(right - 1) && float(top) <= p.y && p.y < float(bottom - 1);
}

bool IntRect::InsideForInterpolation(Vector2<double> const& p, int margin) const
{
    // A margin of 1 equals the test without a margin. A margin of 2 keeps two pixels on either
    // side of p inside, from floor(p) - 1 to floor(p) + 2.
    return left + margin - 1 <= p.x && p.x < right - margin && top + margin - 1 <= p.y && p.y < bottom - margin;
}

bool IntRect::InsideForInterpolation(Vector2<fixdec> const& p) const
{
    // The bounds are brought to the 65536-per-pixel scale of raw, in 64 bits because a large
    // coordinate would overflow 32.
    const int64_t l = int64_t(left) * 65536, r = int64_t(right - 1) * 65536;
    const int64_t t = int64_t(top) * 65536, b = int64_t(bottom - 1) * 65536;
    return l <= p.x.raw && p.x.raw < r && t <= p.y.raw && p.y.raw < b;
}

Vector2<int> IntRect::NearestInside(Vector2<int> const& p) const { return ClampInto(*this, p); }
Vector2<float> IntRect::NearestInside(Vector2<float> const& p) const { return ClampInto(*this, p); }
Vector2<double> IntRect::NearestInside(Vector2<double> const& p) const { return ClampInto(*this, p); }

// Measures to the lines through the edge pixels and drops the sign, so a point outside also gets a
// positive value.
double IntRect::From_Edge(Vector2<double> p) const
{
    return std::min({std::fabs(p.x - left), std::fabs(p.x - (right - 1)), std::fabs(p.y - top),
                     std::fabs(p.y - (bottom - 1))});
}

// Positive inside the edge pixels, zero on them and negative as soon as the point is beyond one of
// them.
double IntRect::From_Edge_Signed(Vector2<double> p) const
{
    return std::min({p.x - left, (right - 1) - p.x, p.y - top, (bottom - 1) - p.y});
}

Vector2<int> IntRect::ReflectInside(Vector2<int> const& p) const { return Reflect(*this, p); }
Vector2<float> IntRect::ReflectInside(Vector2<float> const& p) const { return Reflect(*this, p); }
Vector2<double> IntRect::ReflectInside(Vector2<double> const& p) const { return Reflect(*this, p); }

// Finds the shortest p - q when both points repeat with the tile's period. With a width of 20, x
// values 39 and 21 differ by 18, but by -2 across the seam. Only shifts of one period are tried,
// so the points should lie within about a tile of each other.
Vector2<double> IntRect::DifferenceInTile(Vector2<double> const& p, Vector2<double> const& q) const
{
    const double dx = p.x - q.x, dy = p.y - q.y;
    const double tw = right - left, th = bottom - top;
    const Vector2<double> candidates[9] = {{dx, dy},      {dx - tw, dy - th}, {dx, dy - th},
                                           {dx + tw, dy - th}, {dx - tw, dy}, {dx + tw, dy},
                                           {dx - tw, dy + th}, {dx, dy + th}, {dx + tw, dy + th}};
    Vector2<double> best = candidates[0];
    // The strict comparison keeps the earlier candidate on a tie, so the unshifted difference wins
    // over an equally long shifted one.
    for (int i = 1; i < 9; ++i)
        if (candidates[i].LengthSquared() < best.LengthSquared())
            best = candidates[i];
    return best;
}

double IntRect::DistanceSquaredInTile(Vector2<double> const& p, Vector2<double> const& q) const
{
    return DifferenceInTile(p, q).LengthSquared();
}

// Gives the repeat of q closest to p, which may lie outside the tile.
Vector2<double> IntRect::NearestInTile(Vector2<double> const& p, Vector2<double> const& q) const
{
    return p + DifferenceInTile(q, p);
}

// Keeps the reduced pixels whose position times n lies in the rect: for n = 4, 3..9 becomes 1..3,
// standing for 4 and 8. This rounding up holds for coordinates that are not negative, as integer
// division truncates toward zero.
void IntRect::ZoomOut(int n)
{
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    right = (right + n - 1) / n;
    bottom = (bottom + n - 1) / n;
}

// Rounds the far edges down, so that each reduced pixel stands for n whole source pixels inside
// the rect: for n = 4, 3..9 becomes 1..2, covering 4..8. A small rect can come out empty.
void IntRect::ZoomOutSafe(int n)
{
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    right = right / n;
    bottom = bottom / n;
}

// Lets the far edges round up as in ZoomOut, but not past the last whole group of n pixels in
// limit.
void IntRect::ZoomOutSafe(int n, IntRect const& limit)
{
    ZoomOut(n);
    right = std::min(right, limit.right / n);
    bottom = std::min(bottom, limit.bottom / n);
}

// Scales the last pixel's position rather than the exclusive edge: for n = 4, 1..3 becomes 4..9,
// which ZoomOut turns back into 1..3.
void IntRect::ZoomIn(int n)
{
    left *= n;
    top *= n;
    right = n * (right - 1) + 1;
    bottom = n * (bottom - 1) + 1;
}

void IntRect::Intersect(IntRect const& o)
{
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    right = std::min(right, o.right);
    bottom = std::min(bottom, o.bottom);
    if (IsEmpty())
        MakeEmpty();
}

// Both rects grow before they are intersected, so rects that lie apart can still give an area:
// 0..10 and 12..20 with margin 3 give 9..13.
void IntRect::TightCalculationArea(IntRect const& other, int const& margin)
{
    Expand(margin);
    Intersect(other.Expanded(margin));
}

// Moves the rect before cutting it, so it keeps its size whenever it fits. If it is too large, the
// later bottom and right moves decide its position and the final intersection trims the top and
// left.
void IntRect::FitInside(IntRect const& other)
{
    if (top < other.top)
        Offset({0, other.top - top});
    if (bottom > other.bottom)
        Offset({0, other.bottom - bottom});
    if (left < other.left)
        Offset({other.left - left, 0});
    if (right > other.right)
        Offset({other.right - right, 0});
    Intersect(other);
}

void IntRect::CenterOn(IntRect const& other)
{
    const double cx = left + (right - left - 1) * 0.5, cy = top + (bottom - top - 1) * 0.5;
    const double ox = other.left + (other.right - other.left - 1) * 0.5;
    const double oy = other.top + (other.bottom - other.top - 1) * 0.5;
    // The cast drops the fraction toward zero. Centring 0..4 on 0..7 compares 1.5 with 3 and moves
    // the rect by 1.
    Offset({static_cast<int>(ox - cx), static_cast<int>(oy - cy)});
}

void IntRect::RotateAndBound(double angle, Vector2<int> const& centre)
{
    DoubleRect d(left, top, right, bottom);
    d.RotateAndBound(angle, Vector2<double>(centre.x, centre.y));
    // Rounding outward keeps the whole rotated area inside the integer bounds.
    left = static_cast<int32_t>(std::floor(d.left));
    top = static_cast<int32_t>(std::floor(d.top));
    right = static_cast<int32_t>(std::ceil(d.right));
    bottom = static_cast<int32_t>(std::ceil(d.bottom));
}

IntRect IntRect::Intersection(IntRect const& o) const
{
    IntRect r(*this);
    r.Intersect(o);
    return r;
}

IntRect IntRect::Union(IntRect const& o) const
{
    // An empty rect must not contribute its coordinates, or the zeros of MakeEmpty would stretch
    // the result to the origin.
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return IntRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

IntRect IntRect::ScaledWithRounding(double s) const
{
    // Halves round upward for negative values too: at s = 0.5, 3 gives 2 and -3 gives -1. Equal
    // edges round equally, so neighbouring rects stay adjacent.
    auto round = [s](int v) { return static_cast<int32_t>(std::floor(v * s + 0.5)); };
    return IntRect(round(left), round(top), round(right), round(bottom));
}

// The block passed in is the only state of the walk, and its clipped edges tell where to go next.
// For a 10 x 10 area at the origin and n = 4, the rows are 6..10, 2..6 and 0..2, each with columns
// 0..4, 4..8 and 8..10.
void Calculate_Next_Block(IntRect const& area, IntRect& block, int n)
{
    if (block.IsEmpty())
        block = IntRect(area.left, area.bottom - n, area.left + n, area.bottom);
    else if (block.right >= area.right)
        block = IntRect(area.left, block.top - n, area.left + n, block.top);
    else
        block = IntRect(block.right, block.top, block.right + n, block.bottom);
    // Cuts the blocks at the right and top edges. After the last one the candidate lies wholly
    // above the area, so this leaves the empty rect.
    block.Intersect(area);
}

int Blocks_in_Area(IntRect const* area, int n)
{
    // Rounds up on both axes to count the clipped blocks: 10 x 10 with n = 4 gives 3 * 3 = 9.
    // DivideIntoBlocks relies on this matching the number of steps in the walk.
    return ((area->bottom - area->top - 1 + n) / n) * ((area->right - area->left - 1 + n) / n);
}

std::vector<IntRect> IntRect::DivideIntoBlocks(int n) const
{
    std::vector<IntRect> blocks;
    if (IsEmpty())
        return blocks;
    const int count = Blocks_in_Area(this, n);
    blocks.reserve(count);
    IntRect block;
    for (int i = 0; i < count; ++i) {
        Calculate_Next_Block(*this, block, n);
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<IntRect> IntRect::DivideIntoHorizontalStrips(unsigned int k) const
{
    if (k <= 1)
        return {*this};
    std::vector<IntRect> strips;
    strips.reserve(k);
    // Rounded down, so a height of 10 in 3 strips gives 3, 3 and 4. With fewer rows than strips
    // this is 0, and all strips but the last are empty.
    const unsigned int h = static_cast<unsigned int>(bottom - top) / k;
    for (unsigned int i = 0; i + 1 < k; ++i)
        strips.emplace_back(left, top + int(i * h), right, top + int((i + 1) * h));
    strips.emplace_back(left, top + int((k - 1) * h), right, bottom);
    return strips;
}

namespace {

// Strips along the longer side: the fallback where the near-square grid has
// cells of no size. At most k pieces, covering the rect exactly.
std::vector<IntRect> DivideAlongLongerSide(IntRect const& r, unsigned int k)
{
    const unsigned int w = unsigned(r.right - r.left), h = unsigned(r.bottom - r.top);
    std::vector<IntRect> pieces;
    if (h >= w) {
        // No more pieces than pixels along the side, so none is empty. Edges computed as h * i / n
        // spread the remainder and meet exactly: 10 rows in 4 pieces split at 2, 5 and 7.
        const unsigned int n = std::max(1u, std::min(k, h));
        for (unsigned int i = 0; i < n; ++i)
            pieces.emplace_back(r.left, r.top + int(uint64_t(h) * i / n), r.right, r.top + int(uint64_t(h) * (i + 1) / n));
    } else {
        const unsigned int n = std::max(1u, std::min(k, w));
        for (unsigned int i = 0; i < n; ++i)
            pieces.emplace_back(r.left + int(uint64_t(w) * i / n), r.top, r.left + int(uint64_t(w) * (i + 1) / n), r.bottom);
    }
    return pieces;
}

} // namespace

// Grows a grid of at most k cells, sizes the cells to about 1/k of the area, and divides the strip
// left beside or below the grid among the remaining pieces by calling itself.
std::vector<IntRect> IntRect::DivideIntoSquares(unsigned int k) const
{
    if (k <= 1)
        return {*this};
    const unsigned int W = unsigned(right - left), H = unsigned(bottom - top);
    // The pixel count must fit in 32 bits, because area below is a uint32_t.
    if (IsEmpty() || uint64_t(W) * H >= (uint64_t(1) << 32))
        return DivideAlongLongerSide(*this, k);

    // The ratio of the shorter to the longer cell side, 1 for a square.
    auto squareness = [W, H](unsigned int c, unsigned int r) {
        const float w = float(W) / float(c), h = float(H) / float(r);
        return std::min(w / h, h / w);
    };
    // true: growing by a row is preferred over growing by a column.
    auto prefersRows = [&](unsigned int c, unsigned int r) { return squareness(c, r + 1) >= squareness(c + 1, r); };

    unsigned int cols = 1, rows = 1;
    // Each pass adds a row or a column, so the product reaches k and the loop ends. For 100 x 60
    // and k = 5 it goes from 1 x 1 to 2 x 1 to 2 x 2, where both ways of growing need 6 cells.
    for (;;) {
        // The grid grown the preferred way (a row or a column more), else
        // the other way, while it has no more than k cells.
        const bool rowsFirst = prefersRows(cols, rows);
        const unsigned int preferredCols = rowsFirst ? cols : cols + 1, preferredRows = rowsFirst ? rows + 1 : rows;
        const unsigned int otherCols = rowsFirst ? cols + 1 : cols, otherRows = rowsFirst ? rows : rows + 1;
        if (preferredCols * preferredRows <= k) {
            cols = preferredCols;
            rows = preferredRows;
        } else if (otherCols * otherRows <= k) {
            cols = otherCols;
            rows = otherRows;
        } else {
            break;
        }
    }

    // The direction the grid would have grown next decides where the leftover strip goes: below
    // for rows, to the right for columns. In the 100 x 60 example it is columns, so ch = 60 / 2 =
    // 30 and cw = (6000 / 5) / 30 = 40.
    const bool dRows = prefersRows(cols, rows);
    const uint32_t area = W * H;
    unsigned int cw, ch;
    if (dRows) {
        cw = W / cols;
        ch = cw == 0 ? 0 : std::min(H, (area / k) / cw);
    } else {
        ch = H / rows;
        cw = ch == 0 ? 0 : std::min(W, (area / k) / ch);
    }
    // At least one cell exists, so this is less than k and the recursion ends. In the example one
    // piece is left, the strip 80..100 of full height, whose 1200 pixels match a 40 x 30 cell.
    const unsigned int rem = k - rows * cols;
    // Cells past the rect's edge are clipped; only a grid whose last row or
    // column would start outside the rect (an empty cell) falls back to strips.
    if (cw == 0 || ch == 0 || uint64_t(cols - 1) * cw >= W || uint64_t(rows - 1) * ch >= H)
        return DivideAlongLongerSide(*this, k);

    std::vector<IntRect> pieces;
    pieces.reserve(k);
    IntRect cellUnion;
    for (unsigned int j = 0; j < rows; ++j) {
        for (unsigned int i = 0; i < cols; ++i) {
            const int x0 = left + int(i * cw), y0 = top + int(j * ch);
            IntRect cell(x0, y0, std::min(x0 + int(cw), right), std::min(y0 + int(ch), bottom));
            pieces.push_back(cell);
            cellUnion = cellUnion.Union(cell);
        }
    }
    // Pixels lost to integer division go to the outermost cells. The side facing the strip is not
    // stretched, since the strip starts there and would overlap the cells.
    const bool stretchBottom = rem == 0 || !dRows;
    const bool stretchRight = rem == 0 || dRows;
    for (IntRect& cell : pieces) {
        if (stretchBottom && cell.bottom == cellUnion.bottom)
            cell.bottom = bottom;
        if (stretchRight && cell.right == cellUnion.right)
            cell.right = right;
    }
    if (rem > 0) {
        const IntRect strip = dRows ? IntRect(left, cellUnion.bottom, right, bottom)
                                    : IntRect(cellUnion.right, top, right, bottom);
        if (strip.IsEmpty())
            return DivideAlongLongerSide(*this, k);
        for (IntRect const& piece : strip.DivideIntoSquares(rem))
            pieces.push_back(piece);
    }
    return pieces;
}

std::vector<IntRect> IntRect::NotCovered(IntRect const& a, IntRect const& b)
{
    const IntRect I(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom));
    if (I.IsEmpty()) {
        if (a.IsEmpty())
            return {};
        return {a};
    }
    std::vector<IntRect> pieces;
    // The four candidates circle the intersection without overlapping. For a = 0,0,10,10 and b =
    // 3,3,6,6 they hold 18, 24, 28 and 21 pixels, which is 100 less the 9 covered. Where b reaches
    // an edge of a, the candidates with no size are dropped below.
    const IntRect candidates[4] = {IntRect(a.left, a.top, I.right, I.top), IntRect(I.right, a.top, a.right, I.bottom),
                                   IntRect(I.left, I.bottom, a.right, a.bottom), IntRect(a.left, I.top, I.left, a.bottom)};
    for (IntRect const& c : candidates)
        if (!c.IsEmpty())
            pieces.push_back(c);
    return pieces;
}

std::vector<IntRect> IntRect::WrapInTile(IntRect const& r) const
{
    if (r.IsEmpty())
        return {};
    // The axes fold independently and each pair of spans makes a piece. In the tile 20,30,40,50
    // the rect 35,44,42,55 splits on both axes, into 35..40 and 20..22 by 44..50 and 30..35,
    // giving four pieces.
    const auto xs = WrapSpans(r.left, r.right, left, right);
    const auto ys = WrapSpans(r.top, r.bottom, top, bottom);
    std::vector<IntRect> pieces;
    for (auto const& x : xs)
        for (auto const& y : ys)
            pieces.emplace_back(x.first, y.first, x.second, y.second);
    return pieces;
}

void IntRect::Test()
{
    const IntRect tile(20, 30, 40, 50);
    const IntRect cases[6] = {IntRect::Empty(), IntRect(22, 31, 39, 44), IntRect(-1, 0, 100, 200),
                              IntRect(-10, 32, 200, 34), IntRect(25, -20, 30, 200), IntRect(35, 44, 42, 55)};
    for (IntRect const& c : cases)
        (void)tile.WrapInTile(c);
}

void Rect_Entry(IntRect* rect, Vector2<double>* direction, Vector2<double>* entry)
{
    const double cx = rect->left + (rect->right - rect->left - 1) * 0.5;
    const double cy = rect->top + (rect->bottom - rect->top - 1) * 0.5;
    // Finds how far along the ray, from the centre, the side it enters through lies on one axis.
    // That is the low side for a positive component and the high side for a negative one, so the
    // value is negative.
    auto along = [](double d, double lo, double hi, double c) {
        // A ray parallel to the axis's sides never crosses them, and this value makes the other
        // axis win the maximum below.
        if (std::fabs(d) < 1e-10)
            return -1e10;
        return d > 0 ? (lo - c) / d : (hi - c) / d;
    };
    const double ty = along(direction->y, rect->top, rect->bottom, cy);
    const double tx = along(direction->x, rect->left, rect->right, cx);
    // The ray is inside only once it has passed both entry sides, hence the larger value. For
    // 0,0,10,10 and direction (1, 0) this is -4.5 + 0.1, giving the entry (0.1, 4.5).
    const double t = std::max(tx, ty) + 0.1;
    entry->x = cx + t * direction->x;
    entry->y = cy + t * direction->y;
}

void DoubleRect::Intersect(DoubleRect const& o)
{
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    right = std::min(right, o.right);
    bottom = std::min(bottom, o.bottom);
    if (IsEmpty())
        MakeEmpty();
}

DoubleRect DoubleRect::Union(DoubleRect const& o) const
{
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return DoubleRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

// The point may end up exactly on the right or bottom edge, which Inside excludes. A default rect
// already holds the origin, so growing one keeps the origin in the bounds.
void DoubleRect::GrowToEncompass(Vector2<double> const& p)
{
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
}

void DoubleRect::RotateAndBound(double angle)
{
    RotateAndBound(angle, Vector2<double>((left + right) / 2, (top + bottom) / 2));
}

// Takes the angle in radians and replaces the rect with the axis-aligned bounds of its four turned
// corners. With y down, a positive angle turns clockwise on screen. Repeated calls enlarge the
// rect, since each one bounds the previous bounds.
void DoubleRect::RotateAndBound(double angle, Vector2<double> const& c)
{
    const double co = std::cos(angle), si = std::sin(angle);
    const Vector2<double> corners[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = c.x + (corners[i].x - c.x) * co - (corners[i].y - c.y) * si;
        const double y = c.y + (corners[i].x - c.x) * si + (corners[i].y - c.y) * co;
        // The first corner sets all four limits, so the initial zeros never enter the result.
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y > maxY) maxY = y;
    }
    *this = DoubleRect(minX, minY, maxX, maxY);
}

float DiagonalLength(IntRect const& r)
{
    const float w = float(double(r.right) - double(r.left));
    const float h = float(double(r.bottom) - double(r.top));
    return std::sqrt(w * w + h * h);
}
