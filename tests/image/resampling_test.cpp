/*
 * Checks image scaling on small images whose results can be worked out by hand, by a direct
 * formula or by a second call that must agree. The source and destination rectangles passed in set
 * the scale, while each image's own rectangle says which pixels it holds; the two may differ.
 * ScaleImage takes the kernel as an interpolation value from 0 to 5, and the bilinear, bicubic and
 * Lanczos functions with two passes are tested beside it. Destinations are filled beforehand,
 * often with a value that the scaling should replace or must leave alone. Tiled and preview
 * scaling have to reproduce the bytes of a plain ScaleImage call.
 */
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "support/TestHostMemory.h"
#include "image/scaling/ImageResize.h"
#include "image/scaling/Resampling.h"

using namespace MVImageUtils;

namespace {

// Fills an image with values from 0 to maxValue inclusive, the same ones for the same seed. With 2
// or 4 channels the last is opacity, so 4 becomes three colour channels plus opacity. Coordinates
// are those of r, which need not start at 0.
template <typename T>
boost::shared_ptr<Image<T>> RandomImage(IntRect const& r, int channels, unsigned seed, int maxValue)
{
    const bool opacity = channels == 4 || channels == 2;
    boost::shared_ptr<Image<T>> img(new Image<T>(
        PixelOrganization::Make(channels >= 3 ? ColorSpace_RGB : ColorSpace_Gray, opacity ? channels - 1 : channels,
                                opacity),
        r));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < channels; ++c)
                img->PixelAt(x, y)[c] = T(d(rng));
    return img;
}

// Builds a gray image from rows of numbers. The width comes from the first row, so there must be
// at least one row and no later row may be shorter.
template <typename T>
boost::shared_ptr<Image<T>> Gray(std::vector<std::vector<int>> const& rows)
{
    const IntRect r(0, 0, int(rows[0].size()), int(rows.size()));
    boost::shared_ptr<Image<T>> img(new Image<T>(PixelOrganization::Make(ColorSpace_Gray, 1, false), r));
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            img->PixelAt(x, y)[0] = T(rows[size_t(y)][size_t(x)]);
    return img;
}

// Compares the bytes of the pixels row by row, so padding at the end of a row is not compared. The
// pixel size of a is used for both images, which must therefore have the same channel layout.
template <typename T>
bool SamePixels(Image<T> const& a, Image<T> const& b)
{
    if (!(a.Rect() == b.Rect()))
        return false;
    for (int y = a.Rect().top; y < a.Rect().bottom; ++y)
        if (std::memcmp(a.PixelAt(a.Rect().left, y), b.PixelAt(b.Rect().left, y),
                        size_t(a.Width()) * size_t(a.buffer.pixelBytes)) != 0)
            return false;
    return true;
}

// Makes an image of one value, so that pixels a call does not write can be recognised afterwards.
template <typename T>
boost::shared_ptr<Image<T>> Blank(PixelOrganization const& o, IntRect const& r, T value)
{
    boost::shared_ptr<Image<T>> img(new Image<T>(o, r));
    img->Fill(value, r);
    return img;
}

// Reads one channel of an 8-bit image as an int, so sums cannot overflow and failure messages show
// numbers instead of characters.
int At(Image<unsigned char> const& img, int x, int y = 0, int c = 0) { return img.PixelAt(x, y)[c]; }

} // namespace

TEST(Resampling, EqualSizesReproduceTheSource)
{
    auto src = RandomImage<unsigned char>(IntRect(0, 0, 31, 17), 4, 1, 255);
    for (Interpolation v : {NearestNeighbor, NearestNeighborShift}) {
        auto dst = Blank<unsigned char>(src->organization, src->Rect(), 7);
        ScaleImage(*dst, *src, src->Rect(), src->Rect(), v);
        EXPECT_TRUE(SamePixels(*dst, *src)) << v;
    }
    // Equal image rectangles with value 5: a copy whatever the rectangles passed.
    auto dst = Blank<unsigned char>(src->organization, src->Rect(), 7);
    // By the rectangles alone this would enlarge 30 times; the images having equal rectangles
    // takes precedence.
    ScaleImage(*dst, *src, IntRect(0, 0, 3, 3), IntRect(0, 0, 90, 90), NearestNeighborShift);
    EXPECT_TRUE(SamePixels(*dst, *src));
}

