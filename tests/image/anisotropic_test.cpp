/*
 * Checks AnisotropicBlur, which averages a pixel with two neighbours along the local edge, and
 * CreateRotatedCopy, on pictures small enough to work out by hand. The plane form takes the edge
 * direction from the picture it is changing, so rows already smoothed feed the rows below. The
 * image form takes it from a separate guide and changes only pixels where the guide is strong
 * enough. Abort and memory failures are provoked on purpose, to check what state they leave
 * behind.
 */
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsAnisotropic.h"
#include "support/PixelFixtures.h"
#include "support/TestHostMemory.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

namespace {

// Keeps the progress values in the order they arrive, so that a test can count the finished rows.
struct Recorder : ProgressUpdateSink
{
    void Update(double f) override { values.push_back(f); }
    std::vector<double> values;
};

// Asks to stop on the nth test (1 = the first).
struct AbortOnTest : SimpleAbortTester
{
    explicit AbortOnTest(int n) : remaining(n) {}
    // The count is mutable because Test is const. With n = 5 it falls to 4, 3, 2 and 1, returning
    // false, then reaches 0 and returns true; later calls stay true.
    bool Test() const override { return --remaining <= 0; }
    mutable int remaining;
};

template <typename T>
void Blur(SingleChannelImage<T>& plane)
{
    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    NeverAbort never;
    AnisotropicBlur(plane, 0.0, never, range);
}

template <typename T>
void BlurImage(Image<T>& image, SingleChannelImage<unsigned short>& guide, double threshold)
{
    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    NeverAbort never;
    AnisotropicBlur(image, guide, threshold, never, range);
}

// Lists the values row by row with the channels innermost, starting at the rectangle's own corner,
// which may be negative. As int, bytes show up as numbers in a failure message.
template <typename T>
std::vector<int> Values(Image<T> const& image)
{
    std::vector<int> v;
    IntRect const& r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.buffer.channels; ++c)
                v.push_back(image.PixelAt(x, y)[c]);
    return v;
}

// A repeatable pattern of 0 to 250 for coordinates that are not negative, so it fits a byte: (1,
// 0) gives 7919 % 251 = 138 and (0, 1) gives 62. Scaled by 130 it reaches at most 32500.
int Noise(int x, int y, int c = 0)
{
    return (x * 7919 + y * 104729 + c * 31 + x * y * 13) % 251;
}

} // namespace

TEST(AnisotropicBlur, ConstantPlaneStaysConstant)
{
    SingleChannelImage<unsigned char> bytes(IntRect(-2, 3, 9, 11));
    bytes.Fill(77, bytes.Rect());
    // Pixels on the border are averaged with the outside value; any other value here would pull
    // them away from 77.
    bytes.outsideValue = 77;
    Blur(bytes);
    SingleChannelImage<unsigned short> shorts(IntRect(0, 0, 5, 4));
    // Three times 32768 is 98304, so a sum held in 16 bits would not come back to 32768.
    shorts.Fill(32768, shorts.Rect());
    shorts.outsideValue = 32768;
    Blur(shorts);
    for (int v : Values(bytes))
        ASSERT_EQ(v, 77);
    for (int v : Values(shorts))
        ASSERT_EQ(v, 32768);
}

TEST(AnisotropicBlur, SmoothsAlongAnEdgeNotAcrossIt)
{
    // Rows above and below the middle are the outside value, so the top row,
    // sampled vertically, stays predictable.
    SingleChannelImage<unsigned char> plane(IntRect(0, 0, 3, 3));
    SetPlane(plane, {50, 50, 50, 40, 45, 55, 50, 48, 50});
    plane.outsideValue = 50;
    // The plane is smoothed in place from the top. The top row reads the old middle row, but the
    // middle row reads the new top row: 46 at (0, 0), no longer 50.
    Blur(plane);
    // Top row: outside value above, the middle row below.
    EXPECT_EQ(*plane.PixelAt(0, 0), 46);  // (50 + 50 + 40) / 3
    EXPECT_EQ(*plane.PixelAt(1, 0), 48);  // (50 + 50 + 45) / 3
    EXPECT_EQ(*plane.PixelAt(2, 0), 51);  // (50 + 50 + 55) / 3
    // A border pixel reuses the previous (vertical) direction.
    EXPECT_EQ(*plane.PixelAt(0, 1), 45);  // (46 + 40 + 50) / 3
    // Centre: gx = 55 - 45 = 10, gy = 48 - 48 = 0: averaged with the pixels
    // above and below (47), not with its left and right neighbours (48).
    EXPECT_EQ(*plane.PixelAt(1, 1), 47);

    // The outside value enters the top row; 32 / 3 truncates to 10.
    SingleChannelImage<unsigned short> top(IntRect(0, 0, 1, 2));
    SetPlane(top, {10, 11});
    top.outsideValue = 11;
    Blur(top);
    EXPECT_EQ(*top.PixelAt(0, 0), 10);
    top.outsideValue = 0;
    // The call before changed the plane in place, so it is filled again.
    SetPlane(top, {90, 30});
    Blur(top);
    EXPECT_EQ(*top.PixelAt(0, 0), 40);  // (0 + 90 + 30) / 3
}

