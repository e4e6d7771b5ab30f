/*
 * Adds random grain to the blurred parts of an image, leaving sharp pixels alone. AddGrain turns
 * image diagonal, strength and size into an amplitude and a feature size, builds one noise field
 * from them and the seed, then walks the rows shared by the first plane and the depth map. Build
 * has to run before sampling, since it fills the shuffled tables, the amplitude and the octave
 * weights that sampling relies on. The same noise value goes to each colour channel of a pixel, so
 * the grain is a brightness change in the gamma-adjusted domain.
 */
#include "vorlen/effects/FilmGrain.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "filter/base/Progress.h"
#include "image/system/PseudoRandomSequence.h"

NoiseField<float>::NoiseField() = default;

NoiseField<float>::~NoiseField()
{
    // The table comes from malloc in Build, so it has to be released with free, not delete.
    std::free(values);
}

void NoiseField<float>::Build(int seed, float a, float size)
{
    tableSize = 256;
    PseudoRandomSequence random(seed);
    for (int i = 0; i < kPermutationSize; ++i) {
        permutation[i] = i;
        valueIndex[i] = i % tableSize;
    }
    // Both tables get the same swaps, so valueIndex[k] stays equal to permutation[k] % tableSize
    // after the shuffle.
    for (int k = 0; k < kPermutationSize; ++k) {
        const int e = random.Random(kPermutationSize);
        std::swap(permutation[k], permutation[e]);
        std::swap(valueIndex[k], valueIndex[e]);
    }

    valueCount = tableSize + 2;
    float* fresh = static_cast<float*>(std::malloc(sizeof(float) * size_t(valueCount)));
    if (!fresh)
        throw std::bad_alloc();
    // The old table goes only once the new one exists, so a failed allocation leaves values
    // pointing at valid memory when Build is called again.
    std::free(values);
    values = fresh;
    quinticFade = true;

    // Restarting the sequence makes the value shuffle depend on the seed alone, not on how many
    // numbers the permutation loop drew.
    random.Seed(seed);
    amplitude = a;
    const int last = valueCount - 1;
    for (int j = 0; j < valueCount; ++j) {
        const float t = float(double(j) / double(last));
        // Values are evenly spaced from -1.2a to 1.2a: j = 0 gives -1.2a and j = 257 gives 1.2a.
        // The shuffle below changes their order but not their distribution.
        values[j] = (-a + t * (2.0f * a)) * 1.2f;
    }
    for (int k = 0; k < valueCount; ++k) {
        const int e = random.Random(valueCount);
        std::swap(values[k], values[e]);
    }
    featureSize = Vector2<float>(size, size);
    inverseFeatureSize = Vector2<float>(1.0f / size, 1.0f / size);
}

float NoiseField<float>::SampleUnbounded(Vector2<float> const& p) const
{
    return Octave(p.x * inverseFeatureSize.x, p.y * inverseFeatureSize.y);
}

float NoiseField<float>::Sample(Vector2<float> const& p) const
{
    // Table values reach 1.2 times the amplitude, hence the clamp. The amplitude must not be
    // negative, or the bounds would be reversed.
    return std::clamp(SampleUnbounded(p), -amplitude, amplitude);
}

float NoiseField<float>::Sample(Vector2<int> const& p) const
{
    return Sample(Vector2<float>(float(p.x), float(p.y)));
}

float NoiseField<float>::SampleUnbounded(Vector2<int> const& p) const
{
    return SampleUnbounded(Vector2<float>(float(p.x), float(p.y)));
}

FBMField<float>::FBMField()
{
    octaveOffsets[0] = Vector2<float>(0.0f, 0.0f);
    octaveOffsets[1] = Vector2<float>(23.1f, 32.3f);
    octaveOffsets[2] = Vector2<float>(57.5f, 69.2f);
    octaveOffsets[3] = Vector2<float>(117.4f, 138.6f);
    octaveOffsets[4] = Vector2<float>(202.2f, 277.7f);
}

FBMField<float>::~FBMField() = default;

void FBMField<float>::Build(int seed, float a, float size)
{
    NoiseField<float>::Build(seed, a, size);

    float weights[kMaxOctaves];
    float sum = 0.0f;
    float w = 1.0f;
    for (int k = 0; k < kMaxOctaves; ++k) {
        weights[k] = w;
        sum += w;
        w *= persistence;
    }
    for (float& weight : weights)
        weight /= sum;
    // Octaves too faint to matter end the sum.
    octaveCount = kMaxOctaves;
    // Weights are already normalised here, so the limit means 3% of the total. With five octaves
    // and persistence 0.4, the fifth weighs about 0.016 and is dropped, leaving octaveCount at 4.
    for (int k = 0; k < kMaxOctaves; ++k)
        if (weights[k] < 0.03f) {
            octaveCount = k;
            break;
        }
    float kept = 0.0f;
    for (int k = 0; k < octaveCount; ++k)
        kept += weights[k];
    // The kept weights are rescaled to sum to 1.33, not 1, which raises contrast and makes the
    // clamp in Sample necessary. In the same example the first octave gets about 0.82.
    for (int k = 0; k < kMaxOctaves; ++k)
        octaveWeights[k] = k < octaveCount ? weights[k] / kept * 1.33f : 0.0f;
}

