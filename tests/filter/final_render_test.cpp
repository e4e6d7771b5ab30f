/*
 * Runs the final render against a fake host and checks pixels, host calls, result codes, progress
 * and memory. A test builds a host, creates a filter object on it, adds stages to the pipeline of
 * its depth and renders; the area is split into blocks, a stage divides a block into tasks, and
 * the tasks run the function the test supplied. The fixture sets up the process-wide filter
 * factory, thread count and memory scope and undoes them afterwards. Tests without the fixture
 * cover the block size calculation, the mapping of exceptions to codes, the progress sums and the
 * shared abort flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QThread>

#include "filter/FinalRender.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/base/ThreadHandOff.h"
#include "image/system/PlatformUtilities.h"
#include "support/FakeHostAdapter.h"
#include "support/TestHostMemory.h"

namespace {

// The images the final render keeps for its next render.
template <typename T>
int64_t KeptBlocks(RenderPipeline<T> const& pipeline)
{
    // Gives 0 to 2. Tests compare it with the live host memory blocks, so that an image still
    // alive but not kept by the pipeline shows up as a difference.
    return int64_t(pipeline.keptBlocks.Input() != nullptr) + int64_t(pipeline.keptBlocks.Output() != nullptr);
}

constexpr int64_t GiB = int64_t(1) << 30;

// Holds the stored speed preference for one scope. Constructing it with a value stores that value,
// constructing it without one removes the key to test the default, and the destructor removes the
// key so that the next case starts unset.
class SpeedPreference
{
public:
    explicit SpeedPreference(QVariant const& value) { QSettings().setValue(SPEED_FAVOR_FACTOR_STR, value); }
    SpeedPreference() { QSettings().remove(SPEED_FAVOR_FACTOR_STR); }
    ~SpeedPreference() { QSettings().remove(SPEED_FAVOR_FACTOR_STR); }
};

int ProductBlockEdge(int64_t memory)
{
    // The first four arguments stay the same for the whole table, so differences in the edge come
    // from the memory and the stored preference alone.
    return MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f, memory);
}

} // namespace

TEST(MaxTileSizePreferenceCalculation, GrowsWithMemoryAndSpeedPreference)
{
    struct Case { int64_t memory; int speed; int edge; };
    // The edge follows the square root of the memory: four times the memory doubles it, as in
    // 1440, 2880 and 5760 at speed 50. Rounding to multiples of 16 makes some rows fall slightly
    // off an exact doubling, such as 1776, 3536 and 7056 at speed 100.
    const Case cases[] = {
        {1 * GiB, 0, 1024},  {1 * GiB, 50, 1440},  {1 * GiB, 100, 1776},
        {2 * GiB, 50, 2048},
        {4 * GiB, 0, 2048},  {4 * GiB, 50, 2880},  {4 * GiB, 100, 3536},
        {8 * GiB, 50, 4080},
        {16 * GiB, 0, 4080}, {16 * GiB, 50, 5760}, {16 * GiB, 100, 7056},
    };
    for (Case const& c : cases) {
        SpeedPreference speed(c.speed);
        EXPECT_EQ(ProductBlockEdge(c.memory), c.edge) << c.memory / GiB << " GiB at " << c.speed;
    }
}

TEST(MaxTileSizePreferenceCalculation, PreferenceDefaultsTo50AndIsClamped)
{
    {
        SpeedPreference unset;
        EXPECT_EQ(ProductBlockEdge(4 * GiB), 2880);
    }
    struct Case { QVariant stored; int edge; };
    // Values outside 0 to 100 count as the nearest end, so -40 gives the edge of 0 and 250 that of
    // 100. Text that holds a number is read as one. Text that holds none falls back to 50, hence
    // 2880 for "fast". 2147483648 is one more than an int can hold and must still end at 100
    // instead of wrapping to a negative number.
    const Case cases[] = {
        {QVariant(-40), 2048},       {QVariant(250), 3536},          {QVariant(QString("100")), 3536},
        {QVariant(QString("-7")), 2048}, {QVariant(QString("fast")), 2880}, {QVariant(QString("2147483648")), 3536},
    };
    for (Case const& c : cases) {
        SpeedPreference speed(c.stored);
        EXPECT_EQ(ProductBlockEdge(4 * GiB), c.edge) << c.stored.toString().toStdString();
    }
}

TEST(MaxTileSizePreferenceCalculation, NeverBelow512AndAlwaysAMultipleOf16)
{
    SpeedPreference speed(0);
    // Speed 0 is the slowest setting, which gives the smallest edges. Zero and negative memory
    // have no usable square root to scale by and rest on the lower limit.
    EXPECT_EQ(ProductBlockEdge(256 << 20), 512);
    EXPECT_EQ(ProductBlockEdge(0), 512);
    EXPECT_EQ(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f, -1), 512);
    // A step of 37 MiB gives sizes that are not round fractions of a GiB, so the edge has to be
    // rounded to reach a multiple of 16. The lower bound of 1024 is the edge at 1 GiB, where the
    // loop starts.
    for (int64_t memory = 1 * GiB; memory <= 3 * GiB; memory += 37 << 20) {
        const int edge = ProductBlockEdge(memory);
        EXPECT_EQ(edge % 16, 0) << memory;
        EXPECT_GE(edge, 1024);
    }
}

TEST(MaxTileSizePreferenceCalculation, UsesTheInstalledMemory)
{
    SpeedPreference speed(100);
    // Without the fifth argument the function asks for the installed memory, so overriding that
    // must give the same edges as passing 16 GiB and 1 GiB directly. The override is process-wide
    // and is set back to 0 at the end.
    OverridePhysicalMemoryBytesInstalled(16 * GiB);
    EXPECT_EQ(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f), 7056);
    OverridePhysicalMemoryBytesInstalled(1 * GiB);
    EXPECT_EQ(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f), 1776);
    OverridePhysicalMemoryBytesInstalled(0);
}

// --- the driver ---------------------------------------------------------------

namespace {

// Declared ahead because tasks and stages refer to each other: the stage creates the tasks, and
// Process needs the complete stage type, so its body follows the stage class.
template <typename T>
class TestStage;

template <typename T>
class TestTask : public TileRenderStageTask<T>
{
public:
    TestTask(RenderStage<T>* stage, RenderParameters<T>* params) : TileRenderStageTask<T>(stage, params) {}
    void Process() override;
    // Position of the strip within its block, set by DivideIntoTasks. Tests use it to let the
    // tasks of one block behave differently.
    int index = 0;
};

// A stage whose tasks run a given function over their strip; with a margin
// of 0 or more it asks for its block grown by that margin as input.
template <typename T>
class TestStage : public RenderStage<T>
{
public:
    using Work = std::function<void(TestTask<T>& task)>;

    // The default margin of -1 means that the stage asks for no input and works on what the block
    // already holds. The weight is what StageProgress returns.
    explicit TestStage(Work work, int inputMargin = -1, double weight = 1.0)
        : work(std::move(work)), inputMargin(inputMargin), weight(weight) {}

    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                      RenderParameters<T>* params) override
    {
        ++divisions;
        // At most three strips, however many threads are offered, so tests can expect exact task
        // counts. The cast below is valid because the template argument makes each task a
        // TestTask.
        auto tasks = DivideIntoHorizontalStrips<T, TestStage<T>, TestTask<T>>(std::min(threadCount, 3), params, this);
        for (size_t i = 0; i < tasks.size(); ++i)
            static_cast<TestTask<T>&>(*tasks[i]).index = int(i);
        return tasks;
    }
    void InputAreaDesired(IntRect const& outputArea, IntRect const&, RenderParameters<T> const*, Vector2<int>&,
                          IntRect& inputArea) override
    {
        // Leaving inputArea as it came means that nothing is read for this stage. The margin is
        // not clipped here, so near an edge the request reaches outside the layer and the render
        // has to clip it.
        if (inputMargin >= 0)
            inputArea = outputArea.Expanded(inputMargin);
    }
    double StageProgress(RenderParameters<T>*) const override { return weight; }

    Work work;
    int inputMargin;
    double weight;
    int divisions = 0;
    // Atomic because the tasks of a block update these at the same time on different threads.
    std::atomic<int> processed{0};
    std::atomic<bool> ranOnCallingThread{false};
    // Taken when the stage is built, so a stage must be created on the thread that later starts
    // the render; otherwise ranOnCallingThread compares with the wrong thread.
    QThread* callingThread = QThread::currentThread();
};

template <typename T>
void TestTask<T>::Process()
{
    // The cast holds because TestStage is what creates these tasks, passing itself as the stage.
    auto* owner = static_cast<TestStage<T>*>(this->stage);
    if (QThread::currentThread() == owner->callingThread)
        owner->ranOnCallingThread = true;
    // Counted before the work runs, so a task whose work throws is still counted as processed.
    ++owner->processed;
    owner->work(*this);
}

template <typename T>
class TestPipeline : public RenderPipeline<T>
{
public:
    using RenderPipeline<T>::RenderPipeline;
    // A fixed edge replaces the one calculated from memory, so the number of blocks does not
    // depend on the machine: a 40 x 30 area gives 3 columns and 2 rows, six blocks.
    std::vector<IntRect> DivideIntoBlocks(IntRect const& area) const override { return area.DivideIntoBlocks(blockEdge); }
    int blockEdge = 16;
};

class RenderTestFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "render test"; }
    void RegisterParameterTypes() override { RegisterFrameworkParameterTypes(); }
    QString GetInternalFilterName() const override { return QStringLiteral("RenderTest"); }
    // Clearing withPipelines makes both getters return null, which is how a test gets a filter
    // without a pipeline for a depth the host does offer.
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return withPipelines ? &pipeline8 : nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return withPipelines ? &pipeline16 : nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }
    void OutputAreaDesired(IntRect const& request, FilterParameters const& parameters, IntRect& out) override
    {
        // The base class copies the request to out, and the growth is added to that. Nothing is
        // clipped here, so a grow of 1000 asks for far more than the layer and relies on the
        // render to cut it back.
        Filter::OutputAreaDesired(request, parameters, out);
        out.Expand(grow);
    }

    TestPipeline<unsigned char> pipeline8{this};
    TestPipeline<unsigned short> pipeline16{this};
    bool withPipelines = true;
    int grow = 0;
};

template <typename T>
TestPipeline<T>& PipelineOf(RenderTestFilter& f);
// Only these two specializations have a body, so another pixel type fails to link. The reference
// points into the filter and must not outlive it.
template <>
TestPipeline<unsigned char>& PipelineOf(RenderTestFilter& f) { return f.pipeline8; }
template <>
TestPipeline<unsigned short>& PipelineOf(RenderTestFilter& f) { return f.pipeline16; }

template <typename T>
constexpr T kFull = sizeof(T) == 1 ? T(255) : T(32768);

// Full scale minus the input, over the task's strip.
template <typename T>
void Invert(TestTask<T>& task)
{
    // Reads the input without a check, so a stage using this function needs a margin of 0 or more.
    // Both images are addressed by layer coordinates, which is why the same x and y work although
    // the input may be larger than the strip.
    Image<T> const& in = *task.params->input;
    Image<T>& tile = *task.tile;
    const IntRect r = tile.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < tile.buffer.channels; ++c)
                tile.PixelAt(x, y)[c] = T(kFull<T> - in.PixelAt(x, y)[c]);
    // Reports this task as finished; the value is the task's own fraction, not that of the whole
    // render.
    task.progress->Update(1.0);
}

// Halves the output in place.
template <typename T>
void Halve(TestTask<T>& task)
{
    // Integer division drops the half, so expected values use floor: an 8-bit 200 inverts to 55
    // and halves to 27. It needs no input image and changes what the stages before it left.
    Image<T>& tile = *task.tile;
    const IntRect r = tile.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < tile.buffer.channels; ++c)
                tile.PixelAt(x, y)[c] = T(tile.PixelAt(x, y)[c] / 2);
    task.progress->Update(1.0);
}

// Waits, testing for a cancel, until the cancel comes (or 20 s pass).
template <typename T>
void WaitForCancel(TestTask<T>& task)
{
    // A cancel leaves this function through the exception that TestThrow raises. The time limit is
    // there so that a render which never passes the cancel on fails its test instead of hanging
    // it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        task.params->abortTester->TestThrow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const PixelOrganization kRGB = PixelOrganization::Make(ColorSpace_RGB, 3, false);

class FinalRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Created before anything else and released last in TearDown, so that the renders in
        // between fall within its scope.
        memory = std::make_unique<TestHostMemory::Scope>();
        // Each filter object gets a new filter of this type. FilterObject::filter() casts to it
        // without a check, so a factory returning another type would break the tests.
        GeneralFilter::SetFilterFactory([](int) { return boost::shared_ptr<Filter>(new RenderTestFilter); });
        // The stages' three tasks on any machine, also on one or two cores.
        MVProcess::OverrideRenderThreadCount(3);
    }
    void TearDown() override
    {
        // The thread count, the factory and the abort flag belong to the process. A flag left
        // raised by a cancelled render would otherwise be visible to the next test.
        MVProcess::OverrideRenderThreadCount(0);
        GeneralFilter::SetFilterFactory(nullptr);
        FinalRenderingAbort::SetAborted(false);
        memory.reset();
    }

    std::unique_ptr<TestHostMemory::Scope> memory;
};

// The filter object for one test, deleted at the end.
struct FilterObject
{
    // The tests declare the host before this object, so the host is destroyed after it.
    explicit FilterObject(IHostAdapter* host) : object(static_cast<GeneralFilter*>(CreateGeneralFilter(host, 0)))
    {
        // A fatal assertion cannot be used in a constructor, so a failed creation is only recorded
        // here; code that must stop on it has to test the pointer again.
        EXPECT_NE(object, nullptr);
    }
    ~FilterObject() { DeleteGeneralFilter(object); }
    RenderTestFilter& filter() const { return static_cast<RenderTestFilter&>(*object->filter); }
    GeneralFilter* object;
};

// Whether the host's output over rect equals f(input).
::testing::AssertionResult OutputIs(FakeHostAdapter const& host, IntRect const& rect, int channels,
                                    std::function<double(double)> const& f)
{
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < channels; ++c) {
                // The comparison is exact. Pixel values up to 32768 are whole numbers that a
                // double holds without loss, but f must round the same way as the stages do.
                const double want = f(host.InputValue(x, y, c));
                if (host.OutputValue(x, y, c) != want)
                    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ", " << c << ") "
                                                         << host.OutputValue(x, y, c) << " not " << want;
            }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult NeverDecreasesAndEndsAt1(std::vector<double> const& reports)
{
    if (reports.empty())
        return ::testing::AssertionFailure() << "no progress reported";
    // Equal neighbours are accepted, since the same fraction may be reported more than once. The
    // last report must be exactly 1, not merely close to it.
    for (size_t i = 1; i < reports.size(); ++i)
        if (reports[i] < reports[i - 1])
            return ::testing::AssertionFailure() << "report " << i << " went from " << reports[i - 1] << " to "
                                                 << reports[i];
    if (reports.back() != 1.0)
        return ::testing::AssertionFailure() << "ends at " << reports.back();
    return ::testing::AssertionSuccess();
}

template <typename T>
void RenderThroughBothStages()
{
    const int bytes = int(sizeof(T));
    FakeHostAdapter host(kRGB, bytes, IntRect(0, 0, 40, 30));
    FilterObject object(&host);
    // Stops this function if creation failed, because the next line already goes through the
    // pointer.
    ASSERT_NE(object.object, nullptr);
    TestPipeline<T>& pipeline = PipelineOf<T>(object.filter());
    // The pipeline owns the stages handed to it. The first asks for input with a margin of 2 and
    // fills the block; the second asks for none and so works on the first one's result.
    pipeline.stages.emplace_back(new TestStage<T>(Invert<T>, 2));
    pipeline.stages.emplace_back(new TestStage<T>(Halve<T>));
    object.object->currentParameters.SetParameter(FourCC("Tval"), 42);

    EXPECT_EQ(int(object.object->Render()), 0);

    // Tracing one value at 8 bits: 200 becomes 255 - 200 = 55, then 27. At 16 bits full scale is
    // 32768, so 200 becomes 32568, then 16284.
    EXPECT_TRUE(OutputIs(host, IntRect(0, 0, 40, 30), 3, [](double v) { return std::floor((kFull<T> - v) / 2); }));
    // Blocks of 16 over 40 x 30, the bottom row first; each written once.
    const std::vector<IntRect> blocks = IntRect(0, 0, 40, 30).DivideIntoBlocks(16);
    const auto writes = host.CallsOf("WriteOutputPixels");
    ASSERT_EQ(writes.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(writes[i].rect, blocks[i]);
    EXPECT_EQ(writes.front().rect, IntRect(0, 14, 16, 30));
    // Only the first stage reads, its block grown by 2 and clipped to the layer.
    const auto reads = host.CallsOf("ReadInputPixels");
    ASSERT_EQ(reads.size(), blocks.size());
    // For the first block (0, 14, 16, 30) the grown area is (-2, 12, 18, 32), and clipping leaves
    // (0, 12, 18, 30).
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(reads[i].rect, blocks[i].Expanded(2).Intersection(IntRect(0, 0, 40, 30)));
    // Every host call on the calling thread, no task there.
    for (auto const& call : host.Calls())
        EXPECT_EQ(call.thread, QThread::currentThread()) << call.operation.toStdString();
    for (auto const& stage : pipeline.stages)
        EXPECT_FALSE(static_cast<TestStage<T>&>(*stage).ranOnCallingThread);
    // This host has no mask set, so the render must not ask for one.
    EXPECT_EQ(host.CountOf("ReadMaskPixels"), 0);
    // A completed render leaves its parameters with the filter.
    EXPECT_EQ(object.filter().lastRenderParameters.GetParameter<int>(FourCC("Tval")), 42);
    EXPECT_TRUE(NeverDecreasesAndEndsAt1(host.ProgressReports()));
    // Only the last block's input and output stay, kept for the next render.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), KeptBlocks(pipeline));
    EXPECT_EQ(KeptBlocks(pipeline), 2);
}

} // namespace

TEST_F(FinalRenderTest, RendersEveryBlockThroughEveryStageAt8And16Bits)
{
    RenderThroughBothStages<unsigned char>();
    RenderThroughBothStages<unsigned short>();
}

TEST_F(FinalRenderTest, StagesAskingForTheSameAreaShareOneReadAndEachFindsItsInputInTheBlock)
{
    // Input margins per stage (-1: no input) and the reads per block.
    struct Case { std::vector<int> margins; int readsPerBlock; int halvings; };
    // In the first row the third stage asks for the same area as the first, so the input is still
    // there and needs no second read, but the block is filled from it again, which discards the
    // second stage's halving. Without a third stage both halvings stay. In the last row the area
    // with margin 2 replaces the one with margin 1, so the third stage has to read again.
    const Case cases[] = {
        {{2, -1, 2}, 1, 1},
        {{2, -1}, 1, 2},
        {{2, 3}, 2, 1},
        {{1, 2, 1}, 3, 1},
    };
    const IntRect layer(0, 0, 40, 30);
    for (Case const& c : cases) {
        FakeHostAdapter host(kRGB, 1, layer);
        FilterObject object(&host);
        std::atomic<int> wrong{0};
        // Each stage with input checks that its block holds the input again
        // and that the input is the host's over the area it asked for, then
        // halves the block.
        auto checkThenHalve = [&wrong, &host, &layer](int margin) {
            // The margin is captured by value because the outer function has returned by the time
            // the tasks run. The references go to locals that outlive the render.
            return [&wrong, &host, &layer, margin](TestTask<unsigned char>& t) {
                Image<unsigned char> const* in = t.params->input.get();
                Image<unsigned char>& tile = *t.tile;
                if (margin >= 0) {
                    // Uses the area of the whole block, not of the task's strip, because input is
                    // requested once for the block and shared by its tasks.
                    const IntRect asked = t.params->output->Rect().Expanded(margin).Intersection(layer);
                    bool ok = in && in->Rect() == asked;
                    // The input reaches beyond the strip by its margin, so the comparison with the
                    // tile is skipped where the tile has no such pixel. The loops end at the first
                    // difference.
                    for (int y = asked.top; ok && y < asked.bottom; ++y)
                        for (int x = asked.left; ok && x < asked.right; ++x)
                            for (int k = 0; ok && k < 3; ++k)
                                ok = in->PixelAt(x, y)[k] == host.InputValue(x, y, k) &&
                                     (!tile.Rect().Contains(Vector2<int>(x, y)) ||
                                      tile.PixelAt(x, y)[k] == in->PixelAt(x, y)[k]);
                    if (!ok)
                        ++wrong;
                } else if (in) {
                    ++wrong;
                }
                // Comes after the checks, since they expect the block to still equal the input.
                Halve(t);
            };
        };
        for (int margin : c.margins)
            object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>(checkThenHalve(margin), margin));

        ASSERT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0);
        EXPECT_EQ(wrong.load(), 0) << c.margins.size();
        const std::vector<IntRect> blocks = layer.DivideIntoBlocks(16);
        EXPECT_EQ(host.CountOf("ReadInputPixels"), int(blocks.size()) * c.readsPerBlock) << c.margins.size();
        // Halving twice with the fraction dropped each time equals dividing by 4 and dropping it
        // once: 55 goes to 27 and then 13, and 55 / 4 is 13.75.
        const double divisor = double(1 << c.halvings);
        EXPECT_TRUE(OutputIs(host, layer, 3, [divisor](double v) { return std::floor(v / divisor); }));
        EXPECT_EQ(TestHostMemory::LiveBlocks(), KeptBlocks(object.filter().pipeline8));
    }
}

TEST_F(FinalRenderTest, OtherDepthsAndMissingPipelinesFailWithoutPixelCalls)
{
    struct Case { int bytes; bool pipelines; };
    // The first four rows answer with depths that have no pipeline type. In the last two the depth
    // is supported but the filter returns null for it. Both must end with -1.
    const Case cases[] = {{4, true}, {0, true}, {3, true}, {8, true}, {1, false}, {2, false}};
    for (Case const& c : cases) {
        FakeHostAdapter host(kRGB, c.bytes == 2 ? 2 : 1, IntRect(0, 0, 20, 20));
        // Changes only what the host answers for its depth; its pixels are still stored with 1 or
        // 2 bytes.
        host.bytesPerChannelAnswer = c.bytes;
        // With a mask present, a render that looked at the depth too late would show up as a mask
        // read.
        host.SetMask(IntRect(2, 2, 10, 10), [](int, int) { return 255.0; });
        FilterObject object(&host);
        object.filter().withPipelines = c.pipelines;
        object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>(Invert<unsigned char>, 0));
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), -1) << c.bytes;
        for (const char* op : {"ReadMaskPixels", "ReadInputPixels", "WriteOutputPixels", "UpdateProgress"})
            EXPECT_EQ(host.CountOf(op), 0) << c.bytes << " " << op;
    }
    EXPECT_EQ(int(MVProcess::ProcessImage(nullptr, nullptr)), -1);
}

TEST_F(FinalRenderTest, AnEmptyAreaWritesNothingButReadsTheMask)
{
    FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 20, 20));
    // The mask lies wholly outside the 20 x 20 layer, so nothing is left to render once the two
    // are intersected.
    host.SetMask(IntRect(30, 30, 40, 40), [](int, int) { return 255.0; });
    FilterObject object(&host);
    auto* stage = new TestStage<unsigned char>(Invert<unsigned char>, 0);
    object.filter().pipeline8.stages.emplace_back(stage);
    object.object->currentParameters.SetParameter(FourCC("Tval"), 9);

    // Nothing to do counts as success: the result is 0 and the parameters are stored with the
    // filter, just as after a render that wrote pixels.
    EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0);
    EXPECT_EQ(host.CountOf("ReadMaskPixels"), 1);
    EXPECT_EQ(host.CountOf("ReadInputPixels"), 0);
    EXPECT_EQ(host.CountOf("WriteOutputPixels"), 0);
    EXPECT_EQ(stage->divisions, 0);
    EXPECT_EQ(object.filter().lastRenderParameters.GetParameter<int>(FourCC("Tval")), 9);
}

TEST_F(FinalRenderTest, TheMaskAndTheRunFactsReachTheTasks)
{
    FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 30, 20));
    host.autoSelecting = true;
    const IntRect box(4, 3, 25, 17);
    // The value changes with both x and y, so a mask shifted by a pixel would not match. It starts
    // at 31 in the corner (4, 3) and reaches 184 at (24, 16).
    host.SetMask(box, [](int x, int y) { return double((x * 7 + y) % 256); });
    FilterObject object(&host);
    // The selection alone is 21 x 14 and would need two blocks of 16. Grown by 1000 and clipped,
    // it becomes the full 30 x 20 layer with four, so the block count proves the growth.
    object.filter().grow = 1000;
    std::atomic<int> wrong{0};
    std::atomic<int> blocksSeen{0};
    object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>([&](TestTask<unsigned char>& t) {
        RenderParameters<unsigned char> const& p = *t.params;
        // The area facts keep the selection apart from the grown output: selectionArea must still
        // be the mask's box. The input is null because this stage has no margin.
        bool ok = p.mask && p.mask == p.fullMask && p.mask->Rect() == box && p.layerArea == IntRect(0, 0, 30, 20) &&
                  p.scaledLayerArea == p.layerArea && p.selectionArea == box && p.scaledSelectionArea == box &&
                  p.scale == 1.0 && p.autoSelecting && !p.preview && !p.coarsePreview && p.input == nullptr &&
                  p.blockCount == 4 && p.parameters && p.abortTester;
        for (int y = box.top; ok && y < box.bottom; ++y)
            for (int x = box.left; ok && x < box.right; ++x)
                ok = p.mask->PixelAt(x, y)[0] == (x * 7 + y) % 256;
        if (!ok)
            ++wrong;
        // A block has one task with index 0, so this counts blocks rather than tasks.
        if (t.index == 0)
            ++blocksSeen;
    }));

    EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(blocksSeen.load(), 4);
    EXPECT_EQ(host.CountOf("ReadInputPixels"), 0) << "a stage without an input area reads nothing";
    const auto masks = host.CallsOf("ReadMaskPixels");
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].rect, box);
    // The area is the grown selection clipped to the layer: the whole layer.
    EXPECT_EQ(host.CallsOf("WriteOutputPixels").size(), 4u);
}

TEST_F(FinalRenderTest, ACancelInTheLastStageLeavesTheBlockUnwritten)
{
    FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 32, 16));
    FilterObject object(&host);
    auto& stages = object.filter().pipeline8.stages;
    stages.emplace_back(new TestStage<unsigned char>(Invert<unsigned char>, 0));
    // In the second block the last stage's tasks wait for the cancel the
    // user gives meanwhile.
    stages.emplace_back(new TestStage<unsigned char>([&host](TestTask<unsigned char>& t) {
        // The first block passes untouched and gets written. In the second the request goes to the
        // host, and the tasks can leave only once the render has carried it over to their abort
        // tester while they are still running.
        if (t.params->blockIndex == 1) {
            host.RequestAbort();
            WaitForCancel(t);
        }
    }));
    object.object->currentParameters.SetParameter(FourCC("Tval"), 1);

    EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 1);
    ASSERT_EQ(host.CountOf("WriteOutputPixels"), 1);
    EXPECT_TRUE(OutputIs(host, IntRect(0, 0, 16, 16), 3, [](double v) { return 255 - v; }));
    // Where nothing was written the fake host's output still equals its input.
    EXPECT_TRUE(OutputIs(host, IntRect(16, 0, 32, 16), 3, [](double v) { return v; }));
    // A cancelled render must not store its parameters, and as the next check shows, it keeps no
    // images for reuse either.
    EXPECT_TRUE(object.filter().lastRenderParameters.map.value(FourCC("Tval")).isNull());
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST_F(FinalRenderTest, ACancelNoTaskTestsForStopsTheRenderAfterItsStage)
{
    FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 16, 16));
    host.AbortFromCheck(1);
    FilterObject object(&host);
    auto* first = new TestStage<unsigned char>([](TestTask<unsigned char>& t) {
        // The task never tests for a cancel; the pause gives the render time to ask the host while
        // the stage is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t.progress->Update(1.0);
    });
    auto* second = new TestStage<unsigned char>(Halve<unsigned char>);
    object.filter().pipeline8.stages.emplace_back(first);
    object.filter().pipeline8.stages.emplace_back(second);

    // All three tasks finish normally, yet the render reports the cancel, starts no task of the
    // second stage and writes nothing.
    EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 1);
    EXPECT_EQ(first->processed.load(), 3) << "the stage's tasks all ran";
    EXPECT_EQ(second->processed.load(), 0);
    EXPECT_EQ(host.CountOf("WriteOutputPixels"), 0);
}

TEST_F(FinalRenderTest, TaskFailuresCombineByTheirSeverity)
{
    using Fail = std::function<void()>;
    const Fail none = [] {};
    const Fail outOfMemory = [] { throw std::bad_alloc(); };
    const Fail error = [] { throw std::runtime_error("broken"); };
    const Fail cancel = [] { throw RenderAbortException(); };
    struct Case { const char* name; Fail task0, task1, task2; int result; };
    // The ranking is out of memory, then error, then cancel, then success, wherever in the block
    // the failure happens: a failed allocation in the last task still wins over an error in the
    // first.
    const Case cases[] = {
        {"memory beats cancel", outOfMemory, cancel, none, -108},
        {"memory beats error", error, none, outOfMemory, -108},
        {"error beats cancel", cancel, error, cancel, -1},
        {"cancel", none, cancel, none, 1},
        {"none", none, none, none, 0},
    };
    for (Case const& c : cases) {
        // One block of nine rows, enough for three strips, so each of the three functions gets a
        // task. Two bytes per channel select the 16-bit pipeline.
        FakeHostAdapter host(kRGB, 2, IntRect(0, 0, 8, 9));
        FilterObject object(&host);
        object.filter().pipeline16.stages.emplace_back(new TestStage<unsigned short>([&c](TestTask<unsigned short>& t) {
            (t.index == 0 ? c.task0 : t.index == 1 ? c.task1 : c.task2)();
        }));
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), c.result) << c.name;
        EXPECT_EQ(host.CountOf("WriteOutputPixels"), c.result == 0 ? 1 : 0) << c.name;
    }
}

TEST_F(FinalRenderTest, MemoryExhaustedOnTheCallingThreadGives108EvenWhenCancelled)
{
    struct Case { const char* name; bool cancelled; size_t failAbove; int64_t failOnCall; };
    // A 16 x 16 block with three channels needs 768 bytes, so a limit of 767 refuses it, while the
    // 32 x 16 mask with 512 bytes is below the limit. The call numbers depend on the order of
    // allocations: the mask is the first and the second block's input the fifth, so a changed
    // order moves the point of failure.
    const Case cases[] = {
        {"block image", false, 16 * 16 * 3 - 1, 0},
        {"block image while cancelled", true, 16 * 16 * 3 - 1, 0},
        {"input image of the second block", false, 0, 5},
        {"mask", false, 0, 1},
    };
    for (Case const& c : cases) {
        TestHostMemory::Reset();
        FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 32, 16));
        host.SetMask(IntRect(0, 0, 32, 16), [](int, int) { return 255.0; });
        if (c.cancelled)
            host.RequestAbort();
        FilterObject object(&host);
        object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>(Invert<unsigned char>, 0));
        // Zero means that this kind of failure is not used. The limits are set after host, filter
        // and stage exist, so that building them cannot fail.
        if (c.failAbove)
            TestHostMemory::FailAbove(c.failAbove);
        if (c.failOnCall)
            TestHostMemory::FailOnCall(c.failOnCall);
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), -108) << c.name;
        // Lifts the limits before the next case sets up its objects.
        TestHostMemory::Reset();
    }
}

namespace {

// A host whose pixel calls or progress reports can throw.
class ThrowingHost : public FakeHostAdapter
{
public:
    using FakeHostAdapter::FakeHostAdapter;
    MVResult WriteOutputPixels(MVImageBuffer const& buf) override
    {
        // An empty function leaves the normal behaviour. Throwing comes before the call to the
        // base class, so the failing write neither changes pixels nor is recorded.
        if (writeThrows)
            writeThrows();
        return FakeHostAdapter::WriteOutputPixels(buf);
    }
    void UpdateProgress(double fraction) override
    {
        // Here the report is recorded first and the exception follows.
        FakeHostAdapter::UpdateProgress(fraction);
        if (progressThrows)
            throw std::runtime_error("progress");
    }
    std::function<void()> writeThrows;
    bool progressThrows = false;
};

} // namespace

TEST_F(FinalRenderTest, HostCodesPassUnchangedAndHostExceptionsBecomeCodes)
{
    struct Case { const char* name; const char* operation; int call; int code; int writes; };
    // A 16 x 48 layer gives three blocks. The code is returned on the given call of the operation,
    // and writes counts the attempts, including a failing one: when the second input read fails
    // one block has been written, while a failure in the second write counts two.
    const Case cases[] = {
        {"mask", "ReadMaskPixels", 1, 5, 0},
        {"input", "ReadInputPixels", 2, -108, 1},
        {"write", "WriteOutputPixels", 2, 7, 2},
        {"write cancelled", "WriteOutputPixels", 1, 1, 1},
    };
    for (Case const& c : cases) {
        FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 16, 48));
        host.SetMask(IntRect(0, 0, 16, 48), [](int, int) { return 255.0; });
        // Other calls of the same operation return 0, so the render goes on until the chosen one.
        host.ScriptResult(c.operation, [&c](int call) { return call == c.call ? c.code : 0; });
        FilterObject object(&host);
        object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>(Invert<unsigned char>, 0));
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), c.code) << c.name;
        EXPECT_EQ(host.CountOf("WriteOutputPixels"), c.writes) << c.name;
    }

    struct Thrown { const char* name; std::function<void()> what; int code; };
    // The last entry throws an int, which only a handler for everything can catch.
    const Thrown thrown[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, -108},
        {"error", [] { throw std::logic_error("host"); }, -1},
        {"anything", [] { throw 3; }, -1},
    };
    for (Thrown const& t : thrown) {
        ThrowingHost host(kRGB, 1, IntRect(0, 0, 16, 16));
        host.writeThrows = t.what;
        FilterObject object(&host);
        object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>(Invert<unsigned char>, 0));
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), t.code) << t.name;
        EXPECT_EQ(TestHostMemory::LiveBlocks(), 0) << t.name;
    }
}

TEST_F(FinalRenderTest, AnExceptionWhileTasksRunStopsAndAwaitsThem)
{
    ThrowingHost host(kRGB, 1, IntRect(0, 0, 16, 16));
    host.progressThrows = true;
    FilterObject object(&host);
    auto* stage = new TestStage<unsigned char>([](TestTask<unsigned char>& t) {
        WaitForCancel(t);
        // Still touching the block after the cancel: it must be alive.
        t.tile->Fill(1, t.tile->Rect());
    });
    object.filter().pipeline8.stages.emplace_back(stage);
    const auto started = std::chrono::steady_clock::now();
    // The exception from the host decides the result. The cancel used to stop the waiting tasks is
    // the render's own and must not turn it into 1.
    EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), -1);
    // Left alone, the tasks would wait 20 s, so finishing within 10 s shows that they were told to
    // stop.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(stage->processed.load(), 3);
    EXPECT_EQ(host.CountOf("WriteOutputPixels"), 0);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST_F(FinalRenderTest, ProgressNeverDecreasesAndEndsAt1)
{
    struct Case { const char* name; std::vector<double> weights; };
    // The second stage of the first row contributes nothing to the total. In the second row the
    // weights add up to 0, so there is no sum to divide by, and the progress must still end at 1.
    const Case cases[] = {
        {"weighted", {1.0, 0.0, 3.0}},
        {"all weightless", {0.0, 0.0}},
    };
    for (Case const& c : cases) {
        FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 32, 20));
        FilterObject object(&host);
        for (double w : c.weights)
            object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>(
                [](TestTask<unsigned char>& t) {
                    // Each task reports 0, 0.25, 0.5, 0.75 and 1. The pauses give the calling
                    // thread time to pass on values in between; without them the tasks could be
                    // done before it looks.
                    for (int step = 0; step <= 4; ++step) {
                        t.progress->Update(step / 4.0);
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    }
                },
                -1, w));
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0) << c.name;
        const std::vector<double> reports = host.ProgressReports();
        EXPECT_TRUE(NeverDecreasesAndEndsAt1(reports)) << c.name;
        for (double r : reports)
            EXPECT_TRUE(r >= 0.0 && r <= 1.0) << c.name << " " << r;
        EXPECT_GT(reports.size(), 4u) << c.name;
    }
}

namespace {

// Counts the events that tasks post to it, and on which thread it got them.
class PostedWork : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // Matches the Publish in PostAndWait and comes before the counters are touched.
        ThreadHandOff::Receive();
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // The object belongs to the thread that created it, here the one that starts the render.
        // This counter goes up before handled does, because handled is what releases the waiting
        // task.
        if (QThread::currentThread() == thread())
            ++handledOnItsThread;
        ++handled;
        return true;
    }
    // From a task: posts one event and waits (at most 5 s) until it was handled.
    bool PostAndWait()
    {
        // A task waits until as many events were handled as had been announced up to its own
        // number. The holder of ticket 3 is thus released only after all three, so the render
        // cannot end with an event pending.
        const int ticket = ++posted;
        auto* e = new QEvent(QEvent::User);
        // Qt's hand-over of the event to the main thread is not visible to
        // thread checkers: mark it.
        ThreadHandOff::Publish();
        // Qt owns the event from here on and deletes it after delivery, so it must come from new
        // and may not be used again. Publish has to come first, because the other thread may
        // handle the event at once.
        QCoreApplication::postEvent(this, e);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (handled.load() < ticket) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::atomic<int> posted{0};
    std::atomic<int> handled{0};
    std::atomic<int> handledOnItsThread{0};
};

} // namespace

TEST_F(FinalRenderTest, TheWaitKeepsPostedWorkOfTheTasksMoving)
{
    for (bool standAlone : {false, true}) {
        FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 16, 16));
        host.standAlone = standAlone;
        FilterObject object(&host);
        PostedWork work;
        std::atomic<int> timedOut{0};
        // The events can be delivered only by the thread that is waiting for these tasks. If it
        // simply blocked, each task would give up after 5 s and be counted in timedOut.
        object.filter().pipeline8.stages.emplace_back(new TestStage<unsigned char>([&](TestTask<unsigned char>&) {
            if (!work.PostAndWait())
                ++timedOut;
        }));
        EXPECT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0) << standAlone;
        EXPECT_EQ(timedOut.load(), 0) << standAlone;
        EXPECT_EQ(work.handled.load(), 3) << standAlone;
        EXPECT_EQ(work.handledOnItsThread.load(), 3) << standAlone;
    }
}

TEST(ProcessTask, TurnsWhatATaskThrowsIntoACode)
{
    struct ThrowingTask : RenderStageTask<float>
    {
        // Null stage and parameters are enough, because Process uses neither.
        ThrowingTask(std::function<void()> f) : RenderStageTask<float>(nullptr, nullptr), f(std::move(f)) {}
        void Process() override { f(); }
        std::function<void()> f;
    };
    struct Case { std::function<void()> f; int code; };
    // The same codes as for a whole render. RenderAbortException gives 1, whereas RenderException
    // and anything else that is not an allocation failure give -1.
    const Case cases[] = {
        {[] {}, 0},
        {[] { throw std::bad_alloc(); }, -108},
        {[] { throw RenderAbortException(); }, 1},
        {[] { throw RenderException(); }, -1},
        {[] { throw std::runtime_error("x"); }, -1},
        {[] { throw 7; }, -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(int(ProcessTask<float>()(boost::shared_ptr<RenderStageTask<float>>(new ThrowingTask(c.f)))), c.code);
}

TEST(FinalRenderingProgress, WeighsBlocksByAreaAndNeverGoesBack)
{
    // The areas are 100 and 300 pixels, 400 together, hence weights of 0.25 and 0.75.
    FinalRenderingProgress p({IntRect(0, 0, 10, 10), IntRect(0, 10, 30, 20)});
    EXPECT_EQ(p.blockCount, 2);
    EXPECT_EQ(p.steps, 1000);
    ASSERT_EQ(p.blockWeights.size(), 2u);
    EXPECT_DOUBLE_EQ(p.blockWeights[0], 0.25);
    EXPECT_DOUBLE_EQ(p.blockWeights[1], 0.75);
    p.Update(0.5);
    // Half of the first block is 0.5 x 0.25 = 0.125 of the render, or 125 of 1000 steps. The
    // following 0.1 would give 25 and is ignored.
    EXPECT_EQ(p.current, 125);
    p.Update(0.1);
    EXPECT_EQ(p.current, 125);
    p.block = 1;
    p.finishedWeight = 0.25;
    p.Update(0.5);
    // 0.25 is finished and half of 0.75 is added: 0.625. The fraction of 3 after it goes beyond
    // the end and stops at 1000.
    EXPECT_EQ(p.current, 625);
    p.Update(3.0);
    EXPECT_EQ(p.current, 1000);
    // The index now lies one past the last block, as it does after the final one, so no weight may
    // be looked up for it.
    p.block = 2;
    p.finishedWeight = 1.0;
    p.Update(0.0);
    EXPECT_EQ(p.current, 1000);
    EXPECT_DOUBLE_EQ(p.Fraction(), 1.0);

    // Without blocks there is no weight to add, so even a full fraction leaves the steps at 0.
    FinalRenderingProgress none({});
    none.Update(1.0);
    EXPECT_EQ(none.current, 0);
}

TEST(FinalRenderingAbort, FollowsTheSharedFlag)
{
    FinalRenderingAbort a;
    FinalRenderingAbort::SetAborted(false);
    EXPECT_FALSE(a.Test());
    EXPECT_NO_THROW(a.TestThrow());
    FinalRenderingAbort::SetAborted(true);
    // An object created after the flag was raised sees it, and so does the older one below:
    // neither holds a copy of its own.
    EXPECT_TRUE(FinalRenderingAbort().Test());
    EXPECT_THROW(a.TestThrow(), RenderAbortException);
    // This test has no fixture to lower the flag for it.
    FinalRenderingAbort::SetAborted(false);
}

TEST_F(FinalRenderTest, ARenderOfTheSameAreaReusesTheLastBlocksImages)
{
    // One block: the second render takes the first one's input and output
    // images instead of allocating (and first touching) new ones, and
    // renders the same; a layer of another size frees them first.
    FakeHostAdapter host(kRGB, 1, IntRect(0, 0, 16, 12));
    {
        FilterObject object(&host);
        auto& pipeline = object.filter().pipeline8;
        pipeline.stages.emplace_back(new TestStage<unsigned char>(Invert<unsigned char>, 1));
        object.object->currentParameters.SetParameter(FourCC("Tval"), 1);
        // Only differences of the call counter are compared, since creating the filter may already
        // have allocated.
        int64_t before = TestHostMemory::Calls();
        ASSERT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0);
        const int64_t first = TestHostMemory::Calls() - before;
        Image<unsigned char> const* output = pipeline.keptBlocks.Output();
        ASSERT_NE(output, nullptr);
        before = TestHostMemory::Calls();
        ASSERT_EQ(int(MVProcess::ProcessImage(&host, object.object)), 0);
        // Exactly two allocations fewer: the input and the output image. The unchanged address
        // below shows that the output is the same image and not a new one of equal size.
        EXPECT_EQ(TestHostMemory::Calls() - before, first - 2);
        EXPECT_EQ(pipeline.keptBlocks.Output(), output);
        EXPECT_TRUE(OutputIs(host, IntRect(0, 0, 16, 12), 3, [](double v) { return 255 - v; }));
        EXPECT_EQ(TestHostMemory::LiveBlocks(), 2);

        FakeHostAdapter other(kRGB, 1, IntRect(0, 0, 10, 9));
        ASSERT_EQ(int(MVProcess::ProcessImage(&other, object.object)), 0);
        EXPECT_TRUE(OutputIs(other, IntRect(0, 0, 10, 9), 3, [](double v) { return 255 - v; }));
        // Still two, so the images of the 16 x 12 layer were released and not kept beside the new
        // ones.
        EXPECT_EQ(TestHostMemory::LiveBlocks(), 2);
        EXPECT_EQ(pipeline.keptBlocks.Output()->Rect(), IntRect(0, 0, 10, 9));
    }
    // The inner scope has ended and deleted the filter object, and the kept images must have gone
    // with it.
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}