TEST(Resampling, NearestNeighbourVariantsPickDifferentColumns)
{
    auto src = Gray<unsigned char>({{0, 1, 2, 3, 4, 5, 6, 7}});
    auto d0 = Blank<unsigned char>(src->organization, IntRect(0, 0, 4, 1), 0);
    auto d5 = Blank<unsigned char>(src->organization, IntRect(0, 0, 4, 1), 0);
    ScaleImage(*d0, *src, src->Rect(), d0->Rect(), NearestNeighbor);
    ScaleImage(*d5, *src, src->Rect(), d5->Rect(), NearestNeighborShift);
    // At a ratio of 2, NearestNeighbor samples at the pixel centre, (x + 0.5) x 2 = 2x + 1, while
    // NearestNeighborShift takes the rounded product 2x.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(At(*d0, x), 2 * x + 1);
        EXPECT_EQ(At(*d5, x), 2 * x);
    }
    // Value 0 never reads outside srcRect: a larger source repeats srcRect's edge.
    auto d = Blank<unsigned char>(src->organization, IntRect(0, 0, 8, 1), 0);
    // The destination image is wider than the destination rectangle. At ratio 1 its columns 4 to 7
    // would read source columns 4 to 7, which exist, but they are held at column 3.
    ScaleImage(*d, *src, IntRect(0, 0, 4, 1), IntRect(0, 0, 4, 1), NearestNeighbor);
    for (int x = 4; x < 8; ++x)
        EXPECT_EQ(At(*d, x), 3);
}

// Value 5 picks, for every destination pixel, the source pixel nearest to
// ratio x position by rounding, held inside the source; the copies of whole
// rows and runs of columns it makes give the same pixels.
template <typename T>
void ExpectNearestShiftPicks(int channels, IntRect const& srcImage, IntRect const& srcRect, IntRect const& dstImage,
                             IntRect const& dstRect)
{
    auto src = RandomImage<T>(srcImage, channels, 9, 255);
    auto dst = Blank<T>(src->organization, dstImage, T(0));
    ScaleImage(*dst, *src, srcRect, dstRect, NearestNeighborShift);
    // The scale comes from the rectangles, the limits from the images. In the first case below the
    // ratio is 1/3: x = 35 gives 11.67 and picks column 12, while x = 179 gives 59.67, rounds to
    // 60 and is held at 59, the last column stored.
    const double rx = double(srcRect.Width()) / double(dstRect.Width());
    const double ry = double(srcRect.Height()) / double(dstRect.Height());
    for (int y = dstImage.top; y < dstImage.bottom; ++y)
        for (int x = dstImage.left; x < dstImage.right; ++x) {
            // floor(v + 0.5) sends halves upward. std::round would send negative halves the other
            // way, and a cast alone would truncate.
            const int sx = std::clamp(int(std::floor(rx * x + 0.5)), srcImage.left, srcImage.right - 1);
            const int sy = std::clamp(int(std::floor(ry * y + 0.5)), srcImage.top, srcImage.bottom - 1);
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(dst->PixelAt(x, y)[c], src->PixelAt(sx, sy)[c])
                    << channels << " channels, pixel " << x << "," << y << " from " << testing::PrintToString(srcImage)
                    << " to " << testing::PrintToString(dstImage);
        }
}

TEST(Resampling, NearestShiftPicksTheRoundedPosition)
{
    // A third enlarged (the low-resolution preview), at equal scale over
    // shifted rectangles (the full-resolution one), reduced, and stretched
    // unevenly; RGB, RGB with opacity, 16-bit RGB and gray.
    struct Case { IntRect srcImage, srcRect, dstImage, dstRect; };
    // Images that begin away from 0 make the clamp matter at the left and top too: in the last
    // case destination column 0 maps to source column 0, but the source starts at column 3.
    const Case cases[] = {
        {IntRect(10, 5, 60, 40), IntRect(0, 0, 100, 60), IntRect(30, 15, 180, 120), IntRect(0, 0, 300, 180)},
        {IntRect(10, 5, 61, 41), IntRect(0, 0, 100, 60), IntRect(10, 5, 60, 40), IntRect(0, 0, 100, 60)},
        {IntRect(0, 0, 90, 70), IntRect(0, 0, 90, 70), IntRect(0, 0, 37, 23), IntRect(0, 0, 37, 23)},
        {IntRect(3, 2, 40, 30), IntRect(0, 0, 40, 30), IntRect(0, 0, 97, 41), IntRect(0, 0, 97, 41)},
    };
    for (Case const& c : cases) {
        ExpectNearestShiftPicks<unsigned char>(3, c.srcImage, c.srcRect, c.dstImage, c.dstRect);
        ExpectNearestShiftPicks<unsigned char>(4, c.srcImage, c.srcRect, c.dstImage, c.dstRect);
        ExpectNearestShiftPicks<unsigned short>(3, c.srcImage, c.srcRect, c.dstImage, c.dstRect);
        ExpectNearestShiftPicks<unsigned char>(1, c.srcImage, c.srcRect, c.dstImage, c.dstRect);
    }
}

