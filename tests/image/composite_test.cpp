/*
 * Checks the blending of a foreground over a background by recomputing the truncating integer
 * arithmetic in the test and comparing for exact equality. Bytes run up to 255 and 16-bit samples
 * up to 32768, but the steps agree: the background gets the weight u = (full - a) * b / full, the
 * output opacity is a + u, and the weighted colours are divided by that sum. A background without
 * opacity takes another path, which leaves the output's opacity alone. Outputs are filled
 * beforehand with marker values, so that samples left unwritten can be told from written ones.
 */
#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsComposite.h"
#include "support/PixelFixtures.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

TEST(Composite, WeightTableEqualsTheFormulaForEveryPair)
{
    CompositeWeightTable const& w = CompositeWeights();
    EXPECT_TRUE(w.statics_initialized);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            // The division truncates, so small products vanish: i = 254, j = 1 gives 1 * 1 / 255 =
            // 0, while i = 100, j = 255 gives exactly 155.
            const int weight = (255 - i) * j / 255;
            ASSERT_EQ(w.table[i][j][0], weight) << i << "," << j;
            ASSERT_EQ(w.table[i][j][1], i + weight) << i << "," << j;
        }
    EXPECT_EQ(w.table[0][255][0], 255);
    EXPECT_EQ(w.table[0][255][1], 255);
    EXPECT_EQ(w.table[100][255][0], 155);
    EXPECT_EQ(w.table[254][1][0], 0);
    EXPECT_EQ(w.table[254][1][1], 254);
    // A second call must return the same object, not another copy of the table.
    EXPECT_EQ(&CompositeWeights(), &w);
}

TEST(Composite, EightBitImageEqualsTheDirectRuleForEveryOpacityPair)
{
    // Pixel (a, b): foreground opacity a over background opacity b.
    const IntRect r(0, 0, 256, 256);
    Image<unsigned char> fg(kRGBA, r), bg(kRGBA, r), out(kRGBA, r);
    SetEach(fg, [](int x, int, int c) { return c == 3 ? x : (c == 0 ? 200 : (c == 1 ? 255 : 0)); });
    SetEach(bg, [](int, int y, int c) { return c == 3 ? y : (c == 0 ? 100 : (c == 1 ? 0 : 255)); });
    SetEach(out, [](int, int, int) { return 7; });
    CompositeFramebuffer(r, fg, bg, out);
    const int f[3] = {200, 255, 0}, g[3] = {100, 0, 255};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // o is zero just for a = b = 0. The colours can't be divided there and must keep their
            // 7, while the opacity is still written as 0.
            const int u = (255 - a) * b / 255, o = a + u;
            unsigned char const* p = out.PixelAt(a, b);
            ASSERT_EQ(p[3], o) << a << "," << b;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p[k], o == 0 ? 7 : (a * f[k] + u * g[k]) / o) << a << "," << b << "," << k;
        }
}

TEST(Composite, EightBitCases)
{
    struct Case { int a, f, b, g, colour, opacity; };
    // The second case traced: u = 127 * 128 / 255 = 63, opacity 128 + 63 = 191, colour (128 * 200
    // + 63 * 100) / 191 = 167. In the third neither side has opacity, so the preset 33 stays.
    for (Case c : {Case{128, 255, 255, 0, 128, 255}, Case{128, 200, 128, 100, 167, 191}, Case{0, 50, 0, 60, 33, 0},
                   Case{255, 10, 0, 99, 10, 255}, Case{0, 10, 40, 99, 99, 40}}) {
        Pixel<unsigned char> fg(kRGBA), bg(kRGBA), out(kRGBA);
        fg[0] = fg[1] = fg[2] = static_cast<unsigned char>(c.f);
        fg[3] = static_cast<unsigned char>(c.a);
        bg[0] = bg[1] = bg[2] = static_cast<unsigned char>(c.g);
        bg[3] = static_cast<unsigned char>(c.b);
        out[0] = out[1] = out[2] = 33;
        out[3] = 1;
        out.CompositeFramebuffer(fg, bg);
        EXPECT_EQ(out[0], c.colour) << c.a << " " << c.b;
        EXPECT_EQ(out[2], c.colour) << c.a << " " << c.b;
        EXPECT_EQ(out[3], c.opacity) << c.a << " " << c.b;
    }

    // Background without opacity: colour only, the output's opacity untouched.
    Image<unsigned char> fg(kRGBA, IntRect(0, 0, 3, 1)), bg(kRGB, IntRect(0, 0, 3, 1)), out(kRGBA, IntRect(0, 0, 3, 1));
    // Black at 128 over white leaves 255 - 128 = 127. The next two pixels are the ends of the
    // range: 255 yields the foreground, 0 the background.
    SetPixel(fg, 0, 0, {0, 0, 0, 128});
    SetPixel(fg, 1, 0, {10, 20, 30, 255});
    SetPixel(fg, 2, 0, {10, 20, 30, 0});
    SetEach(bg, [](int, int, int) { return 255; });
    SetEach(out, [](int, int, int) { return 42; });
    CompositeFramebuffer(IntRect(0, 0, 3, 1), fg, bg, out);
    EXPECT_EQ(out.PixelAt(0, 0)[0], 127);
    EXPECT_EQ(out.PixelAt(1, 0)[1], 20);
    EXPECT_EQ(out.PixelAt(2, 0)[1], 255);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(out.PixelAt(x, 0)[3], 42);

    CompositeFramebuffer(IntRect(), fg, bg, out);  // empty: nothing
    EXPECT_EQ(out.PixelAt(0, 0)[0], 127);
}

