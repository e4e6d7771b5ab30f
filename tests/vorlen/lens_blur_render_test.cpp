// The whole lens blur through the filter object against the fake host: the
// product's filter created by CreateGeneralFilter, parameters handed in with
// UseTheseParameters, the final render by Render.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QThreadPool>
#include <QDir>
#include <QFile>
#include <QString>

#include "filter/FinalRender.h"
#include "filter/GeneralFilter.h"
#include "image/regions/FocusRegions.h"
#include "image/color/MVColor.h"
#include "image/system/PlatformUtilities.h"
#include "support/FakeHostAdapter.h"
#include "support/TestHostMemory.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using namespace VorlenKeys;

// The last argument says whether the layer has opacity; where it is true, the tests read and fill
// opacity as channel 3, after the three colours.
const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);
const PixelOrganization kRGBA = PixelOrganization::Make(ColorSpace_RGB, 3, true);

// A texture: a smooth gradient under fine random grain, 0..1, different in
// every channel.
double Texture(int x, int y, int c)
{
    // Each coordinate gets its own large multiplier, so neighbouring pixels and channels land on
    // unrelated hashes. The unsigned casts make overflow wrap, and they also accept a negative x,
    // which the sideways-shifted picture asks for at its left edge.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const double grain = double(h & 1023u) / 1023.0;
    // The gradient adds 0.3 for every 400 steps of x + 2y + 40c. On a layer of 120 by 90 the
    // texture therefore runs from 0.15 to about 0.83, clear of black and white, where clipping
    // would hide differences.
    return 0.15 + 0.4 * grain + 0.3 * double(x + 2 * y + 40 * c) / 400.0;
}

// The 8-bit value of the texture and its exact 16-bit counterpart.
int Texture8(int x, int y, int c) { return int(std::lround(255.0 * Texture(x, y, c))); }
// Full scale in 16 bits is 32768, not 65535. Adding 128, about half the divisor, makes the integer
// division round: 255 gives 32768, 0 gives 0, and 1 gives 129 for an exact 128.5.
int To16(int v8) { return (v8 * 32768 + 128) / 255; }

// A live filter object over a fake host with the product's defaults and a
// fixed grain seed.
class LensBlur
{
public:
    // The factory has to be installed before CreateGeneralFilter. The filter receives the address
    // of the host member, so the host must stay where it is for the object's whole life.
    LensBlur(IntRect layer, int bytesPerChannel, PixelOrganization organization = kRGB)
        : host(organization, bytesPerChannel, layer), bytesPerChannel(bytesPerChannel)
    {
        InstallVorlenFilterFactory();
        object = CreateGeneralFilter(&host, 0);
        EXPECT_NE(object, nullptr);
        // Both pipelines get the same seed because the tests compare 8-bit with 16-bit output,
        // blocks with whole renders, and renders with stored images. Grain that differed from run
        // to run would swamp those small tolerances.
        Filter().Get8BitRenderPipeline()->baseRandomSeed = 321;
        Filter().Get16BitRenderPipeline()->baseRandomSeed = 321;
        // Starts from the filter's own defaults, so a test names just the settings it changes.
        parameters = static_cast<GeneralFilter*>(object)->currentParameters;
        // The fill works in the layer's own units, 0..255 or 0..32768. A test that wants another
        // picture calls FillInput again before rendering.
        host.FillInput([&](int x, int y, int c) {
            const int v = Texture8(x, y, c);
            return bytesPerChannel == 1 ? double(v) : double(To16(v));
        });
    }
    // The filter is deleted here, while the host it points to still exists; members are destroyed
    // after this body has run. The global factory is then cleared, so the next LensBlur has to
    // install it again.
    ~LensBlur()
    {
        DeleteGeneralFilter(object);
        GeneralFilter::SetFilterFactory(nullptr);
    }
    // A copy would delete the same filter twice, and its filter would still point at the first
    // one's host.
    LensBlur(LensBlur const&) = delete;

    // These casts are unchecked: they hold because the constructor installed the factory that
    // makes a Vorlen.
    Vorlen& Filter() { return *static_cast<Vorlen*>(static_cast<GeneralFilter*>(object)->filter.get()); }
    // Changes just the local map. The filter sees the new value at the next Render, which hands
    // over the whole map, so several renders in a row use the same settings unless Set comes
    // between them.
    void Set(int key, QVariant const& value) { parameters.SetParameter(key, value); }
    MVResult Render()
    {
        object->UseTheseParameters(parameters);
        return object->Render();
    }
    // The output in 8-bit levels (16-bit outputs scaled down).
    double Out8(int x, int y, int c) const
    {
        // Full scale maps to full scale, 32768 to 255. One 8-bit level is about 128.5 units of
        // 16-bit output, the factor behind the tolerances that are given in raw 16-bit units.
        const double v = host.OutputValue(x, y, c);
        return bytesPerChannel == 1 ? v : v * 255.0 / 32768.0;
    }
    double In8(int x, int y, int c) const
    {
        const double v = host.InputValue(x, y, c);
        return bytesPerChannel == 1 ? v : v * 255.0 / 32768.0;
    }

