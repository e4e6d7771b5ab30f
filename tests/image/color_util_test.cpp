/*
 * Checks the conversions between RGB, XYZ, Lab, Luv, LCH, HSB, HSL and CMYK, then the operations
 * that change pixels. Expected values come from the formulas' own constants, from round trips, and
 * from comparing float with double forms. A round trip holds where no step clamps, so the colours
 * are chosen, or skipped, with that in mind. Output arrays often start with odd values, so that a
 * result left unwritten shows. The pixel tests repeat operations with opacity first, last or
 * absent, because channels must be found through the pixel's organization and not by a fixed
 * index.
 */
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/color/MVColorUtil.h"

using namespace MVColorUtil;

namespace {
// Defined here because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// Wraps an array so that colours can sit in a braced list and be copied by a range-based for,
// which a bare array cannot.
template <typename T>
struct Three
{
    T v[3];
};
}

TEST(ColorConversion, SRGBAndXYZ)
{
    const double white[3] = {1, 1, 1};
    double xyz[3];
    sRGBtoXYZ(white, xyz);
    // For white each linear channel is 1, so X is the sum of the first matrix row.
    EXPECT_NEAR(xyz[0], 0.950456, 1e-12);
    EXPECT_NEAR(xyz[1], 1.0, 1e-12);
    EXPECT_EQ(xyz[2], 1.0);  // 1.088754 clamped

    // The two pieces of the decoding meet at 0.04045.
    const double at[3] = {0.04045, 0, 0}, above[3] = {0.04045 + 1e-9, 0, 0};
    double a[3], b[3];
    sRGBtoXYZ(at, a);
    sRGBtoXYZ(above, b);
    // With red alone set, X is the first matrix entry times the decoded red. At 0.04045 itself the
    // linear piece, division by 12.92, still applies.
    EXPECT_NEAR(a[0], 0.412453 * 0.04045 / 12.92, 1e-15);
    // A step of 1e-9 in the input must not show as a jump in the output.
    EXPECT_NEAR(a[0], b[0], 1e-8);
    const double five[3] = {0.05, 0, 0};
    sRGBtoXYZ(five, a);
    EXPECT_NEAR(a[0], 0.412453 * std::pow((0.05 + 0.055) / 1.055, 2.4), 1e-15);

    const double black[3] = {0, 0, 0};
    double rgb[3] = {9, 9, 9};
    XYZtosRGB(black, rgb);
    EXPECT_EQ(rgb[0], 0.0);
    EXPECT_EQ(rgb[1], 0.0);
    EXPECT_EQ(rgb[2], 0.0);
    const double greenish[3] = {0, 1, 0};  // red and blue come out negative
    XYZtosRGB(greenish, rgb);
    EXPECT_EQ(rgb[0], 0.0);
    EXPECT_EQ(rgb[1], 1.0);
    EXPECT_EQ(rgb[2], 0.0);

    // Float forms agree with the double forms to float precision.
    const float whiteF[3] = {1, 1, 1};
    float xyzF[3];
    sRGBtoXYZ(whiteF, xyzF);
    EXPECT_NEAR(xyzF[0], 0.950456f, 1e-6f);
    EXPECT_EQ(xyzF[2], 1.0f);
}

TEST(ColorConversion, LinearRGBMatricesAndTheirSixPointerForms)
{
    // These channels keep X, Y and Z below 1; a clamped value could not be turned back.
    const double rgb[3] = {0.2, 0.5, 0.9};
    double xyz[3], back[3], x, y, z, r, g, b;
    RGBtoXYZ(rgb, xyz);
    RGBtoXYZ(&rgb[0], &rgb[1], &rgb[2], &x, &y, &z);
    // Exact comparison: both call forms must do the same arithmetic, not merely come close.
    EXPECT_EQ(xyz[0], x);
    EXPECT_EQ(xyz[1], y);
    EXPECT_EQ(xyz[2], z);
    // The channels enter the matrix as they are, without the sRGB curve that sRGBtoXYZ applies
    // first.
    EXPECT_NEAR(xyz[1], 0.212671 * 0.2 + 0.715160 * 0.5 + 0.072169 * 0.9, 1e-15);
    XYZtoRGB(xyz, back);
    XYZtoRGB(&xyz[0], &xyz[1], &xyz[2], &r, &g, &b);
    EXPECT_EQ(back[0], r);
    EXPECT_EQ(back[2], b);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back[c], rgb[c], 1e-5);
    const double over[3] = {2, 2, 2};
    RGBtoXYZ(over, xyz);
    // Unclamped this would be 2 x 0.950456 = 1.900912.
    EXPECT_EQ(xyz[0], 1.0);
    const double negative[3] = {0, 1, 0};
    XYZtoRGB(negative, back);
    EXPECT_EQ(back[0], 0.0);  // -1.537150 clamped
    EXPECT_EQ(back[1], 1.0);  // 1.875991 clamped
}