float FBMField<float>::Sample(Vector2<float> const& p) const
{
    return std::clamp(OctaveSum(p.x, p.y), -amplitude, amplitude);
}

float FBMField<float>::Sample(Vector2<int> const& p) const
{
    return Sample(Vector2<float>(float(p.x), float(p.y)));
}

void FBMField<float>::Sample4(float* xs, float* ys, float* out) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = Sample(Vector2<float>(xs[i], ys[i]));
}

void FBMField<float>::Sample4(int* xs, int* ys, float* out) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = Sample(Vector2<float>(float(xs[i]), float(ys[i])));
}

// Diagonal 1000, strength 0.5 and size 0.5 give scale 2.75, amplitude 0.1 and feature size 2.75.
// Below scale 1 the feature size stays at one pixel and the amplitude fades instead. Members
// initialise in declaration order, so scale must be declared before the two that read it.
GrainMeasures::GrainMeasures(float diagonal, float strength, float size)
    : scale(diagonal * (0.9f * size + 0.1f) * 0.005f),
      amplitude(std::min(1.0f, scale) * (strength * 0.2f)),
      featureSize(std::max(1.0f, scale))
{
}

void AddGrain(std::vector<boost::shared_ptr<SingleChannelImage<float>>>& planes, int colorChannelCount,
              Image<float> const& depthMap, float strength, float size, float blurRadius, float diagonal, float gamma,
              int seed, ProgressRange* progress, AbortTester const* abortTester)
{
    if (planes.empty() || !planes[0])
        return;
    const GrainMeasures measures(diagonal, strength, size);
    const float A = measures.amplitude;
    const float halfFeature = 0.5f * measures.featureSize;
    const float inverseGamma = 1.0f / gamma;

    // About 33 KB of tables: on the heap, so that pool threads with small
    // stacks are safe.
    std::unique_ptr<FBMField<float>> field(new FBMField<float>());
    field->Build(seed, A, measures.featureSize);
    if (abortTester)
        abortTester->TestThrow();

    const IntRect R = planes[0]->Rect().Intersection(depthMap.Rect());
    if (R.IsEmpty())
        return;
    // Planes past the colour count are left untouched.
    const int count = std::clamp(colorChannelCount, 0, int(planes.size()));
    const int lastRow = R.bottom - 1;
    std::vector<float*> rows(size_t(std::max(count, 1)));
    for (int y = R.top; y < R.bottom; ++y) {
        if (abortTester)
            abortTester->TestThrow();
        // The first row reports 0 and the last 1; a single-row area reports 1 directly, avoiding
        // 0/0.
        if (progress)
            progress->Update(lastRow > R.top ? double(y - R.top) / double(lastRow - R.top) : 1.0);
        float const* focus = depthMap.PixelAt(R.left, y);
        for (int k = 0; k < count; ++k)
            rows[size_t(k)] = planes[size_t(k)]->PixelAt(R.left, y);
        for (int i = 0, x = R.left; x < R.right; ++i, ++x) {
            // A depth map value of 1 means sharp. With blurRadius 10, halfFeature 2 and value 0.9,
            // r is 1 and b is 0.5, so half the grain applies.
            const float r = (1.0f - focus[ptrdiff_t(i) * depthMap.pixelStep]) * blurRadius;
            float b;
            if (r < 0.0f)
                b = 0.0f;
            else if (r >= halfFeature)
                b = 1.0f;
            else
                b = r / halfFeature;
            // Sharp pixels keep their exact values.
            if (!(b > 0.0f))
                continue;
            const float g = std::clamp(field->OctaveSum(float(x), float(y)), -A, A) * b;
            for (int k = 0; k < count; ++k) {
                float& v = rows[size_t(k)][i];
                // Grain is added to the value raised to 1/gamma, then converted back. With gamma
                // 2, 0.25 becomes 0.5, grain 0.1 makes it 0.6, and 0.36 is stored. Both max calls
                // keep negative bases out of powf, which would return NaN for fractional
                // exponents. Nothing caps the top, so results may exceed 1.
                v = powf(std::max(0.0f, powf(std::max(v, 0.0f), inverseGamma) + g), gamma);
            }
        }
    }
}