TEST(Resampling, KernelWeights)
{
    // Tent without widening is linear interpolation: at f = 0.25, weights 0, .75, .25, 0.
    auto ramp = Gray<unsigned char>({{0, 200, 40, 40}});
    auto up = Blank<unsigned char>(ramp->organization, IntRect(0, 0, 16, 1), 0);
    ScaleImage(*up, *ramp, ramp->Rect(), up->Rect(), Tent);
    // The source position is x times 4 / 16, so columns 1 and 2 sit at 0.25 and 0.5 between the
    // values 0 and 200.
    EXPECT_EQ(At(*up, 1), 50);
    EXPECT_EQ(At(*up, 2), 100);
    // Keys cubic at f = 0.5: -1/16, 9/16, 9/16, -1/16.
    auto bump = Gray<unsigned char>({{0, 100, 100, 0, 0, 0}});
    auto c = Blank<unsigned char>(bump->organization, IntRect(0, 0, 12, 1), 0);
    ScaleImage(*c, *bump, bump->Rect(), c->Rect(), Cubic);
    // 9/16 of 100 twice is 112.5, and the outer taps fall on zeros; the tolerance of 1 allows
    // either rounding.
    EXPECT_NEAR(At(*c, 3), 113, 1); // sx = 1.5: taps 0..3
    // Reflection without repeating the edge: the tap on column -1 reads column 1.
    auto edge = Gray<unsigned char>({{0, 100, 0, 0, 0, 0}});
    auto e = Blank<unsigned char>(edge->organization, IntRect(0, 0, 12, 1), 0);
    ScaleImage(*e, *edge, edge->Rect(), e->Rect(), Cubic);
    EXPECT_NEAR(At(*e, 1), 50, 1); // -1/16 x 100 + 9/16 x 0 + 9/16 x 100 - 0; clamping would give 56
}

TEST(Resampling, ShrinkingWidensTentAndLanczosToTwice)
{
    // 1000 columns to 400: a = 999/399, u = 0.9 a is about 2.25, so both
    // kernels reach twice as far. One lit column (501, value 200) lands on
    // destination columns 200 (sx = 500, f = 0) and 201 (sx = 502.5, f = 0.5).
    auto src = Blank<unsigned char>(PixelOrganization::Make(ColorSpace_Gray, 1, false), IntRect(0, 0, 1000, 6), 0);
    // All rows are lit alike, so the vertical filtering changes nothing and the results show the
    // horizontal weights alone.
    for (int y = 0; y < 6; ++y)
        src->PixelAt(501, y)[0] = 200;
    struct Case { Interpolation v; int at200; int at201; };
    // Tent of half-width 2: 0.25 at distance 1, 0.125 at 1.5 (unwidened: 0 and 0).
    // Lanczos stretched by 2: L(0.5) / 2.0190 = 0.2839 and L(0.75) / 2.0201 = 0.1165.
    for (Case c : {Case{Tent, 50, 25}, Case{Lanczos, 57, 23}}) {
        SCOPED_TRACE(int(c.v));
        auto dst = Blank<unsigned char>(src->organization, IntRect(0, 0, 400, 6), 9);
        ScaleImage(*dst, *src, src->Rect(), dst->Rect(), c.v);
        for (int y = 0; y < 6; ++y) {
            // Column 199 sits at 497.5, a distance of 3.5 from the lit column. The widened tent
            // does not reach that far, and the Lanczos weight there, L(1.75), is below zero, so
            // the stored value is 0.
            EXPECT_EQ(At(*dst, 199, y), 0);
            EXPECT_EQ(At(*dst, 200, y), c.at200);
            EXPECT_EQ(At(*dst, 201, y), c.at201);
            EXPECT_EQ(At(*dst, 202, y), 0);
        }
        // Counting the lit pixels of a whole row shows that nothing strays beyond the two expected
        // columns.
        int lit = 0;
        for (int x = 0; x < 400; ++x)
            lit += At(*dst, x, 3) != 0;
        EXPECT_EQ(lit, 2);
    }
}