TEST(ColorConversion, LabOfWhiteAndGrey)
{
    const double white[3] = {1, 1, 1};
    double lab[3];
    RGBtoLab(white, lab);
    EXPECT_NEAR(lab[0], 100.0, 1e-9);
    EXPECT_NEAR(lab[1], 0.0012, 5e-5);
    // White's Z of 1.088754 is clamped to 1 before it is divided by the reference white, so b ends
    // near 5.6 instead of 0.
    EXPECT_NEAR(lab[2], 5.599, 5e-4);

    const double grey[3] = {0.5, 0.5, 0.5};
    RGBtoLab(grey, lab);
    // 0.5 decodes to about 0.214, whose lightness is 53.389. Taken as linear light, 0.5 would give
    // about 76, so RGBtoLab does apply the sRGB curve.
    EXPECT_NEAR(lab[0], 53.389, 5e-4);
    EXPECT_LT(std::abs(lab[1]), 0.01);
    EXPECT_LT(std::abs(lab[2]), 0.01);
    double back[3];
    LabtoRGB(lab, back);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back[c], 0.5, 1e-6);

    const float greyF[3] = {0.5f, 0.5f, 0.5f};
    float labF[3], backF[3];
    RGBtoLab(greyF, labF);
    EXPECT_NEAR(labF[0], 53.389f, 1e-3f);
    LabtoRGB(labF, backF);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(backF[c], 0.5f, 1e-5f);

    // Lightness is limited, a and b are not; dark values use the linear piece.
    const double dark[3] = {0.001, 0.001, 0.001};
    double darkLab[3], darkBack[3];
    XYZtoLab(dark, darkLab);
    // The 116s and 16s cancel, which leaves 903.3 x 0.001 = 0.9033.
    EXPECT_NEAR(darkLab[0], 116 * (903.3 * 0.001 + 16) / 116 - 16, 1e-12);
    LabtoXYZ(darkLab, darkBack);
    // The way back has to choose the linear piece too; the cube would give a different Y.
    EXPECT_NEAR(darkBack[1], 0.001, 1e-12);
}

TEST(ColorConversion, SRGBLabRoundTripOnAGrid)
{
    // Colours whose Z would exceed 1 are clamped on the way in (white among
    // them) and cannot come back; every other grid colour does. The two
    // six-digit matrices are inverses only to about 1e-7, which the steep
    // linear piece of the sRGB curve (x 12.92) magnifies for channels near
    // 0; greys come back within 1e-6.
    int checked = 0;
    // 17 steps per channel make 4913 colours.
    for (int r = 0; r <= 16; ++r)
        for (int g = 0; g <= 16; ++g)
            for (int b = 0; b <= 16; ++b) {
                const double rgb[3] = {r / 16.0, g / 16.0, b / 16.0};
                double xyz[3];
                sRGBtoXYZ(rgb, xyz);
                double lab[3], back[3];
                RGBtoLab(rgb, lab);
                LabtoRGB(lab, back);
                for (int c = 0; c < 3; ++c) {
                    // These three checks come before the skip, so they hold for clamped colours as
                    // well.
                    ASSERT_TRUE(std::isfinite(back[c]));
                    ASSERT_GE(back[c], 0.0);
                    ASSERT_LE(back[c], 1.0);
                }
                // Clamping stops Z at exactly 1, so this value marks a colour that lost
                // information.
                if (xyz[2] >= 1.0)
                    continue;
                ++checked;
                // Greys have their own, tighter limit, so a colour cast creeping into neutral
                // tones is noticed sooner.
                const double tolerance = (r == g && g == b) ? 1e-6 : 2e-5;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(back[c], rgb[c], tolerance) << r << " " << g << " " << b << " channel " << c;
            }
    // Guards the skip above: if clamping spread to many more colours, the loop would still pass
    // while testing little.
    EXPECT_GT(checked, 4700);
}

