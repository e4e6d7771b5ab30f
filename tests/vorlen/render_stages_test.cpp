/*
 * Drives the four render stages directly and checks what they leave for one another. Set-up (stage
 * 0) fills the pipeline's shared parameters with planes, depth map and derived numbers; the depth
 * stage (1) splits and fills the depth map, the blur stage (2) splits the planes and the vignette
 * stage (3) splits the output. Division reads the shared data, so DivideIntoTasks is called after
 * the earlier stage's tasks have run or after a test has filled that data by hand. Two fixtures
 * rerun stages on one live filter over a fake host, so state carried between runs is tested too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "filter/FinalRender.h"
#include "filter/GeneralFilter.h"
#include "image/system/PlatformUtilities.h"
#include "support/FakeHostAdapter.h"
#include "support/TestHostMemory.h"
#include "vorlen/blur/BlurInputArea.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/stages/BlurRenderStage.h"
#include "vorlen/stages/GenerateDepthMapRenderStage.h"
#include "vorlen/stages/SetupRenderStage.h"
#include "vorlen/stages/VignetteRenderStage.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenSimulator.h"

namespace {

constexpr int64_t kGiB = int64_t(1) << 30;

// A live filter object over a fake host, so that the stages reach the host
// as they do in a render.
class WithHost
{
public:
    explicit WithHost(IntRect layer, int bytesPerChannel = 1,
                      PixelOrganization organization = PixelOrganization::Make(ColorSpace_RGB, 3, false))
        : host(organization, bytesPerChannel, layer)
    {
        // The factory goes in before the object is created, because Filter() casts the object's
        // filter to Vorlen without a check.
        InstallVorlenFilterFactory();
        object = CreateGeneralFilter(&host, 0);
    }
    ~WithHost()
    {
        // The destructor body runs before the members are destroyed, so the object goes away while
        // its host still exists. The factory is static and would otherwise stay installed for
        // later tests.
        DeleteGeneralFilter(object);
        GeneralFilter::SetFilterFactory(nullptr);
    }
    Vorlen& Filter() { return *static_cast<Vorlen*>(static_cast<GeneralFilter*>(object)->filter.get()); }
    FilterParametersMap Defaults() { return static_cast<GeneralFilter*>(object)->currentParameters; }

    FakeHostAdapter host;
    IGeneralFilter* object = nullptr;
};

// Runs the tasks one after another on the calling thread. An exception from one task leaves the
// loop at once, which the cancel and allocation tests rely on.
template <typename T>
void RunTasks(std::vector<boost::shared_ptr<RenderStageTask<T>>> const& tasks)
{
    for (auto const& task : tasks)
        task->Process();
}

// ---------------------------------------------------------------- blocks

TEST(VorlenPipeline, BlocksFollowTheInstalledMemory)
{
    Vorlen vorlen;
    OverridePhysicalMemoryBytesInstalled(4 * kGiB);
    const std::vector<IntRect> blocks = vorlen.Get16BitRenderPipeline()->DivideIntoBlocks(IntRect(0, 0, 6000, 4000));
    // Blocks have a side of 2880 here and are laid from the bottom up, left to right. The bottom
    // row starts at 4000 - 2880 = 1120; the remainders, 240 columns and 1120 rows, fall to the
    // right and to the top.
    const std::vector<IntRect> expected = {
        IntRect(0, 1120, 2880, 4000), IntRect(2880, 1120, 5760, 4000), IntRect(5760, 1120, 6000, 4000),
        IntRect(0, 0, 2880, 1120),    IntRect(2880, 0, 5760, 1120),    IntRect(5760, 0, 6000, 1120),
    };
    EXPECT_EQ(blocks, expected);
    EXPECT_TRUE(vorlen.Get8BitRenderPipeline()->DivideIntoBlocks(IntRect(0, 0, 0, 50)).empty());

    // Very little memory still gives blocks of 512.
    OverridePhysicalMemoryBytesInstalled(16 * 1024 * 1024);
    const std::vector<IntRect> small = vorlen.Get32BitRenderPipeline()->DivideIntoBlocks(IntRect(0, 0, 600, 600));
    ASSERT_EQ(small.size(), 4u);
    EXPECT_EQ(small[0], IntRect(0, 88, 512, 600));
    OverridePhysicalMemoryBytesInstalled(0);
}

// ---------------------------------------------------------------- division

TEST(VorlenStages, DivisionIntoTasks)
{
    TestHostMemory::Scope memory;
    Vorlen vorlen;
    VorlenRenderPipeline<unsigned char>& pipeline = *vorlen.Get8BitRenderPipeline();
    // The shared data is filled by hand in place of the set-up stage, as the later stages divide
    // the planes and depth map they find there.
    SharedVorlenParameters& s = pipeline.shared;
    s.depthMap.reset(new SingleChannelImage<float>(IntRect(0, 0, 7, 10)));
    for (int i = 0; i < 2; ++i)
        s.planes.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(IntRect(-2, -2, 30, 18))));
    RenderParameters<unsigned char> params;
    params.output.reset(new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, 28, 14)));
    const int64_t liveBefore = TestHostMemory::LiveBlocks();

    for (int n : {1, 3, 8}) {
        EXPECT_EQ(pipeline.stages[0]->DivideIntoTasks(n, &params).size(), 1u);
    }

    struct DepthCase { int n; std::vector<int> heights; };
    // Heights are rows / tasks rounded down, with the remainder added to the last strip: 10 / 4 =
    // 2, leaving 10 - 6 = 4. With 12 tasks the quotient is 0, so eleven strips are empty and the
    // last takes the ten rows.
    for (DepthCase const& c : {DepthCase{1, {10}}, DepthCase{4, {2, 2, 2, 4}}, DepthCase{12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10}}}) {
        // Two stale records of 1, 2, 3: the division must bring the vector to n entries and zero
        // them, or sums of an earlier run would leak into this one.
        s.focusCenterSums.assign(2, {1, 2, 3});
        auto tasks = pipeline.stages[1]->DivideIntoTasks(c.n, &params);
        ASSERT_EQ(tasks.size(), c.heights.size());
        ASSERT_EQ(s.focusCenterSums.size(), size_t(c.n));
        int top = 0;
        for (size_t i = 0; i < tasks.size(); ++i) {
            auto* task = dynamic_cast<GenerateDepthMapRenderStageTask<unsigned char>*>(tasks[i].get());
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(task->depthWindow->Rect(), IntRect(0, top, 7, top + c.heights[i]));
            EXPECT_FALSE(task->depthWindow->buffer.ownsData);
            // A record per task lets the strips add up their sums without a lock. The tasks point
            // into the vector, so it must not be resized while they are in use.
            EXPECT_EQ(task->focusCenter, &s.focusCenterSums[i]);
            EXPECT_EQ(task->focusCenter->sumWeight, 0.0f);
            top += c.heights[i];
        }
    }

    for (unsigned n : {1u, 4u, 5u}) {
        auto tasks = pipeline.stages[2]->DivideIntoTasks(int(n), &params);
        ASSERT_EQ(tasks.size(), n);
        int64_t covered = 0;
        for (size_t i = 0; i < tasks.size(); ++i) {
            auto* task = dynamic_cast<BlurRenderStageTask<unsigned char>*>(tasks[i].get());
            ASSERT_NE(task, nullptr);
            ASSERT_EQ(task->planeWindows.size(), 2u);
            IntRect const tile = task->planeWindows[0]->Rect();
            EXPECT_EQ(task->planeWindows[1]->Rect(), tile);
            EXPECT_EQ(task->planeWindows[1]->Data(), s.planes[1]->PixelAt(tile.left, tile.top));
            covered += tile.Area();
            // Tiles inside the plane that do not overlap and whose areas add up to its 32 x 20 =
            // 640 pixels leave no gap and give no pixel to two tasks.
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(tile.Overlaps(dynamic_cast<BlurRenderStageTask<unsigned char>*>(tasks[j].get())->planeWindows[0]->Rect()));
        }
        EXPECT_EQ(covered, s.planes[0]->Rect().Area());
        if (n == 1) {
            EXPECT_EQ(dynamic_cast<BlurRenderStageTask<unsigned char>*>(tasks[0].get())->planeWindows[0]->Rect(),
                      s.planes[0]->Rect());
        }
    }

    auto strips = pipeline.stages[3]->DivideIntoTasks(3, &params);
    ASSERT_EQ(strips.size(), 3u);
    auto* last = dynamic_cast<VignetteRenderStageTask<unsigned char>*>(strips[2].get());
    ASSERT_NE(last, nullptr);
    // The vignette works on the output, 14 rows here: 14 / 3 = 4, so the last strip starts at 8
    // and takes the remaining 6.
    EXPECT_EQ(last->tile->Rect(), IntRect(0, 8, 28, 14));
    EXPECT_EQ(TestHostMemory::LiveBlocks(), liveBefore) << "tasks hold views, not copies";
}

// ---------------------------------------------------------------- input areas

TEST(VorlenStages, PaddedImageArea)
{
    // The area grows by the margin on both sides, then right and bottom move out until width and
    // height are multiples of 16. Margin 3 makes 10 + 6 = 16, which fits; margin 4 makes 18, so
    // the width becomes 32 and the right edge -4 + 32 = 28.
    EXPECT_EQ(VorlenSimulator::ComputePaddedImageArea(IntRect(0, 0, 10, 10), Vector2<int>(3, 3)), IntRect(-3, -3, 13, 13));
    EXPECT_EQ(VorlenSimulator::ComputePaddedImageArea(IntRect(0, 0, 10, 10), Vector2<int>(4, 4)), IntRect(-4, -4, 28, 28));
    EXPECT_EQ(VorlenSimulator::ComputePaddedImageArea(IntRect(5, 5, 5, 5), Vector2<int>(0, 0)), IntRect(5, 5, 5, 5));
    EXPECT_EQ(VorlenSimulator::ComputePaddedImageArea(IntRect(0, 0, 17, 1), Vector2<int>(0, 2)), IntRect(0, -2, 32, 14));
    // Edges stay inside int32.
    const IntRect huge = VorlenSimulator::ComputePaddedImageArea(IntRect(INT32_MIN + 1, 0, INT32_MAX - 1, 16), Vector2<int>(5, 0));
    // INT32_MIN + 1 - 5 and INT32_MAX - 1 + 5 both lie outside the type, so the edges are held at
    // its limits instead of wrapping round.
    EXPECT_EQ(huge.left, INT32_MIN);
    EXPECT_EQ(huge.right, INT32_MAX);
}

TEST(VorlenStages, InputAreaOfTheSetupAndBlurStages)
{
    WithHost live(IntRect(0, 0, 3000, 2000));
    Vorlen& vorlen = live.Filter();
    struct Case { const char* what; int amount; int creamy; int zoom; IntRect block; IntRect expected; };
    // The layer's diagonal is 3605.55, so amount 20 gives a radius of 3605.55 x 0.2 x 0.05 =
    // 36.06. Creamy 10 scales it by 1.1, which rounds to 40, and another 16 makes 56. Width 100 +
    // 112 = 212 is padded to 224, so the right edge is 168; height 149 becomes 160 and the bottom
    // edge 104. Without blur the 16 remains.
    const Case cases[] = {
        {"defaults", 20, 10, 0, IntRect(0, 0, 100, 37), IntRect(-56, -56, 168, 104)},
        {"large block", 20, 10, 0, IntRect(0, 0, 2880, 2880), IntRect(-56, -56, 2936, 2936)},
        {"no blur", 0, 10, 0, IntRect(0, 0, 100, 37), IntRect(-16, -16, 128, 64)},
        {"negative amount counts as 0", -40, 10, 0, IntRect(0, 0, 100, 37), IntRect(-16, -16, 128, 64)},
        // Zoom 100: margin floor(16.12 x 5 x 1.1 + 0.5) = 89, then padded to 16.
        {"zoom 100", 20, 10, 100, IntRect(0, 0, 100, 37), IntRect(-89 - 16, -89 - 16, 100 + 89 + 10 + 16, 37 + 89 + 9 + 16)},
        {"negative zoom counts as 0", 20, 10, -25, IntRect(0, 0, 100, 37), IntRect(-56, -56, 168, 104)},
        {"negative creamy gives c = 1", 20, -50, 0, IntRect(0, 0, 100, 37), IntRect(-52, -52, 156, 92)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters p = live.Defaults();
        p.SetParameter(VorlenKeys::Amount, c.amount);
        p.SetParameter(VorlenKeys::Creamy, c.creamy);
        p.SetParameter(VorlenKeys::Zoom, c.zoom);
        RenderParameters<unsigned short> params;
        params.parameters = &p;
        for (int stage : {0, 2}) {
            IntRect input;
            Vector2<int> size;
            vorlen.Get16BitRenderPipeline()->stages[size_t(stage)]->InputAreaDesired(c.block, IntRect(), &params, size, input);
            EXPECT_EQ(input, c.expected) << "stage " << stage;
        }
        for (int stage : {1, 3}) {
            IntRect input;
            Vector2<int> size;
            vorlen.Get16BitRenderPipeline()->stages[size_t(stage)]->InputAreaDesired(c.block, IntRect(), &params, size, input);
            EXPECT_TRUE(input.IsEmpty()) << "stage " << stage << " reads no input";
        }
    }
    // Numbers that are not finite give no margin.
    EXPECT_EQ(ComputeBlurInputAreaDesired(NAN, 20, 10, 0, IntRect(0, 0, 16, 16)), IntRect(0, 0, 16, 16));
    // Infinity, unlike NaN, does move the edges, but to a bounded place: the left one ends at
    // exactly -1000000000, well inside int32.
    EXPECT_EQ(ComputeBlurInputAreaDesired(INFINITY, 20, 10, 0, IntRect(0, 0, 16, 16)).left, -1000000000);
}

// ---------------------------------------------------------------- progress weights

TEST(VorlenStages, ProgressWeights)
{
    Vorlen vorlen;
    auto& stages = vorlen.Get8BitRenderPipeline()->stages;
    FilterParametersMap defaults;
    vorlen.InitializeParameters(defaults);
    RenderParameters<unsigned char> params;

    struct Case { const char* what; int key; int value; double setup, depth, blur, vignette; };
    // The blur weighs 0.05 plus, when there is an amount, 0.6 + 0.3 x amount / 100: amount 20
    // gives 0.05 + 0.66 = 0.71 and amount 100 gives 0.95. The vignette's weight rises from 0.02 to
    // 0.1 once its intensity, of either sign, or its bleaching is not 0.
    const Case cases[] = {
        {"defaults", 0, 0, 0.0, 0.02, 0.05 + double(0.6f + 0.29999995f * 0.2f), 0.02},
        {"amount 0", VorlenKeys::Amount, 0, 0.0, 0.02, 0.05, 0.02},
        {"amount 100", VorlenKeys::Amount, 100, 0.0, 0.02, 0.05 + double(0.6f + 0.29999995f), 0.02},
        {"vignette intensity 1", VorlenKeys::VignetteColorIntensity, 1, 0.0, 0.02, 0.71, double(0.1f)},
        {"vignette intensity -1", VorlenKeys::VignetteColorIntensity, -1, 0.0, 0.02, 0.71, double(0.1f)},
        {"bleach 5", VorlenKeys::VignetteDesaturation, 5, 0.0, 0.02, 0.71, double(0.1f)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters p = defaults;
        if (c.key)
            p.SetParameter(c.key, c.value);
        params.parameters = &p;
        EXPECT_EQ(stages[0]->StageProgress(&params), c.setup);
        EXPECT_EQ(stages[1]->StageProgress(&params), c.depth);
        EXPECT_NEAR(stages[2]->StageProgress(&params), c.blur, 1e-6);
        // The vignette cases write the blur weight as the rounded decimal 0.71, which needs the
        // tolerance; the others repeat the float arithmetic and must match to the last bit.
        if (c.key != VorlenKeys::VignetteColorIntensity && c.key != VorlenKeys::VignetteDesaturation) {
            EXPECT_EQ(stages[2]->StageProgress(&params), c.blur);
        }
        EXPECT_EQ(stages[3]->StageProgress(&params), c.vignette);
    }
    EXPECT_EQ(double(0.1f), 0.10000000149011612);
}

// ---------------------------------------------------------------- set-up

class SetupStage : public ::testing::Test
{
protected:
    // The 40 x 30 layer has a diagonal of exactly 50, which keeps the expected radii simple. The
    // output is smaller than the layer and the input, so a plane sized from the wrong rectangle
    // shows at once.
    SetupStage() : live(IntRect(0, 0, 40, 30), 1, PixelOrganization::Make(ColorSpace_RGB, 3, true))
    {
        parameters = live.Defaults();
        params.layerArea = IntRect(0, 0, 40, 30);
        params.scaledLayerArea = params.layerArea;
        params.output.reset(new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(8, 4, 24, 20)));
        params.input.reset(new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, 40, 30)));
        params.input->Fill(255, params.input->Rect());
        // params keeps pointers to members of this fixture, so the next run sees a later
        // SetParameter without being handed the parameters again.
        params.parameters = &parameters;
        params.abortTester = &never;
        mask.reset(new SingleChannelImage<unsigned char>(IntRect(0, 0, 40, 30)));
        mask->Fill(0, mask->Rect());
    }

    SharedVorlenParameters& Shared() { return live.Filter().Get8BitRenderPipeline()->shared; }
    void RunSetup()
    {
        RunTasks(live.Filter().Get8BitRenderPipeline()->stages[0]->DivideIntoTasks(4, &params));
    }
    void WithSelection()
    {
        live.host.selectionExistsOverride = true;
        live.host.selectionExists = true;
        params.mask = mask.get();
    }

    WithHost live;
    FilterParametersMap parameters;
    RenderParameters<unsigned char> params;
    NeverAbort never;
    std::unique_ptr<SingleChannelImage<unsigned char>> mask;
};

TEST_F(SetupStage, WithoutSelection)
{
    live.host.currentFile = 3;
    live.Filter().Get8BitRenderPipeline()->baseRandomSeed = 500;
    parameters.SetParameter(VorlenKeys::PreviewDisplayMode, VorlenValues::PreviewDepthMap);
    RunSetup();
    SharedVorlenParameters& s = Shared();
    EXPECT_FALSE(s.hasOpacityPlane) << "fully opaque everywhere";
    EXPECT_EQ(s.colorChannelCount, 3);
    EXPECT_EQ(s.planeCount, 3);
    EXPECT_FALSE(s.selectionExists);
    EXPECT_EQ(s.previewDisplayMode, VorlenValues::PreviewNormal) << "a final render always renders normally";
    EXPECT_EQ(s.smoothing, 0.0f);
    EXPECT_EQ(s.margin, Vector2<int>(0, 0));
    EXPECT_EQ(s.edgeSharpness, 1.0f);
    EXPECT_EQ(s.gamma, 2.2f);
    EXPECT_EQ(s.randomSeed, 503);
    ASSERT_EQ(s.planes.size(), 3u);
    for (auto const& plane : s.planes)
        EXPECT_EQ(plane->Rect(), IntRect(8, 4, 24, 20));
    // The depth map spans the whole layer, not the output as the planes do, so the later blocks of
    // a run can use it too.
    ASSERT_TRUE(s.depthMap);
    EXPECT_EQ(s.depthMap->Rect(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(s.blurRegions.GetRegionCount(), 1);
    EXPECT_EQ(s.vignetteRegions.GetRegionCount(), 1);
    EXPECT_FLOAT_EQ(s.blurRadius, 50.0f * 0.2f * 0.05f);

    params.preview = true;
    parameters.SetParameter(VorlenKeys::BlurRegions, QString());
    RunSetup();
    EXPECT_EQ(s.previewDisplayMode, VorlenValues::PreviewDepthMap);
    EXPECT_EQ(s.blurRegions.GetRegionCount(), 0);
}

TEST_F(SetupStage, SmoothingMarginsWithSelection)
{
    WithSelection();
    // The smoothing radius is blending / 20 with blending held to 100 at most, so 400 gives 5 like
    // 100. Float rounding makes 10 give 0.49999997, and four times that, rounded up, is still 2.
    // The literals are written out because the comparison is exact.
    struct Case { int blending; float smoothing; int margin; };
    // The antialiasing's reach: four times the smoothing radius, rounded up.
    const Case cases[] = {{10, 0.49999997f, 2}, {30, 1.4999999f, 6}, {50, 2.5f, 10}, {100, 5.0f, 20}, {0, 0.0f, 0},
                          {400, 5.0f, 20}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.blending);
        parameters.SetParameter(VorlenKeys::SmoothBlending, c.blending);
        RunSetup();
        SharedVorlenParameters& s = Shared();
        EXPECT_TRUE(s.selectionExists);
        EXPECT_EQ(s.smoothing, c.smoothing);
        EXPECT_EQ(s.margin, Vector2<int>(c.margin, c.margin));
        // The planes grow past the output by the margin, so smoothing at the output's edge has
        // samples to read. With margin 20 they start at (-12, -16), outside the layer.
        EXPECT_EQ(s.planes[0]->Rect(), IntRect(8, 4, 24, 20).Expanded(c.margin));
    }
}

TEST_F(SetupStage, SelectionNeedsTheHostsWordAndAMask)
{
    // The runs pass a host's yes without a mask, a mask with a host's no, and finally both. They
    // share one pipeline, so the last also shows that an earlier false does not stick.
    live.host.selectionExistsOverride = true;
    live.host.selectionExists = true;
    params.mask = nullptr;
    RunSetup();
    EXPECT_FALSE(Shared().selectionExists) << "no mask in the render";
    live.host.selectionExists = false;
    params.mask = mask.get();
    RunSetup();
    EXPECT_FALSE(Shared().selectionExists) << "the host has no selection";
    live.host.selectionExists = true;
    RunSetup();
    EXPECT_TRUE(Shared().selectionExists);
}

TEST_F(SetupStage, BlurRadius)
{
    struct Case { int amount; int zoom; float radius; };
    const float d = 50.0f; // the 40 x 30 layer's diagonal
    // Amount 100 gives the largest radius, 50 x 0.05 = 2.5; zoom 100 divides it by the square root
    // of 5, to about 1.12. Amounts outside 0 to 100 are clamped, and the negative zoom acts like
    // 0.
    const Case cases[] = {{100, 0, d * 0.05f}, {-10, 0, 0.0f}, {100, 100, d * 0.05f / std::sqrt(5.0f)},
                          {100, -25, d * 0.05f}, {300, 0, d * 0.05f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.zoom);
        parameters.SetParameter(VorlenKeys::Amount, c.amount);
        parameters.SetParameter(VorlenKeys::Zoom, c.zoom);
        RunSetup();
        EXPECT_FLOAT_EQ(Shared().blurRadius, c.radius);
        EXPECT_TRUE(std::isfinite(Shared().blurRadius));
        EXPECT_EQ(Shared().parameters.GetParameter<int>(VorlenKeys::Amount), std::clamp(c.amount, 0, 100));
    }
}

TEST_F(SetupStage, OpacityPlaneWhenSomePixelIsTransparent)
{
    // The last pixel of the input, one step below full and outside the output rectangle: finding
    // it takes a scan of the whole input. This one pixel is enough to add a fourth plane.
    params.input->PixelAt(39, 29)[3] = 254;
    RunSetup();
    EXPECT_TRUE(Shared().hasOpacityPlane);
    EXPECT_EQ(Shared().planeCount, 4);
    EXPECT_EQ(Shared().planes.size(), 4u);
}

TEST_F(SetupStage, RepeatedSetupReplacesThePlanesWithoutLeaking)
{
    TestHostMemory::Scope memory;
    const int64_t before = TestHostMemory::LiveBlocks();
    RunSetup();
    const int64_t live1 = TestHostMemory::LiveBlocks();
    EXPECT_EQ(live1 - before, 4) << "three planes and the depth map";
    // A plane held elsewhere must not be written over, so the next run puts a new one in its
    // place. The live count then rises by 1, for the old plane that held keeps alive.
    boost::shared_ptr<SingleChannelImage<float>> held = Shared().planes[0];
    RunSetup();
    EXPECT_NE(Shared().planes[0], held);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live1 + 1) << "the held plane stays alive";
    held.reset();
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live1);

    // Planes and depth map that nothing else holds are kept for the same area.
    std::vector<SingleChannelImage<float> const*> kept;
    // Raw pointers, because a shared_ptr here would itself count as a holder and force new images.
    for (auto const& plane : Shared().planes)
        kept.push_back(plane.get());
    kept.push_back(Shared().depthMap.get());
    RunSetup();
    std::vector<SingleChannelImage<float> const*> again;
    for (auto const& plane : Shared().planes)
        again.push_back(plane.get());
    again.push_back(Shared().depthMap.get());
    EXPECT_EQ(again, kept);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live1);

    // Failing allocation (every image held elsewhere, so all are made anew):
    // the exception reaches the driver.
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> holders = Shared().planes;
    holders.push_back(Shared().depthMap);
    // Without the holders the images would be used again, nothing would be allocated for them and
    // the failure could not show.
    TestHostMemory::FailFromCall(2);
    EXPECT_THROW(RunSetup(), std::bad_alloc);
    TestHostMemory::Reset();
}

TEST_F(SetupStage, CancelChangesNothing)
{
    struct Cancelled : SimpleAbortTester
    {
        bool Test() const override { return true; }
    } cancelled;
    params.abortTester = &cancelled;
    // The exception must come before the shared parameters are filled: no planes and no depth map
    // may be left behind for a later stage to divide.
    EXPECT_THROW(RunSetup(), RenderAbortException);
    EXPECT_TRUE(Shared().planes.empty());
    EXPECT_FALSE(Shared().depthMap);
}

// ---------------------------------------------------------------- opacity and unpacking

TEST(Unpacking, UsefulOpacity)
{
    struct Case { const char* what; bool hasOpacity; bool opacityLast; double value; bool expected; };
    const Case cases[] = {
        {"no opacity", false, true, 0.0, false},
        {"all full", true, true, 1.0, false},
        {"one below full", true, true, 0.5, true},
        {"opacity first, one below", true, false, 0.5, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelOrganization o = PixelOrganization::Make(ColorSpace_RGB, 3, c.hasOpacity, c.opacityLast);
        Image<unsigned char> image8(o, IntRect(0, 0, 3, 2));
        image8.Fill(255, image8.Rect());
        Image<unsigned short> image16(o, IntRect(0, 0, 3, 2));
        image16.Fill(32768, image16.Rect());
        Image<float> imageF(o, IntRect(0, 0, 3, 2));
        imageF.Fill(1.0f, imageF.Rect());
        if (c.hasOpacity) {
            // The opacity sample sits last or first in the pixel, so its position comes from the
            // organization. The pixel changed is the last of the 3 x 2 image, which a scan that
            // ends early would miss.
            const int at = o.OpacityIndex();
            image8.PixelAt(2, 1)[at] = (unsigned char)(c.value * 255);
            image16.PixelAt(2, 1)[at] = (unsigned short)(c.value * 32768);
            imageF.PixelAt(2, 1)[at] = float(c.value);
            // A colour value below full never counts.
            image8.PixelAt(0, 0)[o.FirstColorIndex()] = 0;
        }
        EXPECT_EQ(HasUsefulOpacityChannel(image8), c.expected);
        EXPECT_EQ(HasUsefulOpacityChannel(image16), c.expected);
        EXPECT_EQ(HasUsefulOpacityChannel(imageF), c.expected);
    }
    // 16-bit values above 32768 count as full; 32767 does not.
    Image<unsigned short> image16(PixelOrganization::Make(ColorSpace_RGB, 1, true), IntRect(0, 0, 2, 1));
    image16.Fill(40000, image16.Rect());
    EXPECT_FALSE(HasUsefulOpacityChannel(image16));
    image16.PixelAt(1, 0)[1] = 32767;
    EXPECT_TRUE(HasUsefulOpacityChannel(image16));
}

std::vector<boost::shared_ptr<SingleChannelImage<float>>> Planes(int count, IntRect const& r)
{
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> planes;
    for (int i = 0; i < count; ++i)
        planes.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(r)));
    return planes;
}

TEST(Unpacking, LinearPremultipliedPlanesAndTheirInverse)
{
    const float gamma = 2.2f;
    Image<float> input(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, 1, 1));
    float* p = input.PixelAt(0, 0);
    p[0] = 0.5f, p[1] = 1.0f, p[2] = 0.0f, p[3] = 0.5f;
    auto planes = Planes(4, IntRect(0, 0, 1, 1));
    UnpackInputChannels(input, gamma, 3, 4, true, planes);
    // Colour and opacity are both raised to 2.2 and then multiplied: 0.5 gives 0.2176, and 0.2176
    // x 0.2176 = 0.0474. Full colour keeps the bare opacity, 0.2176, and black stays 0.
    EXPECT_EQ(*planes[0]->PixelAt(0, 0), powf(0.5f, gamma) * powf(0.5f, gamma));
    EXPECT_NEAR(*planes[0]->PixelAt(0, 0), 0.0474f, 1e-4);
    EXPECT_NEAR(*planes[3]->PixelAt(0, 0), 0.2176f, 1e-4);
    EXPECT_EQ(*planes[1]->PixelAt(0, 0), powf(0.5f, gamma));
    EXPECT_EQ(*planes[2]->PixelAt(0, 0), 0.0f);
    // The output stage's inverse gives the input back.
    const float opacity = powf(*planes[3]->PixelAt(0, 0), 1.0f / gamma);
    // The division by the opacity plane comes before the root, as both planes hold linear values
    // at that point: 0.0474 / 0.2176 = 0.2176, which the power 1 / 2.2 turns back into 0.5.
    const float colour = powf(*planes[0]->PixelAt(0, 0) / *planes[3]->PixelAt(0, 0), 1.0f / gamma);
    EXPECT_NEAR(opacity, 0.5f, 1e-6);
    EXPECT_NEAR(colour, 0.5f, 1e-6);

    // Without an opacity plane, opacity is ignored; 8-bit and 16-bit samples
    // are normalised first; opacity first moves the colours by one.
    Image<unsigned char> in8(PixelOrganization::Make(ColorSpace_RGB, 1, true, false), IntRect(0, 0, 1, 1));
    in8.PixelAt(0, 0)[0] = 51;  // opacity
    in8.PixelAt(0, 0)[1] = 102; // colour
    auto one = Planes(1, IntRect(0, 0, 1, 1));
    // 51 / 255 = 0.2 and 102 / 255 = 0.4. Without an opacity plane the colour is stored
    // unmultiplied, as 0.4 to the power 2.2, even though the image has an opacity sample.
    UnpackInputChannels(in8, gamma, 1, 1, false, one);
    EXPECT_EQ(*one[0]->PixelAt(0, 0), powf(102.0f / 255.0f, gamma));
    auto two = Planes(2, IntRect(0, 0, 1, 1));
    UnpackInputChannels(in8, gamma, 1, 2, true, two);
    EXPECT_EQ(*two[1]->PixelAt(0, 0), powf(51.0f / 255.0f, gamma));
    EXPECT_EQ(*two[0]->PixelAt(0, 0), powf(102.0f / 255.0f, gamma) * powf(51.0f / 255.0f, gamma));

    Image<unsigned short> in16(PixelOrganization::Make(ColorSpace_Gray, 1, false), IntRect(0, 0, 1, 1));
    in16.PixelAt(0, 0)[0] = 16384;
    UnpackInputChannels(in16, gamma, 1, 1, false, one);
    EXPECT_EQ(*one[0]->PixelAt(0, 0), powf(0.5f, gamma));
}

TEST(Unpacking, PositionsBeyondTheInputReadMirroredPixels)
{
    const IntRect inside(10, 20, 14, 23);
    Image<unsigned char> input(PixelOrganization::Make(ColorSpace_Gray, 1, false), inside);
    // Tens tell the column and hundreds the row, so a wrong source pixel shows up as a wrong
    // value; the largest, 30 + 200 = 230, still fits 8 bits.
    for (int y = inside.top; y < inside.bottom; ++y)
        for (int x = inside.left; x < inside.right; ++x)
            input.PixelAt(x, y)[0] = (unsigned char)(10 * (x - 10) + 100 * (y - 20));
    // Three more on each side of a 4 x 3 image: mirroring row 17 about row 20 gives 23, which is
    // still outside, so a single mirroring is not enough there.
    const IntRect around = inside.Expanded(3);
    auto planes = Planes(1, around);
    UnpackInputChannels(input, 1.0f, 1, 1, false, planes);
    for (int y = around.top; y < around.bottom; ++y)
        for (int x = around.left; x < around.right; ++x) {
            const Vector2<int> source = inside.ReflectInside(Vector2<int>(x, y));
            EXPECT_EQ(*planes[0]->PixelAt(x, y), float(input.PixelAt(source.x, source.y)[0]) / 255.0f) << x << "," << y;
        }
    // Column 9 takes column 11, not 10: the edge pixel is the mirror itself and is not repeated.
    EXPECT_EQ(*planes[0]->PixelAt(9, 20), *planes[0]->PixelAt(11, 20)) << "mirrored about the first column";
}

// Wide rows take the input's own columns pixelStep apart and the mirrored
// ones through a table, and stream whole aligned groups of four: every sample
// of every row, whatever its alignment, keeps the formula.
template <typename T>
void ExpectUnpackedSamples(PixelOrganization const& organization, IntRect const& inside, IntRect const& area,
                           bool withOpacityPlane)
{
    const float gamma = 2.2f;
    Image<T> input(organization, inside);
    // A fixed start makes the pattern repeatable. The generator wraps modulo 2^32, where the low
    // bits repeat after few steps, so the lowest eight are shifted out. The modulus 32769 lets
    // 16-bit samples reach full scale, 32768.
    uint32_t state = 12345;
    for (int y = inside.top; y < inside.bottom; ++y) {
        T* p = input.PixelAt(inside.left, y);
        for (int i = 0; i < inside.Width() * input.pixelStep; ++i) {
            state = state * 1664525u + 1013904223u;
            p[i] = T((state >> 8) % (sizeof(T) == 1 ? 256u : 32769u));
        }
    }
    const int colours = organization.colorChannels;
    const int planeCount = colours + (withOpacityPlane ? 1 : 0);
    auto planes = Planes(planeCount, area);
    UnpackInputChannels(input, gamma, colours, planeCount, withOpacityPlane, planes);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const Vector2<int> source = inside.ReflectInside(Vector2<int>(x, y));
            T const* pixel = input.PixelAt(source.x, source.y);
            const float alpha =
                withOpacityPlane ? powf(NormalizedSample(pixel[organization.OpacityIndex()]), gamma) : 1.0f;
            for (int k = 0; k < colours; ++k) {
                // The powers are taken first and multiplied afterwards, since the comparison is
                // exact and another grouping could change the last bit.
                const float expected =
                    powf(NormalizedSample(pixel[organization.FirstColorIndex() + k]), gamma) * alpha;
                ASSERT_EQ(*planes[size_t(k)]->PixelAt(x, y), expected) << "plane " << k << " at " << x << "," << y;
            }
            if (withOpacityPlane) {
                ASSERT_EQ(*planes[size_t(colours)]->PixelAt(x, y), alpha) << "opacity at " << x << "," << y;
            }
        }
}

TEST(Unpacking, WideRowsKeepTheFormulaAtEveryColumn)
{
    // The areas below are 49, 45, 35 and 47 columns wide, none a multiple of four, so groups of
    // four leave a rest. They pass the 37-column input by 5 and 7 columns, by 4 and 4, not at all,
    // and by 12 on the right.
    const IntRect inside(3, -2, 40, 4);
    {
        SCOPED_TRACE("16-bit RGB, mirrored margins");
        ExpectUnpackedSamples<unsigned short>(PixelOrganization::Make(ColorSpace_RGB, 3, false), inside,
                                              IntRect(-2, -4, 47, 5), false);
    }
    {
        SCOPED_TRACE("16-bit RGBA with its opacity plane");
        ExpectUnpackedSamples<unsigned short>(PixelOrganization::Make(ColorSpace_RGB, 3, true), inside,
                                              IntRect(-1, -3, 44, 4), true);
    }
    {
        SCOPED_TRACE("8-bit opacity first, with its opacity plane, inside only");
        ExpectUnpackedSamples<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, true, false), inside,
                                             IntRect(4, -2, 39, 4), true);
    }
    {
        SCOPED_TRACE("8-bit grey, wider than the input on the right only");
        ExpectUnpackedSamples<unsigned char>(PixelOrganization::Make(ColorSpace_Gray, 1, false), inside,
                                             IntRect(5, -2, 52, 2), false);
    }
}

// ---------------------------------------------------------------- depth map

TEST(DepthMap, SelectionRamp)
{
    struct Case { float sharpness; float mask; bool inverted; float expected; };
    // Sharpness narrows a ramp centred on 0.5. At 0 the mask passes through; at 0.5 the ramp runs
    // from 0.25 to 0.75, so 0.625 gives (0.625 - 0.25) / 0.5 = 0.75; at 1 it is a step, where
    // exactly 0.5 is still 0 and 0.5001 is already 1. With inversion 0.3 becomes 0.7 at sharpness
    // 0.
    const Case cases[] = {
        {0.0f, 128.0f / 255.0f, false, 128.0f / 255.0f},
        {0.0f, 0.3f, true, 1.0f - 0.3f},
        {1.0f, 0.5f, false, 0.0f},
        {1.0f, 0.5001f, false, 1.0f},
        {1.0f, 128.0f / 255.0f, false, 1.0f},
        {1.0f, 0.2f, true, 1.0f},
        {0.5f, 0.25f, false, 0.0f},
        {0.5f, 0.5f, false, 0.5f},
        {0.5f, 0.75f, false, 1.0f},
        {0.5f, 0.625f, false, 0.75f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sharpness << " " << c.mask << " " << c.inverted);
        SingleChannelImage<float> mask(IntRect(0, 0, 1, 1));
        *mask.PixelAt(0, 0) = c.mask;
        // The column at x = -1 has no mask pixel. It must still be written: 0 as not selected, or
        // 1 when the selection is inverted.
        SingleChannelImage<float> focus(IntRect(-1, 0, 1, 1)); // one pixel outside the mask
        GenerateFromSelectionMask(focus, mask, c.sharpness, c.inverted);
        EXPECT_FLOAT_EQ(*focus.PixelAt(0, 0), c.expected);
        EXPECT_EQ(*focus.PixelAt(-1, 0), c.inverted ? 1.0f : 0.0f) << "outside the mask nothing is selected";
    }
    // 8-bit and 16-bit masks are normalised.
    SingleChannelImage<unsigned char> mask8(IntRect(0, 0, 1, 1));
    *mask8.PixelAt(0, 0) = 128;
    SingleChannelImage<unsigned short> mask16(IntRect(0, 0, 1, 1));
    *mask16.PixelAt(0, 0) = 8192;
    SingleChannelImage<float> focus(IntRect(0, 0, 1, 1));
    GenerateFromSelectionMask(focus, mask8, 0.0f, false);
    EXPECT_EQ(*focus.PixelAt(0, 0), 128.0f / 255.0f);
    GenerateFromSelectionMask(focus, mask16, 0.0f, false);
    EXPECT_EQ(*focus.PixelAt(0, 0), 0.25f);
}

class DepthMapStage : public ::testing::Test
{
protected:
    // Layer, input, output and mask share one 20 x 12 rectangle, and the depth strips are cut from
    // its 12 rows, so y tells which task wrote a pixel.
    DepthMapStage() : live(IntRect(0, 0, 20, 12))
    {
        parameters = live.Defaults();
        params.layerArea = IntRect(0, 0, 20, 12);
        params.scaledLayerArea = params.layerArea;
        params.output.reset(new Image<float>(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, 20, 12)));
        params.input.reset(new Image<float>(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, 20, 12)));
        params.input->Fill(0.5f, params.input->Rect());
        params.parameters = &parameters;
        mask.reset(new SingleChannelImage<float>(IntRect(0, 0, 20, 12)));
        mask->Fill(0.0f, mask->Rect());
    }
    VorlenRenderPipeline<float>& Pipeline() { return *live.Filter().Get32BitRenderPipeline(); }
    void Run(int threads)
    {
        // Set-up has to finish first: it makes the depth map that the next line divides into
        // strips.
        RunTasks(Pipeline().stages[0]->DivideIntoTasks(threads, &params));
        RunTasks(Pipeline().stages[1]->DivideIntoTasks(threads, &params));
    }
    void WithSelection()
    {
        live.host.selectionExistsOverride = true;
        live.host.selectionExists = true;
        params.mask = mask.get();
    }

    WithHost live;
    FilterParametersMap parameters;
    RenderParameters<float> params;
    std::unique_ptr<SingleChannelImage<float>> mask;
};

TEST_F(DepthMapStage, NoSelectionNoRegionsBlursEverything)
{
    parameters.SetParameter(VorlenKeys::BlurRegions, QStringLiteral("0"));
    parameters.SetParameter(VorlenKeys::Zoom, 50);
    Run(3);
    SingleChannelImage<float> const& depth = *Pipeline().shared.depthMap;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(*depth.PixelAt(x, y), 0.0f);
    // Zoom 50 would call for focus sums, yet with no selection they stay 0; the records still
    // exist, one for each of the 3 tasks.
    ASSERT_EQ(Pipeline().shared.focusCenterSums.size(), 3u);
    for (auto const& record : Pipeline().shared.focusCenterSums)
        EXPECT_EQ(record.sumWeight, 0.0f) << "no sums without a selection";
}

TEST_F(DepthMapStage, RegionsUniteWithTheSelection)
{
    WithSelection();
    // An edge sharpness of 0 passes the mask's 0.5 through; at full sharpness it would turn to 0
    // and the selected half would vanish.
    parameters.SetParameter(VorlenKeys::SharpenSelectionEdge, 0);
    mask->Fill(0.5f, IntRect(0, 0, 20, 6)); // the top half half selected
    Run(4);

    // The same regions added to the mask by hand.
    SingleChannelImage<float> expected(IntRect(0, 0, 20, 12));
    expected.Fill(0.0f, expected.Rect());
    expected.Fill(0.5f, IntRect(0, 0, 20, 6));
    MultipleRegions regions;
    regions.SetValueWithText(Vorlen::DefaultRegionsText());
    regions.AddToMask<float>(expected, params.scaledLayerArea);

    SingleChannelImage<float> const& depth = *Pipeline().shared.depthMap;
    // Guards against an empty pass: from row 6 down the mask is 0, so a value above 0 there must
    // come from a region. Without this check, two maps lacking regions would also agree.
    bool someRegion = false;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(*depth.PixelAt(x, y), *expected.PixelAt(x, y)) << x << "," << y;
            someRegion = someRegion || (y >= 6 && *depth.PixelAt(x, y) > 0.0f);
        }
    EXPECT_TRUE(someRegion);
    for (auto const& record : Pipeline().shared.focusCenterSums)
        EXPECT_EQ(record.sumWeight, 0.0f) << "Zoom 0 takes no sums";
}

TEST_F(DepthMapStage, FocusCentreRecord)
{
    WithSelection();
    parameters.SetParameter(VorlenKeys::SharpenSelectionEdge, 0);
    parameters.SetParameter(VorlenKeys::BlurRegions, QStringLiteral("0"));
    parameters.SetParameter(VorlenKeys::Zoom, 1);
    *mask->PixelAt(10, 5) = 1.0f;
    *mask->PixelAt(11, 5) = 0.5f;
    // Sums are weighted by the map's values: x gives 10 * 1 + 11 * 0.5 = 15.5, y gives 5 + 2.5 =
    // 7.5 and the weight is 1.5, which puts the centre at x 10.33. Two tasks split the 12 rows at
    // 6; row 5 belongs to the first, so the second record stays 0.
    Run(2);
    auto const& sums = Pipeline().shared.focusCenterSums;
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].sumX, 15.5f);
    EXPECT_EQ(sums[0].sumY, 7.5f);
    EXPECT_EQ(sums[0].sumWeight, 1.5f);
    EXPECT_EQ(sums[1].sumWeight, 0.0f);

    // Inverted, the selected pixels become the blurred ones.
    parameters.SetParameter(VorlenKeys::InvertedSelection, true);
    Run(1);
    EXPECT_EQ(*Pipeline().shared.depthMap->PixelAt(10, 5), 0.0f);
    EXPECT_EQ(*Pipeline().shared.depthMap->PixelAt(11, 5), 0.5f);
    EXPECT_EQ(*Pipeline().shared.depthMap->PixelAt(0, 0), 1.0f);
}

TEST_F(DepthMapStage, ParallelStripsGiveTheSameMap)
{
    WithSelection();
    parameters.SetParameter(VorlenKeys::Zoom, 30);
    parameters.SetParameter(VorlenKeys::SharpenSelectionEdge, 40);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            *mask->PixelAt(x, y) = float((x * 7 + y * 3) % 11) / 10.0f;
    Run(1);
    SingleChannelImage<float> single(IntRect(0, 0, 20, 12));
    // Copied, since the next set-up may use the same depth map again and the tasks would write
    // over the values to compare with.
    single.CopyFrom(*Pipeline().shared.depthMap);
    const SharedVorlenParameters::DepthMapWeightedFocusCenter whole = Pipeline().shared.focusCenterSums[0];

    RunTasks(Pipeline().stages[0]->DivideIntoTasks(7, &params));
    auto tasks = Pipeline().stages[1]->DivideIntoTasks(7, &params);
    // Plain threads: the check is that the tasks share nothing they write.
    std::vector<std::thread> threads;
    // Capturing task by value gives the thread its own shared_ptr. An exception leaving Process
    // here would end the program, as nothing in the thread catches it.
    for (auto const& task : tasks)
        threads.emplace_back([task] { task->Process(); });
    for (std::thread& t : threads)
        t.join();
    float sumX = 0, sumY = 0, sumWeight = 0;
    for (auto const& record : Pipeline().shared.focusCenterSums) {
        sumX += record.sumX;
        sumY += record.sumY;
        sumWeight += record.sumWeight;
    }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(*Pipeline().shared.depthMap->PixelAt(x, y), *single.PixelAt(x, y));
    EXPECT_GT(whole.sumWeight, 0.0f);
    // The map must match exactly, but the sums are floats added in another order, per strip and
    // then together, so a relative tolerance of a thousandth absorbs the rounding.
    EXPECT_NEAR(sumX, whole.sumX, 1e-3f * whole.sumX);
    EXPECT_NEAR(sumY, whole.sumY, 1e-3f * whole.sumY);
    EXPECT_NEAR(sumWeight, whole.sumWeight, 1e-3f * whole.sumWeight);
}

TEST_F(DepthMapStage, LaterBlocksOfARunKeepTheFirstBlocksMap)
{
    WithSelection();
    parameters.SetParameter(VorlenKeys::SharpenSelectionEdge, 0);
    parameters.SetParameter(VorlenKeys::BlurRegions, QStringLiteral("0"));
    parameters.SetParameter(VorlenKeys::Zoom, 1);
    mask->Fill(1.0f, IntRect(2, 2, 6, 6));
    Run(2);
    SharedVorlenParameters& s = Pipeline().shared;
    SingleChannelImage<float> const* first = s.depthMap.get();
    ASSERT_EQ(*first->PixelAt(3, 3), 1.0f);
    // The 4 x 4 patch lies in rows 2 to 5, inside the first of the two strips, so the first record
    // carries its whole weight.
    const float firstWeight = s.focusCenterSums[0].sumWeight;
    ASSERT_GT(firstWeight, 0.0f);

    // A changed mask shows which blocks compute the map again.
    mask->Fill(0.0f, mask->Rect());
    struct Case { const char* name; int blockIndex; bool heldElsewhere; bool kept; };
    const Case cases[] = {
        {"a later block", 1, false, true},
        {"a later block, the map held elsewhere", 2, true, false},
        {"the first block of a new run", 0, false, false},
    };
    for (Case const& c : cases) {
        // Each case starts from the first block's map.
        params.blockIndex = 0;
        mask->Fill(1.0f, IntRect(2, 2, 6, 6));
        Run(2);
        mask->Fill(0.0f, mask->Rect());
        // An outside holder makes set-up replace the map instead of keeping it, so even a later
        // block has to compute it. The holder is dropped at the end of the case.
        boost::shared_ptr<SingleChannelImage<float>> holder = c.heldElsewhere ? s.depthMap : nullptr;
        params.blockIndex = c.blockIndex;
        RunTasks(Pipeline().stages[0]->DivideIntoTasks(2, &params));
        const auto tasks = Pipeline().stages[1]->DivideIntoTasks(2, &params);
        // An empty task list means that the present map stands: the old 1 at (3, 3) survives
        // although the mask is now 0.
        EXPECT_EQ(tasks.empty(), c.kept) << c.name;
        RunTasks(tasks);
        EXPECT_EQ(*s.depthMap->PixelAt(3, 3), c.kept ? 1.0f : 0.0f) << c.name;
        ASSERT_FALSE(s.focusCenterSums.empty()) << c.name;
        // The sums belong to the map: a kept map needs its old records, and a new one must not add
        // to them.
        EXPECT_EQ(s.focusCenterSums[0].sumWeight, c.kept ? firstWeight : 0.0f) << c.name;
    }
}

// A preview's run without a selection keeps the map of an earlier run at its
// size that every strip finished and the same regions made; anything else
// makes the map anew. The map's focus bins stay with it: a new map starts
// with none.
TEST_F(DepthMapStage, APreviewKeepsAWholeMapOfTheSameRegions)
{
    params.preview = true;
    // The depth stage's task count; all of them run, or only the first. Each
    // run marks the map's bins and checks that a kept map kept them.
    const std::vector<uint64_t> mark{ 7 };
    const std::vector<float> markSum{ 0.5f };
    // Runs set-up and the depth stage once and returns the number of depth tasks: 3 when the map
    // is made, 0 when it is kept. The calls below build on one another, so their order matters.
    auto depthRun = [&](bool whole) {
        RunTasks(Pipeline().stages[0]->DivideIntoTasks(3, &params));
        const auto tasks = Pipeline().stages[1]->DivideIntoTasks(3, &params);
        FocusBinningCache* bins = Pipeline().shared.depthMapSource.bins.get();
        std::vector<uint64_t> count;
        std::vector<float> sum;
        // Marks left by the run before must be found exactly when there is nothing to do; a new
        // map that still found them would pair old bins with new values.
        EXPECT_TRUE(bins && bins->Find(1, count, sum) == tasks.empty());
        if (whole)
            RunTasks(tasks);
        else if (!tasks.empty())
            tasks[0]->Process();
        if (bins)
            bins->Keep(1, mark, markSum);
        return tasks.size();
    };
    const QString regions = QStringLiteral("3 0 1 0.04 0.03 0.08 0.06 0.3 0.3 2 -0.2 -0.1 50 0.02 0.5 1 "
                                           "3 0.16 0.1 50 0.02 -0.4 1");
    EXPECT_EQ(depthRun(true), 3u);
    EXPECT_EQ(depthRun(true), 0u);
    parameters.SetParameter(VorlenKeys::Amount, 31); // not part of the map
    EXPECT_EQ(depthRun(true), 0u);
    parameters.SetParameter(VorlenKeys::BlurRegions, regions);
    // New regions make 3 tasks, but only the first runs. The next call has the same regions and
    // still gets 3, as matching regions do not make up for unfinished strips.
    EXPECT_EQ(depthRun(false), 3u);
    EXPECT_EQ(depthRun(true), 3u) << "a map some strips of which never ended";
    EXPECT_EQ(depthRun(true), 0u);
    SingleChannelImage<float> expected(IntRect(0, 0, 20, 12));
    expected.Fill(0.0f, expected.Rect());
    MultipleRegions parsed;
    parsed.SetValueWithText(regions);
    parsed.AddToMask<float>(expected, params.scaledLayerArea);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(*Pipeline().shared.depthMap->PixelAt(x, y), *expected.PixelAt(x, y)) << x << "," << y;

    // A final render makes its own map, and the preview after it too.
    params.preview = false;
    EXPECT_EQ(depthRun(true), 3u);
    params.preview = true;
    EXPECT_EQ(depthRun(true), 3u);
    EXPECT_EQ(depthRun(true), 0u);
    // With a selection every run makes its map.
    WithSelection();
    // The first run could be new because the selection has just appeared; the second shows that
    // the map is made again even when nothing changed.
    EXPECT_EQ(depthRun(true), 3u);
    EXPECT_EQ(depthRun(true), 3u);
}

TEST_F(DepthMapStage, ReportsProgressAndHonoursCancel)
{
    Run(1);
    auto tasks = Pipeline().stages[1]->DivideIntoTasks(1, &params);
    boost::shared_ptr<RenderStageTaskProgress> sink(new RenderStageTaskProgress);
    tasks[0]->SetProgress(sink);
    tasks[0]->Process();
    EXPECT_EQ(sink->Get(), 1.0);

    struct Cancelled : SimpleAbortTester
    {
        bool Test() const override { return true; }
    } cancelled;
    params.abortTester = &cancelled;
    // The earlier run left a map to divide, so the exception comes from the abort test and not
    // from a missing set-up.
    EXPECT_THROW(RunTasks(Pipeline().stages[1]->DivideIntoTasks(2, &params)), RenderAbortException);
}

} // namespace
