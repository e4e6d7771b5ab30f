#include "filter/FinalRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QRunnable>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/MapOnPool.h"
#include "filter/PreferenceKeys.h"
#include "filter/RowBands.h"
#include "filter/base/ThreadHandOff.h"
#include "image/utils/MVImageUtilsCopy.h"
#include "image/system/PlatformUtilities.h"

namespace {

constexpr int kDefaultSpeedFavorFactor = 50;
constexpr int kMinimumBlockEdge = 512;

std::atomic<int> renderThreadCount{0}; // 0: the system's ideal count

// The preference as stored, clamped to the slider's range; text that is no
// number gives the default.
int SpeedFavorFactor()
{
    const QVariant stored = QSettings().value(SPEED_FAVOR_FACTOR_STR, kDefaultSpeedFavorFactor);
    bool ok = false;
    const qlonglong factor = stored.toLongLong(&ok);
    if (!ok)
        return kDefaultSpeedFavorFactor;
    return int(std::clamp<qlonglong>(factor, 0, 100));
}

} // namespace

int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction)
{
    return MaxTileSizePreferenceCalculation(referenceEdge, referenceMegabytes, lowFraction, highFraction,
                                            GetPhysicalMemoryBytesInstalled());
}

int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction, int64_t installedMemoryBytes)
{
    const int64_t referencePixels = int64_t(referenceEdge) * int64_t(referenceEdge);
    const float pixelsPerByte = float(referencePixels) / (float(referenceMegabytes) * 1024.0f * 1024.0f);
    const float f = float(SpeedFavorFactor()) * 0.01f;
    const float fraction = lowFraction + (highFraction - lowFraction) * f;
    const float edgeValue = std::sqrt(fraction * float(installedMemoryBytes) * pixelsPerByte);

    // A reference that makes no sense, or memory beyond any block, stays in range.
    constexpr float kLargestEdge = 1 << 30;
    if (!(edgeValue >= 0.0f))
        return kMinimumBlockEdge;
    int edge = int(std::min(edgeValue, kLargestEdge));
    edge = (edge + 15) / 16 * 16;
    return std::max(edge, kMinimumBlockEdge);
}

// --- progress and abort ---------------------------------------------------

FinalRenderingProgress::FinalRenderingProgress(std::vector<IntRect> const& blocks)
    : blockCount(int32_t(blocks.size()))
{
    double total = 0.0;
    for (IntRect const& b : blocks)
        total += double(b.Area());
    blockWeights.reserve(blocks.size());
    for (IntRect const& b : blocks)
        blockWeights.push_back(total > 0.0 ? double(b.Area()) / total : 0.0);
}

void FinalRenderingProgress::Update(double f)
{
    const double weight = (block >= 0 && block < int32_t(blockWeights.size())) ? blockWeights[size_t(block)] : 0.0;
    const double value = std::floor(double(steps) * (f * weight + finishedWeight) + 0.5);
    if (!(value > double(current)))
        return;
    current = value >= double(steps) ? steps : int32_t(value);
}

bool FinalRenderingAbort::rendering_aborted_flag = false;
std::shared_mutex FinalRenderingAbort::lock;

bool FinalRenderingAbort::Test() const
{
    std::shared_lock<std::shared_mutex> reading(lock);
    return rendering_aborted_flag;
}

void FinalRenderingAbort::TestThrow() const
{
    if (Test())
        throw RenderAbortException();
}

void FinalRenderingAbort::SetAborted(bool aborted)
{
    std::unique_lock<std::shared_mutex> writing(lock);
    rendering_aborted_flag = aborted;
}

// --- the render -----------------------------------------------------------

