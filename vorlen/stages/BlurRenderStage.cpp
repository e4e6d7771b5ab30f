#include "vorlen/stages/BlurRenderStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/RowBands.h"
#include "image/geometry/IntRect.h"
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

// Copies source into destination over the overlap of their rectangles.
void CopyPlane(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination)
{
    destination.CopyFrom(source);
}

// The tiles' input planes are unpacked once for the block when their input
// areas together cover at least this many times their union: wide kernels
// grow small tiles by margins of several times their size, and each task
// would unpack (and fault in) its tile's margins anew.
constexpr double kSharedInputOverlap = 2.0;

// The highlight lift of the blur, from the parameters' sliders.
struct HighlightLift
{
    explicit HighlightLift(FilterParameters const& parameters)
    {
        const int thresholdSlider = GetVorlenInt(parameters, VorlenKeys::HighlightThreshold);
        const int boostSlider = GetVorlenInt(parameters, VorlenKeys::HighlightBoost);
        const float t = float(thresholdSlider) * 0.01f;
        const float e = float(boostSlider) * 0.01f;
        threshold = 1.0f - t * t;
        boost = 1.0f + 20.0f * (e * e);
        on = thresholdSlider >= 1 && boostSlider >= 1;
    }
    // Lifts the colour planes of input (all but the opacity plane, when
    // there is one) where the depth map has focus values.
    void Apply(VorlenPlaneList const& input, int colorCount, bool hasOpacityPlane,
               SingleChannelImage<float> const& depthMap) const
    {
        if (!on)
            return;
        VorlenPlaneList source = input;
        VorlenPlaneList destination = input;
        if (hasOpacityPlane) {
            source.resize(size_t(colorCount));
            destination.resize(size_t(colorCount));
        }
        VorlenSimulator::EnhanceHighlights(source, destination, depthMap, threshold, 0.05f, boost);
    }
    float threshold = 1.0f, boost = 1.0f;
    bool on = false;
};

