/*
 * Keeps a colour as a colour space with four short components and converts it to text, bytes, unit
 * values, a QColor or a pixel. Whatever needs another space goes through ComponentsIn, which calls
 * the conversion hook shared by all colours. Byte results then take the low byte of each
 * component, and unit results divide that byte by 255. Setters and text input store values
 * unclamped; Sanitize is the step that brings them into range.
 */
#include "image/color/MVColor.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>
#include <QStringList>

// While this is null, conversions hand out the colour's own components unchanged, whatever space
// was asked for.
MVColor::ConvertColorFunction MVColor::fnConvertColor = nullptr;

namespace {

// These numbers are cast to and from ColorSpace. They must stay contiguous from 0 with kGray last,
// because Sanitize takes anything above kGray as unknown.
constexpr int kRGB = 0;
constexpr int kHSB = 1;
constexpr int kCMYK = 2;
constexpr int kLab = 3;
constexpr int kGray = 4;

// The text prefixes by space, without their trailing blank.
struct Prefix
{
    int space;
    const char* word;
};
// Writing and parsing share this table, so a text made by one is understood by the other. The
// match is exact, including case and colon.
constexpr Prefix kPrefixes[] = {
    {kRGB, "RGB:"}, {kHSB, "HSB:"}, {kCMYK, "CMYK:"}, {kLab, "Lab:"}, {kGray, "Gray:"},
};

short Clamped(short v, short low, short high)
{
    return std::clamp<short>(v, low, high);
}

// Wraps instead of clamping: 256 gives 0, 300 gives 44 and -1 gives 255.
unsigned char LowByte(short v)
{
    return static_cast<unsigned char>(static_cast<unsigned short>(v) & 0xFF);
}

} // namespace

MVColor::MVColor() : space(static_cast<ColorSpace>(kRGB)), components{192, 192, 192, 0} {}

// The alpha of the QColor is dropped; ToQColor gives back an opaque colour.
MVColor::MVColor(QColor const& color)
    : space(static_cast<ColorSpace>(kRGB)),
      components{short(color.red()), short(color.green()), short(color.blue()), 0}
{
}

MVColor& MVColor::SetRGB(unsigned char r, unsigned char g, unsigned char b)
{
    space = static_cast<ColorSpace>(kRGB);
    components[0] = r;
    components[1] = g;
    components[2] = b;
    components[3] = 0;
    return *this;
}

MVColor& MVColor::SetRGB(unsigned char const* rgb)
{
    return SetRGB(rgb[0], rgb[1], rgb[2]);
}

MVColor& MVColor::SetRGB(unsigned short const* rgb)
{
    space = static_cast<ColorSpace>(kRGB);
    for (int i = 0; i < 3; ++i)
        components[i] = static_cast<short>(rgb[i]);
    components[3] = 0;
    return *this;
}

int MVColor::Channels() const
{
    switch (int(space)) {
    case kCMYK:
        return 4;
    case kGray:
        return 1;
    default:
        return 3;
    }
}

// The default colour gives "RGB: 192 192 192 ", with a trailing blank. An unknown space gives
// three numbers without a prefix.
QString MVColor::GetComponentsAsText() const
{
    QString text;
    for (Prefix const& p : kPrefixes) {
        if (p.space == int(space)) {
            text = QLatin1String(p.word) + QLatin1Char(' ');
            break;
        }
    }
    const int n = Channels();
    for (int i = 0; i < n; ++i)
        text += QString::number(components[i]) + QLatin1Char(' ');
    return text;
}

// Text that is empty or starts with no known prefix leaves the colour as it was; "RGB:255" is such
// a text, as the prefix must stand as a word of its own. Otherwise a missing or unreadable number
// counts as 0, so "CMYK: 10 x 30" gives 10, 0, 30, 0. Surplus words are ignored.
void MVColor::SetComponentsFromText(QString const& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList words = text.split(whiteSpace, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    int newSpace = -1;
    for (Prefix const& p : kPrefixes) {
        if (words.front() == QLatin1String(p.word)) {
            newSpace = p.space;
            break;
        }
    }
    if (newSpace < 0)
        return;
    space = static_cast<ColorSpace>(newSpace);
    // Channels depends on space, so the new space has to be set first. Components past the count
    // keep their old values.
    const int n = Channels();
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const short v = i + 1 < words.size() ? words[i + 1].toShort(&ok) : 0;
        components[i] = ok ? v : 0;
    }
}

