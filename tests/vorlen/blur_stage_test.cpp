// The blur stage task inside its pipeline: the four stages run for one block
// by a small driver of the test's own, so that the thread count and the
// preview's display modes can be chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>


#include "filter/GeneralFilter.h"
#include "support/FakeHostAdapter.h"
#include "support/TestHostMemory.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/stages/BlurRenderStage.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using namespace VorlenKeys;

class Recorder : public ProgressUpdateSink
{
public:
    void Update(double x) override { reports.push_back(x); }
    std::vector<double> reports;
};

// A live filter object over a fake host (the stages reach the host through
// it), with the product's defaults.
class Live
{
public:
    Live(IntRect layer, int bytesPerChannel, PixelOrganization organization = PixelOrganization::Make(ColorSpace_RGB, 3, false))
        : host(organization, bytesPerChannel, layer)
    {
        InstallVorlenFilterFactory();
        object = CreateGeneralFilter(&host, 0);
        parameters = static_cast<GeneralFilter*>(object)->currentParameters;
        host.FillInput([bytesPerChannel](int x, int y, int c) {
            const double v = 0.5 + 0.4 * std::sin(0.8 * x + c) * std::cos(0.5 * y);
            return v * (bytesPerChannel == 1 ? 255.0 : 32768.0);
        });
    }
    ~Live()
    {
        DeleteGeneralFilter(object);
        GeneralFilter::SetFilterFactory(nullptr);
    }
    Vorlen& Filter() { return *static_cast<Vorlen*>(static_cast<GeneralFilter*>(object)->filter.get()); }

    // Runs every stage over the whole layer as one block with threadCount
    // tasks a stage; returns the output and, per blur task, its progress.
    // adjustBlur sees the blur stage's tasks before they run.
    template <typename T>
    std::vector<T> Run(VorlenRenderPipeline<T>& pipeline, int threadCount, bool preview = false,
                       std::vector<std::vector<double>>* blurProgress = nullptr,
                       std::function<void(std::vector<boost::shared_ptr<RenderStageTask<T>>>&)> const& adjustBlur = {})
    {
        const IntRect layer = host.GetLayerArea();
        RenderParameters<T> P;
        P.layerArea = P.scaledLayerArea = P.selectionArea = P.scaledSelectionArea = layer;
        P.parameters = &parameters;
        P.preview = preview;
        Image<T> output(host.GetInputOrganization(), layer);
        P.output = MakeImageView(output, layer);
        for (size_t s = 0; s < pipeline.stages.size(); ++s) {
            IntRect in;
            Vector2<int> size(layer.Width(), layer.Height());
            pipeline.stages[s]->InputAreaDesired(layer, layer, &P, size, in);
            in.Intersect(layer);
            if (!in.IsEmpty()) {
                P.input.reset(new Image<T>(host.GetInputOrganization(), in));
                EXPECT_EQ(int(host.ReadInputPixels(P.input->buffer)), 0);
            }
            auto tasks = pipeline.stages[s]->DivideIntoTasks(threadCount, &P);
            if (s == 2 && adjustBlur)
                adjustBlur(tasks);
            std::vector<boost::shared_ptr<Recorder>> sinks;
            for (auto& task : tasks) {
                sinks.push_back(boost::shared_ptr<Recorder>(new Recorder));
                task->SetProgress(sinks.back());
            }
            // One thread per task, all at once, as the pool runs them.
            std::vector<std::thread> threads;
            for (auto& task : tasks)
                threads.emplace_back([&task] { task->Process(); });
            for (std::thread& thread : threads)
                thread.join();
            if (s == 2 && blurProgress)
                for (auto const& sink : sinks)
                    blurProgress->push_back(sink->reports);
        }
        std::vector<T> values;
        for (int y = layer.top; y < layer.bottom; ++y)
            for (int x = layer.left; x < layer.right; ++x)
                for (int c = 0; c < output.organization.channelsPerPixel; ++c)
                    values.push_back(output.PixelAt(x, y)[c]);
        return values;
    }

    FakeHostAdapter host;
    IGeneralFilter* object = nullptr;
    FilterParameters parameters;
};

} // namespace

