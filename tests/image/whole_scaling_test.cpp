/*
 * Checks whole-image scaling and bilinear point sampling on small images whose results can be
 * worked out by hand. Source images are filled from a short list of values and passed to the
 * scaling calls, with a recording progress sink or an abort tester where needed; then the return
 * code, the pixels and the reports are compared. Code 0 means finished, 1 means stopped by the
 * tester, and -108 is the answer when memory cannot be had. The sampling cases use neither sink
 * nor tester and look at edges, opacity weighting and truncation.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestHostMemory.h"
#include "image/scaling/MVInterpolate.h"
#include "image/scaling/WholeImageScaling.h"

using namespace MVImageUtils;

namespace {

struct Recorder : ProgressUpdateSink
{
    std::vector<double> values;
    void Update(double f) override { values.push_back(f); }
};

struct CountingAbort : SimpleAbortTester
{
    bool answer = false;
    // Mutable because Test() is const, yet the tests must count how often it is asked.
    mutable int calls = 0;
    bool Test() const override
    {
        ++calls;
        return answer;
    }
};

// Fills row by row and channel by channel, starting over when the values run out: seven values on
// three channels give the pixels 1 2 3, 4 5 6, 7 1 2. Four channels mean RGB plus opacity. The
// list must not be empty, since its size divides the running index.
template <typename T>
Image<T> Make(IntRect const& r, int channels, std::vector<double> const& values)
{
    Image<T> img(PixelOrganization::Make(channels == 1 ? ColorSpace_Gray : ColorSpace_RGB,
                                         channels == 4 ? 3 : channels, channels == 4),
                 r);
    size_t i = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < channels; ++c)
                img.PixelAt(x, y)[c] = T(values[i++ % values.size()]);
    return img;
}

} // namespace

TEST(WholeImageScaling, EqualSizesCopyWithoutAbortTest)
{
    Image<unsigned char> src = Make<unsigned char>(IntRect(5, 5, 12, 9), 3, {1, 2, 3, 4, 5, 6, 7});
    // The origins differ but both images measure 7 by 4, so the copy has to map pixels relative to
    // each rectangle's corner.
    Image<unsigned char> dst(src.organization, IntRect(100, 200, 107, 204));
    CountingAbort abort;
    // A tester that was asked would stop the scaling, so code 0 together with zero calls shows
    // that the equal-size path does not consult it.
    abort.answer = true;
    Recorder progress;
    EXPECT_EQ(ScaleImage(src, dst, &abort, &progress, 0.2, 0.4).code, 0);
    EXPECT_EQ(abort.calls, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dst.PixelAt(100 + x, 200 + y)[c], src.PixelAt(5 + x, 5 + y)[c]);
    // One report per row, the last one landing on the end of the given range from 0.2 to 0.4.
    ASSERT_EQ(progress.values.size(), 4u);
    EXPECT_DOUBLE_EQ(progress.values.back(), 0.4);
}

TEST(WholeImageScaling, ShrinkOfFiveToThree)
{
    Image<float> src = Make<float>(IntRect(0, 0, 5, 1), 1, {0.1, 0.2, 0.3, 0.4, 0.5});
    Image<float> dst(src.organization, IntRect(0, 0, 3, 1));
    Recorder progress;
    EXPECT_EQ(ShrinkImageInOneDimension(src, dst, true, nullptr, &progress, 0, 1).code, 0);
    // The nearer source pixel weighs 1 and its left neighbour exp(-2), about 0.135; dividing by
    // their sum keeps the brightness. The middle pixel is thus (0.027 + 0.3) / 1.135, about 0.288,
    // while the first takes 0.1 unblended.
    const double e2 = std::exp(-2.0);
    EXPECT_FLOAT_EQ(dst.PixelAt(0, 0)[0], 0.1f);
    EXPECT_FLOAT_EQ(dst.PixelAt(1, 0)[0], float((0.2 * e2 + 0.3) / (e2 + 1)));
    EXPECT_FLOAT_EQ(dst.PixelAt(2, 0)[0], float((0.4 * e2 + 0.5) / (e2 + 1)));
    // One line: its report before it, none at the end.
    EXPECT_EQ(progress.values, std::vector<double>({0.0}));

    // Four values on four columns make each row 9, 50, 70, 90. A plain average would give about
    // 54, so the expected 9 tells the two apart.
    Image<unsigned char> col = Make<unsigned char>(IntRect(0, 0, 4, 3), 1, {9, 50, 70, 90});
    Image<unsigned char> one(col.organization, IntRect(0, 0, 1, 3));
    EXPECT_EQ(ScaleImage(col, one, nullptr, nullptr, 0, 1).code, 0);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(one.PixelAt(0, y)[0], 9); // the first source column
}

TEST(WholeImageScaling, ShrinkReportsBeforeEachLineAndNeverOvershoots)
{
    // The fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<double> values(40 * 30 * 3);
    for (double& v : values)
        v = d(rng);
    Image<unsigned char> src = Make<unsigned char>(IntRect(0, 0, 40, 30), 3, values);
    Image<unsigned char> dst(src.organization, IntRect(0, 0, 40, 7));
    Recorder progress;
    EXPECT_EQ(ScaleImageVertical(src, dst, nullptr, &progress, 0.5, 1.0).code, 0);
    ASSERT_EQ(progress.values.size(), 40u); // vertical: one line per column
    // The last report comes before column 39 is done, so it is 0.9875 and stops short of the end
    // value 1.0.
    EXPECT_DOUBLE_EQ(progress.values.back(), 0.5 + 39.0 / 40.0 * 0.5);
    for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 3; ++c) {
            // A weighted average cannot leave the range of its inputs, so each result must lie
            // between the extremes of its own column and channel.
            int lo = 255, hi = 0;
            for (int y = 0; y < 30; ++y) {
                lo = std::min(lo, int(src.PixelAt(x, y)[c]));
                hi = std::max(hi, int(src.PixelAt(x, y)[c]));
            }
            for (int y = 0; y < 7; ++y) {
                ASSERT_GE(dst.PixelAt(x, y)[c], lo);
                ASSERT_LE(dst.PixelAt(x, y)[c], hi);
            }
        }
}

TEST(WholeImageScaling, StretchMapsCornersAndStops)
{
    Image<unsigned short> src = Make<unsigned short>(IntRect(0, 0, 3, 2), 1, {100, 2000, 30000, 5, 6, 7});
    Image<unsigned short> dst(src.organization, IntRect(0, 0, 9, 5));
    Recorder progress;
    EXPECT_EQ(StretchImage(src, dst, nullptr, &progress, 0, 1).code, 0);
    // The outermost target pixels must hit the outermost source pixels exactly: column 8 of 9 maps
    // to column 2 of 3, and row 4 of 5 to row 1 of 2.
    EXPECT_EQ(dst.PixelAt(0, 0)[0], 100);
    EXPECT_EQ(dst.PixelAt(8, 0)[0], 30000);
    EXPECT_EQ(dst.PixelAt(8, 4)[0], 7);
    EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);

    CountingAbort abort;
    abort.answer = true;
    Image<unsigned short> untouched(src.organization, IntRect(0, 0, 9, 5));
    // The known fill value shows that the abort is noticed before a single pixel is written.
    untouched.Fill(3, untouched.Rect());
    EXPECT_EQ(StretchImage(src, untouched, &abort, nullptr, 0, 1).code, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(untouched.PixelAt(x, y)[0], 3);
}

TEST(WholeImageScaling, TwoPassesStopAndFailCleanly)
{
    // Four values on four channels give each pixel the same colour, so any mix of shrinking and
    // stretching must return it unchanged.
    Image<unsigned char> src = Make<unsigned char>(IntRect(0, 0, 20, 10), 4, {10, 20, 30, 255});
    struct Case { IntRect dst; };
    for (IntRect const& d : {IntRect(0, 0, 5, 4), IntRect(0, 0, 40, 4), IntRect(0, 0, 5, 30)}) {
        Image<unsigned char> dst(src.organization, d);
        Recorder progress;
        EXPECT_EQ(ScaleImage(src, dst, nullptr, &progress, 0, 1).code, 0);
        EXPECT_EQ(dst.PixelAt(0, 0)[0], 10);
        EXPECT_EQ(dst.PixelAt(d.right - 1, d.bottom - 1)[3], 255);
        // Both passes report into one range, so the second must continue where the first left off
        // and not start again.
        for (size_t i = 1; i < progress.values.size(); ++i)
            ASSERT_GE(progress.values[i], progress.values[i - 1]);

        CountingAbort abort;
        abort.answer = true;
        EXPECT_EQ(ScaleImage(src, dst, &abort, nullptr, 0, 1).code, 1);
        EXPECT_EQ(abort.calls, 1) << d.right << "x" << d.bottom; // the first pass stops, the second never runs
    }
    TestHostMemory::Scope memory;
    Image<unsigned char> dst(src.organization, IntRect(0, 0, 5, 4));
    // Counted after the target image exists and before allocations begin to fail, so that any
    // difference at the end comes from the failed call alone.
    const int64_t live = TestHostMemory::LiveBlocks();
    TestHostMemory::FailFromCall(1);
    EXPECT_EQ(ScaleImage(src, dst, nullptr, nullptr, 0, 1).code, -108);
    TestHostMemory::Reset();
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
}

TEST(BilinearSampling, Cases)
{
    SingleChannelImage<unsigned char> plane(IntRect(0, 0, 3, 3));
    plane.Fill(255, plane.Rect());
    // Four neighbours at a quarter weight each must add up to 255 and not be cut to 254.
    EXPECT_EQ((MVInterpolate::Interpolate<unsigned char, double>(plane, Vector2<double>(1.5, 1.5))), 255);
    plane.Fill(0, plane.Rect());
    plane.PixelAt(0, 0)[0] = 200;
    // Half of the weight falls outside the left edge, where pixels count as 0: 200 * 0.5 = 100.
    EXPECT_EQ((MVInterpolate::Interpolate<unsigned char, double>(plane, Vector2<double>(-0.5, 0))), 100);

    // Opaque red beside a transparent pixel: colour from the opaque one only.
    Image<unsigned char> rgba(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, 2, 1));
    const unsigned char red[4] = {255, 0, 0, 255}, clear[4] = {0, 255, 255, 0};
    std::memcpy(rgba.PixelAt(0, 0), red, 4);
    std::memcpy(rgba.PixelAt(1, 0), clear, 4);
    Pixel<unsigned char> out(rgba.organization);
    MVInterpolate::Interpolate<unsigned char, unsigned char, double>(rgba, Vector2<double>(0.5, 0), out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 127);
    // Four transparent neighbours: colour unchanged, opacity 0.
    std::memcpy(rgba.PixelAt(0, 0), clear, 4);
    // Known values show which channels the call writes: with no opacity there is no weight to
    // divide by, so the colour stays and only the opacity is set.
    out[0] = 1; out[1] = 2; out[2] = 3; out[3] = 4;
    MVInterpolate::Interpolate<unsigned char, unsigned char, double>(rgba, Vector2<double>(0.5, 0), out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 0);
    // Full intensity stays in range: the colour divides by the exact weight.
    Image<unsigned char> white(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, 2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // The mean opacity is 0.7 * 201 + 0.3 * 77 = 163.8. Dividing 255 * 163.8 by the
            // truncated 163 would give about 256.3, which does not fit a byte.
            const unsigned char w[4] = {255, 255, 255, (unsigned char)(x ? 77 : 201)};
            std::memcpy(white.PixelAt(x, y), w, 4);
        }
    MVInterpolate::Interpolate<unsigned char, unsigned char, double>(white, Vector2<double>(0.3, 0.6), out);
    EXPECT_GE(out[0], 254); // truncated, never wrapped past 255
    EXPECT_LE(out[0], 255);

    Image<float> g(PixelOrganization::Make(ColorSpace_Gray, 1, false), IntRect(0, 0, 2, 2));
    g.PixelAt(0, 0)[0] = 0.f; g.PixelAt(1, 0)[0] = 1.f; g.PixelAt(0, 1)[0] = 0.5f; g.PixelAt(1, 1)[0] = 0.25f;
    Pixel<float> p(g.organization);
    // A position beyond both edges gives the last pixel, here 0.25.
    MVInterpolate::InterpolatePremultiplied<float, float, double>(g, Vector2<double>(5, 5), p);
    EXPECT_FLOAT_EQ(p[0], 0.25f);
    // Beyond the right edge alone: vertical interpolation within the last column.
    MVInterpolate::InterpolatePremultiplied<float, float, double>(g, Vector2<double>(9, 0.5), p);
    EXPECT_NEAR(p[0], 0.625f, 0.01f);
    // On the last row D falls back to A: A (1 - dx + dx dy) + C dx (1 - dy).
    MVInterpolate::InterpolatePremultiplied<float, float, double>(g, Vector2<double>(0.25, 1.0), p);
    const double dx = 0.25, dy = 0.0;
    // With A = 0.5 and C = 0.25 this is 0.5 * 0.75 + 0.25 * 0.25 = 0.4375.
    EXPECT_NEAR(p[0], 0.5 * (1 - dx + dx * dy) + 0.25 * dx * (1 - dy), 1e-6);
}
