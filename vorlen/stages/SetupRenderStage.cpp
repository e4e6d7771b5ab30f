#include "vorlen/stages/SetupRenderStage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "filter/IHostAdapter.h"
#include "image/system/ProcessorSpeed.h"
#include "vorlen/blur/BlurInputArea.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/VorlenHost.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenRenderPipeline.h"
#include "vorlen/VorlenSimulator.h"

namespace {

template <typename T>
bool IsBelowFullOpacity(T v);
template <>
bool IsBelowFullOpacity<unsigned char>(unsigned char v) { return v != 255; }
template <>
bool IsBelowFullOpacity<unsigned short>(unsigned short v) { return v < 32768; }
template <>
bool IsBelowFullOpacity<float>(float v) { return v < 1.0f; }

// powf(NormalizedSample(v), gamma) for every value v of T, made once per
// gamma for the process (every blur tile unpacks with the same one).
template <typename T>
std::shared_ptr<std::vector<float> const> DecodedSamples(float gamma)
{
    static std::mutex mutex;
    static std::vector<std::pair<uint32_t, std::shared_ptr<std::vector<float> const>>> made;
    uint32_t key;
    std::memcpy(&key, &gamma, sizeof key);
    std::lock_guard<std::mutex> locked(mutex);
    for (auto const& [bits, table] : made)
        if (bits == key)
            return table;
    auto table = std::make_shared<std::vector<float>>(size_t(1) << (8 * sizeof(T)));
    for (size_t v = 0; v < table->size(); ++v)
        (*table)[v] = powf(NormalizedSample(T(v)), gamma);
    made.emplace_back(key, table);
    return table;
}

void Report(boost::shared_ptr<ProgressUpdateSink> const& sink, double fraction)
{
    if (sink)
        sink->Update(fraction);
}

} // namespace

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> SetupRenderStage<T>::DivideIntoTasks(int,
                                                                                       RenderParameters<T>* params)
{
    return {boost::shared_ptr<RenderStageTask<T>>(new SetupRenderStageTask<T>(this, params))};
}

template <typename T>
void SetupRenderStage<T>::InputAreaDesired(IntRect const& block, IntRect const&, RenderParameters<T> const* params,
                                           Vector2<int>&, IntRect& input)
{
    input = VorlenBlurStageInputArea(block, params->parameters, params->layerArea);
}

template <typename T>
double SetupRenderStage<T>::StageProgress(RenderParameters<T>*) const
{
    return 0.0;
}