TEST(BlurStage, GrainIsTheSameForAnyThreadCountAndFollowsTheSeed)
{
    TestHostMemory::Scope memory;
    // 80 x 60: Amount 1 gives a blur radius of 0.05 pixel, so the tiles only
    // copy and any difference would come from the grain.
    Live live(IntRect(0, 0, 80, 60), 2);
    VorlenRenderPipeline<unsigned short>& pipeline = *live.Filter().Get16BitRenderPipeline();
    pipeline.baseRandomSeed = 17;
    live.parameters.SetParameter(Amount, 1);
    live.parameters.SetParameter(BlurRegions, QStringLiteral("0"));
    const std::vector<unsigned short> plain = live.Run(pipeline, 3);
    live.parameters.SetParameter(GrainStrength, 100);
    const std::vector<unsigned short> one = live.Run(pipeline, 1);
    const std::vector<unsigned short> seven = live.Run(pipeline, 7);
    EXPECT_EQ(one, seven);
    size_t changed = 0;
    for (size_t i = 0; i < one.size(); ++i)
        changed += one[i] != plain[i];
    EXPECT_GT(changed, one.size() * 9 / 10);
    pipeline.baseRandomSeed = 18;
    const std::vector<unsigned short> other = live.Run(pipeline, 7);
    size_t differs = 0;
    for (size_t i = 0; i < one.size(); ++i)
        differs += one[i] != other[i];
    EXPECT_GT(differs, one.size() * 9 / 10);

    // With a real blur the tiles' transforms differ in size, so the results
    // agree to within a level, grain included.
    live.parameters.SetParameter(Amount, 60);
    const std::vector<unsigned short> blurredOne = live.Run(pipeline, 1);
    const std::vector<unsigned short> blurredSeven = live.Run(pipeline, 7);
    int worst = 0;
    for (size_t i = 0; i < one.size(); ++i)
        worst = std::max(worst, std::abs(int(blurredOne[i]) - int(blurredSeven[i])));
    EXPECT_LE(worst, 128);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), int64_t(pipeline.shared.planes.size()) + 1) << "only the shared planes and depth map stay";
}

TEST(BlurStage, DepthDisplayShowsTheFocusValues)
{
    TestHostMemory::Scope memory;
    Live live(IntRect(0, 0, 64, 48), 1, PixelOrganization::Make(ColorSpace_RGB, 3, true));
    live.host.FillInput([](int x, int y, int c) { return c == 3 ? double((x * 9 + y) % 200) : 100.0; });
    VorlenRenderPipeline<unsigned char>& pipeline = *live.Filter().Get8BitRenderPipeline();
    live.parameters.SetParameter(PreviewDisplayMode, VorlenValues::PreviewDepthMap);
    live.parameters.SetParameter(GrainStrength, 100);
    std::vector<std::vector<double>> progress;
    const std::vector<unsigned char> out = live.Run(pipeline, 4, true, &progress);
    SingleChannelImage<float> const& depth = *pipeline.shared.depthMap;
    int sharp = 0, blurred = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const unsigned char expected = (unsigned char)(255.0f * std::min(1.0f, *depth.PixelAt(x, y)));
            unsigned char const* p = &out[size_t(y * 64 + x) * 4];
            ASSERT_EQ(p[0], expected) << x << "," << y;
            ASSERT_EQ(p[2], expected);
            ASSERT_EQ(p[3], 255) << "the opacity plane shows 1";
            sharp += expected == 255;
            blurred += expected == 0;
        }
    EXPECT_GT(sharp, 0);
    EXPECT_GT(blurred, 0);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0, 1.0}));
}

TEST(BlurStage, ProgressCheckpoints)
{
    TestHostMemory::Scope memory;
    Live live(IntRect(0, 0, 48, 40), 1);
    VorlenRenderPipeline<unsigned char>& pipeline = *live.Filter().Get8BitRenderPipeline();
    auto check = [](std::vector<double> const& r, double blurEnd, bool grain) {
        ASSERT_GE(r.size(), 5u);
        EXPECT_EQ(r[0], 0.0);
        EXPECT_EQ(r[1], 0.005);
        EXPECT_EQ(r[2], 0.045);
        EXPECT_EQ(r[3], 0.05);
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_GE(r[i] + 1e-12, r[i - 1]) << i;
        if (grain) {
            EXPECT_NEAR(r.back(), 1.0, 1e-12);
            EXPECT_TRUE(std::find_if(r.begin(), r.end(), [&](double v) { return std::fabs(v - blurEnd) < 1e-7; }) != r.end());
        } else {
            EXPECT_NEAR(r.back(), blurEnd, 1e-7);
        }
    };
    // The copy path: four checkpoints, then 0.05 + 0.95 (i + 1) / 3 of range A.
    live.parameters.SetParameter(Amount, 0);
    std::vector<std::vector<double>> copy;
    live.Run(pipeline, 2, false, &copy);
    ASSERT_EQ(copy.size(), 2u);
    ASSERT_EQ(copy[0].size(), 7u);
    const double a0 = double(0.05f);
    EXPECT_NEAR(copy[0][4], a0 + (1.0 - a0) * (1.0 / 3 * 0.95 + 0.05), 1e-12);
    check(copy[0], 1.0, false);

    live.parameters.SetParameter(Amount, 40);
    std::vector<std::vector<double>> blur;
    live.Run(pipeline, 2, false, &blur);
    check(blur[1], 1.0, false);
    live.parameters.SetParameter(GrainStrength, 1);
    std::vector<std::vector<double>> grained;
    live.Run(pipeline, 2, false, &grained);
    check(grained[0], double(0.9f), true);
}

