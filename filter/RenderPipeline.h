#pragma once
// The staged render model shared by the final render, the preview and the
// product's stages: a pipeline is an ordered list of stages, each stage splits
// its work into tasks that run in parallel on the global thread pool.
//
// A driver runs one output area like this: fill a RenderParameters<T>; weigh
// the stages by StageProgress; for each stage in order ask InputAreaDesired
// (starting from an empty area), read the input when the clipped area is not
// empty, set output, call DivideIntoTasks, give every task a
// RenderStageTaskProgress, run the tasks and combine their results; a
// non-zero result ends the run. Tasks only read the input, so a driver may
// hand consecutive stages that ask for the same area one read of it.
#include <algorithm>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/KeptBlockImages.h"
#include "filter/base/FilterParameters.h"
#include "filter/base/Progress.h"
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"

class Filter;

template <typename T>
class RenderStage;
template <typename T>
class RenderPipeline;

// What a driver hands to every stage and task of one run; tasks only read it.
// The driver owns it and keeps it alive until every task has finished.
template <typename T>
struct RenderParameters
{
    IntRect layerArea;           // the host's layer area
    IntRect selectionArea;       // the host's selection bounding box
    IntRect scaledLayerArea;     // the layer area at the render scale
    IntRect scaledSelectionArea; // the selection bounding box at the render scale
    boost::shared_ptr<Image<T>> input;   // the running stage's input, null when it asked for none
    boost::shared_ptr<Image<T>> output;  // what the pipeline writes (the current block)
    SingleChannelImage<T>* mask = nullptr;     // selection mask at the render scale (not owned)
    SingleChannelImage<T>* fullMask = nullptr; // selection mask at full resolution (not owned)
    FilterParameters* parameters = nullptr;    // this run's private copy of the parameters
    AbortTester* abortTester = nullptr;
    double scale = 1.0;          // document pixels per rendered pixel
    bool autoSelecting = false;  // the host's AutoSelecting() answer
    bool preview = false;
    bool coarsePreview = false;  // the preview's low-resolution pass
    int blockIndex = 0;
    int blockCount = 0;
};

template <typename T>
class RenderStageTask
{
public:
    RenderStageTask(RenderStage<T>* stage, RenderParameters<T>* params) : stage(stage), params(params) {}
    RenderStageTask(RenderStageTask const&) = delete;
    RenderStageTask& operator=(RenderStageTask const&) = delete;

    // The task's work; writes only its own part of the output, reports to
    // progress when set, and fails only by throwing.
    virtual void Process() {}
    virtual boost::shared_ptr<ProgressUpdateSink> Progress() { return progress; }
    virtual void SetProgress(boost::shared_ptr<ProgressUpdateSink> sink) { progress = std::move(sink); }
    virtual ~RenderStageTask() = default;

    RenderStage<T>* stage;
    RenderParameters<T>* params;
    boost::shared_ptr<ProgressUpdateSink> progress;
};

// A task that works on one image, usually a non-owning window of the output.
template <typename T>
class TileRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~TileRenderStageTask() override { tile.reset(); }

    boost::shared_ptr<Image<T>> tile;
};

template <typename T>
class RenderStage
{
public:
    explicit RenderStage(RenderPipeline<T>* pipeline = nullptr) : pipeline(pipeline) {}
    RenderStage(RenderStage const&) = delete;
    RenderStage& operator=(RenderStage const&) = delete;
    virtual ~RenderStage() = default;

    // The tasks that together do this stage's work on params->output, for
    // threadCount threads (fewer when the work cannot be split).
    virtual std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                              RenderParameters<T>* params) = 0;
    // Writes into inputArea the source rectangle this stage needs for
    // outputArea; imageSize is the whole image in render-scale pixels. The
    // default leaves inputArea as passed (empty): the stage reads no input.
    virtual void InputAreaDesired(IntRect const& outputArea, IntRect const& selectionArea,
                                  RenderParameters<T> const* params, Vector2<int>& imageSize, IntRect& inputArea)
    {
    }
    // This stage's weight in the progress of one block.
    virtual double StageProgress(RenderParameters<T>* params) const { return 1.0; }

    RenderPipeline<T>* pipeline;
};

template <typename T>
class RenderPipeline
{
public:
    explicit RenderPipeline(Filter* filter = nullptr) : filter(filter) {}
    RenderPipeline(RenderPipeline const&) = delete;
    RenderPipeline& operator=(RenderPipeline const&) = delete;
    virtual ~RenderPipeline() { stages.clear(); }

    // Blocks of 1000 x 1000 pixels, the bottom row first.
    virtual std::vector<IntRect> DivideIntoBlocks(IntRect const& area) const { return area.DivideIntoBlocks(1000); }

    std::vector<boost::shared_ptr<RenderStage<T>>> stages;
    Filter* filter;

    // The final render's images of its last block, kept between its renders
    // of this pipeline; only the final render uses them.
    KeptBlockImages<T> keptBlocks;
};

// A non-owning view of image over area (inside the image): the same
// organisation and steps, its data pointing into the image's memory.
template <typename T>
boost::shared_ptr<Image<T>> MakeImageView(Image<T>& image, IntRect const& area)
{
    return boost::shared_ptr<Image<T>>(new Image<T>(image, area));
}

// One Task per horizontal strip of params->output, top to bottom; each task's
// tile is a view of the output over its strip.
template <typename T, typename Stage, typename Task>
std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoHorizontalStrips(int count, RenderParameters<T>* params,
                                                                              Stage* stage)
{
    Image<T>& output = *params->output;
    const std::vector<IntRect> strips = output.buffer.rect.DivideIntoHorizontalStrips(unsigned(std::max(count, 1)));
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks;
    tasks.reserve(strips.size());
    for (IntRect const& strip : strips) {
        boost::shared_ptr<Task> task(new Task(stage, params));
        task->tile = MakeImageView(output, strip);
        tasks.push_back(task);
    }
    return tasks;
}