TEST(ColorConversion, LuvAndItsBlack)
{
    const double black[3] = {0, 0, 0};
    double luv[3] = {9, 9, 9}, xyz[3] = {9, 9, 9};
    // For black the chromaticity denominator X + 15Y + 3Z is 0, so the plain formula would divide
    // 0 by 0.
    XYZtoLuv(black, luv);
    EXPECT_EQ(luv[0], 0.0);
    EXPECT_EQ(luv[1], 0.0);
    EXPECT_EQ(luv[2], 0.0);
    LuvtoXYZ(luv, xyz);
    EXPECT_EQ(xyz[0], 0.0);
    EXPECT_EQ(xyz[1], 0.0);
    EXPECT_EQ(xyz[2], 0.0);
    double rgb[3];
    RGBtoLuv(black, luv);
    LuvtoRGB(luv, rgb);
    EXPECT_EQ(rgb[0], 0.0);

    // Equal-energy white has the reference chromaticity: u = v = 0.
    const double equal[3] = {1, 1, 1};
    XYZtoLuv(equal, luv);
    // With X = Y = Z = 1, u' is 4 / 19 and v' is 9 / 19. These are the references of the Luv code,
    // while the Lab test above shows greys neutral against the RGB white, so RGB white does not
    // get u = v = 0 here.
    EXPECT_NEAR(luv[0], 100.0, 1e-12);
    EXPECT_NEAR(luv[1], 0.0, 1e-12);
    EXPECT_NEAR(luv[2], 0.0, 1e-12);

    for (auto c : {Three<double>{{0.3, 0.4, 0.5}}, Three<double>{{0.2, 0.1, 0.05}}, Three<double>{{0.001, 0.002, 0.003}}}) {
        // The third colour has Y = 0.002, dark enough for the linear piece of the lightness curve.
        XYZtoLuv(c.v, luv);
        LuvtoXYZ(luv, xyz);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(xyz[k], c.v[k], 1e-9) << k;
    }
    const double linear[3] = {0.25, 0.5, 0.75};
    RGBtoLuv(linear, luv);
    LuvtoRGB(luv, rgb);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgb[k], linear[k], 1e-5);

    // A vanishing chromaticity denominator gives no NaN.
    const double odd[3] = {50, -13 * 50 * 4.0 / 19.0, 3};
    // The second value is picked so that u / (13 L) + 4 / 19 is 0, with L = 50.
    LuvtoXYZ(odd, xyz);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(xyz[k]));
}

TEST(ColorConversion, LCH)
{
    const double lab[3] = {50, 0, -10};
    double lch[3], back[3];
    LabtoLCH(lab, lch);
    EXPECT_EQ(lch[0], 50.0);
    EXPECT_NEAR(lch[1], 10.0, 1e-12);
    // The angle of (0, -10) is -pi / 2, and a full turn is added to keep hues from going negative.
    // With a = 0, a plain b / a would divide by zero.
    EXPECT_NEAR(lch[2], 3 * kPi / 2, 1e-9);
    LCHtoLab(lch, back);
    EXPECT_NEAR(back[1], 0.0, 1e-6);
    EXPECT_NEAR(back[2], -10.0, 1e-9);
    // Every quadrant comes back.
    for (double h = 0.1; h < 2 * kPi; h += 0.5) {
        // Built from a known chroma of 20 and hue h, so both directions are checked against the
        // same angle.
        const double in[3] = {60, 20 * std::cos(h), 20 * std::sin(h)};
        LabtoLCH(in, lch);
        EXPECT_NEAR(lch[2], h, 1e-8);
        LCHtoLab(lch, back);
        // The ten-digit turn (6.283185308) shifts wrapped hues by 8e-10.
        EXPECT_NEAR(back[1], in[1], 1e-7) << h;
        EXPECT_NEAR(back[2], in[2], 1e-7) << h;
    }
}

