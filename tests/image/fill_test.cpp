/*
 * Exercises three in-place fills on small images: painting a checkerboard under fully transparent
 * pixels, filling colour channels and filling the opacity channel. Each test first sets known
 * channel values, runs one fill, then reads pixels back through PixelAt. The start values usually
 * differ from the painted ones, so a channel that should have been left alone shows up. Layouts
 * with opacity first, last or absent, and 8-bit, 16-bit and float channels, check that the fills
 * find the opacity channel by layout and not by a fixed index.
 */
#include <array>

#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsFill.h"
#include "support/PixelFixtures.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

TEST(Checkerboard, RgbCellsRepeatThroughNegativeCoordinates)
{
    // The rectangle is left, top, right, bottom, so this spans three 6 x 10 periods each way, one
    // of them at negative coordinates.
    Image<unsigned char> image(kRGBA, IntRect(-6, -10, 12, 20));
    SetEach(image, [](int, int, int c) { return c == 3 ? 0 : 77; });
    SetPixel(image, 4, 4, {77, 77, 77, 1});  // barely visible: left alone
    CheckerboardInTransparentAreas(image);

    auto expected = [](int x, int y) -> std::array<int, 3> {
        // C++ remainders take the sign of the dividend, so the second step shifts them into range:
        // x = -1 gives -1, then 5, the last column of a cell pair.
        const bool a = ((x % 6) + 6) % 6 <= 2, b = ((y % 10) + 10) % 10 <= 4;
        if (a && b)
            return {255, 0, 255};
        if (!a && !b)
            return {0, 255, 0};
        return {0, 0, 0};
    };
    for (int y = -10; y < 20; ++y)
        for (int x = -6; x < 12; ++x) {
            unsigned char const* p = image.PixelAt(x, y);
            // Painting changes colours only: the opacity must still be 0 afterwards, or 1 at the
            // pixel left alone.
            EXPECT_EQ(p[3], x == 4 && y == 4 ? 1 : 0);
            if (x == 4 && y == 4) {
                EXPECT_EQ(p[0], 77);
                continue;
            }
            auto e = expected(x, y);
            ASSERT_EQ(p[0], e[0]) << x << "," << y;
            ASSERT_EQ(p[1], e[1]) << x << "," << y;
            ASSERT_EQ(p[2], e[2]) << x << "," << y;
        }
    // Spot checks of the pattern: first cells, and (-1, -1) like (5, 9).
    EXPECT_EQ(image.PixelAt(0, 0)[0], 255);
    EXPECT_EQ(image.PixelAt(3, 0)[0], 0);
    EXPECT_EQ(image.PixelAt(3, 5)[1], 255);
    EXPECT_EQ(image.PixelAt(-1, -1)[1], 255);
    EXPECT_EQ(image.PixelAt(6, 10)[0], 255);
}

