#include "vorlen/stages/BlurTileScheduler.h"

#include <algorithm>
#include <cmath>

#include "filter/MapOnPool.h"
#include "vorlen/blur/BlurInputArea.h"
#include "vorlen/blur/ConvolutionCost.h"
#include "vorlen/blur/FocusLevelBands.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenRenderPipeline.h"

namespace {

// Bytes of kernel spectra a block's tiles share at most. Within that, the
// cache keeps room for two of the largest spectra asked for per thread, and
// at least the least budget: tiles that share spectra run at about the same
// time, so a cache a little larger than what the running tiles use drops the
// spectra no tile asks for again, and the next ones take their memory
// instead of fresh pages. A spectrum asked for again after it was dropped
// widens the budget by its size: making spectra again costs more than the
// pages that room spares.
constexpr size_t kSpectrumBudget = size_t(256) << 20;
constexpr int kSpectraPerThread = 2;
constexpr size_t kLeastSpectrumBudget = size_t(64) << 20;
// The working memory a block's tasks hand on: scratches of at most the first
// size, at most the second size of them kept between tasks. Larger tiles
// free theirs: their transforms cost far more than touching fresh memory.
constexpr size_t kScratchLimit = size_t(48) << 20;
constexpr size_t kKeptScratchLimit = size_t(192) << 20;
// Tiles of fewer pixels than this in all are estimated on the calling
// thread.
constexpr int64_t kPooledEstimatePixels = int64_t(1) << 20;

// The tiles of the blur stage. Tiles differ widely in cost (those where the
// focus changes hold many more levels and sectors), so one tile per thread
// leaves most threads idle at the end of the stage: with several threads the
// area is cut into up to four tiles per thread, as long as every tile stays
// at least 256 pixels and four input margins wide and high, so that the
// margins each tile transforms add little work.
std::vector<IntRect> BlurTiles(IntRect const& area, int threadCount, FilterParameters const& parameters,
                               IntRect const& layerArea)
{
    const unsigned threads = unsigned(threadCount);
    if (threads > 1) {
        const float diagonal = DiagonalLength(layerArea);
        for (unsigned perThread : { 4u, 3u, 2u }) {
            std::vector<IntRect> tiles = area.DivideIntoSquares(threads * perThread);
            bool wide = true;
            for (IntRect const& tile : tiles) {
                const IntRect input = ComputeBlurInputAreaDesired(
                    diagonal, float(GetVorlenInt(parameters, VorlenKeys::Amount)),
                    float(GetVorlenInt(parameters, VorlenKeys::Creamy)),
                    float(GetVorlenInt(parameters, VorlenKeys::Zoom)), tile);
                const int margin = std::max(tile.left - input.left, tile.top - input.top);
                const int least = std::max(256, 4 * margin);
                if (tile.Width() < least || tile.Height() < least) {
                    wide = false;
                    break;
                }
            }
            if (wide)
                return tiles;
        }
    }
    return area.DivideIntoSquares(threads);
}

// A tile's share of the blur's work, for cutting the tiles (and ordering
// them where the blur convolves every level over the tile's whole input):
// for every focus level, the transform area of its cell (the box of the
// tile's pixels in the level's band, grown by the widest kernel's reach on
// every side) times the level's sectors. The boxes come from every kStep-th sample
// of every kStep-th row, which is enough for an estimate and keeps the
// estimates (on the calling thread, before the tasks start) short.
double EstimatedTileCost(IntRect const& tile, SingleChannelImage<float> const& depth,
                         std::vector<KernelGenerator::KernelDescriptor> const& levels, int rotations,
                         Vector2<int> const& reach)
{
    FocusLevelBoxes boxes(levels);
    const IntRect R = tile.Intersection(depth.Rect());
    constexpr int kStep = 8;
    for (int y = R.top; y < R.bottom; y += kStep) {
        float const* row = depth.PixelAt(R.left, y);
        for (int i = 0, w = R.Width(); i < w; i += kStep) {
            const float C = row[ptrdiff_t(i) * depth.pixelStep];
            if (C == C)
                boxes.Add(C, C, R.left + i, y, R.left + i + kStep, y + kStep);
        }
    }
    double cost = 0.0;
    for (int E = 0; E < boxes.Bands().Count(); ++E) {
        const IntRect b = boxes.BoxOf(E);
        if (b.IsEmpty())
            continue;
        const float F = boxes.Bands().Focus(E);
        const int sectors = std::max(1, int(std::floor(float(rotations) * (F * -0.5f + 1.0f) + 0.5f)));
        const double w = double(std::min(b.right, R.right) - b.left) + 2.0 * reach.x;
        const double h = double(std::min(b.bottom, R.bottom) - b.top) + 2.0 * reach.y;
        cost += double(sectors) * w * h;
    }
    return cost;
}

// Balances the tiles' work over threadCount threads: a tile whose estimated
// cost (EstimatedTileCost) exceeds half a thread's share is halved across
// its longer side (as long as the halves stay 128 pixels or more). The cut
// decides the pixels (a cell's box holds its weights of 0.001 or more, per
// tile), so it stays as it was measured. The tiles are then ordered
// costliest first by the convolution's own estimate where it runs cell by
// cell (EstimateConvolutionCost, which also costs direct sums, weights and
// accumulation), else by the first. The pool starts tasks in the order they
// come, so the long ones no longer start last and keep one thread busy
// while the others idle at the end of the stage.
void BalanceTiles(std::vector<IntRect>& tiles, int threadCount, SharedVorlenParameters const& s,
                  KernelGenerator const& generator, std::vector<KernelGenerator::KernelDescriptor> const& levels,
                  IntRect const& layerArea, bool withSelection)
{
    if (tiles.size() < 2)
        return;
    const int rotations = generator.ComputeMaxNumRotationAnglesFromMaxStretchFactor();
    const Vector2<int> reach = generator.ComputeMaxHalfKernelSize(0.0f);
    auto cost = [&](IntRect const& tile) { return EstimatedTileCost(tile, *s.depthMap, levels, rotations, reach); };
    // Every blur but the selection's without stretch runs the depth-level
    // convolution cell by cell; the other convolves every level over the
    // tile's whole input area, as the first estimate has it.
    const bool cells = !(withSelection && generator.maxStretch <= 0.01f);
    KernelGenerator kernels = generator;
    kernels.focusArray = levels;
    const Vector2<float> centre = BlurFocusCentre(s, layerArea, withSelection);
    const float twist = float(GetVorlenInt(s.parameters, VorlenKeys::Twist)) * 0.01f * 1.5707964f;
    const int planes = s.planeCount + (withSelection ? 1 : 0);
    auto work = [&](IntRect const& tile) {
        return EstimateConvolutionCost(kernels, *s.depthMap, tile, centre, twist, planes).Total();
    };
    // Estimates on all cores, one job per tile; each job carries what it
    // reads, made before the hand-over to the pool. The estimates of a small
    // area take less time than waking the pool's threads: they run here.
    int64_t pixels = 0;
    for (IntRect const& tile : tiles)
        pixels += tile.Area();
    const bool onPool = pixels >= kPooledEstimatePixels;
    struct Estimate
    {
        IntRect tile;
        decltype(cost) const* of;
        decltype(work) const* byWork;
        double value;
    };
    auto estimate = [&](std::vector<IntRect> const& of, bool byWork) {
        std::vector<Estimate> estimates;
        estimates.reserve(of.size());
        for (IntRect const& tile : of)
            estimates.push_back({ tile, byWork ? nullptr : &cost, byWork ? &work : nullptr, 0.0 });
        auto run = [](Estimate& e) { e.value = e.byWork ? (*e.byWork)(e.tile) : (*e.of)(e.tile); };
        if (onPool) {
            MapOnPool(estimates, decltype(run){});
        } else {
            for (Estimate& e : estimates)
                run(e);
        }
        std::vector<std::pair<double, IntRect>> costed;
        costed.reserve(of.size());
        for (Estimate const& e : estimates)
            costed.emplace_back(e.value, e.tile);
        return costed;
    };
    std::vector<std::pair<double, IntRect>> costed = estimate(tiles, false);
    double total = 0.0;
    for (auto const& entry : costed)
        total += entry.first;
    auto costlier = [](auto const& a, auto const& b) { return a.first > b.first; };
    std::stable_sort(costed.begin(), costed.end(), costlier);
    const double share = total / double(std::max(threadCount, 1));
    constexpr int kLeastEdge = 128;
    const size_t most = size_t(std::max(threadCount, 1)) * 8;
    while (threadCount > 1 && costed.size() < most && costed.front().first > 0.5 * share) {
        const IntRect tile = costed.front().second;
        IntRect first = tile, second = tile;
        if (tile.Width() >= tile.Height()) {
            if (tile.Width() < 2 * kLeastEdge)
                break;
            first.right = second.left = tile.left + tile.Width() / 2;
        } else {
            if (tile.Height() < 2 * kLeastEdge)
                break;
            first.bottom = second.top = tile.top + tile.Height() / 2;
        }
        costed.erase(costed.begin());
        for (IntRect const& half : { first, second }) {
            const std::pair<double, IntRect> entry(cost(half), half);
            costed.insert(std::upper_bound(costed.begin(), costed.end(), entry, costlier), entry);
        }
    }
    tiles.clear();
    for (auto const& entry : costed)
        tiles.push_back(entry.second);
    // With a thread for every tile, all of them start at once: their order
    // changes nothing.
    if (!cells || tiles.size() <= size_t(std::max(threadCount, 1)))
        return;
    costed = estimate(tiles, true);
    std::stable_sort(costed.begin(), costed.end(), costlier);
    tiles.clear();
    for (auto const& entry : costed)
        tiles.push_back(entry.second);
}

} // namespace