// The abort test comes before each row is smoothed. Finished rows therefore match a full run
// exactly, and the rows below still hold their input.
TEST(AnisotropicBlur, AbortLeavesDoneRowsSmoothedAndTheRestUntouched)
{
    const IntRect r(0, 0, 12, 9);
    SingleChannelImage<unsigned short> original(r), full(r), aborted(r);
    for (auto* p : {&original, &full, &aborted})
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                *p->PixelAt(x, y) = static_cast<unsigned short>(Noise(x, y) * 100);
    Blur(full);

    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    AbortOnTest abort(5);  // the fifth row's test throws
    EXPECT_THROW(AnisotropicBlur(aborted, 0.0, abort, range), RenderAbortException);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(*aborted.PixelAt(x, y), y < 4 ? *full.PixelAt(x, y) : *original.PixelAt(x, y)) << x << "," << y;
    // One report for each finished row, the last at 4 of 9 rows.
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 4.0 / 9.0);

    // The image form stops the same way.
    Image<unsigned char> image(kRGBA, r), imageFull(kRGBA, r);
    SetEach(image, [](int x, int y, int c) { return Noise(x, y, c); });
    SetEach(imageFull, [](int x, int y, int c) { return Noise(x, y, c); });
    SingleChannelImage<unsigned short> guide(r);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            *guide.PixelAt(x, y) = static_cast<unsigned short>(Noise(y, x) * 50);
    BlurImage(imageFull, guide, 0.0);
    // The third test stops the run before row 2, so rows 0 and 1 match the full run.
    AbortOnTest abortImage(3);
    EXPECT_THROW(AnisotropicBlur(image, guide, 0.0, abortImage, range), RenderAbortException);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(image.PixelAt(x, y)[c], y < 2 ? imageFull.PixelAt(x, y)[c] : Noise(x, y, c));
}

