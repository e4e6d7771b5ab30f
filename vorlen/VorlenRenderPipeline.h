#pragma once
// The lens-blur pipeline: four stages (set-up, depth map, blur, vignette and
// output) that turn one block of the host's image into one block of output,
// and the per-render state they share. One pipeline per sample type
// (unsigned char, unsigned short, float); the filter owns all three.
//
// One block at a time runs through a pipeline: the set-up task rewrites the
// shared state for every block, the later stages only read it (each task
// writing only its own window of the planes, the depth map or the output, or
// its own focus-centre record), so nothing here is locked.
#include <atomic>
#include <memory>
#include <vector>

#include <QString>
#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "filter/base/FilterParameters.h"
#include "image/regions/FocusRegions.h"
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"

class Filter;
class FocusBinningCache;

// The per-render state of a pipeline: written by the set-up task of each
// block, read by the later stages of the same block.
struct SharedVorlenParameters
{
    // The focus-weighted position sums of one strip of the depth map, in
    // render-scale layer coordinates.
    struct DepthMapWeightedFocusCenter
    {
        float sumX = 0;      // sum of x times focus value
        float sumY = 0;      // sum of y times focus value
        float sumWeight = 0; // sum of focus values
    };

    SharedVorlenParameters();
    ~SharedVorlenParameters();

    int colorChannelCount = 0;  // colour channels of the block's output (no opacity)
    int planeCount = 0;         // colorChannelCount, plus 1 with the opacity plane
    int randomSeed = 0;         // the grain's seed for this render
    int previewDisplayMode = 0; // 'VLpm' in a preview, always 'VLpp' in a final render
    bool hasOpacityPlane = false;
    bool selectionExists = false; // the host reported a selection and the render carries its mask
    float gamma = 2.2f;           // between the pixel encoding and the planes' linear light
    float blurRadius = 0;         // render-scale pixels of blur at focus value 0
    float smoothing = 0;          // 'VLaa' x 0.05 with a selection, else 0
    float edgeSharpness = 0;      // 'VLco' x 0.01
    // planeCount planes over the block grown by margin: colour planes in
    // channel order, then the opacity plane.
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> planes;
    // Some of the planes are fresh memory that nothing has touched yet.
    bool planesUntouched = false;
    // In a preview, the planes of the other render size (see otherDepthMap).
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> otherPlanes;
    // One focus value per pixel of the layer at render scale: 1 sharp, 0 the
    // full blur radius.
    boost::shared_ptr<SingleChannelImage<float>> depthMap;
    // In a preview, the depth map of the other render size: the live
    // preview's two tiles take turns on one pipeline, each at its own size.
    boost::shared_ptr<SingleChannelImage<float>> otherDepthMap;
    // What a preview's depth map was made from. Without a selection the map
    // is the blur regions over the layer alone: a later run at the same size
    // with the same regions keeps it as it is, once every strip of the run
    // that made it ended.
    struct DepthMapSource
    {
        bool known = false;
        QString regions;
        int strips = 0;
        // The strips that ended, counted by the depth-map tasks.
        std::shared_ptr<std::atomic<int>> stripsDone;
        // The map's focus bins, for the renders that keep the map (a
        // preview's later runs, a final render's later blocks); a new map
        // starts with an empty cache.
        std::shared_ptr<FocusBinningCache> bins;
        bool Whole() const { return known && stripsDone && stripsDone->load() == strips; }
    };
    DepthMapSource depthMapSource;      // of depthMap
    DepthMapSource otherDepthMapSource; // of otherDepthMap
    // The depth map and the focus-centre records already hold this run's
    // values: a later block of the same run, whose depth map was kept.
    bool depthMapFromEarlierBlock = false;
    Vector2<int> margin;
    MultipleRegions blurRegions;     // parsed from 'VLre'
    MultipleRegions vignetteRegions; // parsed from 'VLvp'
    // One record per depth-map task, in task order.
    std::vector<DepthMapWeightedFocusCenter> focusCenterSums;
    // The run's parameters with every ranged number brought into its range:
    // what the later stages read their numbers from.
    FilterParameters parameters;
};

template <typename T>
class VorlenRenderPipeline : public RenderPipeline<T>
{
public:
    // Builds the shared state and the four stages; the base seed comes from
    // the wall clock's milliseconds.
    explicit VorlenRenderPipeline(Filter* filter);
    ~VorlenRenderPipeline() override;

    // Square blocks sized from the installed memory and the "Favor Speed
    // Factor" preference, the bottom row first, left to right in a row.
    std::vector<IntRect> DivideIntoBlocks(IntRect const& area) const override;

    // 0..999 at construction; the set-up task adds the host's file index to it
    // for each render. Tests may set it.
    int baseRandomSeed = 0;
    SharedVorlenParameters shared;
};

extern template class VorlenRenderPipeline<unsigned char>;
extern template class VorlenRenderPipeline<unsigned short>;
extern template class VorlenRenderPipeline<float>;

// The pipeline of a stage of the lens-blur pipeline.
template <typename T>
VorlenRenderPipeline<T>* VorlenPipelineOf(RenderStage<T> const* stage)
{
    return static_cast<VorlenRenderPipeline<T>*>(stage->pipeline);
}

// The parameters a stage reads from a run: the driver's copy, or an empty
// set when the run carries none.
FilterParameters const& RunParameters(FilterParameters const* parameters);
