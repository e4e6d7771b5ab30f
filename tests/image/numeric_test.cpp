/*
 * Checks small number helpers against tables and against the standard library: powers of two,
 * remainders that are never negative, integer square roots, quadratic equations, tile sizes and
 * byte order. The cases gather at the limits, such as zero, negative input, values beside a power
 * of two and the top of the int range.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "image/system/NumericFunctions.h"

TEST(Numeric, PowersOfTwo)
{
    struct Case { int v; bool pow2; int lf, lc, lower, higher; };
    // For 5 the enclosing powers are 4 and 8, so the logarithms are 2 and 3. Zero and negatives
    // give -1 for both logarithms and 0 for both powers. Above 1 << 30 the next power is 2^31,
    // which an int holds as its lowest negative value.
    const Case cases[] = {
        {-5, false, -1, -1, 0, 0}, {0, false, -1, -1, 0, 0}, {1, true, 0, 0, 1, 1},
        {5, false, 2, 3, 4, 8},    {1023, false, 9, 10, 512, 1024}, {1024, true, 10, 10, 1024, 1024},
        {1025, false, 10, 11, 1024, 2048}, {(1 << 30) + 1, false, 30, 31, 1 << 30, int(0x80000000u)},
        {1 << 30, true, 30, 30, 1 << 30, 1 << 30},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(IsPowerOf2(c.v), c.pow2);
        EXPECT_EQ(Log2Floor(c.v), c.lf);
        EXPECT_EQ(Log2Ceil(c.v), c.lc);
        EXPECT_EQ(NearestPowerOf2Lower(c.v), c.lower);
        EXPECT_EQ(NearestPowerOf2Higher(c.v), c.higher);
    }
}

TEST(Numeric, Remainders)
{
    // The % operator would give -1 here; the result is moved up into 0 to 9.
    EXPECT_EQ(Positive_iMod(-1, 10), 9);
    EXPECT_EQ(Positive_iMod(-10, 10), 0);
    EXPECT_EQ(Positive_iMod(23, 10), 3);
    EXPECT_EQ(Positive_Mod(-1e-9, 360), 360 - 1e-6);
    EXPECT_EQ(Positive_Mod(370, 360), 10);
    EXPECT_EQ(Positive_Mod(360, 360), 0);
    EXPECT_FLOAT_EQ(Positive_fMod(-30.f, 360.f), 330.f);
    // In float, 360 - 1e-9 rounds to 360 itself, yet the result must stay below the modulus.
    EXPECT_LT(Positive_fMod(-1e-9f, 360.f), 360.f);
}

TEST(Numeric, IntegerSquareRoot)
{
    EXPECT_EQ(Sqrt_Int32(-4), 0);
    EXPECT_EQ(Sqrt_Int32(0), 0);
    EXPECT_EQ(Sqrt_Int32((1 << 30) - 1), 32767);
    EXPECT_EQ(Sqrt_Int32(1 << 30), 32768);
    // The largest int gives the same 32768 as 1 << 30; the comparisons with std::sqrt below go no
    // higher than 1 << 30.
    EXPECT_EQ(Sqrt_Int32(0x7fffffff), 32768);
    for (int v = 1; v < 70000; ++v)
        ASSERT_EQ(Sqrt_Int32(v), int(std::floor(std::sqrt(double(v))))) << v;
    // The 64-bit counter keeps v * 21 from overflowing; steps of about 5% cover the range quickly.
    for (int64_t v = 70000; v < (1 << 30); v = v * 21 / 20 + 7) {
        for (int d : {-1, 0, 1}) {
            const int x = int(v + d);
            ASSERT_EQ(Sqrt_Int32(x), int(std::floor(std::sqrt(double(x))))) << x;
        }
    }
    for (int r = 2; r < 32768; r += 97) {
        ASSERT_EQ(Sqrt_Int32(r * r), r);
        // One below a square must drop to the next lower root, where a rounded root would fail.
        ASSERT_EQ(Sqrt_Int32(r * r - 1), r - 1);
    }
}

TEST(Numeric, Quadratic)
{
    double r1, r2;
    // The return value is the number of roots, and the larger root comes first.
    EXPECT_EQ(SolveQuadratic(1, -3, 2, r1, r2), 2);
    EXPECT_DOUBLE_EQ(r1, 2);
    EXPECT_DOUBLE_EQ(r2, 1);
    EXPECT_EQ(SolveQuadratic(1, 2, 1, r1, r2), 1);
    EXPECT_DOUBLE_EQ(r1, -1);
    EXPECT_DOUBLE_EQ(r2, -1);
    // With a and b both zero there is no equation to solve, hence -1; with only a zero, 2x + 4 = 0
    // has the one root -2.
    EXPECT_EQ(SolveQuadratic(0, 0, 5, r1, r2), -1);
    EXPECT_EQ(SolveQuadratic(0, 2, 4, r1, r2), 1);
    EXPECT_DOUBLE_EQ(r1, -2);
    EXPECT_EQ(SolveQuadratic(1, 0, 1, r1, r2), 0);
    // Without real roots both outputs are set to 0, replacing the earlier -2.
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
}

TEST(Numeric, FitInTileAndBytes)
{
    // 1000 / 300 lies between 3 and 4 tiles; 333.3 is nearer to 300 than 250 is.
    EXPECT_DOUBLE_EQ(FitInTile(1000, 300, 1), 1000.0 / 3);
    EXPECT_DOUBLE_EQ(FitInTile(100, 300, 1), 100);
    EXPECT_DOUBLE_EQ(FitInTile(1000, 250, 1), 250);
    EXPECT_DOUBLE_EQ(FitInTile(1000, 600, 3), 1000.0 / 3);
    // A tie takes the larger count: 1000 / 400 = 2.5 gives 500 or 333.3; 450 is nearer 500.
    EXPECT_DOUBLE_EQ(FitInTile(900, 360, 1), 900.0 / 3); // |450-360| = 90 vs |300-360| = 60
    // An exact tie: 1200 / 500 gives 600 or 400, both 100 away; the larger count wins.
    EXPECT_DOUBLE_EQ(FitInTile(1200, 500, 1), 400.0);
    EXPECT_DOUBLE_EQ(FitInTile(1000, 375, 1), 1000.0 / 3); // 500 or 333.3: 125 and 41.7 away
    EXPECT_TRUE(Little_Endian());
    EXPECT_EQ(ByteSwap(short(0x1234)), short(0x3412));
    EXPECT_EQ(ByteSwap(short(-2)), short(0xfeff));
}
