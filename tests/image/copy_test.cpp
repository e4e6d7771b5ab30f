/*
 * Checks copying between pixel images of bytes, 16-bit samples and floats, where 255, 32768 and
 * 1.0 stand for the same full value. The tests fill a source from a formula of position and
 * channel, preset the destination with a marker, run the copy and compare the samples with a
 * second formula. This shows both what was written and what was left alone. Image rectangles lie
 * in one common coordinate system, so a copy affects the pixels that source, destination and any
 * given rectangle share.
 */
#include <memory>

#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsCopy.h"
#include "support/TestHostMemory.h"

using namespace MVImageUtils;

namespace {
const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);
const PixelOrganization kRGBA = PixelOrganization::Make(ColorSpace_RGB, 3, true, true);
// Opacity comes first here, at index 0, and colour starts at index 1; in kRGBA opacity is at index
// 3. Having both orders catches code that assumes a fixed opacity index.
const PixelOrganization kARGB = PixelOrganization::Make(ColorSpace_RGB, 3, true, false);

template <typename T, typename F>
void Set(Image<T>& image, F value)
{
    // Coordinates start at the image's own left and top, which may be negative, so value receives
    // the shared coordinates and not offsets into the buffer.
    IntRect const& r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.buffer.channels; ++c)
                image.PixelAt(x, y)[c] = static_cast<T>(value(x, y, c));
}

// Every sample of image equals expected(x, y, c).
template <typename T, typename F>
void Expect(Image<T> const& image, F expected)
{
    // ASSERT_EQ leaves this helper at the first mismatch, but the calling test goes on. Floats are
    // compared exactly, so expected must use the same arithmetic as the conversion.
    IntRect const& r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.buffer.channels; ++c)
                ASSERT_EQ(image.PixelAt(x, y)[c], static_cast<T>(expected(x, y, c))) << x << "," << y << "," << c;
}
}

TEST(CopyConversion, EverySixteenBitValueToByte)
{
    // 32769 samples: one row per 8193 pixels of RGBA.
    Image<unsigned short> wide(kRGBA, IntRect(0, 0, 8193, 1));
    // x * 4 + c numbers the samples in sequence, so each value from 0 to 32768 occurs; the last
    // three samples are clamped to 32768.
    Set(wide, [](int x, int, int c) { return std::min(32768, x * 4 + c); });
    Image<unsigned char> narrow(kRGBA, IntRect(0, 0, 8193, 1));
    CopyRegionToByte(wide, narrow);
    // Adding 16384, half the divisor, rounds to the nearest byte: 64 gives 32704 >> 15 = 0, 65
    // gives 32959 >> 15 = 1, and 32768 gives 255.
    Expect(narrow, [](int x, int, int c) { return (std::min(32768, x * 4 + c) * 255 + 16384) >> 15; });

    // Round trip of every byte value through 16 bits and float.
    Image<unsigned char> bytes(kRGBA, IntRect(0, 0, 64, 1));
    Set(bytes, [](int x, int, int c) { return x * 4 + c; });
    Image<unsigned short> shorts(kRGBA, IntRect(0, 0, 64, 1));
    Image<float> floats(kRGBA, IntRect(0, 0, 64, 1));
    CopyFromByteImage(bytes, shorts);
    CopyFromByteImage(bytes, floats);
    // Byte 1 becomes (32768 + 128) / 255 = 129, and 255 becomes exactly 32768. On the way back 129
    // gives (32895 + 16384) >> 15 = 1, so no byte value is lost.
    Expect(shorts, [](int x, int, int c) { return ((x * 4 + c) * 32768 + 128) / 255; });
    Image<unsigned char> back(kRGBA, IntRect(0, 0, 64, 1));
    CopyRegionToByte(shorts, back);
    Expect(back, [](int x, int, int c) { return x * 4 + c; });
    // Clears the result of the 16-bit pass; otherwise a float copy that wrote nothing would still
    // pass.
    back.Fill(0, back.Rect());
    CopyRegionToByte(floats, back, IntRect(0, 0, 64, 1));
    Expect(back, [](int x, int, int c) { return x * 4 + c; });
    // Pixel 51 starts with byte 51 * 4 = 204.
    EXPECT_EQ(floats.PixelAt(51, 0)[0], 204.0f / 255.0f);

    Image<float> edge(kRGB, IntRect(0, 0, 2, 1));
    // Scaled by 255, 0.5 is 127.5 and rounds up to 128, while 0.998 is 254.49 and rounds down to
    // 254. Values outside 0 to 1 are clamped, not wrapped.
    const float values[6] = {0.5f, 0.998f, 1.0f, 1.5f, -0.1f, 0.0f};
    const int expected[6] = {128, 254, 255, 255, 0, 0};
    std::copy(values, values + 6, edge.PixelAt(0, 0));
    Image<unsigned char> edgeOut(kRGB, IntRect(0, 0, 2, 1));
    CopyRegionToByte(edge, edgeOut);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(edgeOut.PixelAt(0, 0)[i], expected[i]) << values[i];
}