void BlurFocusLevels::Compute(SingleChannelImage<float> const& depthMap, float maxRadius, float maxStretch,
                              float levelScale, bool onPool, AbortTester const* abort, FocusBinningCache* kept)
{
    ready = false;
    KernelGenerator::ComputeUsefulFocusValues(depthMap, maxRadius, maxStretch, levelScale, levels, onPool, abort,
                                              kept);
    radius = maxRadius;
    stretch = maxStretch;
    scale = levelScale;
    ready = true;
}

void BlurFocusLevels::Prepare(SingleChannelImage<float> const& depthMap, float maxRadius, float maxStretch,
                              float levelScale, AbortTester const* abort, FocusBinningCache* kept)
{
    std::lock_guard<std::mutex> lock(mutex);
    Compute(depthMap, maxRadius, maxStretch, levelScale, true, abort, kept);
}

std::vector<KernelGenerator::KernelDescriptor> BlurFocusLevels::Get(SingleChannelImage<float> const& depthMap,
                                                                    float maxRadius, float maxStretch,
                                                                    float levelScale)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!ready || radius != maxRadius || stretch != maxStretch || scale != levelScale)
        Compute(depthMap, maxRadius, maxStretch, levelScale, false);
    return levels;
}

bool BlurFocusLevels::IsPreparedFor(float maxRadius, float maxStretch, float levelScale)
{
    std::lock_guard<std::mutex> lock(mutex);
    return ready && radius == maxRadius && stretch == maxStretch && scale == levelScale;
}