TEST(Composite, SixteenBitRule)
{
    const IntRect r(0, 0, 4, 1);
    Image<unsigned short> fg(kRGBA, r), bg(kRGBA, r), out(kRGBA, r);
    // Half opacity over an opaque background: u = 16384 * 32768 / 32768 = 16384 and o = 32768, so
    // the first channel is the mean of 1000 and 3000.
    SetPixel(fg, 0, 0, {1000, 2000, 32768, 16384});
    SetPixel(bg, 0, 0, {3000, 0, 32768, 32768});
    SetPixel(fg, 1, 0, {1, 1, 1, 0});
    SetPixel(bg, 1, 0, {2, 2, 2, 0});
    // Both sides are partly transparent: u = 22768 * 20000 / 32768 = 13896 and o = 23896. One side
    // is 0 in each of the first two channels, which isolates the other side's share.
    SetPixel(fg, 2, 0, {32768, 0, 5, 10000});
    SetPixel(bg, 2, 0, {0, 32768, 5, 20000});
    SetPixel(fg, 3, 0, {32768, 32768, 32768, 32768});
    SetPixel(bg, 3, 0, {0, 0, 0, 32768});
    SetEach(out, [](int, int, int) { return 9; });
    CompositeFramebuffer(r, fg, bg, out);
    EXPECT_EQ(out.PixelAt(0, 0)[0], 2000);
    EXPECT_EQ(out.PixelAt(0, 0)[1], 1000);
    EXPECT_EQ(out.PixelAt(0, 0)[2], 32768);
    EXPECT_EQ(out.PixelAt(0, 0)[3], 32768);
    EXPECT_EQ(out.PixelAt(1, 0)[0], 9);  // nothing visible: colours kept
    EXPECT_EQ(out.PixelAt(1, 0)[3], 0);
    const int64_t u = (32768 - 10000) * 20000 / 32768, o = 10000 + u;
    EXPECT_EQ(out.PixelAt(2, 0)[0], 10000 * 32768 / o);
    EXPECT_EQ(out.PixelAt(2, 0)[1], u * 32768 / o);
    EXPECT_EQ(out.PixelAt(2, 0)[3], o);
    EXPECT_EQ(out.PixelAt(3, 0)[0], 32768);

    Image<unsigned short> plain(kRGB, IntRect(0, 0, 1, 1));
    // The 3 under a foreground of 0 makes the difference negative: -49152 / 32768 must truncate to
    // -1. Rounding down to -2 would give 1 instead of 2.
    SetPixel(plain, 0, 0, {32768, 0, 3});
    SetPixel(fg, 0, 0, {0, 32768, 0, 16384});
    CompositeFramebuffer(IntRect(0, 0, 1, 1), fg, plain, out);
    EXPECT_EQ(out.PixelAt(0, 0)[0], 16384);
    EXPECT_EQ(out.PixelAt(0, 0)[1], 16384);
    EXPECT_EQ(out.PixelAt(0, 0)[2], 2);  // 3 + (-3 x 16384) / 32768 = 3 - 1
}