TEST(CopyConversion, RectanglesAndOverlaps)
{
    Image<unsigned short> source(kRGB, IntRect(0, 0, 6, 6));
    Set(source, [](int x, int y, int c) { return (x * 6 + y) * 300 + c; });
    // Builds a new destination filled with 7 for each case, so that one copy can't hide what
    // another failed to write. It lies partly outside the source, to the right.
    auto fresh = [] {
        auto image = std::make_unique<Image<unsigned char>>(kRGB, IntRect(4, 2, 10, 5));
        image->Fill(7, image->Rect());
        return image;
    };
    auto converted = [](int x, int y, int c) { return (((x * 6 + y) * 300 + c) * 255 + 16384) >> 15; };

    auto overlap = fresh();  // overlap (4, 2, 6, 5)
    CopyRegionToByte(source, *overlap);
    // Testing x is enough, since the destination's rows 2 to 4 all lie inside the source.
    Expect(*overlap, [&](int x, int y, int c) { return x < 6 ? converted(x, y, c) : 7; });

    auto inner = fresh();
    CopyRegionToByte(source, *inner, IntRect(5, 3, 6, 4));
    Expect(*inner, [&](int x, int y, int c) { return (x == 5 && y == 3) ? converted(x, y, c) : 7; });

    // Shares no pixel with the destination, so the copy must do nothing.
    Image<unsigned short> apart(kRGB, IntRect(20, 20, 22, 22));
    Set(apart, [](int, int, int) { return 1000; });
    auto untouched = fresh();
    CopyRegionToByte(apart, *untouched);
    Expect(*untouched, [](int, int, int) { return 7; });

    // The source starts at negative coordinates. The shared part is (0, 0, 2, 2), which begins at
    // the source's third column and row, so a copy that started at the source's first sample would
    // give wrong values.
    Image<unsigned char> bytes(kRGB, IntRect(-2, -2, 2, 2));
    Set(bytes, [](int x, int y, int c) { return 100 + x * 10 + y * 3 + c; });
    Image<float> floats(kRGB, IntRect(0, 0, 4, 4));
    // A converted byte is never negative, so -1 marks pixels that were not written.
    floats.Fill(-1.0f, floats.Rect());
    CopyFromByteImage(bytes, floats);
    Expect(floats, [](int x, int y, int c) {
        return (x < 2 && y < 2) ? static_cast<float>(100 + x * 10 + y * 3 + c) / 255.0f : -1.0f;
    });
}