TEST(Resampling, OutOfRangeValuesWriteNothingAndSixteenBitClamps)
{
    auto src = RandomImage<unsigned char>(IntRect(0, 0, 10, 10), 3, 2, 255);
    // Interpolation values run from 0 to 5, so these lie just outside at both ends, and the fill
    // value 9 must survive.
    for (int v : {6, -1}) {
        auto dst = Blank<unsigned char>(src->organization, IntRect(0, 0, 5, 5), 9);
        ScaleImage(*dst, *src, src->Rect(), dst->Rect(), Interpolation(v));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(At(*dst, x, y), 9);
    }
    // Full scale for 16-bit channels is 32768, not 65535. These kernels overshoot beside a step,
    // and without the clamp the overshoot would still fit the type and be stored.
    auto step = Gray<unsigned short>({{0, 0, 0, 32768, 32768, 32768}});
    for (Interpolation v : {Cubic, Lanczos, LanczosNarrow}) {
        auto dst = Blank<unsigned short>(step->organization, IntRect(0, 0, 24, 1), 1);
        ScaleImage(*dst, *step, step->Rect(), dst->Rect(), v);
        int maxSeen = 0;
        for (int x = 0; x < 24; ++x)
            maxSeen = std::max(maxSeen, int(dst->PixelAt(x, 0)[0]));
        // Equality checks both sides: the overshoot is cut off at full scale, and full scale is
        // still reached.
        EXPECT_EQ(maxSeen, 32768) << v;
    }
}

// Cutting a job into tiles must not change a single byte. Source positions and weights therefore
// have to follow from the whole rectangles, never from where a tile begins, and the taps have to
// read across tile borders.
TEST(Resampling, TilesEqualOneWholeCall)
{
    struct Job { IntRect src, dst; };
    // One job shrinks, one enlarges and one keeps the size, so kernel widening and the copying of
    // equal sizes are tiled as well.
    const Job jobs[] = {{IntRect(0, 0, 97, 61), IntRect(0, 0, 40, 33)},
                        {IntRect(0, 0, 23, 17), IntRect(0, 0, 71, 50)},
                        {IntRect(0, 0, 64, 64), IntRect(0, 0, 64, 64)}};
    for (Job const& job : jobs) {
        auto src = RandomImage<unsigned char>(job.src, 4, 3, 255);
        for (int v = 0; v <= 5; ++v) {
            auto whole = Blank<unsigned char>(src->organization, job.dst, 0);
            ScaleImage(*whole, *src, job.src, job.dst, Interpolation(v));
            // Tile counts up to 16 include many that do not divide the destination evenly, which
            // leaves tiles of unequal size.
            for (int count = 1; count <= 16; ++count) {
                auto tiled = Blank<unsigned char>(src->organization, job.dst, 0);
                auto tiles = ImageResize::GetTileDataForScaling<unsigned char>(tiled, src, job.src, job.dst,
                                                                               Interpolation(v), count);
                // The result is compared straight after this call, so it may return only when all
                // tiles are done. Code 0 means success.
                EXPECT_EQ(ImageResize::ScaleImage_Threaded_Blocking<unsigned char>(tiles).code, 0);
                ASSERT_TRUE(SamePixels(*tiled, *whole)) << "interpolation " << v << " tiles " << count;
            }
        }
    }
    // 16-bit tiles likewise.
    auto src16 = RandomImage<unsigned short>(IntRect(0, 0, 50, 40), 3, 4, 32768);
    auto whole16 = Blank<unsigned short>(src16->organization, IntRect(0, 0, 21, 19), 0);
    ScaleImage(*whole16, *src16, src16->Rect(), whole16->Rect(), Lanczos);
    auto tiled16 = Blank<unsigned short>(src16->organization, IntRect(0, 0, 21, 19), 0);
    // Seven tiles divide 21 columns but not 19 rows.
    auto tiles16 = ImageResize::GetTileDataForScaling<unsigned short>(tiled16, src16, src16->Rect(),
                                                                      tiled16->Rect(), Lanczos, 7);
    EXPECT_EQ(ImageResize::ScaleImage_Threaded_Blocking<unsigned short>(tiles16).code, 0);
    EXPECT_TRUE(SamePixels(*tiled16, *whole16));
}

