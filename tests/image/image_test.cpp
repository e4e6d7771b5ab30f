/*
 * Checks images, their pixel handles and sample conversions by comparing addresses, values and
 * block counts with figures worked out by hand. Rectangles are half-open throughout: the right
 * column and bottom row lie outside. Tests usually fill an image with a known value, run one
 * operation, then read back the touched and untouched pixels, so a write that strays is caught as
 * well as one that is missing. Views share memory with their owner, which is why some checks write
 * through one object and read through another. Each test builds its own images, so the order of
 * tests does not matter.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "support/TestHostMemory.h"
#include "image/pixels/Image.h"

namespace {
// The last two arguments say whether there is an opacity channel and whether it comes after the
// colours. The last two constants differ only in that position, which lets the copy test tell
// matching by role from matching by index.
const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);
const PixelOrganization kRGBALast = PixelOrganization::Make(ColorSpace_RGB, 3, true, true);
const PixelOrganization kRGBAFirst = PixelOrganization::Make(ColorSpace_RGB, 3, true, false);

// Writes a value made from position and channel into every sample.
template <typename T>
void Pattern(Image<T>& image, int salt = 0)
{
    IntRect const& r = image.Rect();
    // The remainder by 200 keeps samples small enough for a byte and well below the 31000 used as
    // a fill value later. For example, pixel (100, 50), channel 0, salt 0 gives 700 + 650 = 1350,
    // stored as 150.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.buffer.channels; ++c)
                image.PixelAt(x, y)[c] = T((x * 7 + y * 13 + c * 3 + salt) % 200);
}
}

TEST(Image, LayoutAndAddressing)
{
    // Five pixels of three bytes take 15 bytes, and the row is padded to 16. Going one right and
    // one down therefore moves 16 + 3 = 19 elements, and indices count from the rectangle's corner
    // (10, 20), not from the origin.
    Image<unsigned char> bytes(kRGB, IntRect(10, 20, 15, 22));
    EXPECT_EQ(bytes.buffer.rowBytes, 16);
    EXPECT_EQ(bytes.pixelStep, 3);
    EXPECT_EQ(bytes.rowStep, 16);
    EXPECT_EQ(bytes.diagonalStep, 19);
    EXPECT_EQ(bytes.ElementIndex(10, 20), 0);
    EXPECT_EQ(bytes.ElementIndex(11, 21), 19);
    EXPECT_EQ(bytes.PixelAt(11, 21), bytes.Data() + 19);

    // rowBytes counts bytes while rowStep counts elements: 5 * 3 * 2 = 30 bytes pad to 32, which
    // is 16 shorts. Mixing the two units would go unnoticed with byte images, where they are
    // equal.
    Image<unsigned short> shorts(kRGB, IntRect(10, 20, 15, 22));
    EXPECT_EQ(shorts.buffer.rowBytes, 32);
    EXPECT_EQ(shorts.rowStep, 16);
    EXPECT_EQ(shorts.buffer.bytesPerChannel, 2);

    // Seven floats fill 28 bytes and stay at 28, so rows are padded to a multiple of four, not
    // eight. The five-byte mask row below grows to 8 under the same rule.
    SingleChannelImage<float> plane(IntRect(0, 0, 7, 3));
    EXPECT_EQ(plane.buffer.rowBytes, 28);
    EXPECT_EQ(plane.pixelStep, 1);
    EXPECT_EQ(plane.outsideValue, 0.0f);
    EXPECT_EQ(plane.organization, PixelOrganization::SingleChannel());
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 5, 3));
    EXPECT_EQ(mask.buffer.rowBytes, 8);
    SingleChannelImage<double> doubles(IntRect(0, 0, 3, 3));
    EXPECT_EQ(doubles.rowStep, 3);

    // channelsPerPixel is recomputed from the colour channels and opacity.
    PixelOrganization sloppy = kRGBALast;
    sloppy.channelsPerPixel = 0;
    Image<float> floats(sloppy, IntRect(0, 0, 2, 2));
    EXPECT_EQ(floats.organization.channelsPerPixel, 4);
    EXPECT_EQ(floats.pixelStep, 4);
    EXPECT_EQ(floats.rowStep, 8);
}

TEST(Image, ViewsWriteIntoTheirOwner)
{
    TestHostMemory::Scope scope;
    // Baseline for the leak checks. Later counts are relative to it, so blocks that were already
    // live do not matter.
    const int64_t before = TestHostMemory::LiveBlocks();
    {
        auto owner = std::make_shared<Image<unsigned short>>(kRGBALast, IntRect(100, 50, 110, 54));
        Pattern(*owner);
        {
            // The view covers the right half, columns 105 to 109. It must keep the owner's rowStep
            // rather than one derived from its own narrower width, or its second row would start
            // at the wrong address.
            auto right = std::make_shared<Image<unsigned short>>(*owner, IntRect(105, 50, 110, 54));
            EXPECT_FALSE(right->buffer.ownsData);
            EXPECT_EQ(right->rowStep, owner->rowStep);
            EXPECT_EQ(right->organization, owner->organization);
            EXPECT_EQ(right->Data(), owner->PixelAt(105, 50));
            right->Fill(31000, right->Rect());
            // A view of the view, over one pixel.
            Image<unsigned short> one(*right, IntRect(107, 52, 108, 53));
            one.PixelAt(107, 52)[3] = 5;
        }
        // Only the owner's pixels are counted here: neither view allocated a block, and destroying
        // them did not release the owner's.
        EXPECT_EQ(TestHostMemory::LiveBlocks(), before + 1);
        for (int y = 50; y < 54; ++y)
            for (int x = 100; x < 110; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Three outcomes are told apart: the pattern left of column 105, the fill to
                    // its right, and the single opacity sample written through the nested view.
                    // Pattern values stay below 200, so they cannot be mistaken for 31000.
                    const int expected = x < 105 ? (x * 7 + y * 13 + c * 3) % 200 : (x == 107 && y == 52 && c == 3) ? 5 : 31000;
                    ASSERT_EQ(owner->PixelAt(x, y)[c], expected) << x << "," << y << "," << c;
                }

        // A view over foreign memory, and over a buffer as a whole.
        unsigned char host[4 * 8] = {};
        // Rows are 8 bytes apart although two RGB pixels need only 6, so the stride given by the
        // caller has to be used. Pixel (1, 3), channel 2 lands at 3 * 8 + 3 + 2 = 29.
        Image<unsigned char> wrapped(kRGB, host, 8, 3, 1, 3, IntRect(0, 0, 2, 4));
        wrapped.PixelAt(1, 3)[2] = 200;
        EXPECT_EQ(host[3 * 8 + 3 + 2], 200);
        // The buffer owns the memory and is declared before the plane that views it, so it is
        // destroyed after the plane.
        MVImageBuffer buffer(IntRect(0, 0, 3, 3), 1, 1);
        SingleChannelImage<unsigned char> plane(buffer);
        plane.Fill(4, plane.Rect());
        EXPECT_EQ(buffer.PixelAddress(2, 2)[0], 4);
        EXPECT_FALSE(plane.buffer.ownsData);
    }
    // Checked outside the block, once the owner and the buffer are gone, so every block allocated
    // inside must have been returned.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), before);
}

TEST(Image, Fill)
{
    Image<unsigned char> image(kRGB, IntRect(0, 0, 5, 4));
    image.Fill(1, image.Rect());
    // Covers columns 1 to 3 of row 2. The next two calls have zero width and a bottom above the
    // top, and both must write nothing; a 7 anywhere fails the loop below.
    image.Fill(9, IntRect(1, 2, 4, 3));   // one row
    image.Fill(7, IntRect(2, 0, 2, 4));   // empty
    image.Fill(7, IntRect(2, 1, 4, 0));   // empty
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(image.PixelAt(x, y)[c], (y == 2 && x >= 1 && x < 4) ? 9 : 1) << x << "," << y;
    // The padding byte at the end of a row is not part of the image.
    SingleChannelImage<float> plane(IntRect(-3, -3, 0, 0));
    // Negative coordinates are ordinary positions. This fills rows -2 and -1, and the next call
    // fills row -3 alone, so the two values meet without overlapping.
    plane.Fill(0.25f, IntRect(-3, -2, 0, 0));
    plane.Fill(0.5f, IntRect(-3, -3, 0, -2));
    EXPECT_EQ(*plane.PixelAt(-1, -3), 0.5f);
    EXPECT_EQ(*plane.PixelAt(-2, -1), 0.25f);
}

TEST(SingleChannelImage, CopyFrom)
{
    SingleChannelImage<float> target(IntRect(0, 0, 4, 4));
    target.Fill(1.0f, target.Rect());
    target.outsideValue = 0.5f;

    // The rectangles share no pixel, so the copy must leave the target at 1.0 everywhere.
    SingleChannelImage<float> apart(IntRect(10, 10, 12, 12));
    apart.Fill(3.0f, apart.Rect());
    apart.outsideValue = 0.75f;
    target.CopyFrom(apart);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*target.PixelAt(x, y), 1.0f);

    // Only columns 2 and 3 of rows 0 and 1 lie in both rectangles. Each value encodes its own
    // position, so (3, 1) must arrive as 31, and a copy shifted by a row or column shows up.
    SingleChannelImage<float> partial(IntRect(2, -1, 6, 2));
    for (int y = -1; y < 2; ++y)
        for (int x = 2; x < 6; ++x)
            *partial.PixelAt(x, y) = float(10 * x + y);
    target.CopyFrom(partial);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*target.PixelAt(x, y), (x >= 2 && y < 2) ? float(10 * x + y) : 1.0f) << x << "," << y;
    // CopyFrom transfers samples only; the target keeps its own outsideValue. Constructing a view,
    // by contrast, takes that value over from the image it views.
    EXPECT_EQ(target.outsideValue, 0.5f);

    SingleChannelImage<float> view(target, IntRect(1, 1, 3, 3));
    EXPECT_EQ(view.outsideValue, 0.5f);
    EXPECT_EQ(*view.PixelAt(2, 1), 21.0f);
}

TEST(Image, CopyOverlapTranslatesOrganisations)
{
    struct Case {
        const char* name;
        PixelOrganization source, destination;
        int expected[4];  // destination values of the copied pixel, -1 = left alone (99)
    };
    // The source pixel holds 1, 2, 3 (and 4 with opacity).
    const Case cases[] = {
        {"same layout", kRGBALast, kRGBALast, {1, 2, 3, 4}},
        {"opacity last to first", kRGBALast, kRGBAFirst, {4, 1, 2, 3}},
        {"opacity first to last", kRGBAFirst, kRGBALast, {2, 3, 4, 1}},
        {"single channel into gray", PixelOrganization::SingleChannel(), PixelOrganization::Make(ColorSpace_Gray, 1, false), {1, -1, -1, -1}},
        {"spaces disagree", PixelOrganization::Make(ColorSpace_Lab, 3, false), kRGB, {1, 2, 3, -1}},
        {"opacity into none", kRGBALast, kRGB, {1, 2, 3, -1}},
        {"none into opacity", kRGB, kRGBALast, {1, 2, 3, 99}},
        {"one value into three", PixelOrganization::Make(ColorSpace_Gray, 1, false), kRGB, {1, 99, 99, -1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The source covers (0, 0) to (2, 1) and the destination starts at (2, 1), so exactly one
        // pixel overlaps. The other source pixels hold 50, which would reveal a copy from the
        // wrong place.
        Image<unsigned char> source(c.source, IntRect(0, 0, 3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < source.buffer.channels; ++k)
                    source.PixelAt(x, y)[k] = (x == 2 && y == 1) ? k + 1 : 50;
        Image<unsigned char> destination(c.destination, IntRect(2, 1, 4, 3));
        destination.Fill(99, destination.Rect());
        CopyOverlap(source, destination);
        for (int k = 0; k < destination.buffer.channels; ++k)
            EXPECT_EQ(destination.PixelAt(2, 1)[k], c.expected[k] < 0 ? 99 : c.expected[k]) << k;
        // Pixels outside the overlap stay as they were.
        for (int k = 0; k < destination.buffer.channels; ++k) {
            EXPECT_EQ(destination.PixelAt(3, 1)[k], 99);
            EXPECT_EQ(destination.PixelAt(2, 2)[k], 99);
        }
    }

    // The rectangles touch at x = 2 but share no column, because the right edge is exclusive.
    Image<unsigned char> a(kRGB, IntRect(0, 0, 2, 2)), b(kRGB, IntRect(2, 0, 4, 2));
    a.Fill(1, a.Rect());
    b.Fill(2, b.Rect());
    CopyOverlap(a, b);
    EXPECT_EQ(b.PixelAt(2, 0)[0], 2);

    // Planes take the block-copy path; the source's padding is not copied over.
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 3, 3)), level(IntRect(-1, -1, 5, 2));
    mask.Fill(200, mask.Rect());
    level.Fill(0, level.Rect());
    CopyOverlap(mask, level);
    for (int y = -1; y < 2; ++y)
        for (int x = -1; x < 5; ++x)
            EXPECT_EQ(*level.PixelAt(x, y), (x >= 0 && x < 3 && y >= 0) ? 200 : 0) << x << "," << y;
}

TEST(Pixel, StorageAndHandles)
{
    // A fresh pixel points at its own storage. The copy must point at its own storage too, not at
    // that of the original, or the two would share samples.
    Pixel<float> free(kRGBALast);
    EXPECT_EQ(free.values, free.storage);
    free[0] = 0.5f;
    free[3] = 1.0f;
    Pixel<float> copy(free);
    EXPECT_EQ(copy.values, copy.storage);
    EXPECT_EQ(copy[0], 0.5f);
    EXPECT_EQ(copy[3], 1.0f);

    Image<float> image(kRGBALast, IntRect(0, 0, 2, 1));
    image.Fill(0.0f, image.Rect());
    Pixel<float> handle(image.organization);
    // Redirecting values turns the pixel into a handle on image memory. Assignment then copies
    // samples through that pointer and leaves the pointer alone, unlike copy construction.
    handle.values = image.PixelAt(1, 0);
    handle = free;  // writes into the image
    EXPECT_EQ(handle.values, image.PixelAt(1, 0));
    EXPECT_EQ(image.PixelAt(1, 0)[0], 0.5f);
    EXPECT_EQ(image.PixelAt(1, 0)[3], 1.0f);
    EXPECT_EQ(image.PixelAt(0, 0)[3], 0.0f);
}

TEST(SampleConversion, EveryByteAndShortValue)
{
    for (int v = 0; v <= 255; ++v) {
        const unsigned short wide = SampleByteToShort(static_cast<unsigned char>(v));
        // Full scale for shorts is 32768, not 65535. Adding 128 before dividing rounds to nearest:
        // 1 gives 32896 / 255 = 129. Going back to a byte must restore every value.
        ASSERT_EQ(wide, (v * 32768 + 128) / 255);
        ASSERT_EQ(SampleShortToByte(wide), v) << v;
        ASSERT_EQ(SampleFloatToByte(SampleByteToFloat(static_cast<unsigned char>(v))), v) << v;
        ASSERT_EQ(SampleByteToFloat(static_cast<unsigned char>(v)), static_cast<float>(v) / 255.0f);
    }
    int previous = 0;
    for (int v = 0; v <= 32768; ++v) {
        const int narrow = SampleShortToByte(static_cast<unsigned short>(v));
        ASSERT_EQ(narrow, (v * 255 + 16384) >> 15) << v;
        // The result may stay or rise by one at each step. Starting at 0 and ending at 255, it
        // therefore passes through every byte value.
        ASSERT_TRUE(narrow == previous || narrow == previous + 1) << v;
        // Rounded to nearest: within half a step of the exact value.
        ASSERT_LE(std::fabs(narrow - v * 255.0 / 32768.0), 0.5 + 1e-9) << v;
        previous = narrow;
    }
    EXPECT_EQ(previous, 255);

    struct Pair { int in, out; };
    // 64 * 255 + 16384 = 32704 is just short of 32768 and gives 0, while 128 gives 1. The midpoint
    // 16384 is exactly 127.5 and rounds up to 128.
    for (Pair p : {Pair{0, 0}, {64, 0}, {128, 1}, {16384, 128}, {32767, 255}, {32768, 255}})
        EXPECT_EQ(ConvertSample<unsigned char>(static_cast<unsigned short>(p.in)), p.out) << p.in;
    for (Pair p : {Pair{1, 129}, {128, 16448}, {254, 32640}, {255, 32768}})
        EXPECT_EQ(ConvertSample<unsigned short>(static_cast<unsigned char>(p.in)), p.out) << p.in;
    struct FloatPair { float in; int out; };
    // Floats scale by 255 and round: 0.5 becomes 127.5 and then 128, and 0.998 becomes 254.49 and
    // then 254. Values outside 0 to 1 are clamped, and NaN becomes 0.
    for (FloatPair p : {FloatPair{0.5f, 128}, {0.998f, 254}, {1.0f, 255}, {1.5f, 255}, {-0.1f, 0}, {-0.2f, 0},
                        {0.0f, 0}, {1e30f, 255}, {-1e30f, 0}, {std::nanf(""), 0}})
        EXPECT_EQ(ConvertSample<unsigned char>(p.in), p.out) << p.in;
    EXPECT_EQ(ConvertSample<float>(static_cast<float>(0.25f)), 0.25f);
    // Converting to the same type passes the value through, so 40000 is not clamped to 32768.
    EXPECT_EQ(ConvertSample<unsigned short>(static_cast<unsigned short>(40000)), 40000);
}
