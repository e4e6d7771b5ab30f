/*
 * Checks the scalar, blend, brighten and shift functions on pictures of a few pixels against
 * numbers worked out by hand. The cases pin down how results are rounded, that opacity is left
 * alone, which pixels a shift does not touch, and that a failed allocation leaves the picture as
 * it was.
 */
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsArithmetic.h"
#include "support/PixelFixtures.h"
#include "support/TestHostMemory.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

namespace {
const PixelOrganization kOne = PixelOrganization::Make(ColorSpace_Gray, 1, false);

// Reads only the first channel, which is the whole pixel in the kOne pictures used here.
template <typename T>
std::vector<int> Values(Image<T> const& image)
{
    std::vector<int> v;
    for (int y = image.Rect().top; y < image.Rect().bottom; ++y)
        for (int x = image.Rect().left; x < image.Rect().right; ++x)
            v.push_back(*image.PixelAt(x, y));
    return v;
}
}

TEST(Arithmetic, ScalarOperationsInDoublePrecision)
{
    SingleChannelImage<float> floats(IntRect(0, 0, 3, 1));
    SetPlane(floats, {1.0, 3.0, 0.7});
    ImageScalarMultiply(floats, 0.1);
    EXPECT_EQ(*floats.PixelAt(0, 0), float(1.0 * 0.1));
    EXPECT_EQ(*floats.PixelAt(1, 0), float(3.0 * 0.1));
    // The stored value is already the float nearest 0.7, so the expected product starts from that
    // float and is rounded once at the end.
    EXPECT_EQ(*floats.PixelAt(2, 0), float(double(0.7f) * 0.1));
    ImageScalarAdd(floats, 1e-9);  // below float resolution of these values
    EXPECT_EQ(*floats.PixelAt(1, 0), float(3.0 * 0.1));

    SingleChannelImage<double> doubles(IntRect(-2, -2, 0, 0));
    SetPlane(doubles, {1, 2, 3, 4});
    // The sum comes first: (1 - 0.5) x 2 = 1 and (4 - 0.5) x 2 = 7.
    ImageScalarAdd(doubles, -0.5);
    ImageScalarMultiply(doubles, 2.0);
    EXPECT_EQ(*doubles.PixelAt(-2, -2), 1.0);
    EXPECT_EQ(*doubles.PixelAt(-1, -1), 7.0);
}

TEST(Arithmetic, LerpTruncatesTheStepAndKeepsOpacity)
{
    Image<unsigned char> a(kRGBA, IntRect(0, 0, 1, 1)), b(kRGBA, IntRect(0, 0, 1, 1)), out(kRGBA, IntRect(0, 0, 1, 1));
    SetPixel(a, 0, 0, {10, 21, 0, 1});
    SetPixel(b, 0, 0, {21, 10, 255, 2});
    SetPixel(out, 0, 0, {0, 0, 0, 77});
    // The step is cut toward zero, then added: 5.5 becomes 5 and 10 + 5 = 15; -5.5 becomes -5 and
    // 21 - 5 = 16, where rounding down would give 15. The third channel cuts 127.5 to 127.
    LerpColors(0.5, a, b, out);
    EXPECT_EQ(out.PixelAt(0, 0)[0], 15);
    EXPECT_EQ(out.PixelAt(0, 0)[1], 16);
    EXPECT_EQ(out.PixelAt(0, 0)[2], 127);
    // Opacity stays the output's own 77, taken from neither input.
    EXPECT_EQ(out.PixelAt(0, 0)[3], 77);
    LerpColors(0.0, a, b, out);
    EXPECT_EQ(out.PixelAt(0, 0)[0], 10);
    LerpColors(1.0, a, b, out);
    EXPECT_EQ(out.PixelAt(0, 0)[2], 255);

    // 16 bits, second and output larger than the first image, no opacity.
    Image<unsigned short> a16(kRGB, IntRect(1, 1, 2, 2)), b16(kRGB, IntRect(0, 0, 3, 3)), o16(kRGB, IntRect(0, 0, 3, 3));
    SetEach(a16, [](int, int, int) { return 0; });
    SetEach(b16, [](int, int, int) { return 32768; });
    SetEach(o16, [](int, int, int) { return 5; });
    // Only the pixel (1, 1) lies in all three pictures: 32768 x 0.25 = 8192. Output pixels outside
    // the first picture keep their 5.
    LerpColors(0.25, a16, b16, o16);
    EXPECT_EQ(o16.PixelAt(1, 1)[1], 8192);
    EXPECT_EQ(o16.PixelAt(0, 0)[0], 5);
}

