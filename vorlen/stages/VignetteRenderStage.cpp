/*
 * Applies the vignette to one horizontal strip of the shared float planes, then encodes that strip
 * into the output image. Each task reads the run's numbers from the pipeline's shared state, so
 * the planes, regions and clamped parameters must be in place before it starts. The vignette
 * changes the colour planes in place, through views limited to the strip, either from a map of
 * mask and regions or from a shape computed over the layer. The final loop divides colour by
 * opacity, applies the display exponent and stores samples; the map preview takes the same path
 * with the map in place of the picture.
 */
#include "vorlen/stages/VignetteRenderStage.h"

#include <cmath>
#include <type_traits>

#include "image/color/MVColor.h"
#include "vorlen/stages/GenerateDepthMapRenderStage.h"
#include "vorlen/stages/OutputSampleTable.h"
#include "vorlen/effects/VignetteGenerator.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenRenderPipeline.h"

namespace {

// The vignette colour in unit range, one value per colour channel, in the
// output's colour space and channel order.
std::vector<float> VignetteColour(FilterParameters const& parameters, PixelOrganization const& organization,
                                  int colorChannelCount)
{
    MVColor colour;
    colour.SetComponentsFromText(parameters.GetParameter<QString>(VorlenKeys::VignetteColor));
    Pixel<float> pixel(organization);
    colour.SetPixelUnit(pixel);
    // Skips an opacity sample stored ahead of the colours. Channels beyond what a pixel can hold
    // keep the 0 they start with.
    const int offset = organization.FirstColorIndex();
    std::vector<float> values(size_t(std::max(colorChannelCount, 0)), 0.0f);
    for (int i = 0; i < colorChannelCount && offset + i < Pixel<float>::kMaxValues; ++i)
        values[size_t(i)] = pixel.values[offset + i];
    return values;
}

} // namespace

template <typename T>
std::vector<boost::shared_ptr<RenderStageTask<T>>> VignetteRenderStage<T>::DivideIntoTasks(int threadCount,
                                                                                          RenderParameters<T>* params)
{
    if (!params->output)
        return {};
    return DivideIntoHorizontalStrips<T, VignetteRenderStage<T>, VignetteRenderStageTask<T>>(threadCount, params,
                                                                                              this);
}

template <typename T>
double VignetteRenderStage<T>::StageProgress(RenderParameters<T>* params) const
{
    // Reads the caller's parameters rather than the shared copy that Process uses. An intensity of
    // -30 gives an amount of -0.3, whose magnitude selects the larger share.
    FilterParameters const& p = RunParameters(params->parameters);
    const float amount = float(GetVorlenInt(p, VorlenKeys::VignetteColorIntensity)) * 0.01f;
    const float bleach = float(GetVorlenInt(p, VorlenKeys::VignetteDesaturation)) * 0.01f;
    if (std::fabs(amount) >= 0.01f || bleach >= 0.01f)
        return double(0.1f);
    return 0.02;
}