    // Declared before the filter pointer, so it is built first and destroyed last.
    FakeHostAdapter host;
    int bytesPerChannel;
    IGeneralFilter* object = nullptr;
    FilterParametersMap parameters;
};

// How much neighbouring pixels differ on average over a box: high for the
// texture, low once it is blurred.
double Roughness(std::function<double(int, int)> const& v, IntRect const& box)
{
    // Compares each pixel with its left neighbour, so the first column of the box serves only as a
    // neighbour. A box of 20 by 20 gives 380 differences.
    double sum = 0;
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left + 1; x < box.right; ++x, ++n)
            sum += std::fabs(v(x, y) - v(x - 1, y));
    // A box that is empty or one pixel wide has no pairs; the divisor of 1 then yields 0 instead
    // of a division by zero.
    return sum / std::max(n, 1);
}

QString OneRadialRegion(double cx, double cy, double radius, double feather)
{
    // The third marker stands twice and both are filled with the radius, which makes the region a
    // circle. OneRadialRegion(0, 0, 0.25, 0.3) gives "1 0 1 0 0 0.25 0.25 0 0.3".
    return QStringLiteral("1 0 1 %1 %2 %3 %3 0 %4").arg(cx).arg(cy).arg(radius).arg(feather);
}

// Restores the installed memory the block size is computed from.
struct InstalledMemory
{
    // The override is global, so an instance must live through both the block count check and the
    // render that depend on it. Declare it before the LensBlur.
    explicit InstalledMemory(int64_t bytes) { OverridePhysicalMemoryBytesInstalled(bytes); }
    ~InstalledMemory() { OverridePhysicalMemoryBytesInstalled(0); }
};

constexpr int64_t kGiB = int64_t(1) << 30;

} // namespace

TEST(LensBlurRender, AmountZeroReturnsTheInput)
{
    // Declared ahead of the filters here and in the other tests, so it is still in place when they
    // release their memory.
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 61, 37);
    for (int bytes : {1, 2}) {
        LensBlur blur(layer, bytes);
        blur.Set(Amount, 0);
        // A result of 0 means success. The cast to int lets the test framework print the code when
        // it is something else.
        ASSERT_EQ(int(blur.Render()), 0);
        for (int y = layer.top; y < layer.bottom; ++y)
            for (int x = layer.left; x < layer.right; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(blur.host.OutputValue(x, y, c), blur.host.InputValue(x, y, c)) << bytes << ": " << x << "," << y;
    }
    // With partial opacity every value comes back within one level.
    LensBlur rgba(layer, 1, kRGBA);
    // The opacity jumps from pixel to pixel through a wide range: pixel (7, 0) gets 259 % 256 = 3,
    // nearly transparent, while its neighbour (6, 0) gets 222.
    rgba.host.FillInput([](int x, int y, int c) { return c == 3 ? double((x * 37 + y * 11) % 256) : double(Texture8(x, y, c)); });
    rgba.Set(Amount, 0);
    ASSERT_EQ(int(rgba.Render()), 0);
    for (int y = layer.top; y < layer.bottom; ++y)
        for (int x = layer.left; x < layer.right; ++x) {
            // Opacity is checked at each pixel, also where the colours are skipped below.
            const double alpha = rgba.host.InputValue(x, y, 3);
            ASSERT_NEAR(rgba.host.OutputValue(x, y, 3), alpha, 1.0);
            // Colour of a nearly transparent pixel carries no information.
            if (alpha >= 16) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(rgba.host.OutputValue(x, y, c), rgba.host.InputValue(x, y, c), 1.0) << x << "," << y;
            }
        }
}