TEST(ColorConversion, HSB)
{
    struct Case { double h, s, b, r, g, bl; };
    // Hue is a fraction of a full turn, and 1 is accepted as the same red as 0. In the last case
    // the lowest channel is B x (1 - S) = 0.8 x 0.5 = 0.4.
    for (Case c : {Case{0, 1, 1, 1, 0, 0}, Case{1, 1, 1, 1, 0, 0}, Case{1.0 / 3, 1, 1, 0, 1, 0},
                   Case{2.0 / 3, 1, 1, 0, 0, 1}, Case{0.5, 0.5, 0.8, 0.4, 0.8, 0.8}}) {
        const double in[3] = {c.h, c.s, c.b};
        double out[3];
        HSBtoRGB(in, out);
        EXPECT_NEAR(out[0], c.r, 1e-12) << c.h;
        EXPECT_NEAR(out[1], c.g, 1e-12) << c.h;
        EXPECT_NEAR(out[2], c.bl, 1e-12) << c.h;
        const float inF[3] = {float(c.h), float(c.s), float(c.b)};
        float r, g, b;
        HSBtoRGB(&inF[0], &inF[1], &inF[2], &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6) << c.h;
        EXPECT_NEAR(g, c.g, 1e-6) << c.h;
        EXPECT_NEAR(b, c.bl, 1e-6) << c.h;
    }
    // Hues outside [0, 1), however far or undefined, leave every output as it was.
    for (double h : {1.2, -0.1, -1e-9, 1.0000001, 1e30, -1e30, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const double outside[3] = {h, 1, 1};
        // Three different values, so a write or a swap would be noticed.
        double kept[3] = {7, 8, 9};
        HSBtoRGB(outside, kept);
        EXPECT_EQ(kept[0], 7.0) << h;
        EXPECT_EQ(kept[1], 8.0) << h;
        EXPECT_EQ(kept[2], 9.0) << h;
        // 1.0000001 still lies above 1 as a float, where it rounds to about 1.00000012; a smaller
        // excess could become exactly 1, which is a valid hue.
        const float hf = float(h), one = 1.0f;
        float r = 7, g = 8, b = 9;
        HSBtoRGB(&hf, &one, &one, &r, &g, &b);
        EXPECT_EQ(r, 7.0f) << h;
        EXPECT_EQ(g, 8.0f) << h;
        EXPECT_EQ(b, 9.0f) << h;
    }
    // One hue inside each sextant, at S = 1 and B = 1 (f = 0.5 throughout).
    struct Sextant { double h, r, g, b; };
    // Six times the hue gives 0.5, 1.5 and so on up to 5.5, the middle of each sextant. One
    // channel is then 1, one is 0 and the third is 0.5, so a mixed-up branch puts a value in the
    // wrong place.
    for (Sextant c : {Sextant{1.0 / 12, 1, 0.5, 0}, Sextant{3.0 / 12, 0.5, 1, 0}, Sextant{5.0 / 12, 0, 1, 0.5},
                      Sextant{7.0 / 12, 0, 0.5, 1}, Sextant{9.0 / 12, 0.5, 0, 1}, Sextant{11.0 / 12, 1, 0, 0.5}}) {
        const double in[3] = {c.h, 1, 1};
        double out[3], back[3];
        HSBtoRGB(in, out);
        EXPECT_NEAR(out[0], c.r, 1e-12) << c.h;
        EXPECT_NEAR(out[1], c.g, 1e-12) << c.h;
        EXPECT_NEAR(out[2], c.b, 1e-12) << c.h;
        RGBtoHSB(out, back);
        EXPECT_NEAR(back[0], c.h, 1e-12);
    }
    // Round trip through a grid of colours.
    for (double r = 0; r <= 1; r += 0.25)
        for (double g = 0; g <= 1; g += 0.25)
            for (double b = 0.125; b <= 1; b += 0.25) {
                // Blue starts at 0.125 and so never equals red or green. That keeps greys and
                // black out, and every colour has a real hue.
                const double rgb[3] = {r, g, b};
                // If the hue came out of range, HSBtoRGB would leave these -1 values and the
                // comparison would fail.
                double hsb[3], back[3] = {-1, -1, -1};
                RGBtoHSB(rgb, hsb);
                HSBtoRGB(hsb, back);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(back[c], rgb[c], 1e-12) << r << " " << g << " " << b;
            }

    double hsb[3];
    const double blue[3] = {0, 0, 1}, grey[3] = {0.4, 0.4, 0.4}, black[3] = {0, 0, 0}, magenta[3] = {1, 0, 0.5};
    RGBtoHSB(blue, hsb);
    EXPECT_NEAR(hsb[0], 2.0 / 3, 1e-12);
    EXPECT_EQ(hsb[1], 1.0);
    EXPECT_EQ(hsb[2], 1.0);
    RGBtoHSB(grey, hsb);
    // All channels are equal, so there is no hue to compute and the spread it would be divided by
    // is 0; the answer is fixed at 0.
    EXPECT_EQ(hsb[0], 0.0);
    EXPECT_EQ(hsb[1], 0.0);
    RGBtoHSB(black, hsb);
    // Saturation divides by the largest channel, which is 0 for black.
    EXPECT_EQ(hsb[1], 0.0);
    float h, s, v;
    const float magentaF[3] = {1, 0, 0.5f};
    RGBtoHSB(&magentaF[0], &magentaF[1], &magentaF[2], &h, &s, &v);
    RGBtoHSB(magenta, hsb);
    // Red is largest, so the hue is (0 - 0.5) / 6, about -0.083, and one turn is added to give
    // about 0.917.
    EXPECT_NEAR(hsb[0], 1 - 0.5 / 6, 1e-12);  // negative sextant wrapped
    EXPECT_NEAR(h, hsb[0], 1e-6);
}

TEST(ColorConversion, HSL)
{
    const double red[3] = {1, 0, 0};
    double hsl[3], rgb[3];
    RGBtoHSL(red, hsl);
    EXPECT_EQ(hsl[0], 0.0);
    EXPECT_EQ(hsl[1], 1.0);
    // Lightness is the mean of the largest and smallest channel, (1 + 0) / 2, right where the
    // light and dark halves meet.
    EXPECT_EQ(hsl[2], 0.5);
    HSLtoRGB(hsl, rgb);
    EXPECT_NEAR(rgb[0], 1.0, 1e-12);
    EXPECT_NEAR(rgb[1], 0.0, 1e-12);
    EXPECT_NEAR(rgb[2], 0.0, 1e-12);
    const float hslF[3] = {0, 1, 0.5f};
    float rgbF[3];
    HSLtoRGB(hslF, rgbF);
    EXPECT_NEAR(rgbF[0], 1.0f, 1e-6f);
    EXPECT_NEAR(rgbF[1], 0.0f, 1e-6f);
    EXPECT_NEAR(rgbF[2], 0.0f, 1e-6f);

    const double greyOutOfRange[3] = {0.3, 0, 1.7};
    HSLtoRGB(greyOutOfRange, rgb);
    // With saturation 0 the lightness goes straight to the channels, without clamping, and the hue
    // is not used.
    EXPECT_EQ(rgb[0], 1.7);
    EXPECT_EQ(rgb[2], 1.7);

    // Round trips through both light halves.
    for (auto c : {Three<double>{{0.2, 0.6, 0.4}}, Three<double>{{0.9, 0.7, 0.8}}, Three<double>{{0.1, 0.1, 0.3}}}) {
        // The three lightnesses are 0.4, 0.8 and 0.2.
        RGBtoHSL(c.v, hsl);
        HSLtoRGB(hsl, rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.v[k], 1e-12);
    }
    // The third argument is a hue in turns, and 1.5 wraps round to 0.5.
    EXPECT_DOUBLE_EQ(RGBValue(0.0, 1.0, 1.5), RGBValue(0.0, 1.0, 0.5));
    // In the first sixth the value climbs from the first argument to the second: 0.1 x 6 = 0.6 of
    // the way from 0.2 to 0.8, which is 0.56.
    EXPECT_DOUBLE_EQ(RGBValue(0.2, 0.8, 0.1), 0.2 + 0.6 * 0.6);
}

TEST(ColorConversion, CMYK)
{
    double rgb[3], cmyk[4];
    const double full[4] = {0, 0, 0, 1}, none[4] = {0, 0, 0, 0};
    CMYKtoRGB(full, rgb);
    EXPECT_EQ(rgb[0], 0.0);
    EXPECT_EQ(rgb[2], 0.0);
    CMYKtoRGB(none, rgb);
    EXPECT_EQ(rgb[0], 1.0);
    EXPECT_EQ(rgb[1], 1.0);
    const double orange[3] = {1, 0.5, 0};
    // The largest channel is 1, so no black is drawn out and the inks are plain complements.
    RGBtoCMYK(orange, cmyk);
    EXPECT_EQ(cmyk[0], 0.0);
    EXPECT_EQ(cmyk[1], 0.5);
    EXPECT_EQ(cmyk[2], 1.0);
    EXPECT_EQ(cmyk[3], 0.0);
    const double black[3] = {0, 0, 0};
    RGBtoCMYK(black, cmyk);
    // Black is carried by K alone; dividing the inks by 1 - K would be 0 / 0 here.
    EXPECT_EQ(cmyk[0], 0.0);
    EXPECT_EQ(cmyk[1], 0.0);
    EXPECT_EQ(cmyk[2], 0.0);
    EXPECT_EQ(cmyk[3], 1.0);
    // The largest channel, 0.3, leaves K = 0.7, so this trip goes through colour inks and black
    // together.
    const double dark[3] = {0.1, 0.2, 0.3};
    RGBtoCMYK(dark, cmyk);
    CMYKtoRGB(cmyk, rgb);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgb[k], dark[k], 1e-12);
}