Vector2<float> BlurFocusCentre(SharedVorlenParameters const& s, IntRect const& layer, bool withSelection)
{
    if (!withSelection)
        return s.blurRegions.ComputeWeightedFocusCenter(layer);
    float sumX = 0.0f, sumY = 0.0f, sumWeight = 0.0f;
    for (auto const& record : s.focusCenterSums) {
        sumX += record.sumX;
        sumY += record.sumY;
        sumWeight += record.sumWeight;
    }
    return sumWeight > 1e-7f
        ? Vector2<float>(sumX / sumWeight, sumY / sumWeight)
        : Vector2<float>(float(layer.left + layer.right - 1) / 2.0f, float(layer.top + layer.bottom - 1) / 2.0f);
}

BlurTileSchedule ScheduleBlurTiles(IntRect const& area, int threadCount, SharedVorlenParameters const& shared,
                                   IntRect const& layerArea, bool withSelection, AbortTester const* abort)
{
    BlurTileSchedule schedule;
    schedule.tiles = BlurTiles(area, threadCount, shared.parameters, layerArea);
    schedule.focusLevels = boost::shared_ptr<BlurFocusLevels>(new BlurFocusLevels());
    // The tasks blur with the focus levels of the block's whole depth map:
    // computed here, on the calling thread, since their computation runs on
    // the pool the tasks occupy.
    if (shared.depthMap && shared.blurRadius > 0.1f && shared.previewDisplayMode != VorlenValues::PreviewDepthMap) {
        FilterParameters const& parameters = shared.parameters;
        KernelGenerator generator;
        KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(
            parameters.GetParameter<QString>(VorlenKeys::ApertureShape), parameters, shared.blurRadius, generator);
        const float levelScale = FocusLevelScale(parameters);
        schedule.focusLevels->Prepare(*shared.depthMap, generator.maxRadius, generator.maxStretch, levelScale, abort,
                                      shared.depthMapSource.bins.get());
        BalanceTiles(schedule.tiles, threadCount, shared, generator,
                     schedule.focusLevels->Get(*shared.depthMap, generator.maxRadius, generator.maxStretch, levelScale),
                     layerArea, withSelection);
    }
    // The kernel spectra the tiles share come out of the blur's budget.
    schedule.memoryLimit =
        boost::shared_ptr<BlurMemoryLimit>(new BlurMemoryLimit(BlurMemoryLimit::defaultBudget - kSpectrumBudget));
    schedule.spectra = boost::shared_ptr<KernelSpectrumCache>(new KernelSpectrumCache(
        int64_t(kSpectrumBudget), kSpectraPerThread * threadCount, int64_t(kLeastSpectrumBudget)));
    schedule.scratch =
        boost::shared_ptr<ScratchPlanesPool>(new ScratchPlanesPool(kScratchLimit, kKeptScratchLimit));
    return schedule;
}
