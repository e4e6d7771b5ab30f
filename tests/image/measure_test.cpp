/*
 * Checks measurements over images: the smallest rectangle around samples above zero, the same for
 * opacity, and average colours over a rectangle or a repeated tile. Rectangles leave out their
 * right and bottom edges, so a single pixel gives a rectangle one wide and one high. Averages
 * weight colours by opacity where there is one, and round to the nearest value for bytes.
 */
#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsMeasure.h"
#include "support/PixelFixtures.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

namespace {
// Starts a plane at zero, so the samples a test sets are the only ones that can count.
template <typename T>
SingleChannelImage<T> Zeros(IntRect const& r)
{
    SingleChannelImage<T> plane(r);
    plane.Fill(T(0), r);
    return plane;
}
}

TEST(Measures, NonzeroAreaOfEachPlaneType)
{
    auto bytes = Zeros<unsigned char>(IntRect(0, 0, 10, 10));
    EXPECT_EQ(NonzeroArea(bytes), IntRect(0, 0, 0, 0));
    *bytes.PixelAt(7, 3) = 1;
    EXPECT_EQ(NonzeroArea(bytes), IntRect(7, 3, 8, 4));

    auto shorts = Zeros<unsigned short>(IntRect(10, 10, 20, 20));
    *shorts.PixelAt(10, 12) = 5;
    *shorts.PixelAt(15, 19) = 32768;
    // The result is in the plane's own coordinates, not relative to its corner: columns 10 to 15
    // and rows 12 to 19, plus one at the far edges.
    EXPECT_EQ(NonzeroArea(shorts), IntRect(10, 12, 16, 20));

    auto floats = Zeros<float>(IntRect(0, 0, 4, 4));
    *floats.PixelAt(2, 2) = -0.5f;
    // Negative samples do not count as nonzero; the area covers values above zero, however small,
    // as 1e-6 shows next.
    EXPECT_EQ(NonzeroArea(floats), IntRect(0, 0, 0, 0));
    *floats.PixelAt(3, 0) = 1e-6f;
    EXPECT_EQ(NonzeroArea(floats), IntRect(3, 0, 4, 1));

    auto doubles = Zeros<double>(IntRect(-5, -5, 0, 0));
    *doubles.PixelAt(-5, -1) = 0.25;
    *doubles.PixelAt(-2, -4) = -1.0;
    // The -1.0 at (-2, -4) is left out, so only the pixel at (-5, -1) is enclosed.
    EXPECT_EQ(NonzeroArea(doubles), IntRect(-5, -1, -4, 0));
}

TEST(Measures, OpaqueAreaReadsTheOpacityOfEachOrganisation)
{
    for (PixelOrganization o : {kRGBA, kARGB}) {
        Image<unsigned char> image(o, IntRect(0, 0, 8, 8));
        // Colours are full and opacity is zero, so reading the wrong channel would give the whole
        // image instead of an empty area.
        SetEach(image, [&](int, int, int c) { return c == o.OpacityIndex() ? 0 : 255; });
        EXPECT_EQ(OpaqueArea(image), IntRect(0, 0, 0, 0));
        image.PixelAt(5, 5)[o.OpacityIndex()] = 1;
        EXPECT_EQ(OpaqueArea(image), IntRect(5, 5, 6, 6));
    }
}

TEST(Measures, AverageColourWeightedByOpacity)
{
    Image<unsigned char> withOpacity(kRGBA, IntRect(0, 0, 2, 1));
    SetPixel(withOpacity, 0, 0, {200, 0, 0, 255});
    SetPixel(withOpacity, 1, 0, {0, 0, 200, 0});
    Pixel<unsigned char> result(kRGBA);
    GetAverageColor(withOpacity, withOpacity.Rect(), result);
    // The second pixel has opacity 0 and so no weight: its blue is lost and red stays 200 rather
    // than 100.
    EXPECT_EQ(result[0], 200);
    EXPECT_EQ(result[2], 0);
    EXPECT_EQ(result[3], 128);  // 127.5 rounded

    Image<unsigned char> plain(kRGB, IntRect(0, 0, 2, 1));
    SetPixel(plain, 0, 0, {200, 0, 0});
    SetPixel(plain, 1, 0, {0, 0, 200});
    Pixel<unsigned char> plainResult(kRGB);
    GetAverageColor(plain, plain.Rect(), plainResult);
    EXPECT_EQ(plainResult[0], 100);
    EXPECT_EQ(plainResult[1], 0);
    EXPECT_EQ(plainResult[2], 100);

    SetPixel(withOpacity, 0, 0, {200, 10, 10, 0});
    // The 99s show that a total opacity of zero writes zeros, rather than leaving the result as it
    // was.
    result[0] = result[1] = result[2] = result[3] = 99;
    GetAverageColor(withOpacity, withOpacity.Rect(), result);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(result[c], 0);

    result[0] = 99;
    GetAverageColor(withOpacity, IntRect(1, 0, 1, 1), result);
    EXPECT_EQ(result[0], 0);  // empty: all zeros
}

TEST(Measures, AverageOverAWrappedTile)
{
    Image<unsigned char> image(kRGBA, IntRect(0, 0, 4, 4));
    // Values differ by column, row and channel, so a wrongly wrapped pixel changes the average.
    SetEach(image, [](int x, int y, int c) { return c == 3 ? 50 * (x + 1) : 10 * x + 3 * y + c; });
    const IntRect tile(0, 0, 2, 2);
    Pixel<unsigned char> direct(kRGBA), wrapped(kRGBA), beside(kRGBA);
    GetAverageColor(image, tile, direct);
    // This area holds the 2 x 2 tile exactly twice, and the next one lies three tiles right and
    // two up, so both must match the direct average.
    GetAverageColorTile(image, tile, IntRect(-2, 0, 2, 2), wrapped);
    GetAverageColorTile(image, tile, IntRect(6, -4, 8, -2), beside);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(wrapped[c], direct[c]) << c;
        EXPECT_EQ(beside[c], direct[c]) << c;
    }
    // Opacity 50, 100, 50, 100 -> 75; colour 0 weighted
    // (0 x 50 + 10 x 100 + 3 x 50 + 13 x 100) / 300 = 8.17 -> 8.
    EXPECT_EQ(direct[3], 75);
    EXPECT_EQ(direct[0], 8);

    Image<unsigned char> plain(kRGB, IntRect(0, 0, 2, 1));
    SetPixel(plain, 0, 0, {1, 2, 3});
    SetPixel(plain, 1, 0, {4, 6, 8});
    Pixel<unsigned char> result(kRGB);
    // Columns 1, 2 and 3 wrap to 1, 0 and 1, so the second pixel counts twice.
    GetAverageColorTile(plain, IntRect(0, 0, 2, 1), IntRect(1, 0, 4, 1), result);  // 4 1 4 -> 3
    EXPECT_EQ(result[0], 3);
    EXPECT_EQ(result[1], 5);  // 6 2 6 -> 4.67
    // An empty tile has no pixel to wrap to, so the result is zero although the area is not empty.
    GetAverageColorTile(plain, IntRect(0, 0, 0, 0), IntRect(1, 0, 4, 1), result);
    EXPECT_EQ(result[0], 0);
}