TEST(LensBlurRender, EveryParameterSetRendersIn8And16Bits)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 120, 90);
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, QVariant>> set;
        // Says whether the corner must lose at least half its roughness. It is false for the tiny
        // amount, which leaves too little blur for that.
        bool blurs = true;
    };
    const QString red = MVColor().SetRGB(200, 30, 20).GetComponentsAsText();
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"heart, curvature, rotation", {{ApertureShape, KernelSetup::HeartsID}, {ApertureCurvature, 60}, {ApertureRotation, 33}}},
        {"7 blades, creamy", {{ApertureShape, KernelSetup::Blades7ID}, {Creamy, 80}, {Amount, 60}}},
        {"zoom and twist", {{Zoom, 100}, {Twist, -70}, {Amount, 50}}},
        {"zoom, earlier kernels", {{Zoom, 40}, {UseVorlen1Kernels, true}}},
        {"highlights", {{HighlightThreshold, 60}, {HighlightBoost, 80}}},
        {"grain", {{GrainStrength, 100}, {GrainSize, 70}}},
        {"two regions", {{BlurRegions, QStringLiteral("2 1 1 0 0 0.1 0.1 0 0.2 2 0.3 0.3 0.05 0.05 0.6 0.1")}}},
        {"vignette on regions, darkening", {{VignetteColorIntensity, -80}, {VignetteHighlightRecovery, 50}}},
        {"vignette natural, scaling, bleach", {{VignetteShape, VorlenValues::VignetteNatural}, {VignetteStyle, VorlenValues::VignetteStyleOther}, {VignetteColorIntensity, -60}, {VignetteDesaturation, 70}, {VignetteRoundness, -50}}},
        {"vignette custom, coloured", {{VignetteShape, VorlenValues::VignetteCustomRegions}, {VignetteRegions, OneRadialRegion(0, 0, 0.25, 0.3)}, {VignetteColor, red}, {VignetteColorIntensity, 70}}},
        {"tiny amount", {{Amount, 1}, {GrainStrength, 40}}, false},
    };
    // The centre of the default region is sharp in every case.
    const IntRect centre(54, 40, 66, 50);
    // Lies far from the sharp centre. It starts two pixels inside the layer, so the measure leaves
    // out the outermost rows and columns.
    const IntRect corner(2, 2, 22, 22);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Entry 0 holds the 8-bit render and entry 1 the 16-bit one, filled in the same pixel and
        // channel order so that they can be compared index by index.
        std::vector<std::vector<double>> out8;
        for (int bytes : {1, 2}) {
            // A new filter for each case and depth, so no setting carries over from the case
            // before.
            LensBlur blur(layer, bytes);
            for (auto const& [key, value] : c.set)
                blur.Set(key, value);
            ASSERT_EQ(int(blur.Render()), 0) << bytes;
            for (int y = centre.top; y < centre.bottom; ++y)
                for (int x = centre.left; x < centre.right; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_NEAR(blur.Out8(x, y, ch), blur.In8(x, y, ch), 2.0) << bytes << ": " << x << "," << y;
            const double before = Roughness([&](int x, int y) { return blur.In8(x, y, 1); }, corner);
            const double after = Roughness([&](int x, int y) { return blur.Out8(x, y, 1); }, corner);
            if (c.blurs) {
                // Two independent grain values differ by a third of their range on average, so the
                // texture's roughness is about 0.4 / 3 * 255 = 34 levels, and a blurred corner
                // must come out below about 17.
                EXPECT_LT(after, before * 0.5) << bytes;
            }
            std::vector<double> values;
            for (int y = layer.top; y < layer.bottom; ++y)
                for (int x = layer.left; x < layer.right; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        values.push_back(blur.Out8(x, y, ch));
            out8.push_back(values);
        }
        // The 16-bit render is the 8-bit one with finer levels.
        double worst = 0;
        // Both entries exist here, because a failed ASSERT above would have left the test.
        for (size_t i = 0; i < out8[0].size(); ++i)
            worst = std::max(worst, std::fabs(out8[0][i] - out8[1][i]));
        EXPECT_LE(worst, 2.5);
    }
    // The filters of the loop are gone by now, so a block still alive has leaked.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST(LensBlurRender, PointLightTakesTheApertureShape)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 160, 160);
    const int px = 80, py = 80;
    struct Case { QString shape; int rotation; int curvature; };
    // The first four cases cover the round and heart shapes and add rotation and curvature; the
    // loop below adds the plain polygons from 3 to 11 blades. Five and six blades therefore appear
    // twice, with different settings.
    std::vector<Case> cases = {{KernelSetup::CircleID, 0, 0}, {KernelSetup::HeartsID, 0, 0}, {KernelSetup::Blades5ID, 30, 0}, {KernelSetup::Blades6ID, 0, 70}};
    for (QString const& id : {KernelSetup::Blades3ID, KernelSetup::Blades4ID, KernelSetup::Blades5ID, KernelSetup::Blades6ID,
                              KernelSetup::Blades7ID, KernelSetup::Blades8ID, KernelSetup::Blades9ID, KernelSetup::Blades10ID,
                              KernelSetup::Blades11ID})
        cases.push_back({id, 0, 0});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shape.toStdString() + " rotation " + std::to_string(c.rotation));
        // 16 bits are needed because the light of one pixel spreads thin. A share of 0.001 in
        // linear light is stored as 0.001^(1/2.2) = 0.043 of full scale: about 1418 of 32768
        // levels, but just 11 of 255.
        LensBlur blur(layer, 2);
        blur.host.FillInput([&](int x, int y, int) { return (x == px && y == py) ? 32768.0 : 0.0; });
        blur.Set(BlurRegions, QStringLiteral("0")); // nothing in focus
        blur.Set(Amount, 100);
        blur.Set(ApertureShape, c.shape);
        blur.Set(ApertureRotation, c.rotation);
        blur.Set(ApertureCurvature, c.curvature);
        ASSERT_EQ(int(blur.Render()), 0);

        // The kernel of that radius as the aperture picture draws it.
        const float radius = std::sqrt(160.0f * 160.0f * 2.0f) * 1.0f * 0.05f;
        SingleChannelImage<float> focus(layer);
        // Zero focus everywhere matches the render's region list "0".
        focus.Fill(0.0f, layer);
        KernelGenerator generator;
        // The radius is 0.05 of the layer's diagonal, 226.3 * 0.05 = 11.3 pixels. It has to match
        // what the render uses at Amount 100, or the two footprints differ in size.
        GenerateKernelsConvenience(blur.parameters, radius, focus, generator);
        const IntRect box(0, 0, 64, 64);
        SingleChannelImage<float> kernel(box);
        generator.Rasterize(0.0f, 0.0f, 0.0f, kernel);
        double sum = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                sum += *kernel.PixelAt(x, y);
        // The sum divides the kernel below. Scaled to a total of 1, the kernel can be compared
        // directly with the output, since the input was a single pixel of linear light 1.
        ASSERT_GT(sum, 0);

        double difference = 0, lit = 0, peak = 0;
        int footprintMismatch = 0, footprint = 0;
        // The window reads kernel pixels 0 to 63 and output pixels 48 to 111, both within their
        // images. The kernel's centre at 32 falls on the light at 80.
        for (int dy = -32; dy < 32; ++dy)
            for (int dx = -32; dx < 32; ++dx) {
                const double k = *kernel.PixelAt(32 + dx, 32 + dy) / sum;
                // Undoes the 2.2 gamma of the stored values. Light adds up in linear terms only,
                // so neither the sum nor the comparison with the kernel would hold on the encoded
                // values.
                const double out = std::pow(blur.host.OutputValue(px + dx, py + dy, 0) / 32768.0, 2.2);
                difference += std::fabs(out - k);
                lit += out;
                peak = std::max(peak, k);
            }
        // A second pass, because the threshold needs the peak of the whole kernel, which the first
        // pass has just found.
        for (int dy = -32; dy < 32; ++dy)
            for (int dx = -32; dx < 32; ++dx) {
                const double k = *kernel.PixelAt(32 + dx, 32 + dy) / sum;
                const double out = std::pow(blur.host.OutputValue(px + dx, py + dy, 0) / 32768.0, 2.2);
                const bool inKernel = k > 0.5 * peak;
                footprint += inKernel;
                // Kernel and output are held against the same threshold, half the kernel's peak.
                // An output of the right shape but the wrong brightness would thus also count as a
                // mismatch.
                footprintMismatch += inKernel != (out > 0.5 * peak);
            }
        EXPECT_NEAR(lit, 1.0, 0.02) << "the light is kept";
        EXPECT_LT(difference, 0.03) << "the footprint is the kernel";
        EXPECT_GT(footprint, 100);
        // Allows for rim pixels that fall on the other side of the threshold: 2 percent of the
        // footprint plus two, so 10 pixels for a footprint of 400.
        EXPECT_LE(footprintMismatch, footprint / 50 + 2);
        // A white point stays white.
        EXPECT_EQ(blur.host.OutputValue(px + 3, py - 2, 1), blur.host.OutputValue(px + 3, py - 2, 0));
    }
}

