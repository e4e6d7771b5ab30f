#pragma once
// The third stage of the lens-blur pipeline: near-square tiles of the shared
// planes (cut and ordered by ScheduleBlurTiles), one task per tile; each task
// unpacks its tile's input, blurs it depth layer by depth layer with the
// aperture kernels and writes its windows of the planes.
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "image/pixels/Image.h"
#include "vorlen/blur/BlurMemoryLimit.h"
#include "vorlen/blur/ScratchPlanes.h"
#include "vorlen/kernel/KernelSpectrumCache.h"
#include "vorlen/stages/BlurTileScheduler.h"

template <typename T>
class BlurRenderStage : public RenderStage<T>
{
public:
    using RenderStage<T>::RenderStage;

    // One task per near-square tile of the planes' rectangle, each holding a
    // view of every plane over its tile.
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                      RenderParameters<T>* params) override;
    // The block grown by the reach of the strongest kernel, padded to
    // multiples of 16, then by 16 on every side.
    void InputAreaDesired(IntRect const& block, IntRect const& selectionArea, RenderParameters<T> const* params,
                          Vector2<int>& imageSize, IntRect& input) override;
    // 0.05, plus 0.6 to 0.9 growing with the amount once it is 1 or more.
    double StageProgress(RenderParameters<T>* params) const override;
};

template <typename T>
class BlurRenderStageTask : public RenderStageTask<T>
{
public:
    // focusLevels (and spectra and scratch) are shared by the tasks of one block; without
    // them the task computes its own. memoryLimit, shared by the tasks of one block, keeps
    // their working planes within its budget; without it the task does not wait.
    BlurRenderStageTask(RenderStage<T>* stage, RenderParameters<T>* params,
                        std::vector<boost::shared_ptr<SingleChannelImage<float>>> planeWindows,
                        boost::shared_ptr<BlurFocusLevels> focusLevels = {},
                        boost::shared_ptr<BlurMemoryLimit> memoryLimit = {},
                        boost::shared_ptr<KernelSpectrumCache> spectra = {},
                        boost::shared_ptr<ScratchPlanesPool> scratch = {})
        : RenderStageTask<T>(stage, params), planeWindows(std::move(planeWindows)), focusLevels(std::move(focusLevels)),
          memoryLimit(std::move(memoryLimit)), spectra(std::move(spectra)), scratch(std::move(scratch))
    {
    }
    ~BlurRenderStageTask() override { planeWindows.clear(); }

    // Unpacks the input around the tile into planes of its own and lifts
    // the highlights (or reads them from the shared input), sets up the kernels from the whole depth map, blurs (with
    // or without the selection's depth discontinuities) or only copies when
    // the blur radius is negligible, writes the windows and adds grain. In
    // the preview's depth display it shows the depth map instead.
    void Process() override;

    // One view per plane, in plane order, over this task's tile (the first
    // view's rectangle).
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> planeWindows;
    boost::shared_ptr<BlurFocusLevels> focusLevels;
    boost::shared_ptr<BlurMemoryLimit> memoryLimit;
    // The block's kernel spectra, shared by its tasks; without it each task
    // makes its own.
    boost::shared_ptr<KernelSpectrumCache> spectra;
    // The block's working memory, handed on from task to task; without it
    // the task allocates its own.
    boost::shared_ptr<ScratchPlanesPool> scratch;
    // The input planes of the block's tiles, unpacked (and their highlights
    // lifted) once for all of them; the task reads its input area from them.
    // Empty: the task unpacks its own.
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> sharedInput;
};
