/*
 * Checks how an output image is cut into horizontal strips and large areas into blocks, and what
 * stages and tasks do by default. In the strip tests the parameters own the output, the stage
 * divides it, and each task fills a tile that points into the output's memory, so results are read
 * from the output and not gathered from the tasks. Counts of live memory blocks show that dividing
 * copies no pixels and that dropping tasks frees neither too much nor too little.
 */
#include <gtest/gtest.h>

#include "filter/RenderPipeline.h"
#include "support/TestHostMemory.h"

namespace {

// The division knows nothing of `mark`, so the test sets it on each task before Process runs. Left
// at 0, the fill would look the same as the cleared output.
template <typename T>
class StripTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    // Writes its strip's index + 1 into every value of its tile.
    void Process() override
    {
        // `tile` belongs to a base class that depends on T, so the bare name compiles only because
        // of the using-declaration below.
        tile->Fill(T(mark), tile->Rect());
        // The division attaches no progress sink, so Process has to work with a null one.
        if (this->progress)
            this->progress->Update(1.0);
    }
    using TileRenderStageTask<T>::tile;
    int mark = 0;
};

template <typename T>
class StripStage : public RenderStage<T>
{
public:
    using RenderStage<T>::RenderStage;
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                      RenderParameters<T>* params) override
    {
        return DivideIntoHorizontalStrips<T, StripStage<T>, StripTask<T>>(threadCount, params, this);
    }
};

// Overrides the division alone, so other calls on this stage reach the behaviour of RenderStage
// itself.
class NoTaskStage : public RenderStage<unsigned char>
{
public:
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> DivideIntoTasks(int, RenderParameters<unsigned char>*) override
    {
        return {};
    }
};

template <typename T>
void CheckStrips()
{
    // Declared before the parameters, so it is destroyed after the output image has been released.
    TestHostMemory::Scope memory;
    const PixelOrganization rgba = PixelOrganization::Make(ColorSpace_RGB, 3, true);
    RenderParameters<T> params;
    // The area is 7 wide and 10 high with its corner away from zero, so code that mistakes image
    // coordinates for offsets into the buffer shows up.
    params.output.reset(new Image<T>(rgba, IntRect(5, 20, 12, 30)));
    params.output->Fill(T(0), params.output->Rect());
    StripStage<T> stage;
    const int64_t blocksBefore = TestHostMemory::LiveBlocks();

    struct Case { int count; std::vector<int> heights; };
    // Ten rows in three strips give 10 / 3 = 3 rows each, and the last strip takes the remaining
    // row as well: 3, 3, 4. A count of zero or less is treated as one strip.
    const Case cases[] = {{1, {10}}, {3, {3, 3, 4}}, {0, {10}}, {-2, {10}}};
    for (Case const& c : cases) {
        auto tasks = stage.DivideIntoTasks(c.count, &params);
        ASSERT_EQ(tasks.size(), c.heights.size()) << c.count;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), blocksBefore) << "strips are views, not copies";
        int top = 20;
        for (size_t i = 0; i < tasks.size(); ++i) {
            auto* task = dynamic_cast<StripTask<T>*>(tasks[i].get());
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(task->stage, &stage);
            EXPECT_EQ(task->params, &params);
            EXPECT_EQ(task->Progress(), nullptr);
            Image<T> const& tile = *task->tile;
            EXPECT_EQ(tile.Rect(), IntRect(5, top, 12, top + c.heights[i]));
            // The tile borrows its pixels. It keeps the row step of the output, so moving down one
            // row in the strip lands on the next output row, and its data begins at column 5 of
            // its own top row.
            EXPECT_FALSE(tile.buffer.ownsData);
            EXPECT_EQ(tile.rowStep, params.output->rowStep);
            EXPECT_EQ(tile.pixelStep, params.output->pixelStep);
            EXPECT_EQ(tile.organization, params.output->organization);
            EXPECT_EQ(tile.Data(), params.output->PixelAt(5, top));
            top += c.heights[i];
            task->mark = int(i) + 1;
        }
        for (auto& t : tasks)
            t->Process();
        // Every strip wrote into the output's own memory, and only its rows.
        for (int y = 20; y < 30; ++y) {
            // Finds the strip that holds row y. With heights 3, 3, 4, rows 20 to 22 expect 1, rows
            // 23 to 25 expect 2 and rows 26 to 29 expect 3.
            int expected = 1, rowTop = 20;
            for (size_t i = 0; i < c.heights.size(); ++i) {
                if (y >= rowTop && y < rowTop + c.heights[i])
                    expected = int(i) + 1;
                rowTop += c.heights[i];
            }
            // Four channels are compared because the organization has three colours and alpha.
            for (int x = 5; x < 12; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(int(params.output->PixelAt(x, y)[ch]), expected) << c.count << " " << x << "," << y;
        }
        // Dropping the views must leave the count as it was; a lower count would mean that a strip
        // had freed the output's memory.
        tasks.clear();
        EXPECT_EQ(TestHostMemory::LiveBlocks(), blocksBefore);
    }
}

} // namespace