TEST(LensBlurRender, SelectionStaysSharp)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 96, 72);
    // The mask's box is four pixels larger on each side than the selected part, x 24 to 56 and y
    // 20 to 46, so the mask also holds unselected pixels.
    const IntRect box(20, 16, 60, 50);
    for (bool inverted : {false, true}) {
        for (int bytes : {1, 2}) {
            SCOPED_TRACE(inverted ? "inverted" : "selected");
            LensBlur blur(layer, bytes);
            // Mask values use the layer's own depth, so fully selected is 255 or 32768.
            const double full = bytes == 1 ? 255.0 : 32768.0;
            blur.host.SetMask(box, [&](int x, int y) { return (x >= 24 && x < 56 && y >= 20 && y < 46) ? full : 0.0; });
            // With no focus regions, the selection alone decides what stays sharp.
            blur.Set(BlurRegions, QStringLiteral("0"));
            blur.Set(InvertedSelection, inverted);
            blur.Set(Amount, 40);
            // Grain is on deliberately: the exact comparison below then also shows that it leaves
            // the sharp part untouched.
            blur.Set(GrainStrength, 30);
            if (bytes == 2) {
                // The zoom's centre then comes from the selection's focus sums.
                blur.Set(Zoom, 50);
                blur.Set(Twist, 30);
            }
            ASSERT_EQ(int(blur.Render()), 0);
            // Well inside the sharp part every value comes back exactly.
            const IntRect sharp = inverted ? IntRect(0, 0, 12, 72) : IntRect(28, 24, 52, 42);
            for (int y = sharp.top; y < sharp.bottom; ++y)
                for (int x = sharp.left; x < sharp.right; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(blur.host.OutputValue(x, y, c), blur.host.InputValue(x, y, c)) << x << "," << y;
            // The opposite side in each case: inside the selection when inverted, well to the
            // right of it when not.
            const IntRect blurred = inverted ? IntRect(30, 26, 50, 40) : IntRect(70, 4, 92, 30);
            EXPECT_LT(Roughness([&](int x, int y) { return blur.Out8(x, y, 0); }, blurred),
                      0.5 * Roughness([&](int x, int y) { return blur.In8(x, y, 0); }, blurred));
        }
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST(LensBlurRender, ZoomCentreFollowsTheSelectionSideways)
{
    // The zoom stretches each kernel away from the selection's focus centre.
    // Moving the picture and its selection sideways moves that centre with
    // them, so away from the layer's edges the result moves along unchanged;
    // a centre with its axes mixed up would move down instead.
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 128, 96);
    const int shift = 12;
    std::vector<std::vector<double>> outputs;
    for (int dx : {0, shift}) {
        LensBlur blur(layer, 2);
        // Subtracting dx moves the picture right by 12 pixels in the second round. The mask below
        // uses the same offset, so the two stay together.
        blur.host.FillInput([&](int x, int y, int c) { return double(To16(Texture8(x - dx, y, c))); });
        blur.host.SetMask(layer, [&](int x, int y) {
            return (x - dx >= 28 && x - dx < 34 && y >= 62 && y < 68) ? 32768.0 : 0.0;
        });
        // No regions, so the focus centre comes from the small selection, around (31, 65) and then
        // (43, 65). Its x and y differ clearly, which is what makes mixed-up axes show.
        blur.Set(BlurRegions, QStringLiteral("0"));
        blur.Set(Amount, 40);
        blur.Set(Zoom, 100);
        blur.Set(GrainStrength, 0);
        ASSERT_EQ(int(blur.Render()), 0);
        std::vector<double> out;
        // The window moves along with the picture, so index i means the same picture point in both
        // outputs. It keeps at least 24 pixels from each layer edge in both rounds, away from
        // where the edges affect the blur.
        for (int y = 24; y < 72; ++y)
            for (int x = 24 + dx; x < 92 + dx; ++x)
                out.push_back(blur.Out8(x, y, 1));
        outputs.push_back(out);
    }
    double worst = 0;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        worst = std::max(worst, std::fabs(outputs[0][i] - outputs[1][i]));
    EXPECT_LT(worst, 1.0);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST(LensBlurRender, OutOfMemoryInsideTheBlurReleasesEverything)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 80, 60);
    LensBlur blur(layer, 1);
    blur.host.SetMask(IntRect(10, 10, 50, 40), [](int, int) { return 255.0; });
    blur.Set(Amount, 50);
    // The pipeline keeps its shared planes between renders; a failure at
    // any allocation of the render leaves no more than that behind. How many
    // allocations a render makes depends on which tasks run side by side
    // (they hand on working memory), so a late failing call may not come.
    TestHostMemory::Reset();
    // This first render succeeds and sets the baseline: how many allocations a render makes and
    // how many blocks stay alive afterwards.
    ASSERT_EQ(int(blur.Render()), 0);
    const int64_t calls = TestHostMemory::Calls();
    const int64_t live = TestHostMemory::LiveBlocks();
    ASSERT_GT(calls, 20);
    // Fails the very first allocation, then ones spread over the render. With 100 calls these are
    // calls 1, 25, 50, 75 and 90.
    for (int64_t n : {int64_t(1), calls / 4, calls / 2, calls * 3 / 4, calls * 9 / 10}) {
        TestHostMemory::Reset();
        TestHostMemory::FailOnCall(n);
        const int result = int(blur.Render());
        // Has to be read before the Reset below, which starts the count anew for the next round.
        const bool reached = TestHostMemory::Calls() >= n;
        TestHostMemory::Reset();
        // The expected code for a failed allocation is -108. When the render finished in fewer
        // than n calls nothing failed, and it must report success.
        EXPECT_EQ(result, reached ? -108 : 0) << n << " of " << calls;
        EXPECT_LE(TestHostMemory::LiveBlocks(), live) << n;
    }
    // The same filter object must still render after the failures.
    ASSERT_EQ(int(blur.Render()), 0);
}

