/*
 * Checks the vignette on two levels: first the generator's pixel arithmetic on hand-made float
 * planes, then the render stage that fetches a map or shape, runs the generator and writes 8-bit
 * or 16-bit samples. The planes hold linear values while the expected results are mostly formed in
 * gamma-encoded space, so Encode and Decode carry numbers between the two. A map value of 1 keeps
 * a pixel and 0 gives it the full vignette, the weight being one minus the map. The stage tests
 * build a fixture, change its parameters or shared state, then call Run and compare the output.
 * Both halves share the progress recorder and the counting abort tester.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "filter/base/Progress.h"
#include "image/regions/FocusRegions.h"
#include "image/color/MVColor.h"
#include "support/TestHostMemory.h"
#include "vorlen/stages/SetupRenderStage.h"
#include "vorlen/effects/VignetteGenerator.h"
#include "vorlen/stages/VignetteRenderStage.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using Planes = std::vector<boost::shared_ptr<SingleChannelImage<float>>>;

constexpr float kGamma = 2.2f;

// Walks rect half-open, so right and bottom are excluded, and hands value absolute image
// coordinates. For IntRect(5, 5, 8, 6) it is called with x = 5, 6, 7 and y = 5 alone; an empty
// rect leaves nothing to write.
boost::shared_ptr<SingleChannelImage<float>> MakePlane(IntRect const& rect, std::function<float(int, int)> const& value)
{
    boost::shared_ptr<SingleChannelImage<float>> plane(new SingleChannelImage<float>(rect));
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            *plane->PixelAt(x, y) = value(x, y);
    return plane;
}

boost::shared_ptr<SingleChannelImage<float>> Constant(IntRect const& rect, float v)
{
    return MakePlane(rect, [v](int, int) { return v; });
}

// Negative input is raised to 0 first, because powf of a negative base with a fractional exponent
// is NaN, and a NaN would fail every comparison it reaches.
float Encode(float v) { return powf(std::max(v, 0.0f), 1.0f / kGamma); }
float Decode(float v) { return powf(std::max(v, 0.0f), kGamma); }

// Appends whatever it is told and never empties itself, so a sink used for several calls holds
// their reports one after the other until the test clears it.
class Recorder : public ProgressUpdateSink
{
public:
    void Update(double x) override { reports.push_back(x); }
    // Equal neighbours pass, since a first row may repeat the starting value. With no report or a
    // single one the loop does not run and the answer is true.
    bool NeverFalls() const
    {
        for (size_t i = 1; i < reports.size(); ++i)
            if (reports[i] < reports[i - 1])
                return false;
        return true;
    }
    std::vector<double> reports;
};

// Lets n tests pass and stops at the next one: with n = 2 the calls see 2, 1 and 0, so the third
// returns true. Test is const in the interface, hence the mutable counter.
class AbortAfter : public SimpleAbortTester
{
public:
    explicit AbortAfter(int n) : left(n) {}
    bool Test() const override { return left-- <= 0; }
    mutable int left;
};

std::vector<float> White() { return {1.0f, 1.0f, 1.0f}; }

} // namespace

// ---------------------------------------------------------------- generator

TEST(VignetteGenerator, ColourChanges)
{
    // Declared ahead of the planes, so it is destroyed after them and they are released while the
    // scope is still active. The other tests that use it keep the same order.
    TestHostMemory::Scope memory;
    const IntRect rect(0, 0, 4, 2);
    NeverAbort never;
    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    // The kept share: 1 in column 0, 0.5 in column 1, 0 elsewhere.
    auto map = MakePlane(rect, [](int x, int) { return x == 0 ? 1.0f : (x == 1 ? 0.5f : 0.0f); });
    const float r = 0.6f, g = 0.3f, b = 0.1f;
    auto colourful = [&] { return Planes{Constant(rect, r), Constant(rect, g), Constant(rect, b)}; };
    // The three weights add up to 1 and act on encoded values. A grey pixel of encoded level Y
    // therefore has luminance Y, which lets the fully bleached pixels be compared with Y directly.
    auto luminance = [](Planes const& p, int x) {
        return 0.299f * Encode(*p[0]->PixelAt(x, 0)) + 0.587f * Encode(*p[1]->PixelAt(x, 0)) + 0.114f * Encode(*p[2]->PixelAt(x, 0));
    };
    const float Y = 0.299f * Encode(r) + 0.587f * Encode(g) + 0.114f * Encode(b);

    // Bleach alone: luminance kept, full weight gives grey.
    Planes bleached = colourful();
    // The three numbers after the colour are the amount, the bleach and the highlight recovery.
    // With amount 0 and recovery 0 only the bleach can change a pixel here.
    VignetteGenerator::ApplyWithVignetteMap(bleached, VorlenValues::VignetteStyleDefault, kGamma, White(), 0.0f, 1.0f, 0.0f, *map, range, never);
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(luminance(bleached, x), Y, 1e-5) << x;
    EXPECT_NEAR(*bleached[0]->PixelAt(0, 0), r, 1e-6) << "kept pixels stay";
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Encode(*bleached[size_t(k)]->PixelAt(3, 1)), Y, 1e-5) << "fully bleached is grey";
    EXPECT_GT(*bleached[0]->PixelAt(1, 0), *bleached[1]->PixelAt(1, 0)) << "half bleached keeps some colour";

    // Positive amount: towards the colour (white) by amount x weight.
    Planes brighter = colourful();
    // The share moved towards white is amount times weight: 0.5 x 0 in column 0, 0.5 x 0.5 = 0.25
    // in column 1 and 0.5 x 1 in column 2.
    VignetteGenerator::ApplyWithVignetteMap(brighter, VorlenValues::VignetteStyleDefault, kGamma, White(), 0.5f, 0.0f, 0.0f, *map, range, never);
    for (int k = 0; k < 3; ++k) {
        const float e = Encode(std::vector<float>{r, g, b}[size_t(k)]);
        EXPECT_NEAR(Encode(*brighter[size_t(k)]->PixelAt(0, 0)), e, 1e-5);
        EXPECT_NEAR(Encode(*brighter[size_t(k)]->PixelAt(1, 0)), e + (1.0f - e) * 0.25f, 1e-5);
        EXPECT_NEAR(Encode(*brighter[size_t(k)]->PixelAt(2, 0)), e + (1.0f - e) * 0.5f, 1e-5);
    }
    // Amount 1 at weight 1 goes the whole way, so column 3 must reach white whatever colour it
    // started from.
    Planes white = colourful();
    VignetteGenerator::ApplyWithVignetteMap(white, VorlenValues::VignetteStyleDefault, kGamma, White(), 1.0f, 0.0f, 0.0f, *map, range, never);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(*white[size_t(k)]->PixelAt(3, 0), 1.0f, 1e-5);

    // Negative amount, style 'VLmu': scaled towards black.
    Planes scaled = colourful();
    VignetteGenerator::ApplyWithVignetteMap(scaled, VorlenValues::VignetteStyleOther, kGamma, White(), -0.5f, 0.0f, 0.0f, *map, range, never);
    // The factor is 1 + amount x weight in encoded space: 1 - 0.5 = 0.5 in column 2, and 1 - 0.5 x
    // 0.5 = 0.75 in column 1 where the weight is a half.
    EXPECT_NEAR(Encode(*scaled[0]->PixelAt(2, 0)), Encode(r) * 0.5f, 1e-5);
    EXPECT_NEAR(Encode(*scaled[2]->PixelAt(1, 0)), Encode(b) * 0.75f, 1e-5);

    // Negative amount, other styles: the luminance drops, the colour
    // difference stays.
    sink.reports.clear();
    // The sink was emptied just before this because four earlier calls reported into it. Without
    // that, the count would be too high and NeverFalls would trip where one call's 1 is followed
    // by the next call's 0.
    Planes darker = colourful();
    VignetteGenerator::ApplyWithVignetteMap(darker, VorlenValues::VignetteStyleDefault, kGamma, White(), -0.2f, 0.0f, 0.0f, *map, range, never);
    EXPECT_NEAR(luminance(darker, 2), Y - 0.2f, 1e-5);
    EXPECT_NEAR(luminance(darker, 1), Y - 0.1f, 1e-5);
    // Every channel loses the same 0.2, so red minus blue is unchanged. Blue is the darkest at
    // about 0.35 encoded and ends near 0.15, so the clamp at 0 does not disturb the difference.
    EXPECT_NEAR(Encode(*darker[0]->PixelAt(2, 0)) - Encode(*darker[2]->PixelAt(2, 0)), Encode(r) - Encode(b), 1e-5);
    EXPECT_EQ(sink.reports.front(), 0.0);
    EXPECT_EQ(sink.reports.back(), 1.0);
    // Two rows give four reports, which fits one at the start, one per row and one at the end.
    // NaturalShape shows the same pattern with 30 rows and 32 reports.
    EXPECT_EQ(sink.reports.size(), 4u);
    EXPECT_TRUE(sink.NeverFalls());
}

TEST(VignetteGenerator, AFourthPlaneOnlyFollowsTheLerp)
{
    // Planes beyond R, G and B are encoded, moved towards their own colour
    // element and decoded; the colour conversion, the bleach and the
    // darkening leave them alone.
    TestHostMemory::Scope memory;
    const IntRect rect(0, 0, 4, 1);
    NeverAbort never;
    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    auto map = MakePlane(rect, [](int x, int) { return x == 0 ? 1.0f : (x == 1 ? 0.5f : 0.0f); });
    auto four = [&] {
        return Planes{Constant(rect, 0.6f), Constant(rect, 0.3f), Constant(rect, 0.1f), Constant(rect, 0.4f)};
    };
    const float e = Encode(0.4f);

    Planes lerped = four();
    // The bleach is at full strength here, yet the expected value for the fourth plane contains no
    // bleach term. Its colour element 0.2 is used as an encoded level, just as it stands.
    VignetteGenerator::ApplyWithVignetteMap(lerped, VorlenValues::VignetteStyleDefault, kGamma, {1.0f, 1.0f, 1.0f, 0.2f},
                                            0.5f, 1.0f, 0.0f, *map, range, never);
    for (int x = 0; x < 4; ++x) {
        const float m = *map->PixelAt(x, 0);
        EXPECT_NEAR(*lerped[3]->PixelAt(x, 0), Decode(e + (0.2f - e) * 0.5f * (1.0f - m)), 1e-6) << x;
    }
    // Encoded, 0.4 is about 0.66; halfway to 0.2 is 0.43, which decodes to about 0.16. Halfway to
    // white would decode to about 0.66, so the limit of 0.3 separates the two cases.
    EXPECT_LT(*lerped[3]->PixelAt(3, 0), 0.3f) << "towards its own element, not the converted white";

    Planes darker = four();
    VignetteGenerator::ApplyWithVignetteMap(darker, VorlenValues::VignetteStyleDefault, kGamma, White(), -0.3f, 1.0f,
                                            0.0f, *map, range, never);
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(*darker[3]->PixelAt(x, 0), 0.4f, 1e-6) << x;
    // Shows that the darkening did run. Without this line the unchanged fourth plane would also
    // pass if the call had done nothing at all.
    EXPECT_LT(*darker[0]->PixelAt(3, 0), 0.5f);
}

TEST(VignetteGenerator, HighlightRecoveryAndGreyImages)
{
    TestHostMemory::Scope memory;
    // The rectangle starts at (5, 5) and has one row, so code that indexed planes from 0 instead
    // of from their own origin would show up. The all-zero map gives each pixel the full weight.
    const IntRect rect(5, 5, 8, 6);
    NeverAbort never;
    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    auto zero = Constant(rect, 0.0f);
    // Encoded grey values below 0.8, at 0.9 and above 1.
    auto grey = [&] {
        auto p = MakePlane(rect, [](int x, int) { return x == 5 ? Decode(0.5f) : (x == 6 ? Decode(0.9f) : Decode(1.2f)); });
        return p;
    };
    // Recovery 0 must leave the highlights as exposed to the darkening as the rest, and recovery 1
    // must shield them. The three planes are equal, so the luminance is simply the grey level.
    for (float recovery : {0.0f, 1.0f}) {
        Planes planes = {grey(), grey(), grey()};
        VignetteGenerator::ApplyWithVignetteMap(planes, VorlenValues::VignetteStyleDefault, kGamma, White(), -0.3f, 0.0f, recovery, *zero, range, never);
        // 0.5 lies below the threshold of 0.8, so the drop is the full 0.3 for both recovery
        // values.
        EXPECT_NEAR(Encode(*planes[1]->PixelAt(5, 5)), 0.2f, 1e-5);
        // For 0.9 the ramp position c is about 0.5, and the smooth step S is 0.25 x (3 - 1) = 0.5.
        // Recovery 1 halves the drop, giving 0.9 - 0.15 = 0.75, while recovery 0 gives 0.6.
        const float c = (0.9f - 0.8f) / 0.19999999f;
        const float S = c * c * (3 - 2 * c);
        EXPECT_NEAR(Encode(*planes[1]->PixelAt(6, 5)), 0.9f - (1.0f - S * recovery) * 0.3f, 1e-5);
        // Above 1 the smooth step is saturated, so recovery 1 cancels the drop completely and the
        // value keeps its overshoot of 1.2 instead of being cut to 1.
        EXPECT_NEAR(Encode(*planes[1]->PixelAt(7, 5)), recovery == 1.0f ? 1.2f : 0.9f, 1e-5);
    }

    // One plane: the lerp on the plane itself with the colour unconverted,
    // the darkening on it, bleach ignored.
    Planes one = {Constant(rect, Decode(0.2f))};
    VignetteGenerator::ApplyWithVignetteMap(one, VorlenValues::VignetteStyleDefault, kGamma, {0.6f}, 1.0f, 1.0f, 0.0f, *zero, range, never);
    EXPECT_NEAR(Encode(*one[0]->PixelAt(6, 5)), 0.6f, 1e-5);
    Planes dark = {Constant(rect, Decode(0.7f)), Constant(rect, 0.5f)};
    VignetteGenerator::ApplyWithVignetteMap(dark, VorlenValues::VignetteStyleDefault, kGamma, {0.6f, 0.6f}, -0.25f, 1.0f, 0.0f, *zero, range, never);
    EXPECT_NEAR(Encode(*dark[0]->PixelAt(6, 5)), 0.45f, 1e-5);
    EXPECT_NEAR(*dark[1]->PixelAt(6, 5), 0.5f, 1e-5) << "only the first plane darkens";
    // Negative values come out as 0.
    Planes negative = {Constant(rect, -0.25f)};
    // Amount 0 asks for no change of brightness, so the 0 comes from the encoding step alone. The
    // comparison can be exact because 0 survives the decode unchanged.
    VignetteGenerator::ApplyWithVignetteMap(negative, VorlenValues::VignetteStyleDefault, kGamma, {0.6f}, 0.0f, 0.5f, 0.0f, *zero, range, never);
    EXPECT_EQ(*negative[0]->PixelAt(5, 5), 0.0f);
}

TEST(VignetteGenerator, NaturalShape)
{
    // 101 x 60, roundness 1: a circle of half the mean side times the size factor.
    AlphaMapGenerator_Natural circle = AlphaMapGenerator_Natural::Make(IntRect(0, 0, 101, 60), 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(circle.centerX, 50.0f) << "the truncated half of an odd width";
    EXPECT_EQ(circle.centerY, 30.0f);
    // Feather 0 still leaves a tiny half width, so the step between kept and vignetted has a
    // nonzero width to divide by. Otherwise the half width is half the feather, as 0.4 giving 0.2
    // shows.
    EXPECT_FLOAT_EQ(circle.featherHalfWidth, 5e-8f);
    EXPECT_FLOAT_EQ(circle.xScale, 1.0f / 44.0f);
    EXPECT_FLOAT_EQ(circle.yScale, 1.0f / 44.0f);
    EXPECT_EQ(circle.exponent, 2.0f);
    EXPECT_EQ(circle.inverseExponent, 0.5f);
    // A hard edge at radius 44.
    EXPECT_EQ(circle.At(50 + 43, 30), 1.0f);
    EXPECT_EQ(circle.At(50 + 45, 30), 0.0f);
    EXPECT_EQ(circle.At(50, 30 - 43), 1.0f);
    // The offset (32, 32) lies at a distance of about 45.3, just outside 44. A shape that was
    // squarer than a circle would still keep this point.
    EXPECT_EQ(circle.At(50 + 32, 30 + 32), 0.0f);

    // Roundness -1: the image's proportions, exponent 8 (squarer).
    AlphaMapGenerator_Natural square = AlphaMapGenerator_Natural::Make(IntRect(0, 0, 100, 60), 0.5f, 0.4f, -1.0f);
    EXPECT_FLOAT_EQ(square.exponent, 8.0f);
    EXPECT_FLOAT_EQ(square.xScale, 1.0f / (100.0f * 0.5f * 1.1f));
    EXPECT_FLOAT_EQ(square.yScale, 1.0f / (1.1f * 60.0f * 0.5f));
    EXPECT_FLOAT_EQ(square.featherHalfWidth, 0.2f);
    // Inside 1 - D kept, beyond 1 + D the full vignette, a smooth step between.
    EXPECT_EQ(square.At(50, 30), 1.0f);
    // The scaled offsets are 35/55 and 20/33. With exponent 8 they combine to about 0.68, inside 1
    // - 0.2 = 0.8, so the pixel is kept; with exponent 2 they would give about 0.88 and fall into
    // the feather.
    EXPECT_EQ(square.At(50 + 35, 30 + 20), 1.0f) << "towards the corners the shape is squarer";
    EXPECT_EQ(square.At(50 + 70, 30), 0.0f);
    // The point 55 pixels out sits exactly on the outline, so d is 1, t is (1 - 0.8) / 0.4 = 0.5,
    // and the expected share is one half.
    const float d = 55.0f / 55.0f;
    const float t = (d - 0.8f) / 0.4f;
    EXPECT_NEAR(square.At(50 + 55, 30), 1.0f - t * t * (3 - 2 * t), 1e-6);

    // Applied: the middle keeps its colour, the corners darken.
    TestHostMemory::Scope memory;
    const IntRect image(0, 0, 40, 30);
    Planes planes = {Constant(image, 0.5f), Constant(image, 0.5f), Constant(image, 0.5f)};
    NeverAbort never;
    Recorder sink;
    // The range ends at 0.8, so the generator's own 0 to 1 must be scaled into it. The last report
    // is therefore 0.8 and not 1.
    ProgressRange range(&sink, 0.0, 0.8);
    VignetteGenerator::ApplyWithNaturalShape(planes, VorlenValues::VignetteStyleOther, kGamma, White(), -1.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, image, range, never);
    EXPECT_NEAR(*planes[0]->PixelAt(20, 15), 0.5f, 1e-6);
    EXPECT_EQ(*planes[0]->PixelAt(0, 0), 0.0f);
    EXPECT_NEAR(sink.reports.back(), 0.8, 1e-12);
    ASSERT_EQ(sink.reports.size(), 32u);
    // Index 16 belongs to row 15, as index 0 is the starting report: 0.8 x 15 / 30 = 0.4. A row
    // thus reports the share finished before it.
    EXPECT_NEAR(sink.reports[16], 0.8 * 15.0 / 30.0, 1e-7);
}

TEST(VignetteGenerator, MapCoverageAndCancel)
{
    TestHostMemory::Scope memory;
    NeverAbort never;
    Recorder sink;
    ProgressRange range(&sink, 0.0, 1.0);
    Planes planes = {Constant(IntRect(0, 0, 10, 10), 0.5f)};
    // One row short of the plane. The error has to come before any pixel is written, which the
    // unchanged first pixel then confirms.
    auto small = Constant(IntRect(0, 0, 10, 9), 0.0f);
    EXPECT_THROW(VignetteGenerator::ApplyWithVignetteMap(planes, 0, kGamma, {1.0f}, 0.5f, 0, 0, *small, range, never), RenderException);
    EXPECT_EQ(*planes[0]->PixelAt(0, 0), 0.5f);

    // One pixel larger than the plane on every side: a map may reach beyond the planes, it just
    // must not fall short of them.
    auto map = Constant(IntRect(-1, -1, 11, 11), 0.0f);
    // Two tests pass and the third aborts, so rows 0 and 1 are finished and row 2 is untouched.
    // That fits one test per row, made before the row is worked on.
    AbortAfter third(2);
    EXPECT_THROW(VignetteGenerator::ApplyWithVignetteMap(planes, 0, kGamma, {1.0f}, 1.0f, 0, 0, *map, range, third), RenderAbortException);
    EXPECT_NEAR(*planes[0]->PixelAt(3, 1), 1.0f, 1e-6) << "rows done stay changed";
    EXPECT_EQ(*planes[0]->PixelAt(3, 2), 0.5f);
}

// ---------------------------------------------------------------- stage task

namespace {

// The vignette stage of an 8-bit or 16-bit pipeline with its shared state
// set up by hand: planes over the output grown by 2, the product defaults.
template <typename T>
class VignetteStage
{
public:
    // Stands in for the earlier stages by filling the shared state they would leave behind.
    // Parameters return to their defaults first, so a test only sets what differs, after
    // construction and before Run.
    VignetteStage(IntRect const& layer, PixelOrganization organization, int planeCount,
                  std::function<float(int x, int y, int k)> const& value)
    {
        s().parameters.Clear();
        vorlen.InitializeParameters(s().parameters);
        s().colorChannelCount = organization.colorChannels;
        s().planeCount = planeCount;
        s().hasOpacityPlane = planeCount > organization.colorChannels;
        s().previewDisplayMode = VorlenValues::PreviewNormal;
        s().gamma = kGamma;
        s().planes.clear();
        // The planes reach two pixels past the layer, so value is also called with coordinates
        // outside it, such as x = -2 for a layer starting at 0.
        for (int k = 0; k < planeCount; ++k)
            s().planes.push_back(MakePlane(layer.Expanded(2), [&](int x, int y) { return value(x, y, k); }));
        s().blurRegions.Reset();
        s().vignetteRegions.Reset();
        s().selectionExists = false;
        params.output.reset(new Image<T>(organization, layer));
        // A filler that is neither 0 nor full scale, so a sample the stage failed to write does
        // not pass for black, white or full opacity.
        params.output->Fill(T(7), layer);
        params.scaledLayerArea = layer;
        params.layerArea = layer;
        params.parameters = &s().parameters;
    }

    SharedVorlenParameters& s() { return Pipeline()->shared; }
    // Only declared here. The two specialisations below supply the bodies for 8-bit and 16-bit
    // samples, so the fixture does not link with another sample type.
    VorlenRenderPipeline<T>* Pipeline();
    void Set(int key, QVariant const& v) { s().parameters.SetParameter(key, v); }

    // Runs the stage's tasks; returns the progress each reported.
    std::vector<std::vector<double>> Run(int threads = 3)
    {
        // Index 3 is the vignette stage, the last of the pipeline's four. Its tasks run one after
        // the other on the calling thread, so the results do not depend on scheduling.
        auto tasks = Pipeline()->stages[3]->DivideIntoTasks(threads, &params);
        std::vector<std::vector<double>> reports;
        for (auto const& task : tasks) {
            // A fresh sink per task keeps the reports apart: entry i of the result belongs to
            // strip i, even if that strip is empty.
            boost::shared_ptr<Recorder> sink(new Recorder);
            task->SetProgress(sink);
            task->Process();
            reports.push_back(sink->reports);
        }
        return reports;
    }
    // c counts stored channels, opacity included. With opacity first, 0 is the opacity and the
    // colours start at 1.
    T Out(int x, int y, int c) { return params.output->PixelAt(x, y)[c]; }

    // Must stay ahead of params, which points at the parameters held in a pipeline of this object.
    // Members are destroyed in reverse order, so that pointer does not outlive its target.
    Vorlen vorlen;
    RenderParameters<T> params;
};

template <>
VorlenRenderPipeline<unsigned char>* VignetteStage<unsigned char>::Pipeline() { return vorlen.Get8BitRenderPipeline(); }
template <>
VorlenRenderPipeline<unsigned short>* VignetteStage<unsigned short>::Pipeline() { return vorlen.Get16BitRenderPipeline(); }

const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);

} // namespace

TEST(VignetteStage, WithoutVignetteThePlanesAreOnlyEncoded)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 16, 9);
    // Planes as the set-up unpacks every 8-bit value 0..255.
    auto level = [](int x, int y, int k) { return (x + 16 * y + 50 * k) % 256; };
    // None of the three shapes may matter while amount and desaturation are 0. Over the layer the
    // levels run from 0 to 143 in the first channel, 50 to 193 in the second and 100 to 243 in the
    // third.
    for (int shape : {VorlenValues::VignetteFollowsRegions, VorlenValues::VignetteNatural, VorlenValues::VignetteCustomRegions}) {
        VignetteStage<unsigned char> stage(layer, kRGB, 3, [&](int x, int y, int k) {
            return powf(float(level(x, y, k)) / 255.0f, kGamma);
        });
        stage.Set(VorlenKeys::VignetteShape, shape);
        stage.Set(VorlenKeys::VignetteHighlightRecovery, 80); // alone it does nothing
        stage.Run();
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int in = level(x, y, c);
                    // Read after the run, so the check also requires the stage to leave the shared
                    // planes linear. Had it encoded them in place, the expected value would be
                    // encoded twice and differ.
                    const float v = *stage.s().planes[size_t(c)]->PixelAt(x, y);
                    const int expected = int(255.0f * std::min(1.0f, powf(v, 1.0f / kGamma)));
                    ASSERT_EQ(stage.Out(x, y, c), expected);
                    ASSERT_LE(stage.Out(x, y, c), in);
                    ASSERT_GE(stage.Out(x, y, c), in - 1) << "truncation loses at most one level";
                }
    }
}

TEST(VignetteStage, OpacityAndSampleConversions)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 6, 4);
    // Colour premultiplied by the linearised opacity; column 0 fully
    // transparent, column 1 of opacity 1e-8, the rest 0.5 or above, one
    // value negative and one above full scale.
    auto alpha = [](int x) { return x == 0 ? 0.0f : (x == 1 ? 1e-8f : 0.5f + 0.1f * float(x - 2)); };
    auto colour = [](int x, int y, int k) { return (x == 5 && y == 0) ? (k == 0 ? -0.2f : 1.7f) : 0.1f * float(k + 1); };
    auto value = [&](int x, int y, int k) { return k == 3 ? alpha(x) : colour(x, y, k) * alpha(x); };

    // 16-bit with opacity first.
    VignetteStage<unsigned short> argb(layer, PixelOrganization::Make(ColorSpace_RGB, 3, true, false), 4, value);
    argb.Run(2);
    for (int x = 0; x < 6; ++x) {
        const float a = alpha(x);
        // Full scale for 16-bit samples is 32768, not 65535. The opacity goes through the gamma as
        // well: 0.5 becomes about 0.73 of full scale.
        EXPECT_EQ(argb.Out(x, 1, 0), (unsigned short)(32768.0f * powf(a, 1 / kGamma))) << x;
        for (int k = 0; k < 3; ++k) {
            // Multiplying by a and then by 1 / a is not shortened, because truncated integers are
            // compared exactly and the expectation has to round as the stage does. Columns 0 and 1
            // expect black instead of a division by a vanishing opacity.
            const float c = x <= 1 ? 0.0f : colour(x, 1, k) * a * (1.0f / a);
            EXPECT_EQ(argb.Out(x, 1, 1 + k), (unsigned short)(32768.0f * std::min(1.0f, powf(c, 1 / kGamma)))) << x << " " << k;
        }
    }
    // 1e-8 encodes to about 0.00023, which is still 7 steps of 32768.
    EXPECT_GT(argb.Out(1, 2, 0), 0) << "a tiny opacity survives";
    EXPECT_EQ(argb.Out(1, 2, 1), 0) << "its colour does not";
    EXPECT_EQ(argb.Out(5, 0, 1), 0) << "negative values are stored as 0";
    EXPECT_EQ(argb.Out(5, 0, 2), 32768) << "values above full scale are full scale";

    // 8-bit with opacity last but no opacity plane: full opacity.
    VignetteStage<unsigned char> rgba(layer, PixelOrganization::Make(ColorSpace_RGB, 3, true, true), 3,
                                      [](int, int, int) { return 0.25f; });
    rgba.Run(4);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(rgba.Out(x, 3, 3), 255);
        EXPECT_EQ(rgba.Out(x, 3, 0), (unsigned char)(255.0f * powf(0.25f, 1 / kGamma)));
    }
}

TEST(VignetteStage, RegionShapesSelectionAndStyles)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 40, 20);
    auto grey = [](int, int, int) { return 0.25f; };
    const int kept = int(255.0f * powf(0.25f, 1 / kGamma));

    // No selection and no regions: the whole image takes the full vignette.
    {
        VignetteStage<unsigned char> stage(layer, kRGB, 3, grey);
        // An intensity of -100 stands for amount -1. With the scaling style the factor is 1 - 1 =
        // 0, so black is exact and needs no tolerance.
        stage.Set(VorlenKeys::VignetteColorIntensity, -100);
        stage.Set(VorlenKeys::VignetteStyle, VorlenValues::VignetteStyleOther);
        stage.Run();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(stage.Out(x, y, 1), 0);
    }
    // Brightening towards the default white.
    {
        VignetteStage<unsigned char> stage(layer, kRGB, 3, grey);
        stage.Set(VorlenKeys::VignetteColorIntensity, 100);
        stage.Run();
        EXPECT_GE(stage.Out(3, 3, 0), 254);
    }
    // A red vignette colour with opacity first lands in the colour channels.
    {
        VignetteStage<unsigned char> stage(layer, PixelOrganization::Make(ColorSpace_RGB, 3, true, false), 3, grey);
        stage.Set(VorlenKeys::VignetteColorIntensity, 100);
        stage.Set(VorlenKeys::VignetteColor, MVColor().SetRGB(255, 0, 0).GetComponentsAsText());
        stage.Run();
        // The opacity channel stays full although no opacity plane exists, and the colour is
        // shifted by one channel: red arrives at index 1, green and blue at 2 and 3. The limits of
        // 254 and 1 allow for truncation.
        EXPECT_EQ(stage.Out(3, 3, 0), 255);
        EXPECT_GE(stage.Out(3, 3, 1), 254);
        EXPECT_LE(stage.Out(3, 3, 2), 1);
        EXPECT_LE(stage.Out(3, 3, 3), 1);
    }
    // A selection of the left half: kept there, vignetted elsewhere; the
    // inverted selection the other way round.
    SingleChannelImage<unsigned char> mask(layer);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            *mask.PixelAt(x, y) = x < 20 ? 255 : 0;
    for (bool inverted : {false, true}) {
        VignetteStage<unsigned char> stage(layer, kRGB, 3, grey);
        // The flag and the mask are set together, since the fixture starts with selectionExists
        // false. The mask is handed over by address and is declared outside the loop, so it
        // outlives both stages.
        stage.s().selectionExists = true;
        stage.params.mask = &mask;
        stage.Set(VorlenKeys::InvertedSelection, inverted);
        stage.Set(VorlenKeys::VignetteColorIntensity, -100);
        stage.Set(VorlenKeys::VignetteStyle, VorlenValues::VignetteStyleOther);
        stage.Run();
        EXPECT_EQ(stage.Out(5, 10, 0), inverted ? 0 : kept);
        EXPECT_EQ(stage.Out(30, 10, 0), inverted ? kept : 0);
    }
    // The custom regions, not the blur regions, with 'VLvu'.
    {
        VignetteStage<unsigned char> stage(layer, kRGB, 3, grey);
        // Only the vignette regions are filled and the blur regions stay empty. If the stage read
        // the empty ones, the whole image would take the full vignette and the middle would be 0.
        stage.s().vignetteRegions.SetValueWithText(Vorlen::DefaultRegionsText());
        stage.Set(VorlenKeys::VignetteShape, VorlenValues::VignetteCustomRegions);
        stage.Set(VorlenKeys::VignetteColorIntensity, -100);
        stage.Set(VorlenKeys::VignetteStyle, VorlenValues::VignetteStyleOther);
        stage.Run();
        EXPECT_EQ(stage.Out(20, 10, 0), kept) << "the region's middle is kept";
        EXPECT_LT(stage.Out(0, 0, 0), kept);
    }
}

TEST(VignetteStage, MapDisplayAndProgress)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 30, 12);
    auto value = [](int, int, int k) { return k == 3 ? 0.5f : 0.2f; };
    VignetteStage<unsigned char> stage(layer, PixelOrganization::Make(ColorSpace_RGB, 3, true), 4, value);
    stage.s().blurRegions.SetValueWithText(Vorlen::DefaultRegionsText());
    stage.s().previewDisplayMode = VorlenValues::PreviewVignetteMap;
    auto reports = stage.Run(3);

    // Rebuilds the expected map from the same regions, starting from 0 because AddToMask adds to
    // what is there. The sum is limited to 1 before it is scaled to a byte.
    SingleChannelImage<float> map(layer);
    map.Fill(0.0f, layer);
    stage.s().blurRegions.AddToMask<float>(map, layer);
    int partial = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x) {
            const unsigned char m = (unsigned char)(255.0f * std::min(1.0f, *map.PixelAt(x, y)));
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(stage.Out(x, y, c), m) << "the map, without gamma";
            ASSERT_EQ(stage.Out(x, y, 3), 255);
            partial += m > 0 && m < 255;
        }
    // Gamma leaves 0 and 1 where they are, so only in-between values can reveal that one was
    // applied. This makes sure the map has some.
    EXPECT_GT(partial, 0);
    // The copy reports 1/3, 2/3, 1, the opacity plane 1, then the write 0..1.
    ASSERT_EQ(reports.size(), 3u);
    // Twelve rows over three tasks make strips of four, whose rows report 0/4 to 3/4. The write
    // therefore ends on 0.75, and it starts again from 0 after the copy.
    const std::vector<double> expected = {1.0 / 3, 2.0 / 3, 1.0, 1.0, 0.0, 0.25, 0.5, 0.75};
    ASSERT_EQ(reports[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(reports[0][i], expected[i], 1e-12) << i;

    // Natural shape in the map display: the planes unchanged, without gamma.
    VignetteStage<unsigned char> natural(layer, kRGB, 3, value);
    natural.Set(VorlenKeys::VignetteShape, VorlenValues::VignetteNatural);
    natural.Set(VorlenKeys::VignetteColorIntensity, -50);
    natural.s().previewDisplayMode = VorlenValues::PreviewVignetteMap;
    natural.Run();
    EXPECT_EQ(natural.Out(0, 0, 0), (unsigned char)(255.0f * 0.2f));

    // Normal display with a vignette: 0..0.8 through the generator, then
    // the write up to 1; an empty strip reports 1 at once.
    VignetteStage<unsigned char> normal(IntRect(0, 0, 30, 2), kRGB, 3, value);
    normal.Set(VorlenKeys::VignetteDesaturation, 40);
    // Two rows cannot fill four strips. The first strip is empty and the last one has work to do.
    auto normalReports = normal.Run(4);
    ASSERT_EQ(normalReports.size(), 4u);
    EXPECT_EQ(normalReports[0], std::vector<double>{1.0});
    ASSERT_GE(normalReports[3].size(), 4u);
    EXPECT_EQ(normalReports[3].front(), 0.0);
    EXPECT_NEAR(normalReports[3][normalReports[3].size() - 2], 0.8, 1e-12);
    // The write covers 0.8 to 1, and 0.9 is its halfway point. That is the report of the second of
    // two rows, so the last strip holds both rows.
    EXPECT_NEAR(normalReports[3].back(), 0.9, 1e-12);
}

TEST(VignetteStage, FailuresReleaseEverything)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 20, 10);
    VignetteStage<unsigned char> stage(layer, kRGB, 3, [](int, int, int) { return 0.3f; });
    stage.Set(VorlenKeys::VignetteColorIntensity, 40);
    // Taken after the stage is built, because its planes stay allocated throughout. A failed run
    // must come back to this number, not to 0.
    const int64_t live = TestHostMemory::LiveBlocks();
    // Armed only now, so the set-up's own allocations succeed and the failure hits the stage's
    // first one. It is reset before the next run, which has to get as far as the abort.
    TestHostMemory::FailFromCall(1);
    EXPECT_THROW(stage.Run(2), std::bad_alloc);
    TestHostMemory::Reset();
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);

    AbortAfter abort(3);
    stage.params.abortTester = &abort;
    EXPECT_THROW(stage.Run(1), RenderAbortException);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);

    // Planes that do not cover the strip are an error, not a stray read.
    stage.params.abortTester = nullptr;
    // This plane stops at row 5 of 10. The swap comes after the last block count, since replacing
    // a plane could change that number.
    stage.s().planes[1] = Constant(IntRect(0, 0, 20, 5), 0.0f);
    EXPECT_THROW(stage.Run(1), RenderException);
}
