/*
 * Integer and floating helpers that answer out-of-range integers with fixed values instead of
 * errors. Rounding to a power of two goes through Log2Floor, which counts shifts, and Log2Ceil,
 * which adds one when lower bits remain. The other functions stand alone, and none keeps state
 * between calls.
 */
#include "image/system/NumericFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

bool IsPowerOf2(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

int Log2Floor(int v)
{
    if (v <= 0)
        return -1;
    int bit = 0;
    while ((v >> bit) > 1)
        ++bit;
    return bit;
}

int Log2Ceil(int v)
{
    if (v <= 0)
        return -1;
    const int f = Log2Floor(v);
    // A bit below the top one means v lies between two powers: 5 gives f = 2 and 5 & 3 = 1, so the
    // result is 3.
    return (v & ((1 << f) - 1)) ? f + 1 : f;
}

int NearestPowerOf2Lower(int v)
{
    return v <= 0 ? 0 : 1 << Log2Floor(v);
}

int NearestPowerOf2Higher(int v)
{
    if (v <= 0)
        return 0;
    return static_cast<int>(static_cast<uint32_t>(1) << Log2Ceil(v));
}

double Positive_Mod(double x, double m)
{
    double r = std::fmod(x, m);
    if (r < 0) {
        r += m;
        if (r < 0)
            r = 0;
    }
    // A tiny negative remainder plus m can round to m itself, so the cap keeps the result below m.
    return std::min(r, m - 1e-6);
}

float Positive_fMod(float x, float m)
{
    float r = std::fmod(x, m);
    if (r < 0)
        r += m;
    return std::fmod(r, m);
}

int Sqrt_Int32(int v)
{
    if (v <= 0)
        return 0;
    if (v > (1 << 30) - 1)
        return 32768;
    // Digit by digit: c is the smallest power of four above v, b its root.
    int64_t c = 1;
    int64_t b = 1;
    while (c <= v) {
        c *= 4;
        b *= 2;
    }
    int64_t r = v;
    int64_t d = 0;
    int64_t result = 0;
    for (;;) {
        const int64_t e = c / 4;
        // For v = 10, c starts at 16; the passes take 4 and then 5 from r, setting bits 2 and 1
        // for a root of 3.
        if (r - (d | e) >= 0) {
            result |= b / 2;
            r -= (d | e);
            d = e | (d / 2);
        } else {
            d /= 2;
        }
        if (b < 4 || r <= 0)
            break;
        b /= 2;
        c = e;
    }
    return static_cast<int>(result);
}

int SolveQuadratic(double a, double b, double c, double& root1, double& root2)
{
    root1 = 0;
    root2 = 0;
    if (std::fabs(a) < 1e-16) {
        if (std::fabs(b) <= 1e-16)
            return -1;
        root1 = -c / b;
        return 1;
    }
    const double d = b * b - 4 * a * c;
    if (d < 0)
        return 0;
    const double s = std::sqrt(d);
    root1 = (s - b) / (2 * a);
    root2 = (-b - s) / (2 * a);
    return s == 0 ? 1 : 2;
}

double FitInTile(double length, double size, int minCount)
{
    const double q = length / size;
    const int nDown = std::max(minCount, static_cast<int>(std::floor(q)));
    const int nUp = std::max(minCount, static_cast<int>(std::ceil(q)));
    const double tDown = length / nDown;
    const double tUp = length / nUp;
    // Length 10 and size 4 compare 2 tiles of 5 with 3 tiles of 3.33 and choose 3.33; a tie goes
    // to the larger count.
    return std::fabs(tDown - size) < std::fabs(tUp - size) ? tDown : tUp;
}