TEST(ColorConversion, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and no lock is needed.
    std::vector<double> results(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            double sum = 0;
            for (int i = 0; i < 2000; ++i) {
                // The periods 17, 5 and 3 share no factor, so 255 different colours come up in
                // turn.
                const double rgb[3] = {(i % 17) / 16.0, (i % 5) / 4.0, (i % 3) / 2.0};
                double lab[3], back[3];
                RGBtoLab(rgb, lab);
                LabtoRGB(lab, back);
                sum += back[0] + back[1] + back[2];
            }
            results[t] = sum;
        });
    // Joining first makes the results complete before they are read below.
    for (auto& t : threads)
        t.join();
    for (double r : results)
        EXPECT_EQ(r, results[0]);
}

// ---- pixels -----------------------------------------------------------------

namespace {
// Values go in by storage order, opacity included, so for kARGB the first one is the opacity.
// Fractions are cut off for integer pixels.
template <typename T>
Pixel<T> Make(PixelOrganization o, std::initializer_list<double> values)
{
    Pixel<T> p(o);
    int c = 0;
    for (double v : values)
        p[c++] = static_cast<T>(v);
    return p;
}
const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);
// The third argument adds an opacity channel and the fourth says whether it comes last.
const PixelOrganization kRGBA = PixelOrganization::Make(ColorSpace_RGB, 3, true, true);
const PixelOrganization kARGB = PixelOrganization::Make(ColorSpace_RGB, 3, true, false);
}