// The render's own steps that fan out over the pool (fresh planes touched in
// bands, focus values binned in bands) must not wait for the pool from
// inside one of its tasks: with one pool thread that would wait forever.
TEST(LensBlurRender, LargeLayerRendersOnAPoolOfOneThread)
{
    TestHostMemory::Scope memory;
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is saved here and put back at the end
    // for the tests that follow.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // Written by this thread and read by the watchdog, hence atomic.
    std::atomic<bool> done{ false };
    std::thread watchdog([&done] {
        // 600 waits of 100 ms make a minute. Polling in short steps lets the join below return
        // soon after the render ends.
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            std::fprintf(stderr, "the render on one pool thread did not end within a minute\n");
            // A render stuck waiting cannot be interrupted from here, so ending the process is the
            // way to report it instead of hanging the test run.
            std::abort();
        }
    });
    {
        // The inner scope destroys the filter before done is set, so the watchdog also covers its
        // release.
        LensBlur blur(IntRect(0, 0, 1100, 1000), 2);
        blur.Set(Amount, 5);
        // EXPECT rather than ASSERT: leaving the test early would destroy a thread that was not
        // joined, which terminates the program, and would leave the pool at one thread.
        EXPECT_EQ(int(blur.Render()), 0);
    }
    done = true;
    watchdog.join();
    pool->setMaxThreadCount(threads);
}

