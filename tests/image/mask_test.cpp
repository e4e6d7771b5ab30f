/*
 * Checks how a source is blended into a destination under a mask, and how opacities are scaled,
 * for 8-bit, 16-bit and float samples. The mask tells how much of the destination stays: full
 * scale keeps it, zero replaces it with the source. The plain and safe forms differ where the mask
 * has no pixels, and the safe form can also report progress. The destination is both an input and
 * the result, so a test that calls twice on one image starts its second call from the first call's
 * output.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "filter/base/Progress.h"
#include "image/utils/MVImageUtilsMask.h"
#include "support/PixelFixtures.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

namespace {
// One channel without opacity, so a blend touches a single sample.
const PixelOrganization kGray = PixelOrganization::Make(ColorSpace_Gray, 1, false);

// One-value images and a one-value mask at (0, 0) for the blend rule.
template <typename T>
T BlendOne(double s, double d, double m)
{
    Image<T> source(kGray, IntRect(0, 0, 1, 1)), destination(kGray, IntRect(0, 0, 1, 1));
    SingleChannelImage<T> mask(IntRect(0, 0, 1, 1));
    *source.PixelAt(0, 0) = T(s);
    *destination.PixelAt(0, 0) = T(d);
    *mask.PixelAt(0, 0) = T(m);
    // The destination holds d before the call and the blended value after it, which is why it is
    // read back below.
    Mask(IntRect(0, 0, 1, 1), source, mask, destination);
    return *destination.PixelAt(0, 0);
}

// Keeps the reported fractions in order, so a test can check both their values and how many there
// were.
struct Recorder : ProgressUpdateSink
{
    void Update(double f) override { values.push_back(f); }
    std::vector<double> values;
};
}

TEST(MaskBlend, SampleRuleTruncatesTowardZero)
{
    struct Case { double s, d, m, expected; };
    // The change is truncated, not the sum: from 200 to 100 at 128 it is -100 x 128 / 255 = -50.2,
    // cut to -50, which gives 150 where cutting the sum 149.8 would give 149.
    for (Case c : {Case{100, 200, 255, 200}, Case{100, 200, 0, 100}, Case{100, 200, 128, 150},
                   Case{200, 100, 128, 150}, Case{0, 255, 1, 1}})
        EXPECT_EQ(BlendOne<unsigned char>(c.s, c.d, c.m), c.expected) << c.s << " " << c.d << " " << c.m;
    // Full scale is 32768 for 16-bit samples. From 3 to 0 at half the change is -1.5, cut to -1,
    // which leaves 2; from 0 to 3 it is 1.5, cut to 1.
    for (Case c : {Case{0, 32768, 16384, 16384}, Case{3, 0, 16384, 2}, Case{0, 3, 16384, 1},
                   Case{500, 32768, 32768, 32768}, Case{500, 32768, 0, 500}})
        EXPECT_EQ(BlendOne<unsigned short>(c.s, c.d, c.m), c.expected) << c.s << " " << c.d << " " << c.m;
    EXPECT_FLOAT_EQ(BlendOne<float>(0.2, 0.6, 0.25), 0.3f);
}

TEST(MaskBlend, OutsideTheMaskCopiesOrUsesOutsideValue)
{
    // Mask covers only column 0; column 1 lies outside it.
    Image<unsigned char> source(kRGBA, IntRect(0, 0, 2, 1));
    SetEach(source, [](int, int, int c) { return 10 + c; });
    // Blending overwrites the destination, so the plain and the safe form each start from a new
    // image filled with 200.
    auto freshDestination = [] {
        auto d = std::make_unique<Image<unsigned char>>(kRGBA, IntRect(0, 0, 2, 1));
        SetEach(*d, [](int, int, int) { return 200; });
        return d;
    };
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 1, 1));
    *mask.PixelAt(0, 0) = 255;
    // Full scale here would keep the destination, so a plain form that read it would leave 200 in
    // column 1.
    mask.outsideValue = 255;

    auto masked = freshDestination();
    Mask(IntRect(0, 0, 2, 1), source, mask, *masked);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(masked->PixelAt(0, 0)[c], 200);     // full mask keeps the destination
        EXPECT_EQ(masked->PixelAt(1, 0)[c], 10 + c);  // outside: the source, whatever outsideValue says
    }

    auto safe = freshDestination();
    MaskSafe(IntRect(0, 0, 2, 1), source, mask, *safe);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(safe->PixelAt(1, 0)[c], 200);  // outsideValue 255 keeps the destination
    // The first call left column 1 at 200, so the same image can be used again; with 0 outside,
    // the source now replaces it.
    mask.outsideValue = 0;
    MaskSafe(IntRect(0, 0, 2, 1), source, mask, *safe);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(safe->PixelAt(1, 0)[c], 10 + c);
}

TEST(MaskBlend, SafeFormReportsRowsAndNothingForAnEmptyRect)
{
    Image<unsigned char> source(kRGB, IntRect(0, 0, 4, 4)), destination(kRGB, IntRect(0, 0, 4, 4));
    SetEach(source, [](int, int, int) { return 0; });
    SetEach(destination, [](int, int, int) { return 100; });
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 4, 4));
    // A mask of zeros lets the source's 0 replace the destination's 100, so the pixel values show
    // which ones were touched.
    mask.Fill(0, mask.Rect());
    Recorder sink;
    MaskSafe(IntRect(0, 0, 4, 2), source, mask, destination, &sink, 0.5, 1.0);
    // The range 0.5 to 1.0 is split over two rows, with one report after each: 0.5 + 0.5 x 1/2 =
    // 0.75, then 1.0.
    EXPECT_EQ(sink.values, (std::vector<double>{0.75, 1.0}));
    EXPECT_EQ(destination.PixelAt(3, 1)[2], 0);
    EXPECT_EQ(destination.PixelAt(0, 2)[0], 100);  // outside the rectangle

    Recorder none;
    // Left equals right, so there are rows but no columns; no row is reported and no pixel
    // changes.
    MaskSafe(IntRect(2, 2, 2, 4), source, mask, destination, &none, 0.0, 1.0);
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(destination.PixelAt(2, 2)[0], 100);
    MaskSafe(IntRect(), source, mask, destination, nullptr, 0.0, 1.0);
}

TEST(MaskBlend, OpacityScalingLeavesColoursAlone)
{
    // Source opacity first, destination opacity last: each image's own index.
    Image<unsigned char> source(kARGB, IntRect(0, 0, 3, 1)), destination(kRGBA, IntRect(0, 0, 3, 1));
    SetPixel(source, 0, 0, {255, 1, 2, 3});
    SetPixel(source, 1, 0, {255, 1, 2, 3});
    SetPixel(source, 2, 0, {1, 1, 2, 3});
    SetEach(destination, [](int, int, int c) { return 50 + c; });
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 2, 1));
    SetPlane(mask, {255, 128});
    mask.outsideValue = 254;
    // The new opacity is source opacity x mask / 255. The destination's earlier opacity of 53
    // takes no part, or the first pixel could not reach 255. Pixel 2 lies outside the mask and
    // takes 254.
    MaskOpacitySafe(IntRect(0, 0, 3, 1), source, mask, destination);
    EXPECT_EQ(destination.PixelAt(0, 0)[3], 255);
    EXPECT_EQ(destination.PixelAt(1, 0)[3], 128);
    EXPECT_EQ(destination.PixelAt(2, 0)[3], 0);  // 1 x 254 / 255 rounds down
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(destination.PixelAt(x, 0)[c], 50 + c);

    Image<unsigned short> s16(kRGBA, IntRect(0, 0, 1, 1)), d16(kRGBA, IntRect(0, 0, 1, 1));
    SetPixel(s16, 0, 0, {9, 9, 9, 16384});
    SetPixel(d16, 0, 0, {7, 7, 7, 32768});
    // Without a separate mask the source's opacity scales the destination's: 32768 x 16384 / 32768
    // = 16384.
    MaskWithAutoselect(IntRect(0, 0, 1, 1), s16, d16);
    EXPECT_EQ(d16.PixelAt(0, 0)[3], 16384);
    EXPECT_EQ(d16.PixelAt(0, 0)[0], 7);

    Image<unsigned char> s8(kRGBA, IntRect(0, 0, 1, 1)), d8(kRGBA, IntRect(0, 0, 1, 1));
    SetPixel(s8, 0, 0, {0, 0, 0, 128});
    SetPixel(d8, 0, 0, {0, 0, 0, 200});
    MaskWithAutoselect(IntRect(0, 0, 1, 1), s8, d8);
    EXPECT_EQ(d8.PixelAt(0, 0)[3], 100);  // 200 x 128 / 255 = 100.4

    Image<float> sf(kRGBA, IntRect(0, 0, 1, 1)), df(kRGBA, IntRect(0, 0, 1, 1));
    SetPixel(sf, 0, 0, {0, 0, 0, 0.5});
    SetPixel(df, 0, 0, {0, 0, 0, 0.5});
    MaskWithAutoselect(IntRect(0, 0, 1, 1), sf, df);
    // 0.5 x 0.5 is exact in binary, so no tolerance is needed.
    EXPECT_EQ(df.PixelAt(0, 0)[3], 0.25f);
}