namespace {

// The combined result of one stage's tasks, folded in as each task ends
// (in whatever order they end, one at a time), and the wait for the last.
class StageResults
{
public:
    void Started()
    {
        std::lock_guard<std::mutex> locked(mutex);
        ++running;
    }
    // For a task that could not be queued.
    void NotStarted()
    {
        std::lock_guard<std::mutex> locked(mutex);
        --running;
        allDone.notify_all();
    }
    void Finished(MVResult const& result)
    {
        std::lock_guard<std::mutex> locked(mutex);
        ReduceTaskResults(combined, result);
        if (--running == 0)
            allDone.notify_all();
    }
    bool AllFinished()
    {
        std::lock_guard<std::mutex> locked(mutex);
        return running == 0;
    }
    // Returns as soon as every task has ended or Wake() was called, or after
    // at most milliseconds.
    void WaitFor(int milliseconds)
    {
        std::unique_lock<std::mutex> locked(mutex);
        allDone.wait_for(locked, std::chrono::milliseconds(milliseconds), [this] { return running == 0 || woken; });
        woken = false;
    }
    // Ends the current (or the next) wait early.
    void Wake()
    {
        std::lock_guard<std::mutex> locked(mutex);
        woken = true;
        allDone.notify_all();
    }
    void WaitForAll()
    {
        std::unique_lock<std::mutex> locked(mutex);
        allDone.wait(locked, [this] { return running == 0; });
    }
    MVResult Combined()
    {
        std::lock_guard<std::mutex> locked(mutex);
        return combined;
    }

private:
    std::mutex mutex;
    std::condition_variable allDone;
    size_t running = 0;
    bool woken = false;
    MVResult combined{0};
};

// The stage whose tasks the render thread is waiting for, so that a task
// that hands work to that thread can end its wait.
std::mutex pollingMutex;
StageResults* pollingStage = nullptr;

class PollingRegistration
{
public:
    explicit PollingRegistration(StageResults* stage)
    {
        std::lock_guard<std::mutex> locked(pollingMutex);
        pollingStage = stage;
    }
    ~PollingRegistration()
    {
        std::lock_guard<std::mutex> locked(pollingMutex);
        pollingStage = nullptr;
    }
    PollingRegistration(PollingRegistration const&) = delete;
    PollingRegistration& operator=(PollingRegistration const&) = delete;
};

// One task on the pool: runs it through ProcessTask and reports its result.
// The runnable hands its reference to the task over to the call, so it is
// released before the result is reported and no task outlives its stage.
template <typename T>
class PooledTask : public QRunnable
{
public:
    PooledTask(boost::shared_ptr<RenderStageTask<T>> task, std::shared_ptr<StageResults> results)
        : task(std::move(task)), results(std::move(results))
    {
        setAutoDelete(true);
    }
    void run() override
    {
        ThreadHandOff::Receive();
        const MVResult result = ProcessTask<T>()(std::move(task));
        results->Finished(result);
    }

private:
    boost::shared_ptr<RenderStageTask<T>> task;
    std::shared_ptr<StageResults> results;
};

// A started stage. Leaving it before its tasks are done (an exception on the
// calling thread) asks them to stop and waits for them, so that no task
// outlives the images and parameters it uses.
class RunningStage
{
public:
    RunningStage() : results(std::make_shared<StageResults>()) {}
    RunningStage(RunningStage const&) = delete;
    RunningStage& operator=(RunningStage const&) = delete;
    ~RunningStage()
    {
        if (!results->AllFinished()) {
            FinalRenderingAbort::SetAborted(true);
            results->WaitForAll();
        }
    }