TEST(PixelColor, Darken)
{
    auto rgba = Make<unsigned char>(kRGBA, {200, 100, 255, 77});
    DarkenFramebuffer(rgba, 0.5);
    EXPECT_EQ(rgba[0], 100);
    EXPECT_EQ(rgba[1], 50);
    // 255 x 0.5 = 127.5 is rounded up in 8 bits.
    EXPECT_EQ(rgba[2], 128);
    EXPECT_EQ(rgba[3], 77);
    auto argb = Make<unsigned char>(kARGB, {77, 200, 100, 255});
    DarkenFramebuffer(argb, 0.0);
    EXPECT_EQ(argb[0], 77);
    EXPECT_EQ(argb[1], 0);
    EXPECT_EQ(argb[3], 0);
    auto same = Make<unsigned char>(kRGB, {200, 100, 255});
    DarkenFramebuffer(same, 1.0);
    EXPECT_EQ(same[0], 200);
    EXPECT_EQ(same[2], 255);

    auto wide = Make<unsigned short>(kRGB, {32768, 32768, 1});
    DarkenFramebuffer(wide, 0.5);
    EXPECT_EQ(wide[0], 16384);
    // In 16 bits the half is dropped instead: 1 x 0.5 gives 0.
    EXPECT_EQ(wide[2], 0);

    auto cmyk = Make<unsigned char>(PixelOrganization::Make(ColorSpace_CMYK, 4, false), {255, 200, 100, 0});
    // All four channels are scaled, K included. If 255 means no ink, as in PercentToCMYK, smaller
    // values mean more ink and a darker colour.
    DarkenFramebuffer(cmyk, 0.5);
    EXPECT_EQ(cmyk[0], 128);
    EXPECT_EQ(cmyk[1], 100);
    EXPECT_EQ(cmyk[2], 50);
    EXPECT_EQ(cmyk[3], 0);

    auto lab = Make<unsigned char>(PixelOrganization::Make(ColorSpace_Lab, 3, false), {200, 100, 50});
    DarkenFramebuffer(lab, 0.5);
    EXPECT_EQ(lab[0], 100);
    // Just the lightness is scaled; changing a and b would shift the colour as well.
    EXPECT_EQ(lab[1], 100);
    EXPECT_EQ(lab[2], 50);
    // Opacity comes first here, so the single grey channel is at index 1.
    auto gray = Make<unsigned short>(PixelOrganization::Make(ColorSpace_Gray, 1, true, false), {32768, 1000});
    DarkenFramebuffer(gray, 0.5);
    EXPECT_EQ(gray[0], 32768);
    EXPECT_EQ(gray[1], 500);
    auto duo = Make<unsigned char>(PixelOrganization::Make(ColorSpace_Duotone, 2, true), {100, 50, 9});
    DarkenFramebuffer(duo, 0.5);
    EXPECT_EQ(duo[0], 50);
    // Both inks are scaled, and the opacity behind them stays.
    EXPECT_EQ(duo[1], 25);
    EXPECT_EQ(duo[2], 9);
}