TEST(CopyConversion, FromByteImageStepsEachImageByItsOwnPixelStep)
{
    // An RGB view of RGBA memory: its pixels lie four bytes apart.
    Image<unsigned char> rgba(kRGBA, IntRect(0, 0, 5, 3));
    // Opacity is 255 while the colours stay at 182 or below. A copy that stepped three bytes would
    // start pixel (1, 0) with the opacity 255 of its neighbour instead of the colour 50.
    Set(rgba, [](int x, int y, int c) { return c == 3 ? 255 : 10 + 40 * x + 5 * y + c; });
    Image<unsigned char> rgbView(kRGB, rgba.PixelAt(0, 0), int(rgba.buffer.rowBytes), 4, 1, 4, rgba.Rect());
    ASSERT_EQ(rgbView.pixelStep, 4);
    Image<float> floats(kRGB, rgba.Rect());
    floats.Fill(-1.0f, floats.Rect());
    CopyFromByteImage(rgbView, floats);
    Expect(floats, [](int x, int y, int c) { return static_cast<float>(10 + 40 * x + 5 * y + c) / 255.0f; });
    Image<unsigned short> shorts(kRGB, rgba.Rect());
    // The rectangle ends are exclusive, so (3, 2) is the last pixel copied. Checking it covers the
    // row step as well as the pixel step; its bytes are 10 + 40 * 3 + 5 * 2 + c = 140 + c.
    CopyFromByteImage(rgbView, shorts, IntRect(1, 1, 4, 3));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(shorts.PixelAt(3, 2)[c], SampleByteToShort(static_cast<unsigned char>(10 + 120 + 10 + c)));
}

TEST(CopyConversion, CopyRegionClipsAndDropsExtraChannels)
{
    Image<unsigned char> rgba(kRGBA, IntRect(0, 0, 4, 4));
    Set(rgba, [](int x, int y, int c) { return x * 40 + y * 4 + c; });
    Image<unsigned char> rgb(kRGB, IntRect(2, 2, 6, 6));
    rgb.Fill(1, rgb.Rect());
    CopyRegion(rgba, rgb, IntRect(-10, -10, 3, 10));  // clipped to (2, 2, 3, 4)
    // The three destination channels match the first three of the source; the source's opacity has
    // no place and is dropped.
    Expect(rgb, [](int x, int y, int c) { return (x == 2 && y < 4) ? x * 40 + y * 4 + c : 1; });

    CopyRegion(rgba, rgb, IntRect(10, 10, 12, 12));  // outside both
    CopyRegion(rgba, rgb, IntRect(0, 0, 2, 2));      // outside the destination
    Expect(rgb, [](int x, int y, int c) { return (x == 2 && y < 4) ? x * 40 + y * 4 + c : 1; });

    Image<unsigned short> a(kRGBA, IntRect(0, 0, 3, 3)), b(kRGBA, IntRect(0, 0, 3, 3));
    Set(a, [](int x, int y, int c) { return 32768 - x - y - c; });
    b.Fill(0, b.Rect());
    CopyRegion(a, b, a.Rect());
    Expect(b, [](int x, int y, int c) { return 32768 - x - y - c; });
}

TEST(CopyConversion, SingleChannels)
{
    Image<float> source(kRGBA, IntRect(0, 0, 3, 2));
    Set(source, [](int x, int y, int c) { return x + 10 * y + 100 * c; });
    Image<float> destination(kRGB, IntRect(1, 0, 5, 2));
    destination.Fill(-1.0f, destination.Rect());
    // Source channel 2 goes to destination channel 0, so the two indices can't be mixed up
    // unnoticed. The columns shared are 1 and 2.
    CopyArbitraryChannel(source, 2, destination, 0);
    Expect(destination, [](int x, int y, int c) { return (c == 0 && x < 3) ? x + 10 * y + 200 : -1; });

    Image<unsigned char> a(kRGBA, IntRect(0, 0, 2, 2)), b(kRGBA, IntRect(1, 1, 3, 3));
    // The images share just pixel (1, 1), whose opacity is 200 + 1 + 1 = 202. The colours are 0,
    // so a colour copied by mistake would replace a 9.
    Set(a, [](int x, int y, int c) { return c == 3 ? 200 + x + y : 0; });
    b.Fill(9, b.Rect());
    CopyOpacityChannel(a, b);
    Expect(b, [](int x, int y, int c) { return (c == 3 && x == 1 && y == 1) ? 202 : 9; });

    // Without opacity on either side nothing is written.
    Image<unsigned char> plain(kRGB, IntRect(0, 0, 2, 2));
    plain.Fill(5, plain.Rect());
    CopyOpacityChannel(a, plain);
    CopyOpacityChannel(plain, b);
    Expect(plain, [](int, int, int) { return 5; });
    Expect(b, [](int x, int y, int c) { return (c == 3 && x == 1 && y == 1) ? 202 : 9; });

    // Shares column 1 and rows 1 and 2 with the destinations, so the values that arrive are 2001
    // and 2002.
    SingleChannelImage<unsigned short> mask(IntRect(0, 0, 2, 3));
    Set(mask, [](int x, int y, int) { return 1000 * (x + 1) + y; });
    Image<unsigned short> last(kRGBA, IntRect(1, 1, 3, 3)), first(kARGB, IntRect(1, 1, 3, 3));
    last.Fill(3, last.Rect());
    first.Fill(3, first.Rect());
    CopyImage1ToOpacity(mask, last);
    CopyImage1ToOpacity(mask, first);
    // Returns the expected formula for a given opacity index, so that both channel orders are
    // checked by the same rule.
    auto masked = [](int opacityIndex) {
        return [opacityIndex](int x, int y, int c) { return (c == opacityIndex && x == 1) ? 2000 + y : 3; };
    };
    Expect(last, masked(3));
    Expect(first, masked(0));
    Image<unsigned short> none(kRGB, IntRect(0, 0, 2, 2));
    none.Fill(3, none.Rect());
    // A destination without opacity has no channel for the mask and stays as it was.
    CopyImage1ToOpacity(mask, none);
    Expect(none, [](int, int, int) { return 3; });
}

