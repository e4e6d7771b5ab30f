#pragma once
// The second stage of the lens-blur pipeline: fills the depth map of the whole
// layer (1 sharp, 0 the full blur) from the selection mask and the focus
// regions, in horizontal strips, and sums each strip's focus-weighted
// positions for the centre of the zoom effect.
#include <atomic>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "image/pixels/Image.h"
#include "vorlen/VorlenRenderPipeline.h"

template <typename T>
class GenerateDepthMapRenderStage : public RenderStage<T>
{
public:
    using RenderStage<T>::RenderStage;

    // One task per horizontal strip of the depth map; the focus-centre list
    // is emptied and refilled with one zero record per task. None for a later
    // block of a run whose depth map is kept from an earlier one, nor for a
    // preview's run that keeps the map of an earlier run.
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                      RenderParameters<T>* params) override;
    // 0.02.
    double StageProgress(RenderParameters<T>* params) const override;
};

template <typename T>
class GenerateDepthMapRenderStageTask : public RenderStageTask<T>
{
public:
    GenerateDepthMapRenderStageTask(RenderStage<T>* stage, RenderParameters<T>* params,
                                    boost::shared_ptr<SingleChannelImage<float>> depthWindow,
                                    SharedVorlenParameters::DepthMapWeightedFocusCenter* focusCenter,
                                    std::shared_ptr<std::atomic<int>> stripsDone = {})
        : RenderStageTask<T>(stage, params), depthWindow(std::move(depthWindow)), focusCenter(focusCenter),
          stripsDone(std::move(stripsDone))
    {
    }
    ~GenerateDepthMapRenderStageTask() override { depthWindow.reset(); }

    void Process() override;

    boost::shared_ptr<SingleChannelImage<float>> depthWindow; // a view of this task's strip
    SharedVorlenParameters::DepthMapWeightedFocusCenter* focusCenter; // this task's record
    // Counts the strips that ended; the task adds one once its strip is written.
    std::shared_ptr<std::atomic<int>> stripsDone;
};

// Writes a focus value 0..1 for every pixel of focus's rectangle from the
// mask (normalised: 8-bit / 255, 16-bit / 32768, float as it is): the mask
// value m becomes clamp((m - s/2) / (1 - s), 0, 1), a hard threshold at 0.5
// for s = 1; pixels outside the mask's rectangle count as unselected. With
// inverted set, 1 minus that. Edge sharpness 0 gives the normalised mask.
template <typename T>
void GenerateFromSelectionMask(SingleChannelImage<float>& focus, SingleChannelImage<T> const& mask,
                               float edgeSharpness, bool inverted);
