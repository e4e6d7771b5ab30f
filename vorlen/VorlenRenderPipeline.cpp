/*
 * Assembles the lens-blur pipeline from its four stages and chooses its block size. The stages
 * communicate through the pipeline's shared state, which the set-up stage fills before the others
 * read it.
 */
#include "vorlen/VorlenRenderPipeline.h"

#include <QTime>

#include "filter/FinalRender.h"
#include "vorlen/stages/BlurRenderStage.h"
#include "vorlen/stages/GenerateDepthMapRenderStage.h"
#include "vorlen/stages/SetupRenderStage.h"
#include "vorlen/stages/VignetteRenderStage.h"

SharedVorlenParameters::SharedVorlenParameters()
{
    blurRegions.Reset();
    vignetteRegions.Reset();
}

SharedVorlenParameters::~SharedVorlenParameters() = default;

template <typename T>
VorlenRenderPipeline<T>::VorlenRenderPipeline(Filter* filter) : RenderPipeline<T>(filter)
{
    // The list order is the order of dependence: set-up, depth map, blur, vignette. Each stage
    // keeps a pointer to this pipeline, which VorlenPipelineOf casts back to reach the shared
    // state.
    this->stages.push_back(boost::shared_ptr<RenderStage<T>>(new SetupRenderStage<T>(this)));
    this->stages.push_back(boost::shared_ptr<RenderStage<T>>(new GenerateDepthMapRenderStage<T>(this)));
    this->stages.push_back(boost::shared_ptr<RenderStage<T>>(new BlurRenderStage<T>(this)));
    this->stages.push_back(boost::shared_ptr<RenderStage<T>>(new VignetteRenderStage<T>(this)));
    // Pipelines built within the same millisecond get the same base seed.
    baseRandomSeed = QTime::currentTime().msec() % 2147483647;
}

template <typename T>
VorlenRenderPipeline<T>::~VorlenRenderPipeline() = default;

template <typename T>
std::vector<IntRect> VorlenRenderPipeline<T>::DivideIntoBlocks(IntRect const& area) const
{
    // A reference block of 2000 x 2000 pixels needs 395 MiB; between a tenth
    // and three tenths of the installed memory go to one block.
    const int edge = MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f);
    return area.DivideIntoBlocks(edge);
}

template class VorlenRenderPipeline<unsigned char>;
template class VorlenRenderPipeline<unsigned short>;
template class VorlenRenderPipeline<float>;

FilterParameters const& RunParameters(FilterParameters const* parameters)
{
    // The empty set is static because a reference to it is returned; a local object would be gone
    // before the caller read it.
    static const FilterParameters none;
    return parameters ? *parameters : none;
}