TEST(BlurStage, SharedInputGivesTheSamePixelsAsEachTileUnpackingItsOwn)
{
    // Wide stretched kernels grow every tile by margins of several times its
    // size: the block's input is then unpacked (and its highlights lifted)
    // once for all tiles, on every core (a smaller block's tiles, one a
    // thread, unpack their own side by side). A tile reads the same samples
    // from it as from planes of its own, whatever the thread count.
    Live live(IntRect(0, 0, 1040, 1010), 2);
    VorlenRenderPipeline<unsigned short>& pipeline = *live.Filter().Get16BitRenderPipeline();
    live.parameters.SetParameter(Amount, 100);
    live.parameters.SetParameter(Zoom, 100);
    live.parameters.SetParameter(HighlightThreshold, 95);
    live.parameters.SetParameter(HighlightBoost, 60);
    for (int threads : { 8, 16 }) {
        SCOPED_TRACE(threads);
        size_t sharing = 0;
        const std::vector<unsigned short> shared =
            live.Run<unsigned short>(pipeline, threads, false, nullptr, [&](auto& tasks) {
                for (auto& task : tasks)
                    sharing += static_cast<BlurRenderStageTask<unsigned short>&>(*task).sharedInput.empty() ? 0 : 1;
            });
        EXPECT_GT(sharing, 1u);
        const std::vector<unsigned short> own = live.Run<unsigned short>(pipeline, threads, false, nullptr, [](auto& tasks) {
            for (auto& task : tasks)
                static_cast<BlurRenderStageTask<unsigned short>&>(*task).sharedInput.clear();
        });
        EXPECT_TRUE(shared == own);
    }
}

TEST(BlurStage, TilesWhereTheFocusChangesComeFirst)
{
    // The default focus region sits in the middle: the tiles across its edge
    // hold many focus levels, those in the corners few. The pool starts the
    // tasks in order, so the costly ones must come first; together the tiles
    // still cover the planes once.
    Live live(IntRect(0, 0, 640, 480), 2);
    VorlenRenderPipeline<unsigned short>& pipeline = *live.Filter().Get16BitRenderPipeline();
    live.Run(pipeline, 1);
    SharedVorlenParameters const& s = pipeline.shared;
    ASSERT_TRUE(s.depthMap);

    RenderParameters<unsigned short> P;
    P.layerArea = P.scaledLayerArea = P.selectionArea = P.scaledSelectionArea = live.host.GetLayerArea();
    P.parameters = &live.parameters;
    const auto tasks = pipeline.stages[2]->DivideIntoTasks(8, &P);
    ASSERT_GE(tasks.size(), 8u);
    auto spread = [&s](IntRect const& tile) {
        float low = 1e9f, high = -1e9f;
        for (int y = tile.top; y < tile.bottom; ++y)
            for (int x = tile.left; x < tile.right; ++x) {
                low = std::min(low, *s.depthMap->PixelAt(x, y));
                high = std::max(high, *s.depthMap->PixelAt(x, y));
            }
        return high - low;
    };
    int64_t covered = 0;
    std::vector<float> spreads;
    for (auto const& task : tasks) {
        const IntRect tile = static_cast<BlurRenderStageTask<unsigned short>&>(*task).planeWindows[0]->Rect();
        covered += tile.Area();
        spreads.push_back(spread(tile));
    }
    EXPECT_EQ(covered, s.planes[0]->Rect().Area());
    const float widest = *std::max_element(spreads.begin(), spreads.end());
    const float narrowest = *std::min_element(spreads.begin(), spreads.end());
    ASSERT_GT(widest, narrowest + 0.1f);
    EXPECT_GE(spreads.front(), 0.5f * widest);
    EXPECT_LE(spreads.back(), narrowest + 0.5f * (widest - narrowest));
}

TEST(BlurStage, FocusLevelsAreReadyBeforeTheTasksStart)
{
    // Computing the levels bins the depth map on the pool; inside a task of
    // that pool it would wait for threads the other tasks hold. However the
    // block is cut, the levels are there when the tasks are made.
    Live live(IntRect(0, 0, 320, 240), 2);
    VorlenRenderPipeline<unsigned short>& pipeline = *live.Filter().Get16BitRenderPipeline();
    live.Run(pipeline, 1);
    SharedVorlenParameters const& s = pipeline.shared;
    ASSERT_TRUE(s.depthMap);
    KernelGenerator generator;
    KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(
        live.parameters.GetParameter<QString>(ApertureShape), live.parameters, s.blurRadius, generator);
    RenderParameters<unsigned short> P;
    P.layerArea = P.scaledLayerArea = P.selectionArea = P.scaledSelectionArea = live.host.GetLayerArea();
    P.parameters = &live.parameters;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const auto tasks = pipeline.stages[2]->DivideIntoTasks(threads, &P);
        ASSERT_FALSE(tasks.empty());
        auto const& task = static_cast<BlurRenderStageTask<unsigned short>&>(*tasks.front());
        ASSERT_TRUE(task.focusLevels);
        EXPECT_TRUE(task.focusLevels->IsPreparedFor(generator.maxRadius, generator.maxStretch,
                                                    FocusLevelScale(live.parameters)));
    }
}
