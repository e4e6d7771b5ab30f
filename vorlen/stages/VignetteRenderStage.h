#pragma once
// The last stage of the lens-blur pipeline: horizontal strips of the block's
// output image, one task per strip; each task applies the vignette to its rows
// of the planes and converts them into output pixels.
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"

template <typename T>
class VignetteRenderStage : public RenderStage<T>
{
public:
    using RenderStage<T>::RenderStage;

    // One task per horizontal strip of the output image; its tile is a view
    // of the output over the strip.
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                      RenderParameters<T>* params) override;
    // 0.1 when the vignette changes colour or saturation, else 0.02.
    double StageProgress(RenderParameters<T>* params) const override;
};

template <typename T>
class VignetteRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    // Applies the vignette (or, in the vignette display, puts its map) into
    // the colour planes' rows of this task's strip, then writes the strip's
    // output pixels: straight opacity, colour divided by it, gamma-encoded
    // (not in the map and depth displays), truncated to the sample type.
    void Process() override;
};
