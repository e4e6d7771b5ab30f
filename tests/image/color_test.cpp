/*
 * Checks a colour made of a space tag and four short components: its text form, clamping,
 * contrast, comparison, conversion and writing into pixels. Conversion between spaces goes through
 * a static function pointer, which HookScope replaces for the length of a test and then puts back.
 * TestConvert is the replacement and counts its calls, which shows when a colour asks for a
 * conversion at all. Inputs often carry a nonzero fourth component, even in spaces with fewer, to
 * show whether an operation clears, keeps or ignores it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/color/MVColor.h"

namespace {

// Returns all four components whatever the space uses, so tests also see leftovers that Equals
// ignores.
std::vector<short> Components(MVColor const& c)
{
    return std::vector<short>(c.components, c.components + 4);
}

// Writes the fields directly, past setters and clamping, so that unknown spaces and out-of-range
// values can be built.
MVColor Make(ColorSpace space, short a, short b, short c, short d)
{
    MVColor color;
    color.space = space;
    color.components[0] = a;
    color.components[1] = b;
    color.components[2] = c;
    color.components[3] = d;
    return color;
}

// Sets the conversion hook for one test and restores it afterwards.
struct HookScope
{
    // The initialiser saves the old hook before the body overwrites it; the other order would lose
    // it.
    explicit HookScope(MVColor::ConvertColorFunction f) : saved(MVColor::fnConvertColor) { MVColor::fnConvertColor = f; }
    // Being a destructor, this also runs when a test leaves early through a failed ASSERT or an
    // exception.
    ~HookScope() { MVColor::fnConvertColor = saved; }
    MVColor::ConvertColorFunction saved;
};

// Global because the hook is a plain function without user data. A test that reads the count sets
// it to 0 first.
int hookCalls = 0;

// RGB to CMYK and Gray by simple inversion and averaging; other pairs unknown.
void TestConvert(ColorSpace from, short const* in, ColorSpace to, short* out)
{
    // Counted before the pair is looked at, so a pair it cannot convert counts too.
    ++hookCalls;
    // A pair that matches neither branch leaves out as it was.
    if (from == ColorSpace_RGB && to == ColorSpace_CMYK) {
        for (int i = 0; i < 3; ++i)
            out[i] = short(255 - in[i]);
        // No black is drawn out of the other three inks.
        out[3] = 0;
    } else if (from == ColorSpace_Lab && to == ColorSpace_RGB) {
        // Scales 0 to 100 up to 0 to 255 in integer arithmetic: 40 gives 10200 / 100 = 102. The
        // other two Lab components are ignored.
        out[0] = out[1] = out[2] = short(in[0] * 255 / 100);
        out[3] = 0;
    }
}

} // namespace

TEST(MVColor, DefaultIsLightGrey)
{
    MVColor c;
    EXPECT_EQ(c.space, ColorSpace_RGB);
    EXPECT_EQ(Components(c), (std::vector<short>{192, 192, 192, 0}));
    // The space after the last number belongs to the format.
    EXPECT_EQ(c.GetComponentsAsText(), QString("RGB: 192 192 192 "));
    // Differs from the default in space and in all components, so parsing has to set both. The
    // leftover 4 does not matter, as RGB compares three components.
    MVColor parsed = Make(ColorSpace_CMYK, 1, 2, 3, 4);
    parsed.SetComponentsFromText(c.GetComponentsAsText());
    EXPECT_TRUE(parsed.Equals(c));
}

TEST(MVColor, TextRoundTripForEverySpace)
{
    struct Case { MVColor color; const char* text; };
    const Case cases[] = {
        {Make(ColorSpace_RGB, 204, 0, 255, 0), "RGB: 204 0 255 "},
        {Make(ColorSpace_HSB, 359, 128, 7, 0), "HSB: 359 128 7 "},
        {Make(ColorSpace_CMYK, 10, 20, 30, 40), "CMYK: 10 20 30 40 "},
        {Make(ColorSpace_Lab, 50, -3, 20, 0), "Lab: 50 -3 20 "},
        {Make(ColorSpace_Gray, 77, 0, 0, 0), "Gray: 77 "},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.color.GetComponentsAsText(), QString(c.text));
        MVColor back;
        back.SetComponentsFromText(QString(c.text));
        EXPECT_EQ(back.space, c.color.space) << c.text;
        // For Gray the default's 192s can stay in the unused components, so this compares with
        // Equals and not component by component.
        EXPECT_TRUE(back.Equals(c.color)) << c.text;
    }
    // A space without a prefix writes its three numbers only.
    EXPECT_EQ(Make(ColorSpace(500), 1, 2, 3, 4).GetComponentsAsText(), QString("1 2 3 "));
}

TEST(MVColor, ParsingBadText)
{
    // Four distinct values, so a component touched by rejected text would show.
    const MVColor start = Make(ColorSpace_CMYK, 1, 2, 3, 4);
    // The prefix is case-sensitive and must be a word of its own ending in a colon: "RGB:1 2 3"
    // fails because its first word is "RGB:1".
    for (const char* text : {"", "rgb: 1 2 3", "RGB 1 2 3", "Colour: 5", "   ", "RGB:1 2 3"}) {
        MVColor c = start;
        c.SetComponentsFromText(QString(text));
        EXPECT_EQ(c.space, ColorSpace_CMYK) << text;
        EXPECT_EQ(Components(c), Components(start)) << text;
    }
    struct Case { const char* text; ColorSpace space; std::vector<short> components; };
    // A number that does not fit a short, such as 40000, reads as 0 and is not clamped, while 300
    // fits and is kept although it is above 255. Surplus numbers are dropped: the 99 in the HSB
    // row does not reach the fourth component.
    const Case cases[] = {
        // Missing numbers and words that are not numbers give 0; the fourth
        // component of a three-component space is kept.
        {"RGB: 7", ColorSpace_RGB, {7, 0, 0, 4}},
        {"RGB: 7 x 9", ColorSpace_RGB, {7, 0, 9, 4}},
        {"RGB: 40000 -40000 12", ColorSpace_RGB, {0, 0, 12, 4}},
        {"Gray: 300", ColorSpace_Gray, {300, 2, 3, 4}},
        {"Lab: 50 -3 20", ColorSpace_Lab, {50, -3, 20, 4}},
        {"  HSB:\t1\n2  3 99", ColorSpace_HSB, {1, 2, 3, 4}},
        {"CMYK:", ColorSpace_CMYK, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        MVColor color = start;
        color.SetComponentsFromText(QString(c.text));
        EXPECT_EQ(color.space, c.space) << c.text;
        EXPECT_EQ(Components(color), c.components) << c.text;
    }
}

TEST(MVColor, Sanitize)
{
    struct Case { MVColor in; ColorSpace space; std::vector<short> out; };
    // Components the space does not use become 0. Hue stops at 359 where the other channels stop
    // at 255, and Lab's -3 is raised to 0 as well. An unknown space resets the whole colour to the
    // default light grey.
    const Case cases[] = {
        {Make(ColorSpace_Lab, 50, -3, 20, 9), ColorSpace_Lab, {50, 0, 20, 0}},
        {Make(ColorSpace_Gray, 300, 5, 6, 7), ColorSpace_Gray, {255, 0, 0, 0}},
        {Make(ColorSpace_HSB, 400, -1, 256, 3), ColorSpace_HSB, {359, 0, 255, 0}},
        {Make(ColorSpace_CMYK, -5, 300, 10, 256), ColorSpace_CMYK, {0, 255, 10, 255}},
        {Make(ColorSpace_RGB, 1000, -1000, 255, 8), ColorSpace_RGB, {255, 0, 255, 0}},
        {Make(ColorSpace(500), 1, 2, 3, 4), ColorSpace_RGB, {192, 192, 192, 0}},
        {Make(ColorSpace(-1), 1, 2, 3, 4), ColorSpace_RGB, {192, 192, 192, 0}},
        {Make(ColorSpace(5), 1, 2, 3, 4), ColorSpace_RGB, {192, 192, 192, 0}},
    };
    for (Case const& c : cases) {
        MVColor color = c.in;
        color.Sanitize();
        EXPECT_EQ(color.space, c.space) << int(c.in.space);
        EXPECT_EQ(Components(color), c.out) << int(c.in.space);
    }
}

TEST(MVColor, NoticeableContrast)
{
    struct Case { std::vector<short> in, out; };
    // Outside the band each channel c becomes 255 - c. With all three channels from 103 to 153
    // that would give nearly the same colour, 128 turning into 127, so they move by 100 instead:
    // up for 128 128 128, down for 140 150 110. One channel outside is enough to invert, as in 120
    // 130 10.
    const Case cases[] = {
        {{128, 128, 128}, {228, 228, 228}},
        {{140, 150, 110}, {40, 50, 10}},
        {{0, 0, 0}, {255, 255, 255}},
        {{120, 130, 10}, {135, 125, 245}},
        {{103, 153, 128}, {203, 253, 228}}, // the edges of the near-grey band
        {{104, 154, 128}, {151, 101, 127}},
    };
    for (Case const& c : cases) {
        MVColor color;
        color.SetRGB(static_cast<unsigned char>(c.in[0]), static_cast<unsigned char>(c.in[1]),
                     static_cast<unsigned char>(c.in[2]));
        // Set to a nonzero value so that the check below can see it cleared.
        color.components[3] = 55;
        color.Noticeable_Contrast();
        EXPECT_EQ(color.space, ColorSpace_RGB);
        EXPECT_EQ(Components(color), (std::vector<short>{c.out[0], c.out[1], c.out[2], 0}));
    }
}

TEST(MVColor, EqualityOverTheSpacesComponents)
{
    // The fourth component differs but RGB does not use it; in CMYK the same difference counts.
    EXPECT_TRUE(Make(ColorSpace_RGB, 1, 2, 3, 4).Equals(Make(ColorSpace_RGB, 1, 2, 3, 5)));
    EXPECT_FALSE(Make(ColorSpace_CMYK, 1, 2, 3, 4).Equals(Make(ColorSpace_CMYK, 1, 2, 3, 5)));
    EXPECT_TRUE(Make(ColorSpace_Gray, 1, 2, 3, 4).Equals(Make(ColorSpace_Gray, 1, 9, 9, 9)));
    // The same numbers in different spaces are not the same colour.
    EXPECT_FALSE(Make(ColorSpace_RGB, 1, 2, 3, 0).Equals(Make(ColorSpace_Lab, 1, 2, 3, 0)));
    EXPECT_EQ(Make(ColorSpace_CMYK, 0, 0, 0, 0).Channels(), 4);
    EXPECT_EQ(Make(ColorSpace_Gray, 0, 0, 0, 0).GetValidComponentCount(), 1);
    // An unknown space counts as three channels, in line with the three numbers its text form has.
    EXPECT_EQ(Make(ColorSpace(666), 0, 0, 0, 0).Channels(), 3);
}

TEST(MVColor, SettersAndQColor)
{
    MVColor c = Make(ColorSpace_CMYK, 1, 2, 3, 4);
    const unsigned char bytes[3] = {9, 8, 7};
    // The setter returns the colour itself, so calls can be chained.
    EXPECT_EQ(&c.SetRGB(bytes), &c);
    EXPECT_EQ(Components(c), (std::vector<short>{9, 8, 7, 0}));
    // 16-bit input is stored without scaling to 8 bits. 32768 does not fit a short, so the middle
    // component is left unchecked below.
    const unsigned short wide[3] = {1000, 32768, 5};
    c.SetRGB(wide);
    EXPECT_EQ(c.space, ColorSpace_RGB);
    EXPECT_EQ(c.components[0], 1000);
    EXPECT_EQ(c.components[2], 5);
    MVColor q(QColor(10, 20, 30));
    // The QColor's alpha of 255 is not taken over, and ToQColor gives an opaque colour again.
    EXPECT_EQ(Components(q), (std::vector<short>{10, 20, 30, 0}));
    EXPECT_EQ(q.ToQColor(), QColor(10, 20, 30, 255));
}

TEST(MVColor, SixteenBitPixelsRoundAsTheSampleConversion)
{
    // (b x 32768 + 128) / 255 of the low byte: 254 gives 32640, not the
    // nearer 32639.
    struct Case { short v; unsigned short expected; };
    const PixelOrganization rgb = PixelOrganization::Make(ColorSpace_RGB, 3, false);
    // 300 has the low byte 44, and (44 x 32768 + 128) / 255 cuts to 5654. -1 has the low byte 255
    // and so gives full scale, which is 32768 and not 65535.
    for (Case c : {Case{0, 0}, Case{1, 129}, Case{2, 257}, Case{127, 16320}, Case{128, 16448}, Case{254, 32640},
                   Case{255, 32768}, Case{300, 5654}, Case{-1, 32768}}) {
        Pixel<unsigned short> pixel(rgb);
        Make(ColorSpace_RGB, c.v, 0, 255, 0).SetPixel(pixel);
        EXPECT_EQ(pixel.values[0], c.expected) << c.v;
        EXPECT_EQ(pixel.values[1], 0);
        EXPECT_EQ(pixel.values[2], 32768);
    }
}

TEST(MVColor, PercentConversions)
{
    MVColor c;
    // 50 percent of 255 is 127.5, rounded up.
    EXPECT_EQ(c.PercentToFramebuffer(50), 128);
    EXPECT_EQ(c.PercentToFramebuffer(150), 255);
    EXPECT_EQ(c.PercentToFramebuffer(-1), 0);
    // CMYK bytes run backwards: 255 is no ink and 0 is full ink.
    EXPECT_EQ(c.PercentToCMYK(0), 255);
    EXPECT_EQ(c.PercentToCMYK(100), 0);
    EXPECT_EQ(c.PercentToCMYK(-3), 255);
    EXPECT_DOUBLE_EQ(c.CMYKToPercent(0), 100.0);
    EXPECT_DOUBLE_EQ(c.CMYKToPercent(300), 0.0);
    EXPECT_DOUBLE_EQ(c.FramebufferToPercent(255), 100.0);
    EXPECT_DOUBLE_EQ(c.FramebufferToPercent(-7), 0.0);
    // NaN slips through a clamp made of comparisons, and converting it to an integer is undefined,
    // so it needs an answer of its own.
    EXPECT_EQ(c.PercentToFramebuffer(std::nan("")), 0);
}

TEST(MVColor, ConversionsWithoutAHookKeepTheOwnComponents)
{
    HookScope scope(nullptr);
    const MVColor lab = Make(ColorSpace_Lab, 300, 20, 30, 40);
    unsigned char rgb[3] = {1, 1, 1};
    lab.GetRGB(rgb);
    // Without a hook the numbers go out unconverted, each cut to its low byte: 300 becomes 44.
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{300 & 0xFF, 20, 30}));
    unsigned char four[4];
    lab.Convert(ColorSpace_CMYK, four);
    EXPECT_EQ(std::vector<int>(four, four + 4), (std::vector<int>{300 & 0xFF, 20, 30, 40}));
    MVColor contrast = lab;
    contrast.Noticeable_Contrast();
    // The result is labelled RGB even though nothing could convert the Lab numbers.
    EXPECT_EQ(contrast.space, ColorSpace_RGB);
}

TEST(MVColor, ConversionsGoThroughTheHook)
{
    HookScope scope(&TestConvert);
    hookCalls = 0;
    const MVColor red = Make(ColorSpace_RGB, 255, 0, 10, 0);
    unsigned char cmyk[4];
    red.Convert(ColorSpace_CMYK, cmyk);
    // By TestConvert: 255 - 255, 255 - 0, 255 - 10 and no black.
    EXPECT_EQ(std::vector<int>(cmyk, cmyk + 4), (std::vector<int>{0, 255, 245, 0}));
    EXPECT_EQ(hookCalls, 1);
    // The own space is copied without asking the hook.
    double own[4];
    red.Convert(ColorSpace_RGB, own);
    // Floating-point output is divided by 255.
    EXPECT_DOUBLE_EQ(own[0], 1.0);
    EXPECT_DOUBLE_EQ(own[2], 10 / 255.0);
    EXPECT_EQ(hookCalls, 1);
    // A pair the hook cannot convert keeps the colour's own components.
    unsigned char unknown[4] = {9, 9, 9, 9};
    red.Convert(ColorSpace_Lab, unknown);
    // The fourth byte changes from 9 to 0 although Lab has three components, so the array handed
    // to Convert needs room for four.
    EXPECT_EQ(std::vector<int>(unknown, unknown + 4), (std::vector<int>{255, 0, 10, 0}));

    const MVColor lab = Make(ColorSpace_Lab, 40, 0, 0, 0);
    float f[3];
    lab.GetRGB(f);
    // TestConvert turns a lightness of 40 into 102.
    EXPECT_FLOAT_EQ(f[0], 102 / 255.0f);
    unsigned char r, g, b;
    lab.GetRGB(&r, &g, &b);
    EXPECT_EQ(int(g), 102);
    EXPECT_EQ(lab.ToQColor(), QColor(102, 102, 102));
}

TEST(MVColor, WritesIntoPixelsOfEveryDepth)
{
    HookScope scope(&TestConvert);
    const MVColor color = Make(ColorSpace_RGB, 255, 128, 0x1FF, 0); // 0x1FF: the low byte 255 is stored

    Pixel<unsigned char> p8(PixelOrganization::Make(ColorSpace_RGB, 3, true));
    // This opacity must survive, since SetPixel writes colour channels alone.
    p8.storage[3] = 77;
    color.SetPixel(p8);
    EXPECT_EQ(std::vector<int>(p8.storage, p8.storage + 4), (std::vector<int>{255, 128, 255, 77}));

    // The last argument puts opacity first, so the colour starts at storage[1].
    Pixel<unsigned short> p16(PixelOrganization::Make(ColorSpace_RGB, 3, true, false));
    p16.storage[0] = 500;
    color.SetPixel(p16);
    EXPECT_EQ(std::vector<int>(p16.storage, p16.storage + 4), (std::vector<int>{500, 32768, 16448, 32768}));

    Pixel<double> pd(PixelOrganization::Make(ColorSpace_RGB, 3, false));
    color.SetPixel(pd);
    // A double pixel takes the component as it is, 0x1FF = 511, without the cut to a low byte.
    EXPECT_EQ(pd.storage[2], 511.0);
    color.SetPixelUnit(pd);
    EXPECT_DOUBLE_EQ(pd.storage[1], 128 / 255.0);
    // In unit range the oversized third component ends at 1.
    EXPECT_DOUBLE_EQ(pd.storage[2], 1.0);

    Pixel<float> pf(PixelOrganization::Make(ColorSpace_CMYK, 4, false));
    color.SetPixelUnit(pf); // converted to the pixel's space first
    // Inverting gives 0, 127 and 255 - 511 = -256, and the negative one comes out as 0.
    EXPECT_EQ(std::vector<float>(pf.storage, pf.storage + 4),
              (std::vector<float>{0.0f, 127 / 255.0f, 0.0f, 0.0f}));
}