// Sources only one or two pixels across are narrower than the reach of the wider kernels. Taps
// then fall outside on both sides at once, and a single reflection can itself land outside, so the
// index has to be limited further.
TEST(Resampling, TinySourcesStayInsideTheirMemory)
{
    const IntRect sources[] = {IntRect(0, 0, 1, 1), IntRect(0, 0, 2, 9), IntRect(0, 0, 9, 2), IntRect(0, 0, 1, 5)};
    for (IntRect const& s : sources) {
        auto src = RandomImage<unsigned char>(s, 3, 5, 255);
        for (IntRect const& d : {IntRect(0, 0, 7, 5), IntRect(0, 0, 1, 1), IntRect(0, 0, 3, 12)}) {
            for (int v = 0; v <= 5; ++v) {
                auto dst = Blank<unsigned char>(src->organization, d, 0);
                ScaleImage(*dst, *src, s, d, Interpolation(v));
                // Every tap of a 1 x 1 source reads the same pixel, so with weights that add up to
                // 1 the output equals it for each kernel. The last pixel is checked because it
                // lies farthest from the start.
                if (s.Width() == 1 && s.Height() == 1)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(At(*dst, d.right - 1, d.bottom - 1, c), At(*src, 0, 0, c)) << v;
            }
            // The two-pass functions run one after another on the same destination; here they are
            // exercised for the memory they touch, not for their values.
            auto dst = Blank<unsigned char>(src->organization, d, 0);
            ScaleImageLanczos(*dst, *src, s, d, 2);
            ScaleImageBicubic(*dst, *src, s, d);
            ScaleImageBilinear(*dst, *src, s, d);
        }
    }
}

TEST(Resampling, PreviewScaleChoosesTheKernel)
{
    auto src = RandomImage<unsigned char>(IntRect(0, 0, 100, 50), 3, 6, 255);
    struct Case { IntRect dst; Interpolation expected; };
    // Only enlarging picks NearestNeighbor. Shrinking to a quarter uses Tent, and so does equal
    // size, which puts the boundary on the Tent side.
    const Case cases[] = {{IntRect(0, 0, 25, 12), Tent}, {IntRect(0, 0, 200, 100), NearestNeighbor},
                          {IntRect(0, 0, 100, 50), Tent}};
    for (Case const& c : cases) {
        auto preview = Blank<unsigned char>(src->organization, c.dst, 0);
        EXPECT_EQ(ImageResize::ScalePreviewImage(preview, src, src->Rect(), c.dst).code, 0);
        auto reference = Blank<unsigned char>(src->organization, c.dst, 0);
        // The reference names its kernel explicitly, so equal pixels show which one the preview
        // chose.
        ScaleImage(*reference, *src, src->Rect(), c.dst, c.expected);
        EXPECT_TRUE(SamePixels(*preview, *reference));
    }
}

