#include "vorlen/stages/BlurRenderStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/MapOnPool.h"
#include "filter/RowBands.h"
#include "vorlen/blur/BlurInputArea.h"
#include "vorlen/effects/FilmGrain.h"
#include "vorlen/stages/GenerateDepthMapRenderStage.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/stages/SetupRenderStage.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenRenderPipeline.h"
#include "vorlen/VorlenSimulator.h"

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

class NoProgress final : public ProgressUpdateSink
{
public:
    void Update(double) override {}
};

// Copies source into destination over the overlap of their rectangles.
void CopyPlane(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination)
{
    destination.CopyFrom(source);
}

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
        const float w = float(layerArea.Width());
        const float h = float(layerArea.Height());
        const float diagonal = std::sqrt(w * w + h * h);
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

// A tile's share of the blur's work, for ordering and cutting the tiles: for
// every focus level, the transform area of its cell (the box of the tile's
// pixels in the level's band, grown by the widest kernel's reach on every
// side) times the level's sectors. The boxes come from every kStep-th sample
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
// cost exceeds half a thread's share is halved across its longer side (as
// long as the halves stay 128 pixels or more), and the tiles are ordered
// costliest first. The pool starts tasks in the order they come, so the long
// ones no longer start last and keep one thread busy while the others idle
// at the end of the stage. Cutting where the focus changes adds little
// transform area: most of the levels there have short kernels.
void BalanceTiles(std::vector<IntRect>& tiles, int threadCount, SharedVorlenParameters const& s,
                  BlurFocusLevels& focusLevels)
{
    if (tiles.size() < 2 || !s.depthMap || !(s.blurRadius > 0.1f) || s.previewDisplayMode == VorlenValues::PreviewDepthMap)
        return;
    FilterParameters const& parameters = s.parameters;
    KernelGenerator generator;
    KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(
        parameters.GetParameter<QString>(VorlenKeys::ApertureShape), parameters, s.blurRadius, generator);
    const std::vector<KernelGenerator::KernelDescriptor> levels =
        focusLevels.Get(*s.depthMap, generator.maxRadius, generator.maxStretch, FocusLevelScale(parameters));
    const int rotations = generator.ComputeMaxNumRotationAnglesFromMaxStretchFactor();
    const Vector2<int> reach = generator.ComputeMaxHalfKernelSize(0.0f);
    auto cost = [&](IntRect const& tile) {
        return EstimatedTileCost(tile, *s.depthMap, levels, rotations, reach);
    };
    // The first estimates, one per tile, on all cores; each job carries what
    // it reads, made before the hand-over to the pool.
    struct Estimate
    {
        IntRect tile;
        decltype(cost) const* of;
        double value;
    };
    std::vector<Estimate> estimates;
    estimates.reserve(tiles.size());
    for (IntRect const& tile : tiles)
        estimates.push_back({ tile, &cost, 0.0 });
    MapOnPool(estimates, [](Estimate& e) { e.value = (*e.of)(e.tile); });
    std::vector<std::pair<double, IntRect>> costed;
    costed.reserve(tiles.size());
    double total = 0.0;
    for (Estimate const& estimate : estimates) {
        costed.emplace_back(estimate.value, estimate.tile);
        total += estimate.value;
    }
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
}

} // namespace

std::vector<KernelGenerator::KernelDescriptor> BlurFocusLevels::Get(SingleChannelImage<float> const& depthMap,
                                                                    float maxRadius, float maxStretch,
                                                                    float levelScale)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!ready || radius != maxRadius || stretch != maxStretch || scale != levelScale) {
        ready = false;
        KernelGenerator::ComputeUsefulFocusValues(depthMap, maxRadius, maxStretch, levelScale, levels);
        radius = maxRadius;
        stretch = maxStretch;
        scale = levelScale;
        ready = true;
    }
    return levels;
}

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> BlurRenderStage<T>::DivideIntoTasks(int threadCount,
                                                                                      RenderParameters<T>* params)
{
    SharedVorlenParameters& s = VorlenPipelineOf<T>(this)->shared;
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks;
    if (s.planes.empty() || !s.planes[0])
        return tasks;
    // The tasks fill the planes tile by tile, side by side: fresh memory is
    // touched first here, in runs of whole rows on every core.
    if (s.planesUntouched) {
        for (auto const& plane : s.planes)
            if (plane)
                TouchImage(*plane);
        s.planesUntouched = false;
    }
    std::vector<IntRect> tiles = BlurTiles(s.planes[0]->Rect(), std::max(threadCount, 1), s.parameters,
                                           params->scaledLayerArea);
    tasks.reserve(tiles.size());
    auto focusLevels = boost::shared_ptr<BlurFocusLevels>(new BlurFocusLevels());
    BalanceTiles(tiles, std::max(threadCount, 1), s, *focusLevels);
    // The kernel spectra the tiles share come out of the blur's budget.
    auto memoryLimit =
        boost::shared_ptr<BlurMemoryLimit>(new BlurMemoryLimit(BlurMemoryLimit::defaultBudget - kSpectrumBudget));
    auto spectra = boost::shared_ptr<KernelSpectrumCache>(new KernelSpectrumCache(
        int64_t(kSpectrumBudget), kSpectraPerThread * std::max(threadCount, 1), int64_t(kLeastSpectrumBudget)));
    auto scratch = boost::shared_ptr<ScratchPlanesPool>(new ScratchPlanesPool(kScratchLimit, kKeptScratchLimit));
    for (IntRect const& tile : tiles) {
        std::vector<boost::shared_ptr<SingleChannelImage<float>>> windows;
        windows.reserve(s.planes.size());
        for (auto const& plane : s.planes)
            windows.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(*plane, tile)));
        tasks.push_back(boost::shared_ptr<RenderStageTask<T>>(new BlurRenderStageTask<T>(this, params, std::move(windows), focusLevels, memoryLimit, spectra, scratch)));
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
    const float amount = float(GetVorlenInt(RunParameters(params->parameters), VorlenKeys::Amount)) * 0.01f;
    if (amount < 0.01f)
        return 0.05;
    const float share = 0.6f + 0.29999995f * amount;
    return 0.05 + double(share);
}

