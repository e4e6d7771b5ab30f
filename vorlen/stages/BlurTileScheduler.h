#pragma once
// How the blur stage cuts a block into tiles and what its tiles share: the
// tiling (several tiles per thread where they stay wide enough), the cost
// estimate of a tile from the depth map, the balancing of the tiles over the
// threads (costliest first, the costliest halved), the focus levels computed
// once per block, and the budgets of the block's working memory and kernel
// spectra.
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"
#include "image/pixels/Image.h"
#include "vorlen/blur/BlurMemoryLimit.h"
#include "vorlen/blur/ScratchPlanes.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/kernel/KernelSpectrumCache.h"

struct SharedVorlenParameters;

// The focus levels of a block's whole depth map, the same for every tile:
// computed on the calling thread before the tasks start, which take copies.
struct BlurFocusLevels
{
    // Computes the levels, binning large maps on the global thread pool: not
    // from inside a task of that pool. Throws RenderAbortException once abort
    // (when given) answers true, leaving the levels not ready. kept, when
    // given, holds bins of this very map.
    void Prepare(SingleChannelImage<float> const& depthMap, float maxRadius, float maxStretch, float levelScale,
                 AbortTester const* abort = nullptr, FocusBinningCache* kept = nullptr);
    // The levels for this radius and level scale. Safe inside a pool task:
    // levels not prepared for these values are computed here without the
    // pool (the lock is held meanwhile, and nothing under it waits for the
    // pool).
    std::vector<KernelGenerator::KernelDescriptor> Get(SingleChannelImage<float> const& depthMap, float maxRadius,
                                                       float maxStretch, float levelScale);
    // Whether levels for these values are ready.
    bool IsPreparedFor(float maxRadius, float maxStretch, float levelScale);

private:
    void Compute(SingleChannelImage<float> const& depthMap, float maxRadius, float maxStretch, float levelScale,
                 bool onPool, AbortTester const* abort = nullptr, FocusBinningCache* kept = nullptr);

    std::mutex mutex;
    bool ready = false;
    float radius = 0, stretch = 0, scale = 0;
    std::vector<KernelGenerator::KernelDescriptor> levels;
};

// The tiles of one block's blur stage, in the order their tasks should
// start, and what the tasks of the block share.
struct BlurTileSchedule
{
    std::vector<IntRect> tiles;
    boost::shared_ptr<BlurFocusLevels> focusLevels;
    // The block's working planes within the blur's budget, less the spectra's.
    boost::shared_ptr<BlurMemoryLimit> memoryLimit;
    boost::shared_ptr<KernelSpectrumCache> spectra;
    boost::shared_ptr<ScratchPlanesPool> scratch;
};

// The tiles of area (the planes' rectangle) for threadCount threads, cut
// and ordered by their estimated cost, and the block's shared state.
// layerArea is the layer in render-scale pixels (its diagonal sets the
// kernels' reach); withSelection: the tasks blur with the selection's depth
// discontinuities (one plane more, the depth map's focus centre). abort,
// when given, is tested on the way (the focus levels of a whole layer's
// depth map take a while): RenderAbortException once it answers true. The
// depth map's bins are kept with it (shared.depthMapSource).
BlurTileSchedule ScheduleBlurTiles(IntRect const& area, int threadCount, SharedVorlenParameters const& shared,
                                   IntRect const& layerArea, bool withSelection, AbortTester const* abort = nullptr);

// The centre the stretched kernels turn around, in render-scale pixels: with
// the selection's depth discontinuities the depth map's focus-weighted
// centre (the layer's centre when it has no focus), else the focus regions'
// weighted centre over layerArea.
Vector2<float> BlurFocusCentre(SharedVorlenParameters const& shared, IntRect const& layerArea, bool withSelection);