TEST(LensBlurRender, BlocksJoinWithinOneLevel)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 1100, 700);
    auto render = [&](int64_t installed, int bytes) {
        // Comes before the filter, so the override is active during the division into blocks and
        // the render, and ends after the filter is gone.
        InstalledMemory memory(installed);
        LensBlur blur(layer, bytes);
        blur.Set(Amount, 60);
        blur.Set(Zoom, 30);
        blur.Set(Twist, 20);
        blur.Set(HighlightThreshold, 40);
        blur.Set(HighlightBoost, 50);
        blur.Set(GrainStrength, 60);
        blur.Set(VignetteColorIntensity, -40);
        blur.Set(BlurRegions, OneRadialRegion(0.1, -0.05, 0.15, 0.3));
        // Makes sure the comparison means something: 64 MiB must really split the layer into 6
        // blocks, and 64 GiB must leave it whole. EXPECT is used because ASSERT cannot stand in a
        // lambda that returns a value.
        EXPECT_EQ(blur.Filter().Get8BitRenderPipeline()->DivideIntoBlocks(layer).size(), installed < kGiB ? 6u : 1u);
        EXPECT_EQ(int(blur.Render()), 0);
        std::vector<double> out;
        out.reserve(size_t(layer.Area()) * 3);
        for (int y = 0; y < 700; ++y)
            for (int x = 0; x < 1100; ++x)
                for (int c = 0; c < 3; ++c)
                    out.push_back(blur.host.OutputValue(x, y, c));
        return out;
    };
    for (int bytes : {1, 2}) {
        const std::vector<double> blocks = render(64 * 1024 * 1024, bytes);
        const std::vector<double> whole = render(64 * kGiB, bytes);
        double worst = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            worst = std::max(worst, std::fabs(blocks[i] - whole[i]));
        // One level in each depth: 1 of 255, or 128 of 32768, where an 8-bit level is 128.5.
        EXPECT_LE(worst, bytes == 1 ? 1.0 : 128.0) << bytes;
    }
}

// The highlight lift works on the colour planes only: an RGBA layer keeps its
// opacity, also where the colours are lifted.
TEST(LensBlurRender, HighlightsLeaveTheOpacityAlone)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 120, 90);
    LensBlur blur(layer, 1, kRGBA);
    blur.host.FillInput([](int x, int y, int c) {
        if (c == 3)
            return 200.0;
        // White squares of 3 by 3 pixels, repeated every 20 columns and 15 rows.
        return (x % 20 < 3 && y % 15 < 3) ? 255.0 : 40.0; // bright points on a dark ground
    });
    blur.Set(BlurRegions, QStringLiteral("0"));
    blur.Set(Amount, 50);
    blur.Set(HighlightThreshold, 80);
    blur.Set(HighlightBoost, 100);
    ASSERT_EQ(int(blur.Render()), 0);
    double brightest = 0;
    for (int y = 0; y < layer.bottom; ++y)
        for (int x = 0; x < layer.right; ++x) {
            ASSERT_NEAR(blur.host.OutputValue(x, y, 3), 200.0, 1.0) << x << "," << y;
            brightest = std::max(brightest, blur.host.OutputValue(x, y, 0));
        }
    // The ground alone would stay at 40 after blurring, so a value above 100 has to come from the
    // points.
    EXPECT_GT(brightest, 100.0); // the points were lifted and spread
}