template <typename T>
void SetupRenderStageTask<T>::Process()
{
    RenderParameters<T>& P = *this->params;
    if (P.abortTester)
        P.abortTester->TestThrow();
    Report(this->progress, 0.0);
    if (!P.output)
        throw RenderException();

    SharedVorlenParameters& s = VorlenPipelineOf<T>(this->stage)->shared;
    // Every later stage reads its numbers from this copy, in range.
    s.parameters = RunParameters(P.parameters);
    ClampVorlenParameters(s.parameters);
    FilterParameters const& parameters = s.parameters;

    s.hasOpacityPlane = P.input && HasUsefulOpacityChannel(*P.input);
    s.colorChannelCount = P.output->organization.colorChannels;
    s.planeCount = s.colorChannelCount + (s.hasOpacityPlane ? 1 : 0);

    // The stages that use the mask rely on it being there whenever a
    // selection is said to exist.
    IHostAdapter* host = CurrentHostAdapter();
    s.selectionExists = host && host->SelectionExists() && P.mask != nullptr;

    s.previewDisplayMode = P.preview ? parameters.GetParameter<int>(VorlenKeys::PreviewDisplayMode)
                                     : VorlenValues::PreviewNormal;

    const int zoom = GetVorlenInt(parameters, VorlenKeys::Zoom);
    const int amount = GetVorlenInt(parameters, VorlenKeys::Amount);
    const float diagonal = DiagonalLength(P.scaledLayerArea);
    const float stretch = KernelGenerator::ComputeMaxStretchFactorFromSliderValue(float(zoom));
    const float a = amount < 0 ? 0.0f : 0.01f * float(amount);
    s.blurRadius = diagonal * a * 0.05f * (1.0f / std::sqrt(stretch));

    s.smoothing = s.selectionExists ? float(GetVorlenInt(parameters, VorlenKeys::SmoothBlending)) * 0.01f * 5.0f : 0.0f;
    // The planes reach beyond the block as far as the antialiasing of the
    // selection's edge reads, so that blocks join without a seam.
    const int m = VorlenSimulator::AntialiasMargin(s.smoothing);
    s.margin = Vector2<int>(m, m);
    s.edgeSharpness = float(GetVorlenInt(parameters, VorlenKeys::SharpenSelectionEdge)) * 0.01f;

    // Each old plane goes before its replacement is allocated, so that a
    // block never holds two full sets. A plane of the same area that nothing
    // else holds is kept: the later stages write all of it, and its memory is
    // in place already.
    const IntRect planeArea = P.output->Rect().Expanded(m);
    auto renew = [](boost::shared_ptr<SingleChannelImage<float>>& image, IntRect const& area) {
        if (image && image.use_count() == 1 && image->Rect() == area)
            return true;
        image.reset();
        image.reset(new SingleChannelImage<float>(area));
        return false;
    };
    // The preview's tiles take turns at two render sizes: the planes and the
    // depth map of the other size are kept aside rather than freed and
    // faulted in again at every turn (a whole layer's map, 200 MB at 50
    // megapixels and 1:1). A final render keeps no second set.
    auto areaOf = [](std::vector<boost::shared_ptr<SingleChannelImage<float>>> const& planes) {
        return !planes.empty() && planes[0] ? planes[0]->Rect() : IntRect();
    };
    if (!P.preview) {
        s.otherPlanes.clear();
    } else if (areaOf(s.planes) != planeArea && !areaOf(s.planes).IsEmpty()) {
        if (areaOf(s.otherPlanes) == planeArea)
            std::swap(s.planes, s.otherPlanes);
        else
            s.otherPlanes = std::move(s.planes);
    }
    s.planes.resize(size_t(s.planeCount));
    s.planesUntouched = false;
    for (auto& plane : s.planes)
        s.planesUntouched = !renew(plane, planeArea) || s.planesUntouched;
    if (!P.preview) {
        s.otherDepthMap.reset();
        s.otherDepthMapSource = {};
    } else if (s.depthMap && s.depthMap->Rect() != P.scaledLayerArea) {
        if (s.otherDepthMap && s.otherDepthMap->Rect() == P.scaledLayerArea) {
            std::swap(s.depthMap, s.otherDepthMap);
            std::swap(s.depthMapSource, s.otherDepthMapSource);
        } else {
            s.otherDepthMap = std::move(s.depthMap);
            s.otherDepthMapSource = std::move(s.depthMapSource);
            s.depthMapSource = {};
        }
    }
    // The depth map covers the whole layer and depends only on the run's
    // parameters and mask: the blocks after a run's first one keep it, and
    // so does a preview's run whose map (without a selection: the blur
    // regions alone) is whole and made from the same regions.
    const bool mapKept = renew(s.depthMap, P.scaledLayerArea);
    const QString regions = parameters.GetParameter<QString>(VorlenKeys::BlurRegions);
    const bool sameMap = P.preview && mapKept && !s.selectionExists && s.depthMapSource.Whole() &&
                         s.depthMapSource.regions == regions;
    s.depthMapFromEarlierBlock = (mapKept && P.blockIndex > 0) || sameMap;
    if (!sameMap && !s.depthMapFromEarlierBlock) {
        s.depthMapSource = {};
        s.depthMapSource.known = P.preview && !s.selectionExists;
        s.depthMapSource.regions = regions;
        s.depthMapSource.bins = std::make_shared<FocusBinningCache>();
    }

    s.gamma = 2.2f;
    s.blurRegions.SetValueWithText(parameters.GetParameter<QString>(VorlenKeys::BlurRegions));
    s.vignetteRegions.SetValueWithText(parameters.GetParameter<QString>(VorlenKeys::VignetteRegions));

    // In 32-bit arithmetic that wraps instead of overflowing.
    const int32_t file = host ? host->GetCurrentFile() : 0;
    s.randomSeed = int32_t(uint32_t(file % 2147483647) + uint32_t(VorlenPipelineOf<T>(this->stage)->baseRandomSeed));

    Report(this->progress, 1.0);
}

template <typename T>
bool HasUsefulOpacityChannel(Image<T> const& image)
{
    PixelOrganization const& o = image.organization;
    if (!o.hasOpacity)
        return false;
    const int opacity = o.opacityLast ? o.colorChannels : 0;
    IntRect const& r = image.Rect();
    const int width = r.Width();
    for (int y = r.top; y < r.bottom; ++y) {
        T const* p = image.PixelAt(r.left, y);
        for (int x = 0; x < width; ++x, p += image.pixelStep)
            if (IsBelowFullOpacity<T>(p[opacity]))
                return true;
    }
    return false;
}

