#pragma once
// The vignette: darkens, brightens towards a colour or bleaches the colour
// planes of one strip where a vignette weight is high. The weight comes from
// a prepared map (shapes that follow the blur regions, the selection or the
// custom regions) or from a natural lens shape, a feathered superellipse
// centred on the image. All work is per pixel in a gamma-encoded luminance
// and colour-difference space built from the linear planes.
//
// The per-pixel steps are small value types expanded inline into one walk per
// combination of colour change and weight source.
#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "image/pixels/Image.h"

class AbortTester;
class ProgressRange;

// Encoded R, G, B <-> Y, U, V on the first three values.
struct ColorspaceConversion_RGB
{
    static void Forward(float* x)
    {
        const float r = x[0], g = x[1], b = x[2];
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        x[0] = y;
        x[1] = ((b - y) * 0.436f) / 0.886f;
        x[2] = ((r - y) * 0.615f) / 0.701f;
    }
    static void Backward(float* x)
    {
        const float y = x[0];
        const float u = (0.886f * x[1]) / 0.436f;
        const float v = (0.701f * x[2]) / 0.615f;
        x[0] = y + v;
        x[1] = (-0.19420783f * u + y) + v * -0.5093697f;
        x[2] = y + u;
    }
};

// Scales the colour difference by the kept share: fully bleached where the
// vignette weight is 1.
struct Desaturation
{
    float bleach;
    void operator()(float* x, float m) const
    {
        const float f = 1.0f + bleach * (m - 1.0f);
        x[1] *= f;
        x[2] *= f;
    }
};

// Moves every value towards the vignette colour by amount x weight.
struct ColorChange_ApplyColoredVignetteByLerp
{
    float amount;
    float const* colour;
    int count;
    void operator()(float* x, float m) const
    {
        const float t = 1.0f - ((m - 1.0f) * amount + 1.0f);
        for (int k = 0; k < count; ++k)
            x[k] = x[k] + (colour[k] - x[k]) * t;
    }
};

// Lowers the luminance (the first value) by amount x weight, less in the
// highlights when highlight recovery is set.
struct ColorChange_DarkenByAddition
{
    float amount;
    float highlightRecovery;
    static float HighlightWeight(float y)
    {
        if (y < 0.8f)
            return 0.0f;
        if (y > 1.0f)
            return 1.0f;
        const float c = (y - 0.8f) / 0.19999999f;
        return c * c * (3.0f - 2.0f * c);
    }
    void operator()(float* x, float m) const
    {
        x[0] = x[0] - (1.0f - HighlightWeight(x[0]) * highlightRecovery) * amount * (1.0f - m);
    }
};

// The kept share of each pixel from a prepared map (1 untouched, 0 the full
// vignette), read along a moving row pointer.
struct AlphaMapGenerator_FollowBlurRegion
{
    explicit AlphaMapGenerator_FollowBlurRegion(SingleChannelImage<float> const& map) : map(map) {}
    void StartRow(int left, int y) { row = map.PixelAt(left, y); }
    float operator()(int j) const { return row[j]; }

    SingleChannelImage<float> const& map;
    float const* row = nullptr;
};

// The kept share of each pixel for the natural lens shape: 1 inside the
// superellipse of "radius" 1 minus the feather half-width, 0 beyond 1 plus it,
// a smooth step between.
struct AlphaMapGenerator_Natural
{
    void StartRow(int left, int y)
    {
        rowLeft = left;
        rowY = y;
    }
    float operator()(int j) const { return At(rowLeft + j, rowY); }
    float At(int x, int y) const
    {
        const float dx = std::fabs((float(x) - centerX) * xScale);
        const float dy = std::fabs((float(y) - centerY) * yScale);
        const float d = powf(powf(dx, exponent) + powf(dy, exponent), inverseExponent);
        const float D = featherHalfWidth;
        if (d < 1.0f - D)
            return 1.0f;
        if (d > 1.0f + D)
            return 0.0f;
        const float t = (d - (1.0f - D)) / ((1.0f + D) - (1.0f - D));
        const float s = 1.0f - t * t * (3.0f - 2.0f * t);
        return s < 0.0f ? 0.0f : std::min(1.0f, s);
    }

    // From the image rectangle at render scale and the size (0..1), feather
    // (0..1) and roundness (-1..1) fractions.
    static AlphaMapGenerator_Natural Make(IntRect const& imageRect, float size, float feather, float roundness);

    float centerX = 0;
    float centerY = 0;
    float xScale = 1;
    float yScale = 1;
    float featherHalfWidth = 0;
    float exponent = 2;
    float inverseExponent = 0.5f;
    int rowLeft = 0;
    int rowY = 0;
};

class VignetteGenerator
{
public:
    using Planes = std::vector<boost::shared_ptr<SingleChannelImage<float>>>;

    // The vignette with the weights 1 - map. planes are the colour planes
    // over one rectangle (the first plane's), linear and premultiplied;
    // colour holds one unit-range value per plane in the image's colour
    // space; amount -1..1 (negative darkens), bleach and highlight recovery
    // 0..1; style 'VLmu' darkens by scaling towards black, any other style by
    // lowering the luminance. The map must cover the planes' rectangle
    // (RenderException otherwise). Reports 0, each row's fraction and 1 to
    // range; tests abortTester once per row.
    static void ApplyWithVignetteMap(Planes& planes, int style, float gamma, std::vector<float> colour, float amount,
                                     float bleach, float highlightRecovery,
                                     SingleChannelImage<float> const& vignetteMap, ProgressRange& range,
                                     AbortTester const& abortTester);
    // The vignette with the natural lens shape over imageRect (the image at
    // render scale): size and feather 0..1, roundness -1..1 (1 a circle,
    // negative more rectangular).
    static void ApplyWithNaturalShape(Planes& planes, int style, float gamma, std::vector<float> colour, float amount,
                                      float bleach, float highlightRecovery, float size, float feather,
                                      float roundness, IntRect const& imageRect, ProgressRange& range,
                                      AbortTester const& abortTester);
};