void MVColor::Sanitize()
{
    // As unsigned, a negative space becomes a huge number, so one comparison catches values on
    // both sides of the range.
    const unsigned int s = static_cast<unsigned int>(int(space));
    if (s > unsigned(kGray)) {
        *this = MVColor();
        return;
    }
    switch (int(space)) {
    case kHSB:
        // Hue is clamped, not wrapped around the circle: 360 becomes 359, not 0.
        components[0] = Clamped(components[0], 0, 359);
        components[1] = Clamped(components[1], 0, 255);
        components[2] = Clamped(components[2], 0, 255);
        components[3] = 0;
        break;
    case kCMYK:
        for (short& c : components)
            c = Clamped(c, 0, 255);
        break;
    case kGray:
        components[0] = Clamped(components[0], 0, 255);
        components[1] = components[2] = components[3] = 0;
        break;
    default: // RGB, Lab
        for (int i = 0; i < 3; ++i)
            components[i] = Clamped(components[i], 0, 255);
        components[3] = 0;
        break;
    }
}

// Fills all four entries of out, also for spaces with fewer channels.
void MVColor::ComponentsIn(ColorSpace target, short* out) const
{
    // Start from the own components, so that a missing hook or a pair the
    // host cannot convert still leaves a defined value.
    std::copy(components, components + 4, out);
    if (int(target) == int(space) || fnConvertColor == nullptr)
        return;
    fnConvertColor(space, components, target, out);
}

// Replaces the colour by one that stands out against it, as RGB. Inverting does this for most
// colours (192 becomes 63), but a mid grey would barely change (128 becomes 127). When all
// channels lie in 103 to 153 they are moved by 100 instead, towards the side with more room: 128
// becomes 228, while 110 to 150 becomes 10 to 50.
void MVColor::Noticeable_Contrast()
{
    unsigned char rgb[3];
    GetRGB(rgb);
    const int high = std::max({rgb[0], rgb[1], rgb[2]});
    const int low = std::min({rgb[0], rgb[1], rgb[2]});
    // Set only after GetRGB, which still needs the old space to convert from.
    space = static_cast<ColorSpace>(kRGB);
    const bool nearGrey = high <= 153 && low >= 103;
    const int shift = (128 - low >= high - 128) ? 100 : -100;
    // The shifted values stay between 3 and 253, so the modulo never wraps them.
    for (int i = 0; i < 3; ++i)
        components[i] = nearGrey ? short((rgb[i] + shift + 256) % 256) : short(255 - rgb[i]);
    components[3] = 0;
}

void MVColor::GetRGB(unsigned char* r, unsigned char* g, unsigned char* b) const
{
    unsigned char rgb[3];
    GetRGB(rgb);
    *r = rgb[0];
    *g = rgb[1];
    *b = rgb[2];
}

void MVColor::GetRGB(unsigned char* rgb) const
{
    short c[4];
    ComponentsIn(static_cast<ColorSpace>(kRGB), c);
    for (int i = 0; i < 3; ++i)
        rgb[i] = LowByte(c[i]);
}

void MVColor::GetRGB(float* rgb) const
{
    unsigned char b[3];
    GetRGB(b);
    for (int i = 0; i < 3; ++i)
        rgb[i] = b[i] / 255.0f;
}

void MVColor::GetRGB(double* rgb) const
{
    unsigned char b[3];
    GetRGB(b);
    for (int i = 0; i < 3; ++i)
        rgb[i] = b[i] / 255.0;
}

QColor MVColor::ToQColor() const
{
    unsigned char b[3];
    GetRGB(b);
    return QColor(b[0], b[1], b[2], 255);
}