TEST(CopyConversion, QuickRGBToGray)
{
    TestHostMemory::Scope scope;
    // Counted before any image of this test exists, as the base for the leak check at the end.
    const int64_t before = TestHostMemory::LiveBlocks();
    struct Case { PixelOrganization org; int colour; };
    for (Case k : {Case{kRGB, 0}, Case{kRGBA, 0}, Case{kARGB, 1}}) {
        Image<unsigned char> source(k.org, IntRect(5, 5, 7, 6));
        const int opacity = k.org.hasOpacity ? k.org.OpacityIndex() : -1;
        // The expected grays fit the plain mean rounded to nearest: 61 / 3 = 20.33 gives 20, and
        // 764 / 3 = 254.67 gives 255, where truncation would give 254.
        const unsigned char first[3] = {10, 20, 31}, second[3] = {255, 255, 254};
        for (int c = 0; c < 3; ++c) {
            source.PixelAt(5, 5)[k.colour + c] = first[c];
            source.PixelAt(6, 5)[k.colour + c] = second[c];
        }
        if (opacity >= 0) {
            source.PixelAt(5, 5)[opacity] = 77;
            source.PixelAt(6, 5)[opacity] = 0;
        }
        // The caller owns the returned image. The unique_ptr deletes it on each pass, which the
        // final block count relies on.
        std::unique_ptr<Image<unsigned char>> gray(QuickRGBToGray(source));
        ASSERT_TRUE(gray);
        EXPECT_EQ(gray->Rect(), source.Rect());
        EXPECT_EQ(gray->organization, PixelOrganization::Make(ColorSpace_Gray, 1, k.org.hasOpacity, true));
        // Two gray pixels need 2 bytes, or 4 with opacity. The row length is 4 in both cases, so
        // the shorter row is padded.
        EXPECT_EQ(gray->buffer.rowBytes, 4);
        EXPECT_EQ(gray->PixelAt(5, 5)[0], 20);
        EXPECT_EQ(gray->PixelAt(6, 5)[0], 255);
        if (opacity >= 0) {
            EXPECT_EQ(gray->PixelAt(5, 5)[1], 77);
            EXPECT_EQ(gray->PixelAt(6, 5)[1], 0);
        }
    }
    Image<unsigned char> source(kRGB, IntRect(0, 0, 3, 3));
    // Set after the source exists, so the failure hits the allocation made for the gray image.
    TestHostMemory::FailOnCall(1);
    EXPECT_EQ(QuickRGBToGray(source), nullptr);
    // The one extra block belongs to source, which is still alive. The gray images are gone, and
    // the failed call must leave nothing behind.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), before + 1);
}
