/*
 * Fills the depth map with focus values, strip by strip, from the selection mask and the blur
 * regions, and gathers the weighted coordinate sums that BlurFocusCentre later divides.
 * DivideIntoTasks hands each task a view of one strip and its own slot of focusCenterSums, so the
 * tasks share no sums while they run. Process writes the mask's values first, lets the regions
 * work on them, and only then sums, so the centre reflects both.
 */
#include "vorlen/stages/GenerateDepthMapRenderStage.h"

#include "vorlen/stages/SetupRenderStage.h"
#include "vorlen/VorlenParameters.h"

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> GenerateDepthMapRenderStage<T>::DivideIntoTasks(
    int threadCount, RenderParameters<T>* params)
{
    SharedVorlenParameters& s = VorlenPipelineOf<T>(this)->shared;
    // Returning before the assign leaves focusCenterSums untouched for BlurFocusCentre to read.
    if (s.depthMapFromEarlierBlock)
        return {};
    const unsigned count = unsigned(std::max(threadCount, 1));
    // Sized before the tasks take pointers to its elements: resizing it while they run would leave
    // those pointers dangling.
    s.focusCenterSums.assign(count, SharedVorlenParameters::DepthMapWeightedFocusCenter());
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks;
    if (!s.depthMap)
        return tasks;
    const std::vector<IntRect> strips = s.depthMap->Rect().DivideIntoHorizontalStrips(count);
    // The strips' tasks count themselves as they end, so that a later run
    // knows the map is whole.
    s.depthMapSource.strips = int(strips.size());
    // A new counter for each division, so a task holding an earlier one cannot raise this count.
    s.depthMapSource.stripsDone = std::make_shared<std::atomic<int>>(0);
    tasks.reserve(strips.size());
    for (size_t i = 0; i < strips.size(); ++i) {
        boost::shared_ptr<SingleChannelImage<float>> view(new SingleChannelImage<float>(*s.depthMap, strips[i]));
        tasks.push_back(boost::shared_ptr<RenderStageTask<T>>(new GenerateDepthMapRenderStageTask<T>(
            this, params, view, &s.focusCenterSums[i], s.depthMapSource.stripsDone)));
    }
    return tasks;
}

template <typename T>
double GenerateDepthMapRenderStage<T>::StageProgress(RenderParameters<T>*) const
{
    return 0.02;
}

template <typename T>
void GenerateDepthMapRenderStageTask<T>::Process()
{
    RenderParameters<T>& P = *this->params;
    if (this->progress)
        this->progress->Update(0.0);
    NeverAbort never;
    AbortTester const& abort = P.abortTester ? *P.abortTester : static_cast<AbortTester const&>(never);
    ProgressRange range(this->progress.get(), 0.0, 0.8);
    auto report = [&](double x) {
        if (this->progress)
            range.Update(x);
    };
    abort.TestThrow();

    SharedVorlenParameters const& s = VorlenPipelineOf<T>(this->stage)->shared;
    SingleChannelImage<float>& window = *depthWindow;
    const float edgeSharpness = s.edgeSharpness;
    const bool inverted = s.parameters.GetParameter<bool>(VorlenKeys::InvertedSelection);
    const bool selectionExists = s.selectionExists;
    report(0.0);

    // Either branch sets the whole window, since AddToMask builds on what it finds there.
    // Inversion has no effect without a selection.
    if (selectionExists)
        GenerateFromSelectionMask<T>(window, *P.mask, edgeSharpness, inverted);
    else
        window.Fill(0.0f, window.Rect());
    abort.TestThrow();
    report(0.5);

    s.blurRegions.AddToMask<float>(window, P.scaledLayerArea);
    abort.TestThrow();
    report(1.0);
    abort.TestThrow();

    // Summed locally and stored once at the end: an aborted strip leaves its slot as assigned.
    SharedVorlenParameters::DepthMapWeightedFocusCenter sums;
    if (GetVorlenInt(s.parameters, VorlenKeys::Zoom) >= 1 && selectionExists) {
        IntRect const& r = window.Rect();
        for (int y = r.top; y < r.bottom; ++y) {
            float const* v = window.PixelAt(r.left, y);
            // Moving v by one float relies on a row's samples being adjacent.
            for (int x = r.left; x < r.right; ++x, ++v) {
                sums.sumX += float(x) * *v;
                sums.sumY += float(y) * *v;
                sums.sumWeight += *v;
            }
        }
    }
    *focusCenter = sums;
    // Counted after the pixels and sums are written, so a reader that acquires the count sees
    // them. An abort throws before this, and the count stays short of strips.
    if (stripsDone)
        stripsDone->fetch_add(1, std::memory_order_acq_rel);

    if (this->progress)
        this->progress->Update(1.0);
}

template <typename T>
void GenerateFromSelectionMask(SingleChannelImage<float>& focus, SingleChannelImage<T> const& mask,
                               float edgeSharpness, bool inverted)
{
    // Stretches the mask's contrast around 0.5: w is 1 - s, and values from s/2 to 1 - s/2 spread
    // over 0 to 1. With s = 0.5, g is 2 and o is -0.5, so 0.25 gives 0 and 0.75 gives 1. At s = 1
    // the gain stops at 10000, nearly a step, instead of dividing by zero.
    const float s = edgeSharpness;
    const float w = s * (-0.5f) + 1.0f - s * 0.5f;
    const float g = w >= 0.0001f ? 1.0f / w : 10000.0f;
    const float o = (s * 0.5f) * (-g);
    IntRect const& r = focus.Rect();
    IntRect const& m = mask.Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        float* out = focus.PixelAt(r.left, y);
        // Pixels outside the mask's rectangle are never read and count as unselected: 0, or 1 when
        // inverted.
        const bool rowInside = y >= m.top && y < m.bottom;
        for (int x = r.left; x < r.right; ++x, ++out) {
            float d = 0.0f;
            if (rowInside && x >= m.left && x < m.right) {
                d = g * NormalizedSample(*mask.PixelAt(x, y)) + o;
                d = d < 0.0f ? 0.0f : std::min(1.0f, d);
            }
            *out = inverted ? 1.0f - d : d;
        }
    }
}

// The template bodies live in this source file, so another pixel type needs its own instantiations
// here to link.
template class GenerateDepthMapRenderStage<unsigned char>;
template class GenerateDepthMapRenderStage<unsigned short>;
template class GenerateDepthMapRenderStage<float>;
template class GenerateDepthMapRenderStageTask<unsigned char>;
template class GenerateDepthMapRenderStageTask<unsigned short>;
template class GenerateDepthMapRenderStageTask<float>;

template void GenerateFromSelectionMask<unsigned char>(SingleChannelImage<float>&,
                                                       SingleChannelImage<unsigned char> const&, float, bool);
template void GenerateFromSelectionMask<unsigned short>(SingleChannelImage<float>&,
                                                        SingleChannelImage<unsigned short> const&, float, bool);
template void GenerateFromSelectionMask<float>(SingleChannelImage<float>&, SingleChannelImage<float> const&, float,
                                               bool);
