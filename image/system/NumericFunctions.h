#pragma once
// Shared integer and floating arithmetic of the image library.
#include <algorithm>
#include <cstdint>
#include <limits>

bool IsPowerOf2(int v);
int Log2Floor(int v);
int Log2Ceil(int v);
int NearestPowerOf2Lower(int v);
int NearestPowerOf2Higher(int v);

// Remainder of a by b (b >= 1) in [0, b).
inline int Positive_iMod(int a, int b)
{
    const int r = a % b;
    return r < 0 ? r + b : r;
}

// For m > 0 a value in [0, m - 1e-6].
double Positive_Mod(double x, double m);
// For m > 0 a value in [0, m).
float Positive_fMod(float x, float m);

// v clamped to the range of int32_t: rectangles grown or padded in 64 bits
// come back to IntRect's coordinates without overflow.
inline int32_t Saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The smooth step from 0 to 1 over t in 0..1, t x t x (3 - 2t), evaluated as
// t x t x (-2t + 3).
inline float SmoothStep(float t)
{
    return t * t * (t * (-2.0f) + 3.0f);
}

// floor(sqrt v) for 0 < v < 2^30, 0 for v <= 0, 32768 above.
int Sqrt_Int32(int v);

// Real roots of a x^2 + b x + c = 0: returns their count (-1: no equation).
int SolveQuadratic(double a, double b, double c, double& root1, double& root2);

// The tile size nearest to size that divides length into a whole number of
// tiles, at least minCount of them.
double FitInTile(double length, double size, int minCount);

constexpr bool Little_Endian()
{
    return true;
}

inline short ByteSwap(short v)
{
    const unsigned short u = static_cast<unsigned short>(v);
    return static_cast<short>(static_cast<unsigned short>((u >> 8) | (u << 8)));
}

inline void TestModFunctions() {}
