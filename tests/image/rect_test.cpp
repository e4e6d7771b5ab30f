/*
 * Checks the integer and floating-point rectangles: set operations, zooming, wrapping in a
 * repeating tile, rotation and cutting into pieces. Right and bottom are exclusive throughout, so
 * the last pixel of (0, 0, 10, 10) is 9, and many expected values follow from that. Hand-worked
 * cases fix the exact results and the order of pieces. For the divisions, a shared helper also
 * proves that the pieces fill the rectangle without gap or overlap, both on tiny rectangles and on
 * thousands of random ones.
 */
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/geometry/IntRect.h"

namespace {
// Lets an expected list be written in braces inside EXPECT_EQ: the parentheses of the call keep
// the macro from splitting it at the commas.
std::vector<IntRect> R(std::initializer_list<IntRect> l) { return l; }

// Pieces lie inside r, do not overlap and cover it exactly.
void ExpectExactCover(IntRect const& r, std::vector<IntRect> const& pieces)
{
    int64_t area = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_TRUE(pieces[i].EnclosedBy(r));
        area += pieces[i].Area();
        for (size_t j = i + 1; j < pieces.size(); ++j)
            ASSERT_FALSE(pieces[i].Overlaps(pieces[j])) << i << " " << j;
    }
    // With every piece inside r and no two overlapping, an equal sum of areas leaves no room for a
    // gap. Empty pieces add nothing and count as enclosed.
    ASSERT_EQ(area, r.Area());
}
}

