#pragma once
// Film grain: a reproducible fractal lattice noise (five octaves of value and
// gradient noise) added to the blurred colour planes in the gamma-encoded
// domain. The pattern depends only on the seed and on the pixel's position in
// render-scale layer coordinates, so tiles and blocks of one render join
// without seams.
#include <cmath>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "image/pixels/Image.h"
#include "image/geometry/Vector2.h"

class AbortTester;
class ProgressRange;

// The base of the noise fields.
class NewField
{
public:
    virtual ~NewField() = default;
};

template <typename T>
class NoiseField;

// Lattice noise: every lattice point carries a random value and a random
// gradient, taken from a table of tableSize entries through a shuffled
// permutation of 4096 places.
template <>
class NoiseField<float> : public NewField
{
public:
    static constexpr int kPermutationSize = 4096;

    // A field with no values yet; Build fills it.
    NoiseField();
    ~NoiseField() override;
    NoiseField(NoiseField const&) = delete;
    NoiseField& operator=(NoiseField const&) = delete;

    // One octave at p in pixels, clamped to [-amplitude, amplitude].
    virtual float Sample(Vector2<float> const& p) const;
    virtual float SampleUnbounded(Vector2<float> const& p) const;
    virtual float Sample(Vector2<int> const& p) const;
    virtual float SampleUnbounded(Vector2<int> const& p) const;

    // The tables from the seed: the shuffled permutation and value indices,
    // then tableSize + 2 values evenly spaced over [-1.2 a, 1.2 a], shuffled;
    // lattice spacing featureSize pixels on both axes. Throws std::bad_alloc
    // when the values cannot be allocated.
    void Build(int seed, float amplitude, float featureSize);

    // One octave at (x, y) in lattice units.
    float Octave(float x, float y) const
    {
        const float x0 = std::floor(x);
        const float y0 = std::floor(y);
        const float fx = x - x0;
        const float fy = y - y0;
        const float sx = Fade(fx);
        const float sy = Fade(fy);
        const int i = int(x0);
        const int j = int(y0);
        const float c00 = Corner(i, j, fx, fy);
        const float c10 = Corner(i + 1, j, fx - 1.0f, fy);
        const float c01 = Corner(i, j + 1, fx, fy - 1.0f);
        const float c11 = Corner(i + 1, j + 1, fx - 1.0f, fy - 1.0f);
        return (1.0f - sx) * (1.0f - sy) * c00 + sx * (1.0f - sy) * c10 + (1.0f - sx) * sy * c01 + sx * sy * c11;
    }

    int tableSize = 256;
    int permutation[kPermutationSize];
    int valueIndex[kPermutationSize];
    float amplitude = 0;
    Vector2<float> featureSize;
    Vector2<float> inverseFeatureSize;
    int valueCount = 0;
    bool quinticFade = true;
    // valueCount floats: entry n the lattice value, n + 1 and n + 2 its
    // gradient (x, y).
    float* values = nullptr;

protected:
    float Fade(float t) const
    {
        return quinticFade ? t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f) : t * t * (3.0f - 2.0f * t);
    }
    float Corner(int i, int j, float dx, float dy) const
    {
        const int n = valueIndex[permutation[i & (kPermutationSize - 1)] ^ (j & (kPermutationSize - 1))];
        return 0.5f * values[n] + dx * values[n + 1] + dy * values[n + 2];
    }
};

template <typename T>
class FBMField;

// The fractal sum of octaves of the lattice noise: each octave doubles the
// frequency, with falling weights and its own offset.
template <>
class FBMField<float> : public NoiseField<float>
{
public:
    static constexpr int kMaxOctaves = 5;

    FBMField();
    ~FBMField() override;

    // The octave sum at p in pixels, clamped to [-amplitude, amplitude].
    float Sample(Vector2<float> const& p) const override;
    float Sample(Vector2<int> const& p) const override;
    using NoiseField<float>::SampleUnbounded;
    // out[i] = Sample((xs[i], ys[i])) for i = 0..3.
    virtual void Sample4(float* xs, float* ys, float* out) const;
    virtual void Sample4(int* xs, int* ys, float* out) const;

    // The base tables, then the octave weights from the persistence.
    void Build(int seed, float amplitude, float featureSize);

    // The unclamped octave sum at a pixel position.
    float OctaveSum(float px, float py) const
    {
        float u = px * inverseFeatureSize.x;
        float v = py * inverseFeatureSize.y;
        float sum = 0.0f;
        for (int k = 0; k < octaveCount; ++k) {
            sum += octaveWeights[k] * Octave(u + octaveOffsets[k].x, v + octaveOffsets[k].y);
            u *= 2.0f;
            v *= 2.0f;
        }
        return sum;
    }

    int octaveCount = kMaxOctaves;
    float octaveWeights[kMaxOctaves] = {};
    Vector2<float> octaveOffsets[kMaxOctaves];
    float persistence = 0.65f;
};

// The grain quantities of one render from the layer's diagonal at render
// scale and the "Grain Strength" and "Grain Size" fractions.
struct GrainMeasures
{
    GrainMeasures(float diagonal, float strength, float size);

    float scale;       // diagonal x (0.9 size + 0.1) x 0.005
    float amplitude;   // min(1, scale) x strength x 0.2
    float featureSize; // max(1, scale): the lattice spacing in pixels
};

// Adds monochrome grain to the first colorChannelCount planes (the tile's
// windows of the blurred planes, linear and opacity-premultiplied) wherever
// the depth map says a pixel was blurred: fully where its own blur radius
// (1 - focus) x blurRadius reaches half the grain's feature size, fading to
// nothing where it is sharp. Reports 0..1 per row to progress (when given)
// and tests abortTester (when given) after building the field and at every
// row.
void AddGrain(std::vector<boost::shared_ptr<SingleChannelImage<float>>>& planes, int colorChannelCount,
              Image<float> const& depthMap, float strength, float size, float blurRadius, float diagonal, float gamma,
              int seed, ProgressRange* progress, AbortTester const* abortTester);