namespace {

// row[from .. to) = value(i), written around the caches: the planes a tile
// unpacks are larger than a core's cache, so the convolutions read them from
// memory either way, and streamed stores spare reading every line before
// writing it.
template <typename F>
void StreamRow(float* row, int from, int to, F&& value)
{
    int i = from;
    for (; i < to && (reinterpret_cast<uintptr_t>(row + i) & 15) != 0; ++i)
        row[i] = value(i);
#if defined(__SSE2__)
    for (; i + 4 <= to; i += 4)
        _mm_stream_ps(row + i, _mm_setr_ps(value(i), value(i + 1), value(i + 2), value(i + 3)));
#endif
    for (; i < to; ++i)
        row[i] = value(i);
}

void StreamedRowsDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

template <typename T>
void UnpackInputChannels(Image<T> const& input, float gamma, int colorChannelCount, int planeCount,
                         bool withOpacityPlane, std::vector<boost::shared_ptr<SingleChannelImage<float>>>& planes)
{
    if (planes.empty() || planeCount <= 0)
        return;
    IntRect const& in = input.Rect();
    if (in.IsEmpty())
        throw RenderException();
    PixelOrganization const& o = input.organization;
    const int colorOffset = (o.hasOpacity && !o.opacityLast) ? 1 : 0;
    const int opacityIndex = o.opacityLast ? colorChannelCount : 0;
    const IntRect area = planes[0]->Rect();
    if (area.IsEmpty())
        return;

    // Mirroring works on each axis alone, so the source column of every x is
    // found once.
    std::vector<ptrdiff_t> columnOffset(static_cast<size_t>(area.Width()));
    for (int x = area.left; x < area.right; ++x)
        columnOffset[size_t(x - area.left)] =
            ptrdiff_t(in.ReflectInside(Vector2<int>(x, in.top)).x - in.left) * input.pixelStep;

    // 8- and 16-bit samples take their powers from a table of every value:
    // the same powf results, without one call per sample.
    std::shared_ptr<std::vector<float> const> table;
    float const* powers = nullptr;
    if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>) {
        table = DecodedSamples<T>(gamma);
        powers = table->data();
    }
    auto linear = [&](T sample) {
        if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>)
            return powers[size_t(sample)];
        else
            return powf(NormalizedSample(sample), gamma);
    };

    // Plane by plane along each row; the opacity of the row's pixels first,
    // as every colour plane is multiplied by it. Columns inside the input lie
    // pixelStep apart; only the mirrored ones go through the column table.
    const int width = area.Width();
    std::vector<float> alphas(withOpacityPlane ? size_t(width) : 0);
    ptrdiff_t const* const columns = columnOffset.data();
    const ptrdiff_t step = input.pixelStep;
    const int inside0 = std::clamp(in.left - area.left, 0, width);
    const int inside1 = std::clamp(in.right - area.left, inside0, width);
    auto unpackRow = [&](float* row, T const* c, auto&& times) {
        for (int i = 0; i < inside0; ++i)
            row[i] = times(linear(c[columns[i]]), i);
        if (inside0 < inside1) {
            T const* d = c + columns[inside0] - ptrdiff_t(inside0) * step;
            StreamRow(row, inside0, inside1, [&](int i) { return times(linear(d[ptrdiff_t(i) * step]), i); });
        }
        for (int i = inside1; i < width; ++i)
            row[i] = times(linear(c[columns[i]]), i);
    };
    auto plain = [](float value, int) { return value; };
    auto premultiplied = [&alphas](float value, int i) { return value * alphas[size_t(i)]; };
    for (int y = area.top; y < area.bottom; ++y) {
        const int sy = in.ReflectInside(Vector2<int>(in.left, y)).y;
        T const* source = input.PixelAt(in.left, sy);
        if (y + kPrefetchRowsAhead < area.bottom && inside0 < inside1) {
            const int ahead = in.ReflectInside(Vector2<int>(in.left, y + kPrefetchRowsAhead)).y;
            PrefetchBytes(input.PixelAt(area.left + inside0, ahead),
                          size_t(inside1 - inside0) * size_t(step) * sizeof(T));
        }
        if (withOpacityPlane) {
            T const* a = source + opacityIndex;
            for (int i = 0; i < width; ++i)
                alphas[size_t(i)] = linear(a[columns[i]]);
            float* row = planes[size_t(planeCount - 1)]->PixelAt(area.left, y);
            StreamRow(row, 0, width, [&](int i) { return alphas[size_t(i)]; });
        }
        for (int k = 0; k < colorChannelCount; ++k) {
            float* row = planes[size_t(k)]->PixelAt(area.left, y);
            T const* c = source + k + colorOffset;
            if (withOpacityPlane)
                unpackRow(row, c, premultiplied);
            else
                unpackRow(row, c, plain);
        }
    }
    // The streamed rows reach memory before any other thread reads them.
    StreamedRowsDone();
}

template class SetupRenderStage<unsigned char>;
template class SetupRenderStage<unsigned short>;
template class SetupRenderStage<float>;
template class SetupRenderStageTask<unsigned char>;
template class SetupRenderStageTask<unsigned short>;
template class SetupRenderStageTask<float>;

template bool HasUsefulOpacityChannel<unsigned char>(Image<unsigned char> const&);
template bool HasUsefulOpacityChannel<unsigned short>(Image<unsigned short> const&);
template bool HasUsefulOpacityChannel<float>(Image<float> const&);

template void UnpackInputChannels<unsigned char>(Image<unsigned char> const&, float, int, int, bool,
                                                 std::vector<boost::shared_ptr<SingleChannelImage<float>>>&);
template void UnpackInputChannels<unsigned short>(Image<unsigned short> const&, float, int, int, bool,
                                                  std::vector<boost::shared_ptr<SingleChannelImage<float>>>&);
template void UnpackInputChannels<float>(Image<float> const&, float, int, int, bool,
                                         std::vector<boost::shared_ptr<SingleChannelImage<float>>>&);