TEST(PixelColor, OpaqueContrastInvertAndTheNoOps)
{
    auto rgba = Make<unsigned char>(kRGBA, {1, 2, 3, 4});
    ForceOpaque(rgba);
    EXPECT_EQ(rgba[3], 255);
    auto argb = Make<unsigned short>(kARGB, {4, 1, 2, 3});
    ForceOpaque(argb);
    // Full opacity is 32768 in 16 bits, against 255 in 8 bits.
    EXPECT_EQ(argb[0], 32768);
    EXPECT_EQ(argb[3], 3);
    auto plain = Make<unsigned char>(kRGB, {1, 2, 3});
    ForceOpaque(plain);
    // Without an opacity channel there is nothing to set, and the colour must not be touched
    // instead.
    EXPECT_EQ(plain[0], 1);
    EXPECT_EQ(plain[2], 3);

    const PixelOrganization rgbD = kRGB;
    struct Case { double c0, c1, c2, expected; };
    // Brightness does not decide: 100 200 50 gives white, while the darker 200 10 10 gives black.
    // In these cases black goes with a red or blue above 127, and 127 itself still gives white.
    for (Case c : {Case{200, 10, 10, 0}, Case{100, 200, 50, 255}, Case{127, 127, 127, 255}, Case{10, 200, 130, 0}}) {
        auto color = Make<double>(rgbD, {c.c0, c.c1, c.c2});
        // The result has opacity first and the colour has none, so matching channels sit at
        // different indices.
        auto result = Make<double>(kARGB, {0.5, 1, 1, 1});
        NoticeableContrast(color, result);
        EXPECT_EQ(result[0], 0.5);  // opacity left alone
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(result[k], c.expected) << c.c0 << " " << c.c1 << " " << c.c2;
    }
    // Source and target keep opacity at opposite ends, so index 1 of the source lands at index 0
    // of the target.
    auto color = Make<double>(kARGB, {9, 0, 128, 255});
    auto inverted = Make<double>(kRGBA, {0, 0, 0, 3});
    InvertPixel(color, inverted);
    EXPECT_EQ(inverted[0], 255.0);
    // Doubles are inverted on the 0 to 255 scale, 255 - 128, and not as 1 - c.
    EXPECT_EQ(inverted[1], 127.0);
    EXPECT_EQ(inverted[2], 0.0);
    // The target keeps its own opacity; the source's 9 is not copied.
    EXPECT_EQ(inverted[3], 3.0);

    auto untouched = Make<unsigned char>(kRGBA, {1, 2, 3, 4});
    GrayFramebuffer(untouched, static_cast<unsigned char>(9));
    auto other = Make<unsigned char>(kRGBA, {5, 6, 7, 8});
    // Both pixels have the same layout, and still nothing is copied, so a caller cannot count on
    // this call to fill the target.
    ConvertColor(untouched, other);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(other[0], 5);
    auto d1 = Make<double>(kRGB, {1, 2, 3});
    auto d2 = Make<double>(kRGB, {4, 5, 6});
    // The double form leaves its target alone in the same way.
    ConvertColor(d1, d2);
    EXPECT_EQ(d2[0], 4.0);
}