// The soft edge of a selection is smoothed across tile and block borders
// alike: the antialiasing reads its mask and planes with a margin wide
// enough for its Gaussians, so that neither the core count nor the block
// size shows in the pixels.
TEST(LensBlurRender, HighlightThresholdFollowsTheSquareOfItsSlider)
{
    // A flat grey of 230 is 0.797 in linear light. The slider s puts the
    // threshold at 1 - (s/100)^2, the middle of a band 0.05 wide: 40 puts
    // the band above the grey, 45 around it (part of the boost), 50 below it
    // (all of it). A Boost of 10 multiplies by 1.2.
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 48, 36);
    struct Case { int threshold; double expected; };
    // At 40 the threshold is 1 - 0.16 = 0.84 and the band starts at 0.815, so the grey keeps 230.
    // At 45 it is 0.7975, with the grey inside 0.7725 to 0.8225. At 50 the band ends at 0.775 and
    // the full boost applies: 230 * 1.2^(1/2.2) = 249.8.
    for (Case c : {Case{40, 230.0}, Case{45, 241.2}, Case{50, 249.8}}) {
        SCOPED_TRACE(c.threshold);
        LensBlur blur(layer, 2);
        // Blurring a flat picture leaves it as it is, so any change comes from the highlight
        // boost. That is also why checking a sparse grid of pixels is enough.
        blur.host.FillInput([](int, int, int) { return double(To16(230)); });
        blur.Set(BlurRegions, QStringLiteral("0"));
        blur.Set(Amount, 30);
        blur.Set(HighlightThreshold, c.threshold);
        blur.Set(HighlightBoost, 10);
        ASSERT_EQ(int(blur.Render()), 0);
        for (int y = 0; y < layer.bottom; y += 7)
            for (int x = 0; x < layer.right; x += 5)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(blur.Out8(x, y, ch), c.expected, 0.5) << x << "," << y;
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST(LensBlurRender, SelectionSeamsDoNotDependOnThreadsOrBlocks)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 800, 560);
    auto render = [&](int threads, int64_t installed) {
        InstalledMemory memory(installed);
        // A global override, like the installed memory. It has no guard object, so it is set back
        // to 0 below, after the render.
        MVProcess::OverrideRenderThreadCount(threads);
        LensBlur blur(layer, 2);
        EXPECT_EQ(blur.Filter().Get16BitRenderPipeline()->DivideIntoBlocks(layer).size(), installed < kGiB ? 4u : 1u);
        // A selection whose soft edge crosses many tile borders.
        blur.host.SetMask(layer, [](int x, int y) {
            const double dx = (x - 400) / 300.0, dy = (y - 280) / 200.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // r is 1 on an ellipse with half axes 300 and 200. The mask is full up to r = 11/12
            // and falls to zero at r = 1, so the soft edge is 25 pixels wide along x and about 17
            // along y.
            return 32768.0 * std::clamp((1.0 - r) * 12.0, 0.0, 1.0);
        });
        blur.Set(BlurRegions, QStringLiteral("0"));
        blur.Set(Amount, 60);
        blur.Set(SmoothBlending, 100);
        EXPECT_EQ(int(blur.Render()), 0);
        MVProcess::OverrideRenderThreadCount(0);
        std::vector<double> out;
        out.reserve(size_t(layer.Area()) * 3);
        for (int y = layer.top; y < layer.bottom; ++y)
            for (int x = layer.left; x < layer.right; ++x)
                for (int c = 0; c < 3; ++c)
                    out.push_back(blur.host.OutputValue(x, y, c));
        return out;
    };
    // One thread and a single block give the picture that the other two are measured against: 15
    // threads on the whole layer, then 4 threads on 4 blocks.
    const std::vector<double> reference = render(1, 64 * kGiB);
    struct Case { int threads; int64_t installed; };
    for (Case c : {Case{15, 64 * kGiB}, Case{4, 64 << 20}}) {
        const std::vector<double> out = render(c.threads, c.installed);
        double worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i] - reference[i]) > worst) {
                // Keeps the position as well as the size of the largest difference, so that a
                // failure can be traced to a tile or block border.
                worst = std::fabs(out[i] - reference[i]);
                at = i;
            }
        // 8 of 32768 is about 0.06 of an 8-bit level. The position is undone from three values per
        // pixel and 800 pixels per row: index 2405 is pixel 801, so x = 1, y = 1.
        EXPECT_LE(worst, 8.0) << c.threads << " threads, " << c.installed << " bytes installed; at "
                              << (at / 3) % 800 << "," << at / 3 / 800;
    }
}