TEST(Resampling, TwoPassResamplers)
{
    // Bilinear enlarging by 2 truncates toward zero: 10, 13 gives 11; 13, 10 gives 12.
    auto src = Gray<unsigned char>({{10, 13, 10}});
    auto dst = Blank<unsigned char>(src->organization, IntRect(0, 0, 6, 1), 0);
    ScaleImageBilinear(*dst, *src, src->Rect(), dst->Rect());
    EXPECT_EQ(At(*dst, 0), 10);
    // The weighted difference is truncated, not the sum: 10 + 1.5 loses its half and gives 11,
    // while 13 - 1.5 takes off only 1 and gives 12. Truncating the sum would give 11 both times.
    EXPECT_EQ(At(*dst, 1), 11);
    EXPECT_EQ(At(*dst, 2), 13);
    EXPECT_EQ(At(*dst, 3), 12);
    // Bilinear never reads past srcRect: column 3 of a larger source is not used.
    auto wide = Gray<unsigned char>({{10, 20, 30, 250}});
    auto w = Blank<unsigned char>(wide->organization, IntRect(0, 0, 6, 1), 0);
    ScaleImageBilinear(*w, *wide, IntRect(0, 0, 3, 1), w->Rect());
    // Column 5 sits at 2.5, halfway to source column 3. Reading that column would give 140;
    // holding at the last column of the rectangle gives 30.
    EXPECT_EQ(At(*w, 5), 30);

    // A one-pixel-wide source: every bicubic column equals it.
    auto column = Gray<unsigned char>({{40}, {90}, {160}, {220}});
    auto b = Blank<unsigned char>(column->organization, IntRect(0, 0, 5, 4), 0);
    // The row count stays at 4, so each row should keep its own value. Across, all taps read the
    // single column.
    ScaleImageBicubic(*b, *column, column->Rect(), b->Rect());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_NEAR(At(*b, x, y), At(*column, 0, y), 1);

    // Lanczos with a = 1 over equal sizes reproduces the source.
    auto img = RandomImage<unsigned char>(IntRect(0, 0, 20, 15), 3, 7, 255);
    auto l = Blank<unsigned char>(img->organization, img->Rect(), 0);
    // At equal sizes every tap lies a whole number of pixels away, where the kernel is 0 except at
    // distance 0, so only the pixel itself counts.
    ScaleImageLanczos(*l, *img, img->Rect(), img->Rect(), 1);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(At(*l, x, y, c), At(*img, x, y, c), 1);

    // Ringing below 0 and above full scale is clamped.
    auto stepUp = Gray<unsigned char>({{0, 0, 255, 255}});
    auto r = Blank<unsigned char>(stepUp->organization, IntRect(0, 0, 11, 1), 7);
    ScaleImageLanczos(*r, *stepUp, stepUp->Rect(), r->Rect(), 1);
    for (int x = 0; x < 11; ++x) {
        EXPECT_GE(At(*r, x), 0);
        EXPECT_LE(At(*r, x), 255);
    }
}

TEST(Resampling, TwoPassLanczosAtUnequalSizes)
{
    // Halved across, doubled down, a = 2: the lit pixel (8, 4) meets its
    // horizontal tap at d = 0 (weight L(0) / 2 = 0.5, so 100 in the
    // intermediate) in column 4 only; down the column the rows sit at
    // s = y / 2, so the weights L(d / 2) / 2 for d = 0, 0.5, 1, 1.5, 2 give
    // 50, 44, 29, 12, 0, unnormalised.
    auto src = Blank<unsigned char>(PixelOrganization::Make(ColorSpace_Gray, 1, false), IntRect(0, 0, 16, 16), 0);
    src->PixelAt(8, 4)[0] = 200;
    auto dst = Blank<unsigned char>(src->organization, IntRect(0, 0, 8, 32), 9);
    ScaleImageLanczos(*dst, *src, src->Rect(), dst->Rect(), 2);
    // The first entry stands for y = 1, so the peak of 50 at index 7 is y = 8, where s = 4 meets
    // the lit row. It is 200 x 0.5 x 0.5, halved once by each pass.
    const int column[] = {0, 0, 0, 0, 12, 29, 44, 50, 44, 29, 12, 0, 0, 0, 0};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 8; ++x) {
            // Rows 0 and 16 to 31 lie outside the table and must be 0, as must every column other
            // than 4. Since the fill value is 9, this also shows that each pixel was written.
            const int expected = x == 4 && y >= 1 && y < 16 ? column[y - 1] : 0;
            ASSERT_EQ(At(*dst, x, y), expected) << x << "," << y;
        }
}

TEST(Resampling, AllocationFailureLeavesTheDestinationUnchanged)
{
    // Declared first, so it is destroyed last and outlives both images.
    TestHostMemory::Scope memory;
    auto src = RandomImage<unsigned char>(IntRect(0, 0, 40, 30), 3, 8, 255);
    auto dst = Blank<unsigned char>(src->organization, IntRect(0, 0, 20, 15), 3);
    // The count is taken after both images exist and before failures are switched on, so any
    // difference later comes from the scaling call alone.
    const int64_t live = TestHostMemory::LiveBlocks();
    // From the next call on allocations fail, so the resampler is refused its first block.
    TestHostMemory::FailFromCall(1);
    EXPECT_THROW(ScaleImageBicubic(*dst, *src, src->Rect(), dst->Rect()), std::bad_alloc);
    // Failures are switched off again before the checks, so that nothing after this point is
    // refused memory.
    TestHostMemory::Reset();
    // Equal counts show that the exception left no block behind. The pixels below still being 3
    // shows that the destination is not written before the working memory has been obtained.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(At(*dst, x, y), 3);
}
