/*
 * Splits the blur into one task per tile, and gives the input area a block needs and a progress
 * figure that grows with the blur amount. Tasks are cut from the planes in the pipeline's shared
 * parameters, so those must be filled before DivideIntoTasks runs.
 */
#include "vorlen/BlurRenderStage.h"

#include "vorlen/BlurInputArea.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenRenderPipeline.h"

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> BlurRenderStage<T>::DivideIntoTasks(int threadCount,
                                                                                      RenderParameters<T>* params)
{
    SharedVorlenParameters const& s = VorlenPipelineOf<T>(this)->shared;
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks;
    // Without a first plane there is no area to divide, so the list stays empty.
    if (s.planes.empty() || !s.planes[0])
        return tasks;
    const std::vector<IntRect> tiles = s.planes[0]->Rect().DivideIntoSquares(unsigned(std::max(threadCount, 1)));
    tasks.reserve(tiles.size());
    for (IntRect const& tile : tiles) {
        std::vector<boost::shared_ptr<SingleChannelImage<float>>> windows;
        windows.reserve(s.planes.size());
        // The tile comes from the first plane's rectangle and is applied to every plane, so a
        // task's windows all cover the same area.
        for (auto const& plane : s.planes)
            windows.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(*plane, tile)));
        tasks.push_back(boost::shared_ptr<RenderStageTask<T>>(new BlurRenderStageTask<T>(this, params, std::move(windows))));
    }
    return tasks;
}

template <typename T>
void BlurRenderStage<T>::InputAreaDesired(IntRect const& block, IntRect const&, RenderParameters<T> const* params,
                                          Vector2<int>&, IntRect& input)
{
    input = VorlenBlurStageInputArea(block, params->parameters, params->layerArea);
}

template <typename T>
double BlurRenderStage<T>::StageProgress(RenderParameters<T>* params) const
{
    // Amount 0 gives 0.05, amount 1 jumps to about 0.65, 50 gives 0.8 and 100 gives 0.95.
    const float amount = float(GetVorlenInt(RunParameters(params->parameters), VorlenKeys::Amount)) * 0.01f;
    if (amount < 0.01f)
        return 0.05;
    const float share = 0.6f + 0.29999995f * amount;
    return 0.05 + double(share);
}

// The members are defined in this source file, so other sources can link only to the pixel types
// instantiated here.
template class BlurRenderStage<unsigned char>;
template class BlurRenderStage<unsigned short>;
template class BlurRenderStage<float>;
template class BlurRenderStageTask<unsigned char>;
template class BlurRenderStageTask<unsigned short>;
template class BlurRenderStageTask<float>;