// The input planes of every tile over the union of their input areas,
// unpacked in row bands on every core, with the highlights lifted: the
// samples every task would unpack into planes of its own (they depend on
// the position alone), once. Empty when the tiles' inputs overlap little,
// when the tiles of a small area all start at once (each task then unpacks
// its own side by side), or when each task must change its input (the
// selection's depth discontinuities).
template <typename T>
VorlenPlaneList SharedTileInput(SharedVorlenParameters const& s, RenderParameters<T> const& P,
                                std::vector<IntRect> const& tiles, int threadCount)
{
    if (!P.input || !s.depthMap || !(s.blurRadius > 0.1f) || s.previewDisplayMode == VorlenValues::PreviewDepthMap
        || (s.selectionExists && P.mask))
        return {};
    FilterParameters const& parameters = s.parameters;
    const float diagonal = DiagonalLength(P.scaledLayerArea);
    const float amount = float(GetVorlenInt(parameters, VorlenKeys::Amount));
    const float creamy = float(GetVorlenInt(parameters, VorlenKeys::Creamy));
    const float zoom = float(GetVorlenInt(parameters, VorlenKeys::Zoom));
    IntRect all;
    double sum = 0.0;
    for (IntRect const& tile : tiles) {
        const IntRect input = ComputeBlurInputAreaDesired(diagonal, amount, creamy, zoom, tile);
        all = all.Union(input);
        sum += double(input.Width()) * double(input.Height());
    }
    if (all.IsEmpty() || sum < kSharedInputOverlap * double(all.Width()) * double(all.Height()))
        return {};
    // An area this small would be unpacked on this thread alone: tasks that
    // all start at once unpack their own inputs side by side in the time of
    // the largest one, which is less.
    if (all.Area() < kBandedPixels && tiles.size() <= size_t(std::max(threadCount, 1)))
        return {};
    const int planeCount = s.planeCount;
    const int colorCount = std::min(s.colorChannelCount, planeCount);
    if (planeCount <= 0)
        return {};
    VorlenPlaneList planes(static_cast<size_t>(planeCount));
    for (auto& plane : planes)
        plane.reset(new SingleChannelImage<float>(all));
    const HighlightLift lift(parameters);
    Image<T> const& source = *P.input;
    SingleChannelImage<float> const& depthMap = *s.depthMap;
    InRowBands(all, [&](IntRect const& band) {
        VorlenPlaneList views(planes.size());
        for (size_t i = 0; i < planes.size(); ++i)
            views[i].reset(new SingleChannelImage<float>(*planes[i], band));
        UnpackInputChannels<T>(source, s.gamma, colorCount, planeCount, s.hasOpacityPlane, views);
        lift.Apply(views, colorCount, s.hasOpacityPlane, depthMap);
    });
    return planes;
}

} // namespace

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> BlurRenderStage<T>::DivideIntoTasks(int threadCount,
                                                                                      RenderParameters<T>* params)
{
    SharedVorlenParameters& s = VorlenPipelineOf<T>(this)->shared;
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks;
    if (s.planes.empty() || !s.planes[0])
        return tasks;
    // The preview divides its stages off the GUI thread, and a cancel must
    // not wait for the focus levels of a whole layer's depth map.
    AbortTester const* abort = params->preview ? params->abortTester : nullptr;
    if (abort)
        abort->TestThrow();
    // The tasks fill the planes tile by tile, side by side: fresh memory is
    // touched first here, in runs of whole rows on every core.
    if (s.planesUntouched) {
        for (auto const& plane : s.planes)
            if (plane)
                TouchImage(*plane);
        s.planesUntouched = false;
    }
    BlurTileSchedule schedule =
        ScheduleBlurTiles(s.planes[0]->Rect(), std::max(threadCount, 1), s, params->scaledLayerArea,
                          s.selectionExists && params->mask, abort);
    const VorlenPlaneList sharedInput = SharedTileInput(s, *params, schedule.tiles, threadCount);
    if (abort)
        abort->TestThrow();
    if (!sharedInput.empty() && schedule.memoryLimit) {
        // The shared planes come out of the tasks' budget (a quarter of it
        // is always left).
        size_t bytes = 0;
        for (auto const& plane : sharedInput)
            bytes += size_t(plane->Rect().Width()) * size_t(plane->Rect().Height()) * sizeof(float);
        const size_t budget = schedule.memoryLimit->Budget();
        schedule.memoryLimit = boost::shared_ptr<BlurMemoryLimit>(
            new BlurMemoryLimit(std::max(budget / 4, budget > bytes ? budget - bytes : 0)));
    }
    tasks.reserve(schedule.tiles.size());
    for (IntRect const& tile : schedule.tiles) {
        std::vector<boost::shared_ptr<SingleChannelImage<float>>> windows;
        windows.reserve(s.planes.size());
        for (auto const& plane : s.planes)
            windows.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(*plane, tile)));
        tasks.push_back(boost::shared_ptr<RenderStageTask<T>>(new BlurRenderStageTask<T>(
            this, params, std::move(windows), schedule.focusLevels, schedule.memoryLimit, schedule.spectra,
            schedule.scratch)));
        static_cast<BlurRenderStageTask<T>&>(*tasks.back()).sharedInput = sharedInput;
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
    const float diagonal = DiagonalLength(P.scaledLayerArea);
    IntRect const tile = planeWindows[0]->Rect();
    // The antialiasing of a selection's edge blurs the planes around every
    // pixel: such a task blurs its tile grown by that Gaussian's reach
    // (within the planes) into planes of its own and writes back the tile.
    const bool antialiased = s.blurRadius > 0.1f && s.selectionExists && P.mask && s.smoothing > 1e-7f;
    const IntRect work = antialiased
        ? tile.Expanded(VorlenSimulator::AntialiasMargin(s.smoothing)).Intersection(s.planes[0]->Rect())
        : tile;
    const IntRect blurInput = ComputeBlurInputAreaDesired(diagonal, float(amount), float(creamy), float(zoom), work);

    // The working planes below wait for room within the block's budget;
    // the hold is given back when the task ends, also by an exception.
    BlurMemoryLimit::Hold hold;
    // With the shared input (never with the selection's discontinuities,
    // which change the input) the task holds no input planes of its own.
    const bool shared = sharedInput.size() >= size_t(planeCount) && !(s.selectionExists && P.mask)
        && sharedInput[0]->Rect().Intersection(blurInput) == blurInput;
    if (memoryLimit)
        hold = memoryLimit->Acquire(BlurMemoryLimit::EstimateTaskBytes(work, blurInput, shared ? 0 : planeCount),
                                    *abort);

    // The task's planes come from memory the block's earlier tasks used.
    const ScratchPlanesPool::Lease lease = scratch ? scratch->Take() : ScratchPlanesPool::Lease();
    ScratchPlanes* const planes = lease.get();
    VorlenPlaneList input(static_cast<size_t>(planeCount));
    for (size_t i = 0; i < input.size(); ++i) {
        if (shared)
            input[i].reset(new SingleChannelImage<float>(*sharedInput[i], blurInput));
        else
            input[i] = planes ? planes->InputPlane(i, blurInput)
                              : boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(blurInput));
    }

    sink.Update(0.005);
    if (!shared)
        UnpackInputChannels<T>(*P.input, s.gamma, colorCount, planeCount, s.hasOpacityPlane, input);
    sink.Update(0.045);
    abort->TestThrow();

    const HighlightLift lift(parameters);
    const float twist = float(GetVorlenInt(parameters, VorlenKeys::Twist)) * 0.01f * 1.5707964f;
    sink.Update(0.05);

    if (s.blurRadius > 0.1f) {
        rangeA.Update(0.0);
        if (!shared)
            lift.Apply(input, colorCount, s.hasOpacityPlane, depthMap);
        abort->TestThrow();
        rangeA.Update(0.025);

        KernelGenerator generator;
        generator.Clear();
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
            const Vector2<float> centre = BlurFocusCentre(s, P.scaledLayerArea, true);
            abort->TestThrow();

            VorlenPlaneList outputs = planeWindows;
            if (antialiased)
                for (auto& plane : outputs)
                    plane.reset(new SingleChannelImage<float>(work));
            boost::shared_ptr<SingleChannelImage<float>> layerAlpha(new SingleChannelImage<float>(input[0]->Rect()));
            VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
                input, outputs, generator, depthMap, layerAlpha, centre, twist, &rangeC, abort, spectra.get());
            abort->TestThrow();
            // Step 1 changed the input planes: the sharp input again, without
            // the highlight lift.
            UnpackInputChannels<T>(*P.input, s.gamma, colorCount, planeCount, s.hasOpacityPlane, input);
            abort->TestThrow();
            VorlenSimulator::ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step2(input, outputs, layerAlpha);
            abort->TestThrow();

            if (antialiased) {
                // The mask around the work area as far as its own Gaussian
                // reads, so that the band is the whole mask's band there.
                SingleChannelImage<float> selection(work.Expanded(VorlenSimulator::AntialiasMaskMargin(s.smoothing)));
                const bool inverted = parameters.GetParameter<bool>(VorlenKeys::InvertedSelection);
                GenerateFromSelectionMask<T>(selection, *P.mask, 0.0f, inverted);
                abort->TestThrow();
                VorlenSimulator::AntialiasDepthLayers(outputs, outputs, selection, s.smoothing, s.gamma, &rangeD,
                                                      abort);
                abort->TestThrow();
                for (size_t i = 0; i < planeWindows.size() && i < outputs.size(); ++i)
                    CopyPlane(*outputs[i], *planeWindows[i]);
            }
        } else {
            ProgressRange rangeE(&rangeA, 0.05, 1.0);
            const Vector2<float> centre = BlurFocusCentre(s, P.scaledLayerArea, false);
            VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(input, planeWindows, generator, depthMap,
                                                                           centre, twist, &rangeE, abort, planes,
                                                                           spectra.get());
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