template <typename T>
void BlurRenderStageTask<T>::Process()
{
    RenderParameters<T>& P = *this->params;
    NeverAbort never;
    AbortTester* abort = P.abortTester ? P.abortTester : &never;
    NoProgress none;
    ProgressUpdateSink& sink = this->progress ? *this->progress : static_cast<ProgressUpdateSink&>(none);
    abort->TestThrow();

    SharedVorlenParameters const& s = VorlenPipelineOf<T>(this->stage)->shared;
    const int planeCount = std::min(s.planeCount, int(planeWindows.size()));
    const int colorCount = std::min(s.colorChannelCount, planeCount);
    if (planeCount <= 0)
        return;
    // The set-up stage makes the depth map for every block.
    if (!s.depthMap)
        throw RenderException();
    SingleChannelImage<float> const& depthMap = *s.depthMap;

    if (s.previewDisplayMode == VorlenValues::PreviewDepthMap) {
        for (int i = 0; i < colorCount; ++i) {
            CopyPlane(depthMap, *planeWindows[size_t(i)]);
            sink.Update(double(i + 1) / double(colorCount));
            abort->TestThrow();
        }
        for (int i = colorCount; i < planeCount; ++i) {
            SingleChannelImage<float>& window = *planeWindows[size_t(i)];
            if (!window.Rect().IsEmpty())
                window.Fill(1.0f, window.Rect());
            sink.Update(double(i + 1) / double(planeCount));
            abort->TestThrow();
        }
        return;
    }
    if (!P.input)
        throw RenderException();

    FilterParameters const& parameters = s.parameters;
    const int grainStrength = GetVorlenInt(parameters, VorlenKeys::GrainStrength);
    const float blurEnd = grainStrength >= 1 ? 0.9f : 1.0f;
    ProgressRange rangeA(&sink, double(0.05f), double(blurEnd));
    ProgressRange rangeB(&sink, double(blurEnd), 1.0);
    sink.Update(0.0);

    const int zoom = GetVorlenInt(parameters, VorlenKeys::Zoom);
    const int creamy = GetVorlenInt(parameters, VorlenKeys::Creamy);
    const int amount = GetVorlenInt(parameters, VorlenKeys::Amount);
    const float w = float(P.scaledLayerArea.Width());
    const float h = float(P.scaledLayerArea.Height());
    const float diagonal = std::sqrt(w * w + h * h);
    IntRect const tile = planeWindows[0]->Rect();
    const IntRect blurInput = ComputeBlurInputAreaDesired(diagonal, float(amount), float(creamy), float(zoom), tile);

    // The working planes below wait for room within the block's budget;
    // the hold is given back when the task ends, also by an exception.
    BlurMemoryLimit::Hold hold;
    if (memoryLimit)
        hold = memoryLimit->Acquire(BlurMemoryLimit::EstimateTaskBytes(tile, blurInput, planeCount), *abort);

    // The task's planes come from memory the block's earlier tasks used.
    const ScratchPlanesPool::Lease lease = scratch ? scratch->Take() : ScratchPlanesPool::Lease();
    ScratchPlanes* const planes = lease.get();
    VorlenPlaneList input(static_cast<size_t>(planeCount));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = planes ? planes->InputPlane(i, blurInput)
                          : boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(blurInput));

    sink.Update(0.005);
    UnpackInputChannels<T>(*P.input, s.gamma, colorCount, planeCount, s.hasOpacityPlane, input);
    sink.Update(0.045);
    abort->TestThrow();

    const int thresholdSlider = GetVorlenInt(parameters, VorlenKeys::HighlightThreshold);
    const int boostSlider = GetVorlenInt(parameters, VorlenKeys::HighlightBoost);
    const float t = float(thresholdSlider) * 0.01f;
    const float e = float(boostSlider) * 0.01f;
    const float highlightThreshold = 1.0f - t * t;
    const float highlightBoost = 1.0f + 20.0f * (e * e);
    const float twist = float(GetVorlenInt(parameters, VorlenKeys::Twist)) * 0.01f * 1.5707964f;
    const bool highlights = thresholdSlider >= 1 && boostSlider >= 1;
    sink.Update(0.05);

    if (s.blurRadius > 0.1f) {
        rangeA.Update(0.0);
        if (highlights) {
            VorlenPlaneList source = input;
            VorlenPlaneList destination = input;
            if (s.hasOpacityPlane) {
                source.resize(size_t(colorCount));
                destination.resize(size_t(colorCount));
            }
            VorlenSimulator::EnhanceHighlights(source, destination, depthMap, highlightThreshold, 0.05f,
                                               highlightBoost);
        }
        abort->TestThrow();
        rangeA.Update(0.025);

        KernelGenerator generator;
        generator.Clear();
        generator.spectra = spectra;
        if (focusLevels) {
            // The same levels as GenerateKernelsConvenience, computed once
            // for all tiles of the block.
            KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(
                parameters.GetParameter<QString>(VorlenKeys::ApertureShape), parameters, s.blurRadius, generator);
            generator.focusArray =
                focusLevels->Get(depthMap, generator.maxRadius, generator.maxStretch, FocusLevelScale(parameters));
        } else {
            GenerateKernelsConvenience(parameters, s.blurRadius, depthMap, generator);
        }
        rangeA.Update(0.05);
        abort->TestThrow();

        if (s.selectionExists && P.mask) {
            ProgressRange rangeC(&rangeA, 0.05, 0.9);
            ProgressRange rangeD(&rangeA, 0.9, 1.0);
            float sumX = 0.0f, sumY = 0.0f, sumWeight = 0.0f;
            for (auto const& record : s.focusCenterSums) {
                sumX += record.sumX;
                sumY += record.sumY;
                sumWeight += record.sumWeight;
            }
            IntRect const& layer = P.scaledLayerArea;
            const Vector2<float> centre = sumWeight > 1e-7f
                ? Vector2<float>(sumX / sumWeight, sumY / sumWeight)
                : Vector2<float>(float(layer.left + layer.right - 1) / 2.0f, float(layer.top + layer.bottom - 1) / 2.0f);
            abort->TestThrow();

            boost::shared_ptr<SingleChannelImage<float>> layerAlpha(new SingleChannelImage<float>(input[0]->Rect()));
            VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
                input, planeWindows, generator, depthMap, layerAlpha, centre, twist, &rangeC, abort);
            abort->TestThrow();
            // Step 1 changed the input planes: the sharp input again, without
            // the highlight lift.
            UnpackInputChannels<T>(*P.input, s.gamma, colorCount, planeCount, s.hasOpacityPlane, input);
            abort->TestThrow();
            VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step2(input, planeWindows, layerAlpha);
            abort->TestThrow();

            if (s.smoothing > 1e-7f) {
                SingleChannelImage<float> selection(tile);
                const bool inverted = parameters.GetParameter<bool>(VorlenKeys::InvertedSelection);
                GenerateFromSelectionMask<T>(selection, *P.mask, 0.0f, inverted);
                abort->TestThrow();
                VorlenSimulator::AntialiasDepthLayers(planeWindows, planeWindows, selection, s.smoothing, s.gamma,
                                                      &rangeD, abort);
                abort->TestThrow();
            }
        } else {
            ProgressRange rangeE(&rangeA, 0.05, 1.0);
            const Vector2<float> centre = s.blurRegions.ComputeWeightedFocusCenter(P.scaledLayerArea);
            VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, planeWindows, generator, depthMap,
                                                                           centre, twist, &rangeE, abort, planes);
            abort->TestThrow();
        }
    } else {
        for (int i = 0; i < planeCount; ++i) {
            CopyPlane(*input[size_t(i)], *planeWindows[size_t(i)]);
            rangeA.Update(double(i + 1) / double(planeCount) * 0.95 + 0.05);
            abort->TestThrow();
        }
    }
    abort->TestThrow();

    if (float(grainStrength) * 0.01f >= 0.01f) {
        const float size = float(GetVorlenInt(parameters, VorlenKeys::GrainSize)) * 0.01f;
        AddGrain(planeWindows, colorCount, depthMap, float(grainStrength) * 0.01f, size, s.blurRadius, diagonal,
                 s.gamma, s.randomSeed, &rangeB, abort);
        abort->TestThrow();
    }
}

template class BlurRenderStage<unsigned char>;
template class BlurRenderStage<unsigned short>;
template class BlurRenderStage<float>;
template class BlurRenderStageTask<unsigned char>;
template class BlurRenderStageTask<unsigned short>;
template class BlurRenderStageTask<float>;