// Printer used by GoogleTest for failure messages and PrintToString. It stands outside the unnamed
// namespace because argument-dependent lookup would not find it in there.
void PrintTo(IntRect const& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

TEST(IntRect, IntersectionAndUnion)
{
    const IntRect a(0, 0, 10, 10), b(20, 20, 30, 30);
    EXPECT_EQ(a.Intersection(b), IntRect(0, 0, 0, 0));
    // A rectangle whose right lies left of its left counts as empty, and an empty result is
    // expected as all zeros.
    EXPECT_EQ(IntRect(5, 5, 4, 4).Intersection(a), IntRect(0, 0, 0, 0));
    EXPECT_EQ(a.Intersection(IntRect(5, -5, 15, 5)), IntRect(5, 0, 10, 5));
    // An empty operand is ignored, so its position does not stretch the result. When both are
    // empty the argument comes back unchanged, even an inverted one such as (7, 7, 1, 1).
    EXPECT_EQ(a.Union(IntRect(3, 3, 3, 9)), a);
    EXPECT_EQ(IntRect(3, 3, 3, 9).Union(b), b);
    EXPECT_EQ(IntRect(3, 3, 3, 9).Union(IntRect(7, 7, 1, 1)), IntRect(7, 7, 1, 1));
    EXPECT_EQ(a.Union(b), IntRect(0, 0, 30, 30));
    EXPECT_TRUE(a.Overlaps(IntRect(9, 9, 11, 11)));
    // Sharing the edge at 10 is not an overlap, since column 10 is outside a.
    EXPECT_FALSE(a.Overlaps(IntRect(10, 0, 11, 10)));
    // An empty rectangle is enclosed by any other, wherever it lies.
    EXPECT_TRUE(IntRect(4, 4, 4, 9).EnclosedBy(b));
    EXPECT_TRUE(IntRect(1, 1, 9, 9).EnclosedBy(a));
    EXPECT_FALSE(IntRect(1, 1, 11, 9).EnclosedBy(a));
    EXPECT_EQ(&IntRect::Empty(), &IntRect::Empty());
    EXPECT_TRUE(IntRect::Empty().IsEmpty());
    IntRect t(0, 0, 10, 10);
    // The two overlap in (8, 8, 10, 10); the margin of 2 on each side makes that (6, 6, 12, 12),
    // past the old right edge of t.
    t.TightCalculationArea(IntRect(8, 8, 30, 30), 2);
    EXPECT_EQ(t, IntRect(6, 6, 12, 12));
    IntRect n(10, 10, 0, 0);
    n.Normalize();
    EXPECT_EQ(n, IntRect(0, 0, 10, 10));
}

TEST(IntRect, Zooms)
{
    IntRect r(0, 0, 10, 10);
    // The last pixel, 9, moves to 18, so the exclusive edge becomes 19 and not 20.
    r.ZoomIn(2);
    EXPECT_EQ(r, IntRect(0, 0, 19, 19));
    r.Set(1, 1, 9, 9);
    // ZoomOut keeps the pixels p whose position 2p lies in 1 to 8, that is 1 to 4, giving the edge
    // 5. ZoomOutSafe ends one pixel earlier, at 4.
    r.ZoomOutSafe(2);
    EXPECT_EQ(r, IntRect(1, 1, 4, 4));
    r.Set(1, 1, 9, 9);
    r.ZoomOut(2);
    EXPECT_EQ(r, IntRect(1, 1, 5, 5));
    r.Set(1, 1, 9, 9);
    // The bounding rectangle cuts the right edge from 9 to 7, which then gives 3 instead of 4; the
    // bottom is not affected.
    r.ZoomOutSafe(2, IntRect(0, 0, 7, 9));
    EXPECT_EQ(r, IntRect(1, 1, 3, 4));
    r.Set(-3, -3, 7, 7);
    // Division truncates toward zero, so -3 becomes -1 and not -2.
    r.Divide(2);
    EXPECT_EQ(r, IntRect(-1, -1, 3, 3));
    EXPECT_EQ(IntRect(1, 2, 3, 4).ScaledWithRounding(1.5), IntRect(2, 3, 5, 6));
    EXPECT_EQ(IntRect(4, 5, 8, 9).OffsetToOrigin(), IntRect(0, 0, 4, 4));
}

TEST(IntRect, PointOperations)
{
    const IntRect r(0, 0, 10, 10);
    // Mirroring is about the first and last pixel, which are not repeated: -1 gives 1, and 10
    // gives 18 - 10 = 8.
    EXPECT_EQ(r.ReflectInside(Vector2<int>(-1, 5)), Vector2<int>(1, 5));
    EXPECT_EQ(r.ReflectInside(Vector2<int>(10, 5)), Vector2<int>(8, 5));
    // Only one mirroring is made. -25 becomes 25, which is still outside, and ends on the last
    // pixel 9 rather than bouncing on to 7.
    EXPECT_EQ(r.ReflectInside(Vector2<int>(-25, 5)), Vector2<int>(9, 5));
    EXPECT_EQ(r.ReflectInside(Vector2<double>(-0.5, 10.5)), Vector2<double>(0.5, 7.5));
    EXPECT_EQ(r.NearestInside(Vector2<int>(-3, 12)), Vector2<int>(0, 9));
    // The limit for fractions is the last pixel position 9, not the exclusive edge 10.
    EXPECT_EQ(r.NearestInside(Vector2<float>(9.5f, 3.f)), Vector2<float>(9.f, 3.f));
    // Linear interpolation also reads the pixel to the right, so x must stay below 9. With a reach
    // of 2 one pixel before and two after are needed, which allows 1 up to but not including 8.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(8.99, 0)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(9, 0)));
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(1, 1), 2));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(0.9, 1), 2));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(8, 1), 2));
    // These fixdec values count in units of 1/65536, so the first lies one unit below 9 and the
    // second exactly on it.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<fixdec>(fixdec(9 * 65536 - 1), fixdec(0))));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<fixdec>(fixdec(9 * 65536), fixdec(0))));
    EXPECT_DOUBLE_EQ(r.From_Edge(Vector2<double>(3, 8)), 1);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(-2, 5)), -2);
    // The edge is measured at the last pixel, so 9 is at distance 0; points outside get a negative
    // distance.
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(9, 5)), 0);
}

TEST(IntRect, Tiles)
{
    const IntRect tile(0, 0, 10, 10);
    // In a tile 10 wide, going from 9 to 0 is shorter across the border: -1 instead of 9. At
    // exactly half the tile the difference stays positive.
    EXPECT_EQ(tile.DifferenceInTile({9, 0}, {0, 0}), Vector2<double>(-1, 0));
    EXPECT_EQ(tile.DifferenceInTile({5, 5}, {0, 0}), Vector2<double>(5, 5));
    EXPECT_EQ(tile.NearestInTile({9, 0}, {0, 0}), Vector2<double>(10, 0));
    EXPECT_DOUBLE_EQ(tile.DistanceSquaredInTile({9, 9}, {0, 0}), 2);

    const IntRect t(20, 30, 40, 50);
    // The part past 40 comes back at 20 to 22 and the part past 50 at 30 to 35. Both rows of the
    // first column span are listed before those of the second.
    EXPECT_EQ(t.WrapInTile(IntRect(35, 44, 42, 55)),
              R({{35, 44, 40, 50}, {35, 30, 40, 35}, {20, 44, 22, 50}, {20, 30, 22, 35}}));
    EXPECT_TRUE(t.WrapInTile(IntRect::Empty()).empty());
    EXPECT_EQ(t.WrapInTile(IntRect(22, 31, 39, 44)), R({{22, 31, 39, 44}}));
    // A rectangle wider and taller than the tile gives the tile once, not one piece for each
    // repeat.
    EXPECT_EQ(t.WrapInTile(IntRect(-1, 0, 100, 200)), R({{20, 30, 40, 50}}));
    // right on a tile boundary: the second span is empty and still listed
    EXPECT_EQ(t.WrapInTile(IntRect(25, 30, 40, 50)), R({{25, 30, 40, 50}, {20, 30, 20, 50}}));
    IntRect::Test();
}