TEST(RenderPipeline, HorizontalStripsAreViewsIntoTheOutput)
{
    CheckStrips<unsigned char>();
    CheckStrips<unsigned short>();
    CheckStrips<float>();
}

TEST(RenderPipeline, MoreStripsThanRows)
{
    RenderParameters<unsigned char> params;
    params.output.reset(new Image<unsigned char>(PixelOrganization::Make(ColorSpace_Gray, 1, false), IntRect(0, 0, 4, 2)));
    StripStage<unsigned char> stage;
    auto tasks = stage.DivideIntoTasks(3, &params);
    // With two rows for three strips a strip has to stay empty, yet it still gets a task. The test
    // fixes the number of tasks and the total of rows, not which strip holds them.
    ASSERT_EQ(tasks.size(), 3u);
    int rows = 0;
    for (auto& t : tasks)
        rows += dynamic_cast<StripTask<unsigned char>*>(t.get())->tile->Height();
    EXPECT_EQ(rows, 2);
}

TEST(RenderPipeline, DefaultBlocksBottomRowFirst)
{
    RenderPipeline<unsigned char> pipeline;
    const std::vector<IntRect> blocks = pipeline.DivideIntoBlocks(IntRect(0, 0, 2500, 1500));
    // Blocks are at most 1000 by 1000 and are measured from the bottom left. The height 1500 gives
    // rows 500 to 1500 and then 0 to 500, so the short row is at the top and comes last, while the
    // short column 2000 to 2500 is at the right.
    const std::vector<IntRect> expected = {
        IntRect(0, 500, 1000, 1500), IntRect(1000, 500, 2000, 1500), IntRect(2000, 500, 2500, 1500),
        IntRect(0, 0, 1000, 500),    IntRect(1000, 0, 2000, 500),    IntRect(2000, 0, 2500, 500),
    };
    EXPECT_EQ(blocks, expected);
    // An area of zero width gives no block, and one smaller than a block comes back whole with its
    // position kept.
    EXPECT_TRUE(pipeline.DivideIntoBlocks(IntRect(5, 5, 5, 9)).empty());
    EXPECT_EQ(pipeline.DivideIntoBlocks(IntRect(10, 20, 30, 40)), std::vector<IntRect>{IntRect(10, 20, 30, 40)});
}

TEST(RenderPipeline, StageAndTaskDefaults)
{
    RenderPipeline<unsigned char> pipeline;
    pipeline.stages.push_back(boost::shared_ptr<RenderStage<unsigned char>>(new NoTaskStage));
    pipeline.stages.back()->pipeline = &pipeline;
    RenderStage<unsigned char>& stage = *pipeline.stages.back();
    RenderParameters<unsigned char> params;
    EXPECT_EQ(params.scale, 1.0);
    EXPECT_EQ(params.mask, nullptr);
    EXPECT_FALSE(params.preview);

    IntRect input;
    Vector2<int> size(100, 80);
    // The default asks for no input area and leaves the size as it was passed in.
    stage.InputAreaDesired(IntRect(0, 0, 10, 10), IntRect(0, 0, 50, 50), &params, size, input);
    EXPECT_TRUE(input.IsEmpty());
    EXPECT_EQ(input, IntRect());
    EXPECT_EQ(size, Vector2<int>(100, 80));
    EXPECT_EQ(stage.StageProgress(&params), 1.0);
    EXPECT_EQ(stage.pipeline, &pipeline);

    RenderStageTask<unsigned char> task(&stage, &params);
    task.Process(); // does nothing
    // The sink is held through its base type, as the task takes it, and cast back below to read
    // the stored fraction.
    auto sink = boost::shared_ptr<ProgressUpdateSink>(new RenderStageTaskProgress);
    task.SetProgress(sink);
    EXPECT_EQ(task.Progress(), sink);
    task.Progress()->Update(0.25);
    EXPECT_EQ(static_cast<RenderStageTaskProgress*>(sink.get())->Get(), 0.25);
}

TEST(RenderPipeline, TileTaskReleasesItsTile)
{
    TestHostMemory::Scope memory;
    NoTaskStage stage;
    RenderParameters<unsigned char> params;
    {
        // The inner scope ends the last reference to the task, which has to release its tile: one
        // live block inside, none afterwards.
        auto task = boost::shared_ptr<TileRenderStageTask<unsigned char>>(new TileRenderStageTask<unsigned char>(&stage, &params));
        task->tile.reset(new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, 3, 3)));
        EXPECT_EQ(TestHostMemory::LiveBlocks(), 1);
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}
