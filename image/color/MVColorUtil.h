#pragma once
// Numeric colour-space conversions (linear RGB, sRGB, CIE XYZ, L*a*b*,
// L*u*v*, LCH, HSB, HSL, CMYK) and a few operations on single pixels. No
// state besides one constant reference pixel per sample type: any thread may
// call them. Outputs must not overlap inputs.
//
// Units: RGB and sRGB 0..1; XYZ 0..1 (every conversion that produces XYZ
// clamps it); L*a*b* L 0..100, a and b unbounded; L*u*v* L >= 0, u and v
// unbounded; LCH hue in radians 0..2 pi; HSB and HSL 0..1 each, hue a
// fraction of a turn (0 red, 1/3 green, 2/3 blue); CMYK 0..1, 1 full ink.
// The (in, out) forms read three components (CMYK four) at in and write
// three (four) at out; the six-pointer forms take each component alone.
// T: float, double.
#include "image/pixels/Image.h"

namespace MVColorUtil {

template <typename T>
void RGBtoXYZ(T const* in, T* out);
template <typename T>
void RGBtoXYZ(T const* r, T const* g, T const* b, T* x, T* y, T* z);
template <typename T>
void XYZtoRGB(T const* in, T* out);
template <typename T>
void XYZtoRGB(T const* x, T const* y, T const* z, T* r, T* g, T* b);

template <typename T>
void sRGBtoXYZ(T const* in, T* out);
template <typename T>
void XYZtosRGB(T const* in, T* out);

template <typename T>
void XYZtoLab(T const* in, T* out);
template <typename T>
void LabtoXYZ(T const* in, T* out);
// sRGB to and from L*a*b*.
template <typename T>
void RGBtoLab(T const* in, T* out);
template <typename T>
void LabtoRGB(T const* in, T* out);

// Black (X = Y = Z = 0) gives (0, 0, 0); Luv values whose chromaticity
// denominators vanish give X = Z = 0.
void XYZtoLuv(double const* in, double* out);
void LuvtoXYZ(double const* in, double* out);
// Linear RGB to and from L*u*v*.
void RGBtoLuv(double const* in, double* out);
void LuvtoRGB(double const* in, double* out);

void LabtoLCH(double const* in, double* out);
void LCHtoLab(double const* in, double* out);

template <typename T>
void RGBtoHSB(T const* in, T* out);
template <typename T>
void RGBtoHSB(T const* r, T const* g, T const* b, T* h, T* s, T* v);
// A hue outside [0, 1) (1 counts as 0), negative, infinite or NaN, leaves the
// outputs unchanged.
template <typename T>
void HSBtoRGB(T const* in, T* out);
template <typename T>
void HSBtoRGB(T const* h, T const* s, T const* v, T* r, T* g, T* b);

template <typename T>
void RGBtoHSL(T const* in, T* out);
template <typename T>
void HSLtoRGB(T const* in, T* out);
// One RGB component of HSL from its two levels m1, m2 and a hue.
template <typename T>
T RGBValue(T m1, T m2, T hue);

// Black gives (0, 0, 0, 1).
void RGBtoCMYK(double const* in, double* out);
void CMYKtoRGB(double const* in, double* out);

// ---- pixels ---------------------------------------------------------------
// Pixel<double> values are on the 0..255 scale; colour channel k of a pixel
// is values[k + 1] when its opacity comes first, else values[k].

// Colour channels 0..2 of result become black (0) or white (255), whichever
// stands out against color.
void NoticeableContrast(Pixel<double> const& color, Pixel<double>& result);
// Colour channels 0..2 of result become 255 minus those of color.
void InvertPixel(Pixel<double> const& color, Pixel<double>& result);
// Scales the colour toward black by amount (1 keeps it, 0 gives black): RGB
// its three colours, CMYK its four inks toward full ink, Lab and Gray the
// first channel, other spaces every colour channel. Opacity untouched.
// T: unsigned char, unsigned short.
template <typename T>
void DarkenFramebuffer(Pixel<T>& pixel, double amount);
// Sets the opacity to full scale when the pixel has opacity.
template <typename T>
void ForceOpaque(Pixel<T>& pixel);
// Leaves the pixel unchanged.
template <typename T>
void GrayFramebuffer(Pixel<T>& pixel, T level);
// Leave both pixels unchanged.
void ConvertColor(Pixel<double> const& from, Pixel<double>& to);
void ConvertColor(Pixel<unsigned char> const& from, Pixel<unsigned char>& to);

} // namespace MVColorUtil