TEST(AnisotropicBlur, ImageFormFollowsTheGuideAboveTheThreshold)
{
    const IntRect r(0, 0, 3, 3);
    // Only the right column differs, so at the centre the guide changes by right horizontally and
    // by nothing vertically. The edge runs up and down, and the blur has to follow it.
    auto guide = [&](int right) {
        SingleChannelImage<unsigned short> g(r);
        g.Fill(1000, r);
        for (int y = 0; y < 3; ++y)
            *g.PixelAt(2, y) = static_cast<unsigned short>(1000 + right);
        return g;
    };
    // The squares make the direction visible: around the centre 14 lie 3 above, 47 below, 11 left
    // and 23 right. On an even slope, averaging either way would return the centre value itself.
    auto fill = [](auto& image) { SetEach(image, [](int x, int y, int c) { return 3 * x * x + 11 * y * y + c; }); };

    // 8 bits: a guide step of 2000 is full strength (beyond 255 x sqrt 2).
    Image<unsigned char> bytes(kRGBA, r);
    fill(bytes);
    auto strong = guide(2000);
    BlurImage(bytes, strong, 0.5);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(bytes.PixelAt(1, 1)[c], 21 + c);  // (3 + 14 + 47) / 3 above, itself, below; not 16 across
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x != 1 || y != 1)
                EXPECT_EQ(bytes.PixelAt(x, y)[0], 3 * x * x + 11 * y * y) << "border unchanged";

    // 16 bits: 2000 / (32768 x sqrt 2) = 0.043.
    Image<unsigned short> shorts(kRGBA, r);
    fill(shorts);
    BlurImage(shorts, strong, 0.05);
    EXPECT_EQ(shorts.PixelAt(1, 1)[0], 14);
    // The strength 0.043 did not pass 0.05, so the picture is still as filled and can be used
    // again; it does pass 0.04.
    BlurImage(shorts, strong, 0.04);
    EXPECT_EQ(shorts.PixelAt(1, 1)[0], 21);
    // Opacity is averaged like the colours: (6 + 17 + 50) / 3 = 24.
    EXPECT_EQ(shorts.PixelAt(1, 1)[3], 24);

    // Threshold 1 never passes; a constant guide has strength 0.
    Image<unsigned char> noisy(kRGBA, IntRect(0, 0, 8, 8));
    SetEach(noisy, [](int x, int y, int c) { return Noise(x, y, c); });
    const std::vector<int> before = Values(noisy);
    SingleChannelImage<unsigned short> rough(noisy.Rect());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            *rough.PixelAt(x, y) = static_cast<unsigned short>(Noise(x, y) * 130);
    BlurImage(noisy, rough, 1.0);
    EXPECT_EQ(Values(noisy), before);
    SingleChannelImage<unsigned short> flat(noisy.Rect());
    flat.Fill(5000, flat.Rect());
    // Strength 0 with threshold 0 changes nothing, so a pixel is blurred only when strictly above
    // the threshold.
    BlurImage(noisy, flat, 0.0);
    EXPECT_EQ(Values(noisy), before);
}

TEST(RotatedCopy, IdentityAddsAThreePixelBorder)
{
    SingleChannelImage<unsigned char> source(IntRect(0, 0, 10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            *source.PixelAt(x, y) = static_cast<unsigned char>(Noise(x, y));
    // The border of the copy is filled with the source's outside value, 7, while the copy's own
    // outside value is 0.
    source.outsideValue = 7;
    RotationTransform identity;
    auto copy = CreateRotatedCopy(identity, source.Rect(), source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Rect(), IntRect(-3, -3, 13, 13));
    EXPECT_EQ(copy->outsideValue, 0);
    for (int y = -3; y < 13; ++y)
        for (int x = -3; x < 13; ++x)
            ASSERT_EQ(*copy->PixelAt(x, y), source.Rect().Contains({x, y}) ? Noise(x, y) : 7) << x << "," << y;
}

TEST(RotatedCopy, QuarterTurnBoundsAndSamples)
{
    SingleChannelImage<unsigned short> source(IntRect(0, 0, 4, 2));
    SetPlane(source, {1, 2, 3, 4, 5, 6, 7, 8});
    // The second four numbers are the inverse matrix of the first four.
    RotationTransform quarter{{0, -1, 1, 0}, {0, 1, -1, 0}};
    auto copy = CreateRotatedCopy(quarter, source.Rect(), source);
    // Source columns 0 to 3 become y, and source rows 0 and 1 become x = 0 and -1. That gives (-2,
    // 0, 0, 4), and three pixels on each side make (-5, -3, 3, 7).
    EXPECT_EQ(copy->Rect(), IntRect(-5, -3, 3, 7));
    // (x, y) reads the source at (y, -x).
    EXPECT_EQ(*copy->PixelAt(0, 0), 1);
    EXPECT_EQ(*copy->PixelAt(0, 3), 4);
    EXPECT_EQ(*copy->PixelAt(-1, 2), 7);
    EXPECT_EQ(*copy->PixelAt(1, 1), 0);
}

TEST(RotatedCopy, MissingMemoryThrowsAndLeaksNothing)
{
    TestHostMemory::Scope scope;
    SingleChannelImage<unsigned char> source(IntRect(0, 0, 4, 4));
    source.Fill(1, source.Rect());
    const int64_t live = TestHostMemory::LiveBlocks();
    // Set only after the source has its memory, so that the refused request is one made by
    // CreateRotatedCopy. The count taken just before must be met again after the throw.
    TestHostMemory::FailOnCall(1);
    RotationTransform identity;
    EXPECT_THROW(CreateRotatedCopy(identity, source.Rect(), source), std::bad_alloc);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
}