template <typename T>
void VignetteRenderStageTask<T>::Process()
{
    RenderParameters<T>& P = *this->params;
    NeverAbort never;
    // Do-nothing objects take the place of a missing abort tester or progress sink, so the rest of
    // the method calls both without null checks.
    AbortTester const& abort = P.abortTester ? *P.abortTester : static_cast<AbortTester const&>(never);
    NoProgress none;
    ProgressUpdateSink& sink = this->progress ? *this->progress : static_cast<ProgressUpdateSink&>(none);

    abort.TestThrow();
    if (!this->tile || this->tile->Rect().IsEmpty()) {
        sink.Update(1.0);
        return;
    }
    Image<T>& output = *this->tile;
    IntRect const strip = output.Rect();
    SharedVorlenParameters& s = VorlenPipelineOf<T>(this->stage)->shared;
    FilterParameters const& parameters = s.parameters;
    const int colorCount = std::min(s.colorChannelCount, int(s.planes.size()));
    const int planeCount = std::min(s.planeCount, int(s.planes.size()));
    // The loops below read whole rows through raw pointers, so every plane must exist and cover
    // the full strip. This is checked before any pixel is changed.
    for (int i = 0; i < planeCount; ++i)
        if (!s.planes[size_t(i)] || s.planes[size_t(i)]->Rect().Intersection(strip) != strip)
            throw RenderException();

    const std::vector<float> colour = VignetteColour(parameters, output.organization, colorCount);

    const int shape = parameters.GetParameter<int>(VorlenKeys::VignetteShape);
    const int style = parameters.GetParameter<int>(VorlenKeys::VignetteStyle);
    const float amount = float(GetVorlenInt(parameters, VorlenKeys::VignetteColorIntensity)) * 0.01f;
    const float bleach = float(GetVorlenInt(parameters, VorlenKeys::VignetteDesaturation)) * 0.01f;
    const int recovery = GetVorlenInt(parameters, VorlenKeys::VignetteHighlightRecovery);
    // A setting of 1 gives exactly 0.01f and counts as active; 0 on both leaves the picture
    // without a vignette.
    const bool active = std::fabs(amount) >= 0.01f || std::fabs(bleach) >= 0.01f;

    VignetteGenerator::Planes views;
    views.reserve(size_t(colorCount));
    // Only colour planes get a view, so the vignette itself never alters opacity.
    for (int k = 0; k < colorCount; ++k)
        views.push_back(boost::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(*s.planes[size_t(k)], strip)));
    abort.TestThrow();

    const int mode = s.previewDisplayMode;
    const bool normal = mode == VorlenValues::PreviewNormal;
    // In the normal display the vignette takes the first 0.8 of the progress and the conversion
    // the rest: halfway down the strip the loop reports 0.8 + 0.5 x 0.2 = 0.9. Other displays give
    // the conversion the whole range.
    const double base = normal ? 0.8 : 0.0;
    const float highlightRecovery = float(recovery) * 0.01f;
    ProgressRange range(&sink, 0.0, base);

    // Without a colour or saturation change the normal display needs no map.
    if (shape != VorlenValues::VignetteNatural && (!normal || active)) {
        // The map belongs to this task and covers its strip alone. It starts from the selection
        // mask, or from 0 without one, and the regions are added on top, so that order matters.
        SingleChannelImage<float> map(strip);
        MultipleRegions const& regions =
            shape == VorlenValues::VignetteFollowsRegions ? s.blurRegions : s.vignetteRegions;
        const bool inverted = parameters.GetParameter<bool>(VorlenKeys::InvertedSelection);
        if (s.selectionExists && P.mask)
            GenerateFromSelectionMask<T>(map, *P.mask, 0.0f, inverted);
        else
            map.Fill(0.0f, strip);
        abort.TestThrow();
        // Regions are placed against the whole scaled layer, not the strip, so that neighbouring
        // strips agree where they meet.
        regions.AddToMask<float>(map, P.scaledLayerArea);
        abort.TestThrow();
        if (normal) {
            if (active)
                VignetteGenerator::ApplyWithVignetteMap(views, style, s.gamma, colour, amount, bleach,
                                                        highlightRecovery, map, range, abort);
        } else if (mode == VorlenValues::PreviewVignetteMap) {
            // The same map in every colour plane shows as grey. Opacity planes are set to 1 below,
            // so the later division leaves the map values as they are.
            const int n = int(views.size());
            for (int k = 0; k < n; ++k) {
                views[size_t(k)]->CopyFrom(map);
                sink.Update(double(k + 1) / double(n));
                abort.TestThrow();
            }
            for (int i = colorCount; i < planeCount; ++i) {
                s.planes[size_t(i)]->Fill(1.0f, strip);
                sink.Update(double(i + 1) / double(planeCount));
                abort.TestThrow();
            }
        }
    } else if (normal && active) {
        // The natural shape needs no map: size, feather and roundness describe it relative to the
        // whole layer area.
        const float size = float(GetVorlenInt(parameters, VorlenKeys::VignetteSize)) * 0.01f;
        const float feather = float(GetVorlenInt(parameters, VorlenKeys::VignetteFeather)) * 0.01f;
        const float roundness = float(GetVorlenInt(parameters, VorlenKeys::VignetteRoundness)) * 0.01f;
        VignetteGenerator::ApplyWithNaturalShape(views, style, s.gamma, colour, amount, bleach, highlightRecovery,
                                                 size, feather, roundness, P.scaledLayerArea, range, abort);
    }
    views.clear();
    abort.TestThrow();

    // The planes hold linear light premultiplied by the linearised opacity.
    const float p = normal ? 1.0f / s.gamma : 1.0f;
    PixelOrganization const& o = output.organization;
    const int colorOffset = o.FirstColorIndex();
    const int opacityIndex = o.OpacityIndex();
    // The output may have fewer colour channels than there are planes; the smaller count keeps
    // writes inside the pixel.
    const int outColors = std::min(colorCount, o.colorChannels);
    const bool withOpacityPlane = s.hasOpacityPlane && planeCount > colorCount;
    const int width = strip.Width();
    const double height = double(strip.Height());
    std::shared_ptr<OutputSampleTable<T> const> table;
    if constexpr (!std::is_floating_point_v<T>)
        table = OutputSampleTable<T>::For(p);
    const ptrdiff_t step = output.pixelStep;
    // Integer samples go through the table when there is one, otherwise through one power per
    // sample with the same result. With exponent 1/2.2, a linear 0.2 becomes about 0.481 and is
    // stored as 122 in 8 bits; with exponent 1, 0.5 is stored as 127.
    auto convertRow = [&table, p, width, step](float const* in, T* out) {
        if constexpr (!std::is_floating_point_v<T>) {
            if (table) {
                table->ConvertRow(in, width, out, step);
                return;
            }
        }
        for (int i = 0; i < width; ++i, out += step)
            *out = EncodeSample<T>(in[i], p);
    };
    // With opacity, the colour of each pixel over its opacity (0 where the
    // opacity is next to nothing) before the conversion.
    std::vector<float> inverse(withOpacityPlane ? size_t(width) : 0);
    // Holds the divided colours of one row, so the shared planes stay premultiplied. Both buffers
    // are reused for every row.
    std::vector<float> divided(withOpacityPlane ? size_t(width) : 0);
    for (int y = strip.top; y < strip.bottom; ++y) {
        sink.Update(base + double(y - strip.top) / height * (1.0 - base));
        T* out = output.PixelAt(strip.left, y);
        float const* opacity = withOpacityPlane ? s.planes[size_t(planeCount - 1)]->PixelAt(strip.left, y) : nullptr;
        if (opacity) {
            for (int i = 0; i < width; ++i)
                inverse[size_t(i)] = opacity[i] > 1e-7f ? 1.0f / opacity[i] : 0.0f;
        }
        // The reciprocals are found once per row and serve every colour: a premultiplied 0.1 at
        // opacity 0.25 becomes 0.1 x 4 = 0.4.
        for (int j = 0; j < outColors; ++j) {
            float const* colour = s.planes[size_t(j)]->PixelAt(strip.left, y);
            if (opacity) {
                for (int i = 0; i < width; ++i)
                    divided[size_t(i)] = inverse[size_t(i)] * colour[i];
                colour = divided.data();
            }
            convertRow(colour, out + colorOffset + j);
        }
        // Opacity was linearised with the same gamma as colour, so it takes the same exponent
        // back. Without an opacity plane, the channel is filled with the full-scale code, such as
        // 255 or 32768.
        if (o.hasOpacity) {
            if (opacity) {
                convertRow(opacity, out + opacityIndex);
            } else {
                const T opaque = EncodeSample<T>(1.0f, p);
                for (int i = 0; i < width; ++i)
                    out[ptrdiff_t(i) * step + opacityIndex] = opaque;
            }
        }
    }
    // The row loop does not query the abort tester, so an abort requested during it is raised
    // here, after the strip has been written.
    abort.TestThrow();
}

// The members are defined in this source file, so each sample type in use must be instantiated
// here. A further type would also need its own StoredSample.
template class VignetteRenderStage<unsigned char>;
template class VignetteRenderStage<unsigned short>;
template class VignetteRenderStage<float>;
template class VignetteRenderStageTask<unsigned char>;
template class VignetteRenderStageTask<unsigned short>;
template class VignetteRenderStageTask<float>;