// Writes four bytes whatever the target, so out needs room for four even for grey.
void MVColor::Convert(ColorSpace target, unsigned char* out) const
{
    short c[4];
    ComponentsIn(target, c);
    for (int i = 0; i < 4; ++i)
        out[i] = LowByte(c[i]);
}

// Goes through the byte form, so results lie in 0 to 1 in steps of 1/255.
void MVColor::Convert(ColorSpace target, double* out) const
{
    unsigned char b[4];
    Convert(target, b);
    for (int i = 0; i < 4; ++i)
        out[i] = b[i] / 255.0;
}

// Compares stored values without converting, so one colour held in two spaces is unequal.
// Components the space does not use are ignored.
bool MVColor::Equals(MVColor const& other) const
{
    if (int(space) != int(other.space))
        return false;
    const int n = Channels();
    for (int i = 0; i < n; ++i) {
        if (components[i] != other.components[i])
            return false;
    }
    return true;
}

namespace {

// The colour in the pixel's space, limited to the values the pixel holds.
template <typename T, typename Store>
void WriteIntoPixel(MVColor const& color, Pixel<T>& pixel, Store store)
{
    short c[4];
    color.ComponentsIn(pixel.organization.colorSpace, c);
    // When opacity comes first, the colour values start at index 1. The opacity value itself is
    // not written.
    const int first = (pixel.organization.hasOpacity && !pixel.organization.opacityLast) ? 1 : 0;
    const int n = std::min(pixel.organization.colorChannels, 4);
    for (int i = 0; i < n; ++i)
        pixel.values[first + i] = store(c[i]);
}

} // namespace

void MVColor::SetPixel(Pixel<unsigned char>& pixel) const
{
    WriteIntoPixel(*this, pixel, [](short v) { return LowByte(v); });
}

void MVColor::SetPixel(Pixel<unsigned short>& pixel) const
{
    // Maps 0..255 onto 0..32768, with 128 added to round to nearest: 255 gives 32768 and 128 gives
    // 16448.
    WriteIntoPixel(*this, pixel, [](short v) { return static_cast<unsigned short>((LowByte(v) * 32768 + 128) / 255); });
}

void MVColor::SetPixel(Pixel<double>& pixel) const
{
    // The component is stored as it is, neither cut to a byte nor scaled, so values outside 0..255
    // survive.
    WriteIntoPixel(*this, pixel, [](short v) { return double(v); });
}

void MVColor::SetPixelUnit(Pixel<double>& pixel) const
{
    WriteIntoPixel(*this, pixel, [](short v) { return LowByte(v) / 255.0; });
}

void MVColor::SetPixelUnit(Pixel<float>& pixel) const
{
    WriteIntoPixel(*this, pixel, [](short v) { return LowByte(v) / 255.0f; });
}

// The stored scale is inverted: 255 is 0 percent and 0 is 100 percent.
double MVColor::CMYKToPercent(int v) const
{
    return (255 - std::clamp(v, 0, 255)) * 100.0 / 255.0;
}

int MVColor::PercentToCMYK(double p) const
{
    if (!(p >= 0)) // negative or not a number
        return 255;
    // Adding 0.5 rounds to nearest before the cast cuts off the fraction: 50 percent gives 127.5
    // and so 128. Anything over 100 percent counts as 100 and gives 0.
    return static_cast<int>((100.0 - std::min(p, 100.0)) * 255.0 / 100.0 + 0.5);
}

double MVColor::FramebufferToPercent(int v) const
{
    return std::clamp(v, 0, 255) * 100.0 / 255.0;
}

// Unlike PercentToCMYK the scale runs upwards, so invalid input gives 0 here and 255 there; both
// mean 0 percent.
int MVColor::PercentToFramebuffer(double p) const
{
    if (!(p >= 0)) // negative or not a number
        return 0;
    return static_cast<int>(std::min(p, 100.0) * 255.0 / 100.0 + 0.5);
}