TEST(Checkerboard, OtherSpacesDepthsAndNoOpacity)
{
    // Gray, opacity after it: full scale where the tests agree, 0 where they differ.
    Image<unsigned short> gray(PixelOrganization::Make(ColorSpace_Gray, 1, true), IntRect(0, 0, 6, 10));
    SetEach(gray, [](int, int, int c) { return c == 1 ? 0 : 5; });
    CheckerboardInTransparentAreas(gray);
    EXPECT_EQ(gray.PixelAt(0, 0)[0], 32768);
    EXPECT_EQ(gray.PixelAt(3, 5)[0], 32768);
    EXPECT_EQ(gray.PixelAt(3, 0)[0], 0);
    EXPECT_EQ(gray.PixelAt(0, 5)[0], 0);

    // CMYK with opacity first.
    Image<unsigned char> cmyk(PixelOrganization::Make(ColorSpace_CMYK, 4, true, false), IntRect(0, 0, 6, 10));
    SetEach(cmyk, [](int, int, int) { return 0; });
    CheckerboardInTransparentAreas(cmyk);
    for (int c = 0; c < 5; ++c) {
        // Opacity sits at index 0 and stays 0; the last entry is the fourth ink channel, 255 in
        // both painted colours.
        const int both[5] = {0, 255, 0, 255, 255}, neither[5] = {0, 0, 255, 0, 255};
        EXPECT_EQ(cmyk.PixelAt(0, 0)[c], both[c]);
        EXPECT_EQ(cmyk.PixelAt(3, 5)[c], neither[c]);
        EXPECT_EQ(cmyk.PixelAt(3, 0)[c], 0);
    }

    Image<float> floats(kRGBA, IntRect(0, 0, 2, 1));
    SetPixel(floats, 0, 0, {0.5, 0.5, 0.5, 0.0});
    // Only an opacity of exactly 0 counts as transparent, so even 0.0001 keeps the pixel's 0.5.
    SetPixel(floats, 1, 0, {0.5, 0.5, 0.5, 0.0001});
    CheckerboardInTransparentAreas(floats);
    EXPECT_EQ(floats.PixelAt(0, 0)[0], 1.0f);
    EXPECT_EQ(floats.PixelAt(0, 0)[1], 0.0f);
    EXPECT_EQ(floats.PixelAt(1, 0)[0], 0.5f);

    Image<unsigned char> opaque(kRGB, IntRect(0, 0, 2, 2));
    SetEach(opaque, [](int, int, int) { return 0; });
    CheckerboardInTransparentAreas(opaque);
    // The pattern would put 255 here, so 0 shows that an image without opacity is not painted.
    EXPECT_EQ(opaque.PixelAt(0, 0)[0], 0);
}

TEST(Fill, ColoursAndOpacityByNumber)
{
    Image<unsigned char> argb(kARGB, IntRect(0, 0, 3, 2));
    SetEach(argb, [](int, int, int) { return 9; });
    Pixel<unsigned char> pixel(kARGB);
    // The 1 sits in the opacity slot of this layout and must not reach the image.
    pixel[0] = 1, pixel[1] = 2, pixel[2] = 3, pixel[3] = 4;
    FillColors(argb, pixel, IntRect(1, 0, 3, 2));
    EXPECT_EQ(argb.PixelAt(0, 0)[1], 9);
    for (int y = 0; y < 2; ++y)
        for (int x = 1; x < 3; ++x) {
            EXPECT_EQ(argb.PixelAt(x, y)[0], 9);  // opacity left alone
            EXPECT_EQ(argb.PixelAt(x, y)[1], 2);
            EXPECT_EQ(argb.PixelAt(x, y)[3], 4);
        }
    Image<unsigned short> rgba(kRGBA, IntRect(0, 0, 2, 2));
    SetEach(rgba, [](int, int, int) { return 9; });
    Pixel<unsigned short> p16(kRGBA);
    p16[0] = 100, p16[1] = 200, p16[2] = 300, p16[3] = 400;
    FillColors(rgba, p16);
    EXPECT_EQ(rgba.PixelAt(1, 1)[2], 300);
    EXPECT_EQ(rgba.PixelAt(1, 1)[3], 9);

    // The literal is an int, so the channel type is spelled out.
    FillOpacity<unsigned short>(rgba, 32768, IntRect(0, 0, 1, 1));
    EXPECT_EQ(rgba.PixelAt(0, 0)[3], 32768);
    EXPECT_EQ(rgba.PixelAt(1, 0)[3], 9);
    // The colour from the earlier FillColors call has to survive the opacity fill.
    EXPECT_EQ(rgba.PixelAt(0, 0)[2], 300);
    Image<float> af(kARGB, IntRect(0, 0, 2, 2));
    SetEach(af, [](int, int, int) { return 0.25; });
    FillOpacity(af, 0.75f);
    EXPECT_EQ(af.PixelAt(1, 1)[0], 0.75f);
    EXPECT_EQ(af.PixelAt(1, 1)[1], 0.25f);
}