TEST(IntRect, MovesAndRotation)
{
    IntRect c(0, 0, 4, 4);
    // The centre is 12.5 and the half width 2, so the left edge would be 10.5 and is taken down to
    // 10.
    c.CenterOn(IntRect(10, 10, 15, 15));
    EXPECT_EQ(c, IntRect(10, 10, 14, 14));
    IntRect f(-5, 95, 5, 110);
    // Moving comes before cutting: the size stays 10 by 15 here, and only a side longer than the
    // target is clipped, as with big below.
    f.FitInside(IntRect(0, 0, 100, 100));
    EXPECT_EQ(f, IntRect(0, 85, 10, 100));
    IntRect big(-5, -5, 200, 50);
    big.FitInside(IntRect(0, 0, 100, 100));
    EXPECT_EQ(big, IntRect(0, 0, 100, 55));
    IntRect rot(0, 0, 10, 20);
    rot.RotateAndBound(M_PI / 2, Vector2<int>(0, 0));
    // cos(pi/2) is not exactly 0: the bounds round outward past the exact 0 and 10.
    EXPECT_EQ(rot, IntRect(-20, 0, 1, 11));
    IntRect same(0, 0, 10, 20);
    same.RotateAndBound(0, Vector2<int>(3, 3));
    EXPECT_EQ(same, IntRect(0, 0, 10, 20));
    DoubleRect d(0, 0, 2, 2);
    // Without a given centre it turns about its own middle (1, 1), and the corners land sqrt(2)
    // away from it.
    d.RotateAndBound(M_PI / 4);
    EXPECT_NEAR(d.left, 1 - std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d.bottom, 1 + std::sqrt(2.0), 1e-12);
    DoubleRect g;
    g.GrowToEncompass({3, 4});
    EXPECT_EQ(g, DoubleRect(0, 0, 3, 4));
    EXPECT_EQ(DoubleRect(0, 0, 1, 1).Intersection(DoubleRect(2, 2, 3, 3)), DoubleRect());
    EXPECT_EQ(DoubleRect(0, 0, 0, 1).Union(DoubleRect(2, 2, 3, 3)), DoubleRect(2, 2, 3, 3));

    IntRect area(0, 0, 100, 50);
    Vector2<double> dir(1, 0), entry;
    Rect_Entry(&area, &dir, &entry);
    // Travelling right, the entry lies 0.1 inside the left side, at the middle of rows 0 to 49,
    // which is 24.5.
    EXPECT_NEAR(entry.x, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(entry.y, 24.5);
}

TEST(IntRect, Blocks)
{
    const IntRect r(0, 0, 2500, 1500);
    // Blocks run left to right from the bottom row upward, so the short ones end up at the right
    // and the top.
    EXPECT_EQ(r.DivideIntoBlocks(1000), R({{0, 500, 1000, 1500}, {1000, 500, 2000, 1500}, {2000, 500, 2500, 1500},
                                           {0, 0, 1000, 500}, {1000, 0, 2000, 500}, {2000, 0, 2500, 500}}));
    EXPECT_EQ(Blocks_in_Area(&r, 1000), 6);
    EXPECT_TRUE(IntRect(0, 0, 0, 10).DivideIntoBlocks(4).empty());
    IntRect block;
    // An empty block starts the walk, and after the last block an empty one is returned, which
    // lets a caller's loop end.
    for (int i = 0; i < 6; ++i)
        Calculate_Next_Block(r, block, 1000);
    EXPECT_EQ(block, IntRect(2000, 0, 2500, 500));
    Calculate_Next_Block(r, block, 1000);
    EXPECT_EQ(block, IntRect(0, 0, 0, 0));
    ExpectExactCover(IntRect(-7, 3, 1234, 777), IntRect(-7, 3, 1234, 777).DivideIntoBlocks(100));
}

TEST(IntRect, SquaresAndStrips)
{
    EXPECT_EQ(IntRect(0, 0, 1000, 1000).DivideIntoSquares(4),
              R({{0, 0, 500, 500}, {500, 0, 1000, 500}, {0, 500, 500, 1000}, {500, 500, 1000, 1000}}));
    EXPECT_EQ(IntRect(0, 0, 900, 300).DivideIntoSquares(3), R({{0, 0, 300, 300}, {300, 0, 600, 300}, {600, 0, 900, 300}}));
    EXPECT_EQ(IntRect(1, 2, 3, 4).DivideIntoSquares(1), R({{1, 2, 3, 4}}));
    // 10 / 3 gives strips of 3, and the last takes the remaining 4.
    EXPECT_EQ(IntRect(0, 0, 10, 10).DivideIntoHorizontalStrips(3), R({{0, 0, 10, 3}, {0, 3, 10, 6}, {0, 6, 10, 10}}));
    EXPECT_EQ(IntRect(0, 0, 10, 10).DivideIntoHorizontalStrips(1), R({{0, 0, 10, 10}}));
    // Degenerate: fewer pixels than cells still covers the rect without overlap.
    for (unsigned k : {2u, 3u, 7u, 16u}) {
        ExpectExactCover(IntRect(0, 0, 1, 1), IntRect(0, 0, 1, 1).DivideIntoSquares(k));
        ExpectExactCover(IntRect(0, 0, 3, 2), IntRect(0, 0, 3, 2).DivideIntoSquares(k));
        ExpectExactCover(IntRect(5, 5, 6, 500), IntRect(5, 5, 6, 500).DivideIntoSquares(k));
    }
}

TEST(IntRect, SquaresClipTheLastCellsInsteadOfFallingBackToStrips)
{
    // The cell height (area / k / cell width) overruns the rect by two pixels:
    // the last row is clipped, the grid stays 5 x 3.
    const auto pieces = IntRect(0, 0, 6144, 4096).DivideIntoSquares(15);
    ExpectExactCover(IntRect(0, 0, 6144, 4096), pieces);
    ASSERT_EQ(pieces.size(), 15u);
    EXPECT_EQ(pieces.front(), IntRect(0, 0, 1228, 1366));
    // Pieces go row by row, so index 5 opens the second row. The last column is 1232 wide, as 5 x
    // 1228 leaves 4 columns over.
    EXPECT_EQ(pieces[5], IntRect(0, 1366, 1228, 2732));
    EXPECT_EQ(pieces.back(), IntRect(4912, 2732, 6144, 4096));
    // With a remainder the clipped grid keeps its cells and the strip beside
    // it takes the rest.
    const auto withRest = IntRect(0, 0, 4000, 3000).DivideIntoSquares(14);
    ExpectExactCover(IntRect(0, 0, 4000, 3000), withRest);
    EXPECT_EQ(withRest.size(), 14u);
}

TEST(IntRect, DivisionsCoverRandomRectsExactly)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pos(-3000, 3000), size(1, 4000), count(1, 33);
    for (int i = 0; i < 3000; ++i) {
        const int l = pos(rng), t = pos(rng);
        const IntRect r(l, t, l + size(rng), t + size(rng));
        const unsigned k = unsigned(count(rng));
        SCOPED_TRACE(testing::PrintToString(r) + " k=" + std::to_string(k));
        const auto squares = r.DivideIntoSquares(k);
        ExpectExactCover(r, squares);
        // Small rectangles may have too few pixels for k cells, so the exact count is required
        // only from 64 a side.
        if (r.Width() >= 64 && r.Height() >= 64)
            EXPECT_EQ(squares.size(), k);
        const auto strips = r.DivideIntoHorizontalStrips(k);
        // Strips number k even when the rectangle has fewer than k rows; some are then empty.
        EXPECT_EQ(strips.size(), k);
        ExpectExactCover(r, strips);
    }
}

TEST(IntRect, NotCovered)
{
    const IntRect a(0, 0, 100, 100);
    EXPECT_TRUE(IntRect::NotCovered(a, a).empty());
    const auto pieces = IntRect::NotCovered(a, IntRect(20, 30, 60, 70));
    ASSERT_EQ(pieces.size(), 4u);
    int64_t area = 0;
    for (auto const& p : pieces)
        area += p.Area();
    EXPECT_EQ(area, 100 * 100 - 40 * 40);
    // With no overlap the first rectangle comes back whole, and an empty first rectangle gives an
    // empty list.
    EXPECT_EQ(IntRect::NotCovered(a, IntRect(200, 200, 300, 300)), R({a}));
    EXPECT_TRUE(IntRect::NotCovered(IntRect(), IntRect(200, 200, 300, 300)).empty());
}
