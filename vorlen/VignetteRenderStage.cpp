/*
 * Splits the vignette stage's work into strip tasks and reports the stage's progress figure from
 * two vignette settings.
 */
#include "vorlen/VignetteRenderStage.h"

#include <cmath>

#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenRenderPipeline.h"

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> VignetteRenderStage<T>::DivideIntoTasks(int threadCount,
                                                                                          RenderParameters<T>* params)
{
    // Without an output image there is nothing to write, so the stage gets no tasks.
    if (!params->output)
        return {};
    return DivideIntoHorizontalStrips<T, VignetteRenderStage<T>, VignetteRenderStageTask<T>>(threadCount, params,
                                                                                              this);
}

template <typename T>
double VignetteRenderStage<T>::StageProgress(RenderParameters<T>* params) const
{
    // When the run carries no parameters this is the empty set; both values then read as 0 and the
    // result is 0.02.
    FilterParameters const& p = RunParameters(params->parameters);
    const float amount = float(GetVorlenInt(p, VorlenKeys::VignetteColorIntensity)) * 0.01f;
    const float bleach = float(GetVorlenInt(p, VorlenKeys::VignetteDesaturation)) * 0.01f;
    // Intensity runs from -100 to 100, so its size counts, not its sign: -1 gives 0.01 and already
    // selects the larger figure.
    if (std::fabs(amount) >= 0.01f || bleach >= 0.01f)
        return double(0.1f);
    return 0.02;
}

template class VignetteRenderStage<unsigned char>;
template class VignetteRenderStage<unsigned short>;
template class VignetteRenderStage<float>;
template class VignetteRenderStageTask<unsigned char>;
template class VignetteRenderStageTask<unsigned short>;
template class VignetteRenderStageTask<float>;