    std::shared_ptr<StageResults> results;
};

// One polling pass while a stage's tasks run: keep the host's events moving
// (all of them in the standalone program; inside a plug-in host only posted
// events, so that work the tasks hand to the main thread still runs), pass a
// cancel on to the tasks, and report progress.
template <typename T>
void PollOnce(IHostAdapter* host, std::vector<boost::shared_ptr<RenderStageTask<T>>> const& tasks,
              ProgressRange& stageRange, FinalRenderingProgress& progress)
{
    if (QCoreApplication::instance()) {
        if (host->isStandAlone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
        else
            QCoreApplication::sendPostedEvents();
    }
    if (host->CheckAbort())
        FinalRenderingAbort::SetAborted(true);
    double least = 1.0;
    for (auto const& task : tasks) {
        const boost::shared_ptr<ProgressUpdateSink> sink = task->Progress();
        if (auto const* taskProgress = dynamic_cast<RenderStageTaskProgress const*>(sink.get()))
            least = std::min(least, taskProgress->Get());
    }
    stageRange.Update(least);
    host->UpdateProgress(progress.Fraction());
}

// Runs one stage's tasks on the global pool and polls until they are done.
// The last pass comes after the tasks finished, so a cancel the host answers
// while they finish is seen.
template <typename T>
MVResult RunStageTasks(IHostAdapter* host, std::vector<boost::shared_ptr<RenderStageTask<T>>> const& tasks,
                       ProgressRange& stageRange, FinalRenderingProgress& progress)
{
    RunningStage stage;
    const PollingRegistration polling(stage.results.get());
    std::vector<std::unique_ptr<PooledTask<T>>> queued;
    queued.reserve(tasks.size());
    for (auto const& task : tasks)
        queued.push_back(std::make_unique<PooledTask<T>>(task, stage.results));
    ThreadHandOff::Publish();
    QThreadPool* const pool = QThreadPool::globalInstance();
    for (auto& runnable : queued) {
        stage.results->Started();
        try {
            pool->start(runnable.get());
        } catch (...) {
            stage.results->NotStarted();
            throw;
        }
        runnable.release();
    }
    for (;;) {
        const bool finished = stage.results->AllFinished();
        PollOnce(host, tasks, stageRange, progress);
        if (finished)
            break;
        stage.results->WaitFor(MVProcess::kPollIntervalMilliseconds);
    }
    return stage.results->Combined();
}

template <typename T>
MVResult RenderLayerUnguarded(IHostAdapter* host, boost::shared_ptr<Filter> const& filter,
                              FilterParametersMap const& given, RenderPipeline<T>& pipeline)
{
    const PixelOrganization organization = host->GetInputOrganization();
    const IntRect layerArea = host->GetLayerArea();
    const IntRect selectionBox = host->GetSelectionBoundingBox();

    FilterParametersMap parameters(given);

    IntRect area;
    filter->OutputAreaDesired(selectionBox, parameters, area);
    area = area.Intersection(layerArea);
    const std::vector<IntRect> blocks = pipeline.DivideIntoBlocks(area);

    FinalRenderingProgress progress(blocks);
    FinalRenderingAbort abortTester;
    FinalRenderingAbort::SetAborted(false);

    std::unique_ptr<SingleChannelImage<T>> mask;
    if (host->MaskExists()) {
        mask = std::make_unique<SingleChannelImage<T>>(selectionBox);
        if (const MVResult r = host->ReadMaskPixels(selectionBox, mask->buffer); r.code != 0)
            return r;
    }

    RenderParameters<T> params;
    params.layerArea = layerArea;
    params.scaledLayerArea = layerArea;
    params.selectionArea = selectionBox;
    params.scaledSelectionArea = selectionBox;
    params.mask = mask.get();
    params.fullMask = mask.get();
    params.parameters = &parameters;
    params.abortTester = &abortTester;
    params.scale = 1.0;
    params.autoSelecting = host->AutoSelecting();
    params.preview = false;
    params.coarsePreview = false;
    params.blockCount = int(blocks.size());

    const Vector2<int> layerSize(layerArea.Width(), layerArea.Height());
    const int threadCount = renderThreadCount.load() > 0 ? renderThreadCount.load() : QThread::idealThreadCount();

    for (size_t index = 0; index < blocks.size(); ++index) {
        IntRect const& block = blocks[index];
        params.blockIndex = int(index);
        params.output = pipeline.keptBlocks.TakeOutput(organization, block);
        if (!params.output)
            params.output.reset(new Image<T>(organization, block));
        // The block's last input read, kept while later stages of the block
        // may ask for the same area.
        boost::shared_ptr<Image<T>> keptInput;

        double totalWeight = 0.0;
        for (auto const& stage : pipeline.stages)
            totalWeight += stage->StageProgress(&params);

        double weightBefore = 0.0;
        for (auto const& stage : pipeline.stages) {
            const double weight = stage->StageProgress(&params);
            // Stages that all weigh nothing leave the block's progress where it is.
            const double start = totalWeight > 0.0 ? weightBefore / totalWeight : 0.0;
            const double end = totalWeight > 0.0 ? (weightBefore + weight) / totalWeight : 0.0;
            weightBefore += weight;
            ProgressRange stageRange(&progress, start, end);

            Vector2<int> imageSize = layerSize;
            IntRect inputArea;
            stage->InputAreaDesired(block, selectionBox, &params, imageSize, inputArea);
            inputArea = inputArea.Intersection(IntRect(0, 0, imageSize.x, imageSize.y));
            if (!inputArea.IsEmpty()) {
                // Consecutive stages that ask for the same area share one
                // read of it: the input is read-only for every task.
                if (!keptInput || keptInput->Rect() != inputArea) {
                    keptInput.reset();
                    boost::shared_ptr<Image<T>> input = pipeline.keptBlocks.TakeInput(organization, inputArea);
                    if (!input) {
                        input.reset(new Image<T>(organization, inputArea));
                        TouchImage(*input);
                    }
                    if (const MVResult r = host->ReadInputPixels(input->buffer); r.code != 0)
                        return r;
                    keptInput = std::move(input);
                }
                Image<T> const& source = *keptInput;
                Image<T>& output = *params.output;
                InRowBands(inputArea.Intersection(block), [&source, &output](IntRect const& band) {
                    MVImageUtils::CopyRegion(source, output, band);
                });
                params.input = keptInput;
            }

            MVResult combined;
            {
                const std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks =
                    stage->DivideIntoTasks(threadCount, &params);
                for (auto const& task : tasks)
                    task->SetProgress(boost::shared_ptr<ProgressUpdateSink>(new RenderStageTaskProgress));
                combined = RunStageTasks(host, tasks, stageRange, progress);
            }
            params.input.reset();
            if (combined.code != 0)
                return combined;
            // A cancel seen while the stage's tasks were finishing ends the
            // render here: the block in hand is never written.
            if (abortTester.Test())
                return MVResult(MVResult::Cancelled);
        }

        if (const MVResult r = host->WriteOutputPixels(params.output->buffer); r.code != 0)
            return r;
        pipeline.keptBlocks.Keep(std::move(keptInput), std::move(params.output));

        progress.finishedWeight += progress.blockWeights[index];
        progress.block = int32_t(index) + 1;
        progress.Update(0.0);
        host->UpdateProgress(progress.Fraction());
    }

    filter->lastRenderParameters = parameters;
    return MVResult(MVResult::Success);
}

} // namespace

namespace MVProcess {

void WakeRenderPolling()
{
    std::lock_guard<std::mutex> locked(pollingMutex);
    if (pollingStage)
        pollingStage->Wake();
}

void OverrideRenderThreadCount(int threads)
{
    renderThreadCount.store(std::max(threads, 0));
}

template <typename T>
MVResult RenderLayer(IHostAdapter* host, boost::shared_ptr<Filter> filter, FilterParametersMap const& parameters,
                     RenderPipeline<T>& pipeline)
{
    if (!host || !filter)
        return MVResult(MVResult::Error);
    try {
        return RenderLayerUnguarded(host, filter, parameters, pipeline);
    } catch (...) {
        return MVResult::FromCurrentException();
    }
}

template <typename T>
MVResult RenderLayer(IHostAdapter* host, GeneralFilter* filter, RenderPipeline<T>& pipeline)
{
    if (!filter)
        return MVResult(MVResult::Error);
    try {
        const boost::shared_ptr<Filter> held = filter->filter;
        return RenderLayer(host, held, filter->currentParameters, pipeline);
    } catch (...) {
        return MVResult::FromCurrentException();
    }
}

MVResult ProcessImage(IHostAdapter* host, GeneralFilter* filter)
{
    if (!host || !filter)
        return MVResult(MVResult::Error);
    try {
        const boost::shared_ptr<Filter> held = filter->filter;
        if (!held)
            return MVResult(MVResult::Error);
        switch (host->GetBytesPerChannel()) {
        case 1:
            if (RenderPipeline<unsigned char>* pipeline = held->Get8BitRenderPipeline())
                return RenderLayer<unsigned char>(host, filter, *pipeline);
            return MVResult(MVResult::Error);
        case 2:
            if (RenderPipeline<unsigned short>* pipeline = held->Get16BitRenderPipeline())
                return RenderLayer<unsigned short>(host, filter, *pipeline);
            return MVResult(MVResult::Error);
        default:
            return MVResult(MVResult::Error);
        }
    } catch (...) {
        return MVResult::FromCurrentException();
    }
}

template MVResult RenderLayer<unsigned char>(IHostAdapter*, GeneralFilter*, RenderPipeline<unsigned char>&);
template MVResult RenderLayer<unsigned short>(IHostAdapter*, GeneralFilter*, RenderPipeline<unsigned short>&);
template MVResult RenderLayer<unsigned char>(IHostAdapter*, boost::shared_ptr<Filter>, FilterParametersMap const&,
                                             RenderPipeline<unsigned char>&);
template MVResult RenderLayer<unsigned short>(IHostAdapter*, boost::shared_ptr<Filter>, FilterParametersMap const&,
                                              RenderPipeline<unsigned short>&);

} // namespace MVProcess