TEST(Arithmetic, BrightenCapsAt255)
{
    Image<unsigned char> image(kRGBA, IntRect(0, 0, 1, 1));
    SetPixel(image, 0, 0, {100, 170, 200, 100});
    // 170 x 1.5 is exactly 255, and 200 x 1.5 = 300 is capped there; opacity stays at 100.
    Brighten(image, 1.5);
    EXPECT_EQ(image.PixelAt(0, 0)[0], 150);
    EXPECT_EQ(image.PixelAt(0, 0)[1], 255);
    EXPECT_EQ(image.PixelAt(0, 0)[2], 255);
    EXPECT_EQ(image.PixelAt(0, 0)[3], 100);
    // 150 x 0.999 = 149.85 is cut to 149, not rounded.
    Brighten(image, 0.999);
    EXPECT_EQ(image.PixelAt(0, 0)[0], 149);
}

TEST(Arithmetic, ShiftMovesWholePixelsInPlace)
{
    struct Case { IntRect rect; Vector2<int> offset; std::vector<int> expected; };
    // Each pixel takes the value that lies one offset back. One whose source falls outside the
    // rectangle keeps its old value, so {-1, -1} on 1, 2 / 3, 4 changes only the first pixel, to
    // 4, and an offset as wide as the picture changes nothing.
    const Case cases[] = {
        {IntRect(0, 0, 4, 1), {1, 0}, {1, 1, 2, 3}},
        {IntRect(0, 0, 4, 1), {-1, 0}, {2, 3, 4, 4}},
        {IntRect(0, 0, 4, 1), {4, 0}, {1, 2, 3, 4}},
        {IntRect(0, 0, 4, 1), {0, 0}, {1, 2, 3, 4}},
        {IntRect(0, 0, 1, 4), {0, 2}, {1, 2, 1, 2}},
        {IntRect(0, 0, 1, 4), {0, -1}, {2, 3, 4, 4}},
        {IntRect(5, 5, 7, 7), {1, 1}, {1, 2, 3, 1}},
        {IntRect(5, 5, 7, 7), {-1, -1}, {4, 2, 3, 4}},
    };
    for (Case const& c : cases) {
        Image<unsigned short> image(kOne, c.rect);
        int v = 1;
        for (int y = c.rect.top; y < c.rect.bottom; ++y)
            for (int x = c.rect.left; x < c.rect.right; ++x)
                *image.PixelAt(x, y) = static_cast<unsigned short>(v++);
        // Source and target overlap in the same picture: a plain left-to-right copy with offset 1
        // would spread the first value and give 1, 1, 1, 1.
        ShiftImageData(image, c.offset);
        EXPECT_EQ(Values(image), c.expected) << c.offset.x << "," << c.offset.y;
    }

    // Multi-channel pixels move whole.
    Image<unsigned char> rgba(kRGBA, IntRect(0, 0, 3, 1));
    SetEach(rgba, [](int x, int, int c) { return x * 10 + c; });
    ShiftImageData(rgba, Vector2<int>(2, 0));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(rgba.PixelAt(2, 0)[c], c);
}

TEST(Arithmetic, ShiftWithoutRowBufferThrowsAndChangesNothing)
{
    TestHostMemory::Scope scope;
    Image<unsigned char> image(kOne, IntRect(0, 0, 4, 1));
    for (int x = 0; x < 4; ++x)
        *image.PixelAt(x, 0) = static_cast<unsigned char>(x + 1);
    const int64_t live = TestHostMemory::LiveBlocks();
    TestHostMemory::FailOnCall(1);
    // The row buffer is the allocation that fails, and no pixel may be written before it is
    // obtained.
    EXPECT_THROW(ShiftImageData(image, Vector2<int>(1, 0)), std::bad_alloc);
    EXPECT_EQ(Values(image), (std::vector<int>{1, 2, 3, 4}));
    // The failure applies to one call only, so the same shift now succeeds, and its buffer must be
    // released too for the block count to match.
    ShiftImageData(image, Vector2<int>(1, 0));
    EXPECT_EQ(Values(image), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
}
