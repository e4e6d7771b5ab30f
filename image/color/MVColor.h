#pragma once
// The engine's colour value: a colour space and four int16 components in the
// space's order, kept in 8-bit ranges (hue 0..359). Its text form, such as
// "RGB: 204 204 204 ", is how colour parameters are stored.
//
// It never converts between colour spaces by itself: every conversion goes
// through fnConvertColor, which the filter object points at the host's colour
// service. Without a hook, or when the hook writes nothing, a conversion gives
// the colour's own components.
#include <cstdint>

#include <QColor>
#include <QString>

#include "image/pixels/Image.h"

class MVColor
{
public:
    using ConvertColorFunction = void (*)(ColorSpace from, short const* in, ColorSpace to, short* out);

    // Null until a filter object exists.
    static ConvertColorFunction fnConvertColor;

    // RGB 192, 192, 192.
    MVColor();
    MVColor(QColor const& color);
    MVColor(MVColor const& other) = default;
    MVColor& operator=(MVColor const& other) = default;
    ~MVColor() = default;
    void Copy(MVColor const& other) { *this = other; }

    MVColor& SetRGB(unsigned char r, unsigned char g, unsigned char b);
    MVColor& SetRGB(unsigned char const* rgb);
    // Three 16-bit values stored without scaling.
    MVColor& SetRGB(unsigned short const* rgb);
    // Parses the text form; an unknown prefix leaves the colour unchanged.
    void SetComponentsFromText(QString const& text);
    // Brings space and components into their ranges.
    void Sanitize();
    // Replaces the colour by an RGB colour that stands out against it.
    void Noticeable_Contrast();

    void GetRGB(unsigned char* r, unsigned char* g, unsigned char* b) const;
    void GetRGB(unsigned char* rgb) const;
    // The RGB bytes divided by 255.
    void GetRGB(float* rgb) const;
    void GetRGB(double* rgb) const;
    QColor ToQColor() const;
    // The low 8 bits of the four components in space.
    void Convert(ColorSpace space, unsigned char* out) const;
    // The same bytes divided by 255.
    void Convert(ColorSpace space, double* out) const;
    QString GetComponentsAsText() const;
    // Same space and equal first Channels() components.
    bool Equals(MVColor const& other) const;
    bool operator==(MVColor const& other) const { return Equals(other); }
    bool operator!=(MVColor const& other) const { return !Equals(other); }
    // 4 for CMYK, 1 for Gray, 3 for every other space.
    int Channels() const;
    int GetValidComponentCount() const { return Channels(); }

    // Write the colour, converted to the pixel's colour space, into its first
    // colorChannels values; opacity is not touched.
    void SetPixel(Pixel<unsigned char>& pixel) const;
    // 0..255 becomes 0..32768.
    void SetPixel(Pixel<unsigned short>& pixel) const;
    // Components unscaled.
    void SetPixel(Pixel<double>& pixel) const;
    // Bytes divided by 255.
    void SetPixelUnit(Pixel<double>& pixel) const;
    void SetPixelUnit(Pixel<float>& pixel) const;

    double CMYKToPercent(int v) const;
    int PercentToCMYK(double p) const;
    double FramebufferToPercent(int v) const;
    int PercentToFramebuffer(double p) const;

    // The four components of this colour in target space.
    void ComponentsIn(ColorSpace target, short* out) const;

    ColorSpace space;
    short components[4];
};
