/*
 * Rebuilds each pixel from a kept share m, where 1 means no vignette and 0 the full effect. Both
 * public entry points build a source of m, one from a map and one from a lens shape, and hand it
 * to ApplyVignette. That resolves the sign of amount, the style and the plane count, then picks
 * one instantiation of ApplyVignetteMainLoop, so these choices are not repeated per pixel. The
 * loop must call StartRow before asking for a row's shares, because the sources hold the current
 * row as state.
 */
#include "vorlen/effects/VignetteGenerator.h"

#include "filter/base/MVResult.h"
#include "filter/base/Progress.h"
#include "vorlen/VorlenParameters.h"

namespace {

// The grey path: no colour conversion, no desaturation.
struct NoColorspaceConversion
{
    static void Forward(float*) {}
    static void Backward(float*) {}
};

struct NoDesaturation
{
    void operator()(float*, float) const {}
};

// One walk over the first plane's rectangle: per pixel encode every plane,
// get the kept share, convert forward, desaturate, change the colour, convert
// back and decode.
template <typename ColorChange, typename Desaturate, typename ColorspaceConversion, typename AlphaMapGenerator>
void ApplyVignetteMainLoop(float gamma, ColorChange const& change, Desaturate const& desaturate,
                           AlphaMapGenerator& generator, VignetteGenerator::Planes& planes, ProgressRange& range,
                           AbortTester const& abortTester)
{
    range.Update(0.0);
    IntRect const area = planes[0]->Rect();
    const int n = int(planes.size());
    const float inverseGamma = 1.0f / gamma;
    std::vector<float*> rows(static_cast<size_t>(n));
    // The RGB conversion and Desaturation touch x[0] to x[2], so there are at least three slots.
    // Planes past the third bypass the conversion but are still blended by the lerp.
    std::vector<float> x(size_t(std::max(n, 3)));
    const int width = area.Width();
    for (int y = area.top; y < area.bottom; ++y) {
        generator.StartRow(area.left, y);
        abortTester.TestThrow();
        range.Update(double(float(y - area.top) / float(area.bottom - area.top)));
        for (int k = 0; k < n; ++k)
            rows[size_t(k)] = planes[size_t(k)]->PixelAt(area.left, y);
        for (int j = 0; j < width; ++j) {
            // powf of a negative base with a fractional exponent is NaN, so negative samples are
            // cut to 0 first.
            for (int k = 0; k < n; ++k)
                x[size_t(k)] = powf(std::max(rows[size_t(k)][j], 0.0f), inverseGamma);
            const float m = generator(j);
            // Desaturation and, for RGB, the colour change expect luminance and colour difference,
            // so both must stay between Forward and Backward.
            ColorspaceConversion::Forward(x.data());
            desaturate(x.data(), m);
            change(x.data(), m);
            ColorspaceConversion::Backward(x.data());
            // Darkening can push values below zero, hence a second clamp before decoding.
            for (int k = 0; k < n; ++k)
                rows[size_t(k)][j] = powf(std::max(x[size_t(k)], 0.0f), gamma);
        }
    }
    range.Update(1.0);
}

template <typename AlphaMapGenerator>
void ApplyVignette(VignetteGenerator::Planes& planes, int style, float gamma, std::vector<float> colour, float amount,
                   float bleach, float highlightRecovery, AlphaMapGenerator& generator, ProgressRange& range,
                   AbortTester const& abortTester)
{
    if (planes.empty() || !planes[0])
        return;
    const int n = int(planes.size());
    const bool rgb = n >= 3;
    // The lerp reads one target per plane: missing values become 0 and surplus ones are dropped.
    colour.resize(size_t(n), 0.0f);

    bool lerp = true;
    if (amount >= 0.0f) {
        // The lerp runs on converted pixels, so its target needs the same conversion.
        if (rgb)
            ColorspaceConversion_RGB::Forward(colour.data());
    } else {
        amount = -amount;
        // Black is all zeros before and after the conversion, so this target needs none.
        if (style == VorlenValues::VignetteStyleOther)
            std::fill(colour.begin(), colour.end(), 0.0f);
        else
            lerp = false;
    }

    // toColour keeps a pointer into colour, which must not be resized from here on. With amount
    // 0.5 and m = 0.25, the lerp moves a value 0.375 of the way to its target, while darken takes
    // 0.375 off a luminance below 0.8.
    const ColorChange_ApplyColoredVignetteByLerp toColour{amount, colour.data(), n};
    const ColorChange_DarkenByAddition darken{amount, highlightRecovery};
    if (rgb) {
        const Desaturation desaturate{bleach};
        if (lerp)
            ApplyVignetteMainLoop<ColorChange_ApplyColoredVignetteByLerp, Desaturation, ColorspaceConversion_RGB>(
                gamma, toColour, desaturate, generator, planes, range, abortTester);
        else
            ApplyVignetteMainLoop<ColorChange_DarkenByAddition, Desaturation, ColorspaceConversion_RGB>(
                gamma, darken, desaturate, generator, planes, range, abortTester);
        return;
    }
    const NoDesaturation none;
    if (lerp)
        ApplyVignetteMainLoop<ColorChange_ApplyColoredVignetteByLerp, NoDesaturation, NoColorspaceConversion>(
            gamma, toColour, none, generator, planes, range, abortTester);
    else
        ApplyVignetteMainLoop<ColorChange_DarkenByAddition, NoDesaturation, NoColorspaceConversion>(
            gamma, darken, none, generator, planes, range, abortTester);
}

} // namespace

