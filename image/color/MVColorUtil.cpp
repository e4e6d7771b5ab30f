/*
 * Converts colours between spaces with plain arithmetic, using XYZ as the meeting point: L*a*b*
 * and L*u*v* are reached from RGB by way of XYZ, while HSB, HSL and CMYK are computed from RGB
 * directly. The L*a*b* path decodes and encodes the sRGB curve, but the L*u*v* path takes its RGB
 * as linear, so the two must not be fed the same numbers. Conversions that end in XYZ, or go from
 * XYZ to RGB, clamp to 0..1, so a colour outside the target range does not survive a round trip.
 * The last part works on single pixels in place or from one pixel to another, finding the colour
 * samples through the pixel's organization.
 */
#include "image/color/MVColorUtil.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "image/pixels/SampleConversion.h"
#include "image/system/NumericFunctions.h"

namespace MVColorUtil {

namespace {

// NaN fails both comparisons and passes through unchanged, so a clamped result is in 0..1 only for
// input that is a number.
template <typename T>
inline T Clamp01(T v)
{
    return v < T(0) ? T(0) : (v > T(1) ? T(1) : v);
}

template <typename T>
inline T Max3(T a, T b, T c)
{
    return std::max(a, std::max(b, c));
}

template <typename T>
inline T Min3(T a, T b, T c)
{
    return std::min(a, std::min(b, c));
}

// The hue of RGB as a fraction of a turn, for a delta of at least 1e-7.
template <typename T>
inline T HueOf(T r, T g, T b, T max, T delta)
{
    // The largest component picks the third of the colour circle and the difference of the other
    // two gives the offset within it, counted in sixths of a turn. Blue (0, 0, 1) gives 0 + 4 = 4,
    // then 4 / 6 = 0.667.
    T h;
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = (b - r) / delta + T(2);
    else
        h = (r - g) / delta + T(4);
    h /= T(6);
    // Only the red branch can go negative, when blue exceeds green: (1, 0, 0.5) gives -0.5 / 6 =
    // -0.083, which wraps to 0.917.
    if (h < T(0))
        h += T(1);
    return h;
}

// Reference white of L*a*b*.
template <typename T>
constexpr T kWhiteX = T(0.9504492182751);
template <>
constexpr float kWhiteX<float> = 0.9504492f;
template <typename T>
constexpr T kWhiteZ = T(1.08891664843047);
template <>
constexpr float kWhiteZ<float> = 1.0889167f;

// Below kEpsilon the cube root is replaced by a straight line of slope kKappa. kLightnessThreshold
// is the product of the two, 903.3 * 0.008856 = 7.9996248, the same switch point seen from the L
// side; change the three together or forward and inverse will take different branches.
constexpr double kEpsilon = 0.008856;
constexpr double kKappa = 903.3;
constexpr double kLightnessThreshold = 7.9996248;

// Reference white of L*u*v*: u' and v' of X = Y = Z = 1.
constexpr double kWhiteU = 0.21052631578947367;
// These are 4 / 19 and 9 / 19, since X + 15 Y + 3 Z is 19 for the white of all ones.
constexpr double kWhiteV = 0.47368421052631576;

// Turns an sRGB component into linear light: 0.5 becomes (0.555 / 1.055) ^ 2.4 = 0.214. Near black
// a straight line replaces the power.
template <typename T>
inline T SRGBDecode(T c)
{
    if (c <= T(0.04045))
        return c / T(12.92);
    return std::pow((c + T(0.055)) / T(1.055), T(2.4));
}

template <typename T>
inline T SRGBEncode(T v)
{
    // Negative input also takes this straight line, so the power below never gets a negative base,
    // which would give NaN. XYZtosRGB depends on this, because it encodes before it clamps.
    if (v < T(0.0031308))
        return T(12.92) * v;
    return T(1.055) * std::pow(v, T(1) / T(2.4)) - T(0.055);
}

} // namespace

// ---- linear RGB and XYZ ---------------------------------------------------

template <typename T>
void RGBtoXYZ(T const* r, T const* g, T const* b, T* x, T* y, T* z)
{
    // The middle row adds up to 1, so a gray keeps its level as Y: 0.5, 0.5, 0.5 gives Y = 0.5.
    static constexpr T cvt_mat[3][3] = {{T(0.412453), T(0.357580), T(0.180423)},
                                        {T(0.212671), T(0.715160), T(0.072169)},
                                        {T(0.019334), T(0.119193), T(0.950227)}};
    const T R = *r, G = *g, B = *b;
    *x = Clamp01(cvt_mat[0][0] * R + cvt_mat[0][1] * G + cvt_mat[0][2] * B);
    *y = Clamp01(cvt_mat[1][0] * R + cvt_mat[1][1] * G + cvt_mat[1][2] * B);
    *z = Clamp01(cvt_mat[2][0] * R + cvt_mat[2][1] * G + cvt_mat[2][2] * B);
}

template <typename T>
void RGBtoXYZ(T const* in, T* out)
{
    RGBtoXYZ(in, in + 1, in + 2, out, out + 1, out + 2);
}

template <typename T>
void XYZtoRGB(T const* x, T const* y, T const* z, T* r, T* g, T* b)
{
    // The inverse of the matrix in RGBtoXYZ, to the digits given. Its negative entries can push
    // results out of range: XYZ (0, 1, 0) gives -1.537, 1.876, -0.204, which the clamps turn into
    // 0, 1, 0.
    static constexpr T cvt_mat[3][3] = {{T(3.240479), T(-1.537150), T(-0.498535)},
                                        {T(-0.969256), T(1.875991), T(0.041556)},
                                        {T(0.055648), T(-0.204043), T(1.057311)}};
    const T X = *x, Y = *y, Z = *z;
    *r = Clamp01(cvt_mat[0][0] * X + cvt_mat[0][1] * Y + cvt_mat[0][2] * Z);
    *g = Clamp01(cvt_mat[1][0] * X + cvt_mat[1][1] * Y + cvt_mat[1][2] * Z);
    *b = Clamp01(cvt_mat[2][0] * X + cvt_mat[2][1] * Y + cvt_mat[2][2] * Z);
}

template <typename T>
void XYZtoRGB(T const* in, T* out)
{
    XYZtoRGB(in, in + 1, in + 2, out, out + 1, out + 2);
}

// ---- sRGB and XYZ ---------------------------------------------------------

template <typename T>
void sRGBtoXYZ(T const* in, T* out)
{
    static constexpr T cvt_mat[3][3] = {{T(0.412453), T(0.357580), T(0.180423)},
                                        {T(0.212671), T(0.715160), T(0.072169)},
                                        {T(0.019334), T(0.119193), T(0.950227)}};
    // Decoded in T; the products and the clamp in double.
    const double linear[3] = {double(SRGBDecode(in[0])), double(SRGBDecode(in[1])), double(SRGBDecode(in[2]))};
    for (int row = 0; row < 3; ++row)
        out[row] = T(Clamp01(double(cvt_mat[row][0]) * linear[0] + double(cvt_mat[row][1]) * linear[1] +
                             double(cvt_mat[row][2]) * linear[2]));
}

template <typename T>
void XYZtosRGB(T const* in, T* out)
{
    static constexpr T cvt_mat[3][3] = {{T(3.240479), T(-1.537150), T(-0.498535)},
                                        {T(-0.969256), T(1.875991), T(0.041556)},
                                        {T(0.055648), T(-0.204043), T(1.057311)}};
    const T X = in[0], Y = in[1], Z = in[2];
    for (int row = 0; row < 3; ++row) {
        // Left unclamped on purpose of order: the value may be negative or above 1 here,
        // SRGBEncode accepts both, and the clamp after it brings the encoded result into range.
        const T linear = cvt_mat[row][0] * X + cvt_mat[row][1] * Y + cvt_mat[row][2] * Z;
        out[row] = Clamp01(SRGBEncode(linear));
    }
}

// ---- L*a*b* ---------------------------------------------------------------

template <typename T>
void XYZtoLab(T const* in, T* out)
{
    // The cube root and the line meet at kEpsilon, where both give about 0.2069, so L has no
    // visible step there. At 0 the line gives 16 / 116, which makes L come out as 0.
    auto f = [](T t) { return t > T(kEpsilon) ? std::cbrt(t) : (T(kKappa) * t + T(16)) / T(116); };
    const T fx = f(in[0] / kWhiteX<T>);
    const T fy = f(in[1]);
    const T fz = f(in[2] / kWhiteZ<T>);
    // Y is divided by no white because its white is 1. The clamp holds L at 0..100 when rounding
    // or a Y above 1 would carry it outside; a and b stay unbounded.
    out[0] = std::clamp(T(116) * fy - T(16), T(0), T(100));
    out[1] = T(500) * (fx - fy);
    out[2] = T(200) * (fy - fz);
}

template <typename T>
void LabtoXYZ(T const* in, T* out)
{
    const T L = in[0];
    const T fy = (L + T(16)) / T(116);
    // Inverts the lightness branch of XYZtoLab. L = 50 gives fy = 66 / 116 = 0.569 and Y = 0.184;
    // L = 4 lies below the threshold and gives 4 / 903.3 = 0.0044.
    const T Y = L > T(kLightnessThreshold) ? fy * fy * fy : L / T(kKappa);
    const T fx = fy + in[1] / T(500);
    const T fz = fy - in[2] / T(200);
    // X and Z choose their branch from their own cube, not from L, because a and b can move fx and
    // fz to the other side of the switch point.
    auto g = [](T t) {
        const T cube = t * t * t;
        return cube > T(kEpsilon) ? cube : (T(116) * t - T(16)) / T(kKappa);
    };
    out[0] = Clamp01(kWhiteX<T> * g(fx));
    out[1] = Clamp01(Y);
    out[2] = Clamp01(kWhiteZ<T> * g(fz));
}

template <typename T>
void RGBtoLab(T const* in, T* out)
{
    T xyz[3];
    sRGBtoXYZ(in, xyz);
    XYZtoLab(xyz, out);
}

template <typename T>
void LabtoRGB(T const* in, T* out)
{
    T xyz[3];
    LabtoXYZ(in, xyz);
    XYZtosRGB(xyz, out);
}

// ---- L*u*v* ---------------------------------------------------------------

void XYZtoLuv(double const* in, double* out)
{
    const double X = in[0], Y = in[1], Z = in[2];
    const double L = Y > kEpsilon ? 116.0 * std::cbrt(Y) - 16.0 : kKappa * Y;
    // The shared denominator of both chromaticities. It is tested for exact zero below, since
    // black would otherwise divide 0 by 0 and put NaN into u and v.
    const double d = X + 15.0 * Y + 3.0 * Z;
    out[0] = L;
    if (d == 0.0) {
        // Black: no chromaticity.
        out[1] = 0.0;
        out[2] = 0.0;
        return;
    }
    // Equal X, Y and Z match the reference white's chromaticity, so u and v vanish up to rounding.
    // Scaling by L makes both shrink toward 0 for dark colours.
    out[1] = 13.0 * L * (4.0 * X / d - kWhiteU);
    out[2] = 13.0 * L * (9.0 * Y / d - kWhiteV);
}

void LuvtoXYZ(double const* in, double* out)
{
    const double L = in[0], u = in[1], v = in[2];
    const double fy = (L + 16.0) / 116.0;
    const double Y = Clamp01(L >= kLightnessThreshold ? fy * fy * fy : L / kKappa);
    // Adding the white's share back leaves 13 L u' and 13 L v', the quantities the divisions below
    // need.
    const double du = u + 13.0 * L * kWhiteU;
    const double dv = v + 13.0 * L * kWhiteV;
    double X = 0.0, Z = 0.0;
    // Vanishing denominators (black among them) have no chromaticity.
    if (du != 0.0 && dv != 0.0) {
        // With u' and v' written out, a equals (5 Y + Z) / X, which is why Z follows from X * a -
        // 5 Y. For L = 100, u = v = 0: du = 273.68, a = (19 - 1) / 3 = 6, the denominator is
        // 6.333, X = 6.333 / 6.333 = 1 and Z = 6 - 5 = 1.
        const double a = (52.0 * L / du - 1.0) / 3.0;
        const double denominator = a + 1.0 / 3.0;
        if (denominator != 0.0) {
            X = Clamp01(((39.0 * L / dv - 5.0) * Y + 5.0 * Y) / denominator);
            Z = Clamp01(X * a - 5.0 * Y);
        }
    }
    out[0] = X;
    out[1] = Y;
    out[2] = Z;
}

void RGBtoLuv(double const* in, double* out)
{
    // No sRGB decoding happens on this path, so a gray of 0.5 has Y = 0.5 and L about 76, where
    // RGBtoLab decodes it to 0.214 and gives L about 53.
    double xyz[3];
    RGBtoXYZ(in, xyz);
    XYZtoLuv(xyz, out);
}

void LuvtoRGB(double const* in, double* out)
{
    double xyz[3];
    LuvtoXYZ(in, xyz);
    XYZtoRGB(xyz, out);
}

// ---- LCH ------------------------------------------------------------------

void LabtoLCH(double const* in, double* out)
{
    out[0] = in[0];
    out[1] = std::sqrt(in[1] * in[1] + in[2] * in[2]);
    // atan2 answers in -pi..pi and the modulus moves the negative half up by a full turn: a = 0, b
    // = -10 goes from -1.571 to 4.712. LCHtoLab needs the hue in that range.
    out[2] = Positive_Mod(std::atan2(in[2], in[1]), 6.283185308);
}

void LCHtoLab(double const* in, double* out)
{
    const double C = in[1], H = in[2];
    // Rebuilds a and b from the tangent alone: 1 / sqrt(t * t + 1) is the size of the cosine, and
    // the quadrant tests on H supply the lost signs. H must therefore lie in 0..2 pi. C = 10, H =
    // 2.0944 (120 degrees) gives t = -1.732, a = -10 / 2 = -5 and b = sqrt(100 - 25) = 8.66.
    const double s1 = (H <= 1.570796327 || H >= 4.712388981) ? 1.0 : -1.0;
    const double t = std::tan(H);
    const double a = s1 * C / std::sqrt(t * t + 1.0);
    const double s2 = H <= 3.141592654 ? 1.0 : -1.0;
    out[0] = in[0];
    out[1] = a;
    out[2] = s2 * std::sqrt(C * C - a * a);
}

// ---- HSB ------------------------------------------------------------------

template <typename T>
void RGBtoHSB(T const* r, T const* g, T const* b, T* h, T* s, T* v)
{
    const T R = *r, G = *g, B = *b;
    const T max = Max3(R, G, B), min = Min3(R, G, B);
    // Black has no saturation and a gray no hue; the thresholds below give 0 for these instead of
    // dividing by almost nothing. (0.2, 0.4, 0.8) gives delta 0.6, saturation 0.75, hue 3.667 / 6
    // = 0.611 and brightness 0.8.
    const T delta = max - min;
    *v = max;
    *s = max > T(1e-7) ? delta / max : T(0);
    *h = delta < T(1e-7) ? T(0) : HueOf(R, G, B, max, delta);
}

template <typename T>
void RGBtoHSB(T const* in, T* out)
{
    RGBtoHSB(in, in + 1, in + 2, out, out + 1, out + 2);
}

template <typename T>
void HSBtoRGB(T const* h, T const* s, T const* v, T* r, T* g, T* b)
{
    T H = *h;
    const T S = *s, B = *v;
    if (H == T(1))
        H = T(0);
    // Also false for NaN: only a hue in [0, 1) reaches the integer conversion.
    if (!(H >= T(0) && H < T(1)))
        return;
    // Splits the circle into six sectors: i is the sector and f the position in it. In each sector
    // one component stays at B, one at p, and the third moves along q (falling) or t (rising). Hue
    // 0.611, S 0.75, B 0.8 gives i = 3, f = 0.667, p = 0.2, q = 0.4, so the result is (0.2, 0.4,
    // 0.8).
    const T h6 = T(6) * H;
    const int i = static_cast<int>(h6);
    const T f = h6 - T(i);
    const T p = B * (T(1) - S);
    const T q = B * (T(1) - S * f);
    const T t = B * (T(1) - S * (T(1) - f));
    switch (i) {
    case 0: *r = B, *g = t, *b = p; break;
    case 1: *r = q, *g = B, *b = p; break;
    case 2: *r = p, *g = B, *b = t; break;
    case 3: *r = p, *g = q, *b = B; break;
    case 4: *r = t, *g = p, *b = B; break;
    case 5: *r = B, *g = p, *b = q; break;
    default: break;
    }
}

template <typename T>
void HSBtoRGB(T const* in, T* out)
{
    HSBtoRGB(in, in + 1, in + 2, out, out + 1, out + 2);
}

// ---- HSL ------------------------------------------------------------------

template <typename T>
void RGBtoHSL(T const* in, T* out)
{
    const T R = in[0], G = in[1], B = in[2];
    const T max = Max3(R, G, B), min = Min3(R, G, B);
    const T delta = max - min;
    const T L = Clamp01((max + min) / T(2));
    out[2] = L;
    // Grays leave here, which also keeps black and white away from the saturation's divisors: max
    // + min is 0 for black and 2 - max - min is 0 for white.
    if (delta < T(1e-7)) {
        out[0] = T(0);
        out[1] = T(0);
        return;
    }
    // The divisor is the widest spread possible at this lightness, so a fully saturated colour
    // reaches 1. (0.2, 0.4, 0.8) has L = 0.5 and takes the second form: 0.6 / (2 - 1) = 0.6.
    out[1] = Clamp01(L < T(0.5) ? delta / (max + min) : delta / (T(2) - max - min));
    out[0] = Clamp01(HueOf(R, G, B, max, delta));
}

template <typename T>
T RGBValue(T m1, T m2, T hue)
{
    // One wrap is enough because HSLtoRGB passes a hue of 0..1 moved by at most a third. Over the
    // turn the result rises from m1 to m2 in the first sixth, holds m2 until one half, falls back
    // until two thirds, then stays at m1.
    if (hue < T(0))
        hue += T(1);
    if (hue > T(1))
        hue -= T(1);
    if (T(6) * hue < T(1))
        return m1 + (m2 - m1) * T(6) * hue;
    if (T(2) * hue < T(1))
        return m2;
    if (T(3) * hue < T(2))
        return m1 + (m2 - m1) * (T(2) / T(3) - hue) * T(6);
    return m1;
}

template <typename T>
void HSLtoRGB(T const* in, T* out)
{
    const T H = in[0], S = in[1], L = in[2];
    if (S < T(1e-7)) {
        out[0] = out[1] = out[2] = L;
        return;
    }
    // m2 is the highest component and m1 the lowest, with L halfway between. L = 0.5, S = 0.6
    // gives m2 = 0.8 and m1 = 0.2; with hue 0.611 the three calls, a third of a turn apart, return
    // 0.2, 0.4 and 0.8.
    const T m2 = L < T(0.5) ? L * (T(1) + S) : L + S - L * S;
    const T m1 = T(2) * L - m2;
    out[0] = Clamp01(RGBValue(m1, m2, H + T(1) / T(3)));
    out[1] = Clamp01(RGBValue(m1, m2, H));
    out[2] = Clamp01(RGBValue(m1, m2, H - T(1) / T(3)));
}

// ---- CMYK -----------------------------------------------------------------

void RGBtoCMYK(double const* in, double* out)
{
    // K takes the ink common to all three, so at least one of the others ends at 0. (0.2, 0.4,
    // 0.8) gives K = 0.2, then 0.6 / 0.8 = 0.75, 0.4 / 0.8 = 0.5 and 0.
    const double K = Min3(1.0 - in[0], 1.0 - in[1], 1.0 - in[2]);
    out[3] = K;
    const double rest = 1.0 - K;
    if (rest == 0.0) {
        // Black: all of it is K.
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    out[0] = (1.0 - in[0] - K) / rest;
    out[1] = (1.0 - in[1] - K) / rest;
    out[2] = (1.0 - in[2] - K) / rest;
}

void CMYKtoRGB(double const* in, double* out)
{
    const double K = in[3];
    // Undoes the division by 1 - K and adds the black back: 0.75 * 0.8 + 0.2 = 0.8 ink, so red is
    // 0.2. The clamp limits the total ink before it is subtracted.
    for (int c = 0; c < 3; ++c)
        out[c] = 1.0 - Clamp01(in[c] * (1.0 - K) + K);
}

// ---- pixels ---------------------------------------------------------------

namespace {

// Four inks at full ink (0 in the host's CMYK samples), opacity none.
template <typename T>
struct CMYKBlack
{
    Pixel<T> pixel{PixelOrganization::Make(ColorSpace_CMYK, 4, false)};
};
}

void NoticeableContrast(Pixel<double> const& color, Pixel<double>& result)
{
    double const* c = color.values + color.organization.FirstColorIndex();
    // The first component counts alone, the other two only as far as both are high. (0, 255, 0)
    // yields 0 and so white, while (0, 200, 200) yields 200 and so black.
    const double v = std::max(c[0], std::min(c[1], c[2]));
    const double out = v > 127.0 ? 0.0 : 255.0;
    double* r = result.values + result.organization.FirstColorIndex();
    r[0] = r[1] = r[2] = out;
}

void InvertPixel(Pixel<double> const& color, Pixel<double>& result)
{
    // Source and result each use their own first colour index, so one may have its opacity in
    // front and the other not.
    double const* c = color.values + color.organization.FirstColorIndex();
    double* r = result.values + result.organization.FirstColorIndex();
    for (int k = 0; k < 3; ++k)
        r[k] = 255.0 - c[k];
}

template <typename T>
void DarkenFramebuffer(Pixel<T>& pixel, double amount)
{
    constexpr int full = SampleFullScale<T>();
    // The factor is rounded to an integer fraction of full scale; at 1, k equals full and samples
    // come back exactly. With a full scale of 255, amount 0.5 gives k = 128 and a sample of 200
    // becomes 200 * 128 / 255 = 100. Results are not clamped before the cast to T, so amount must
    // lie in 0..1.
    const long long k = static_cast<long long>(std::floor(amount * full + 0.5));
    // Built once per sample type on the first call, under the language's guard for local statics,
    // and only read afterwards.
    static const CMYKBlack<T> cmyk_black;
    static std::atomic<bool> cmyk_initialized{false};
    PixelOrganization const& o = pixel.organization;
    T* c = pixel.values + o.FirstColorIndex();
    auto darken = [&](int channel) { c[channel] = static_cast<T>((long long)c[channel] * k / full); };
    switch (o.colorSpace) {
    case ColorSpace_RGB:
        for (int ch = 0; ch < 3; ++ch)
            darken(ch);
        break;
    case ColorSpace_CMYK:
        for (int ch = 0; ch < 4; ++ch) {
            // Moves each ink from its present value toward the reference sample r: k = full keeps
            // it and k = 0 gives r. The difference may be negative, so it is taken in signed long
            // long.
            const long long r = cmyk_black.pixel.values[ch];
            c[ch] = static_cast<T>(r + ((long long)c[ch] - r) * k / full);
        }
        cmyk_initialized.store(true, std::memory_order_relaxed);
        break;
    case ColorSpace_Lab:
    case ColorSpace_Gray:
        // In Lab the first channel is the lightness; scaling the other two as well would change
        // the chroma too.
        darken(0);
        break;
    default:
        for (int ch = 0; ch < o.colorChannels; ++ch)
            darken(ch);
        break;
    }
}

template <typename T>
void ForceOpaque(Pixel<T>& pixel)
{
    // The index is used only for pixels that carry opacity, so no colour sample is overwritten in
    // the others.
    if (pixel.organization.hasOpacity)
        pixel.values[pixel.organization.OpacityIndex()] = SampleFullScale<T>();
}

template <typename T>
void GrayFramebuffer(Pixel<T>& /*pixel*/, T /*level*/)
{
}

void ConvertColor(Pixel<double> const& /*from*/, Pixel<double>& /*to*/)
{
}

void ConvertColor(Pixel<unsigned char> const& /*from*/, Pixel<unsigned char>& /*to*/)
{
}

// ---- instantiations -------------------------------------------------------

#define MV_COLOR_UTIL_FORMS(T)                                                                   \
    template void RGBtoXYZ<T>(T const*, T*);                                                     \
    template void RGBtoXYZ<T>(T const*, T const*, T const*, T*, T*, T*);                         \
    template void XYZtoRGB<T>(T const*, T*);                                                     \
    template void XYZtoRGB<T>(T const*, T const*, T const*, T*, T*, T*);                         \
    template void sRGBtoXYZ<T>(T const*, T*);                                                    \
    template void XYZtosRGB<T>(T const*, T*);                                                    \
    template void XYZtoLab<T>(T const*, T*);                                                     \
    template void LabtoXYZ<T>(T const*, T*);                                                     \
    template void RGBtoLab<T>(T const*, T*);                                                     \
    template void LabtoRGB<T>(T const*, T*);                                                     \
    template void RGBtoHSB<T>(T const*, T*);                                                     \
    template void RGBtoHSB<T>(T const*, T const*, T const*, T*, T*, T*);                         \
    template void HSBtoRGB<T>(T const*, T*);                                                     \
    template void HSBtoRGB<T>(T const*, T const*, T const*, T*, T*, T*);                         \
    template void RGBtoHSL<T>(T const*, T*);                                                     \
    template void HSLtoRGB<T>(T const*, T*);                                                     \
    template T RGBValue<T>(T, T, T);

// The template bodies are in this source file, so other sources can link only the types
// instantiated here. A further T needs its own line, and so does a new conversion in the macro.
MV_COLOR_UTIL_FORMS(float)
MV_COLOR_UTIL_FORMS(double)
#undef MV_COLOR_UTIL_FORMS

template void DarkenFramebuffer<unsigned char>(Pixel<unsigned char>&, double);
template void DarkenFramebuffer<unsigned short>(Pixel<unsigned short>&, double);
template void ForceOpaque<unsigned char>(Pixel<unsigned char>&);
template void ForceOpaque<unsigned short>(Pixel<unsigned short>&);
template void GrayFramebuffer<unsigned char>(Pixel<unsigned char>&, unsigned char);
template void GrayFramebuffer<unsigned short>(Pixel<unsigned short>&, unsigned short);

} // namespace MVColorUtil