namespace {

// Tiny binary portable pixmaps (8-bit RGB) for the golden images.
bool WritePixmap(QString const& path, int width, int height, std::vector<unsigned char> const& rgb)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // ReadPixmap expects exactly these bytes, so the two headers must change together. For 96 by
    // 64 it takes 13 bytes, followed by 18432 bytes of pixels.
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1());
    file.write(reinterpret_cast<char const*>(rgb.data()), qint64(rgb.size()));
    return file.error() == QFile::NoError;
}

// Returns false and leaves rgb untouched when the file cannot be opened or does not match the
// given size.
bool ReadPixmap(QString const& path, int width, int height, std::vector<unsigned char>& rgb)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Builds the header it expects and compares it instead of parsing. A valid pixmap with another
    // size, a comment or different spacing is therefore rejected.
    const QByteArray header = QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
    if (file.read(header.size()) != header)
        return false;
    const QByteArray data = file.readAll();
    // The length must match exactly, so a truncated file or one with extra bytes fails here, and
    // the caller can index both images alike.
    if (data.size() != qsizetype(width) * height * 3)
        return false;
    rgb.assign(data.begin(), data.end());
    return true;
}

} // namespace

// Golden images made by this renderer. VORLEN_WRITE_GOLDEN=1 rewrites them
// (after a deliberate change of the rendering).
TEST(LensBlurRender, GoldenImages)
{
    TestHostMemory::Scope memory;
    const IntRect layer(0, 0, 96, 64);
    struct Case
    {
        // Also the file name of the stored image, so renaming a case means renaming or rewriting
        // its file.
        const char* name;
        std::vector<std::pair<int, QVariant>> set;
        bool selection = false;
    };
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"heart_highlights_grain", {{ApertureShape, KernelSetup::HeartsID}, {Amount, 70}, {HighlightThreshold, 50}, {HighlightBoost, 70}, {GrainStrength, 60}, {GrainSize, 30}}},
        {"blades_zoom_twist_vignette", {{ApertureShape, KernelSetup::Blades6ID}, {ApertureRotation, 15}, {Amount, 50}, {Zoom, 80}, {Twist, 40}, {VignetteShape, VorlenValues::VignetteNatural}, {VignetteColorIntensity, -70}}},
        {"selection_bleach", {{Amount, 60}, {BlurRegions, QStringLiteral("0")}, {VignetteDesaturation, 80}, {VignetteColorIntensity, 30}}, true},
    };
    // An unset or non-numeric variable reads as 0, so the test compares by default.
    const bool write = qEnvironmentVariableIntValue("VORLEN_WRITE_GOLDEN") == 1;
    const QString folder = QStringLiteral(VORLEN_TEST_SOURCE_DIR "/vorlen/golden");
    if (write)
        QDir().mkpath(folder);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LensBlur blur(layer, 1);
        if (c.selection)
            blur.host.SetMask(IntRect(20, 10, 70, 50), [](int x, int y) { return (x - 45) * (x - 45) + (y - 30) * (y - 30) < 300 ? 255.0 : 0.0; });
        for (auto const& [key, value] : c.set)
            blur.Set(key, value);
        ASSERT_EQ(int(blur.Render()), 0);
        // Rows from the top, three bytes per pixel, which is the order the pixmap format stores.
        std::vector<unsigned char> rgb;
        for (int y = 0; y < layer.bottom; ++y)
            for (int x = 0; x < layer.right; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    rgb.push_back((unsigned char)blur.host.OutputValue(x, y, ch));
        const QString path = folder + QStringLiteral("/%1.ppm").arg(QString::fromLatin1(c.name));
        if (write) {
            ASSERT_TRUE(WritePixmap(path, layer.right, layer.bottom, rgb)) << path.toStdString();
            // A writing run stores each image and compares nothing, so it takes a second run
            // without the variable to test against them.
            continue;
        }
        std::vector<unsigned char> golden;
        ASSERT_TRUE(ReadPixmap(path, layer.right, layer.bottom, golden))
            << path.toStdString() << " is missing: run with VORLEN_WRITE_GOLDEN=1 to make it";
        int worst = 0;
        for (size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(rgb[i]) - int(golden[i])));
        // Accepts a difference of one level, which rounding can cause.
        EXPECT_LE(worst, 1);
    }
}