AlphaMapGenerator_Natural AlphaMapGenerator_Natural::Make(IntRect const& imageRect, float size, float feather,
                                                          float roundness)
{
    AlphaMapGenerator_Natural g;
    const int w = imageRect.right - imageRect.left;
    const int h = imageRect.bottom - imageRect.top;
    g.centerX = float(w / 2);
    g.centerY = float(h / 2);
    // The lower limit keeps the width of the smooth step, a divisor in At, above zero when feather
    // is 0.
    g.featherHalfWidth = feather > 1e-7f ? feather * 0.5f : 5e-8f;
    // Sizes 0 to 1 scale the half axes by 0.7 to 1.5: a 300 x 200 image with size 0.5 and
    // roundness 0 gets half axes of 165 and 110 pixels.
    const float e = size * 0.8f + 0.7f;
    const int a = (w + h) / 2;
    // Positive roundness pulls both sides towards their mean; at 1, 300 x 200 becomes 250 x 250
    // and the outline a circle. Negative values leave the sides alone.
    const float round = roundness > 0.0f ? roundness : 0.0f;
    g.xScale = 1.0f / (float(w + int(float(a - w) * round)) * 0.5f * e);
    g.yScale = 1.0f / (e * (float(h + int(round * float(a - h))) * 0.5f));
    // An exponent of 2 gives an ellipse; negative roundness raises it, up to 8 at -1, which fills
    // out the corners.
    g.exponent = roundness > 0.0f ? 2.0f : 2.0f - 6.0f * roundness;
    g.inverseExponent = 1.0f / g.exponent;
    return g;
}

void VignetteGenerator::ApplyWithVignetteMap(Planes& planes, int style, float gamma, std::vector<float> colour,
                                             float amount, float bleach, float highlightRecovery,
                                             SingleChannelImage<float> const& vignetteMap, ProgressRange& range,
                                             AbortTester const& abortTester)
{
    if (planes.empty() || !planes[0])
        return;
    IntRect const area = planes[0]->Rect();
    // The map's row is later indexed without a bounds check, so the map has to cover the whole
    // area. An empty area reads nothing and passes.
    if (!area.IsEmpty() && area.Intersection(vignetteMap.Rect()) != area)
        throw RenderException();
    AlphaMapGenerator_FollowBlurRegion generator(vignetteMap);
    ApplyVignette(planes, style, gamma, std::move(colour), amount, bleach, highlightRecovery, generator, range,
                  abortTester);
}

void VignetteGenerator::ApplyWithNaturalShape(Planes& planes, int style, float gamma, std::vector<float> colour,
                                              float amount, float bleach, float highlightRecovery, float size,
                                              float feather, float roundness, IntRect const& imageRect,
                                              ProgressRange& range, AbortTester const& abortTester)
{
    // The shape can be computed at any coordinate, so no cover test is needed. Strips of one image
    // must pass the same imageRect, or their shapes would not line up.
    AlphaMapGenerator_Natural generator = AlphaMapGenerator_Natural::Make(imageRect, size, feather, roundness);
    ApplyVignette(planes, style, gamma, colour, amount, bleach, highlightRecovery, generator, range, abortTester);
}
