// The softening of the seam between the blurred surroundings and the sharp
// subject at the selection's edge.
#include <algorithm>
#include <cmath>

#include "filter/base/MVResult.h"
#include "image/system/NumericFunctions.h"
#include "vorlen/effects/GaussianBlur.h"
#include "vorlen/VorlenSimulator.h"

namespace {

// Blurs in place with edge extension; a cancel seen by the direct path
// (which returns instead of throwing) leaves as RenderAbortException too.
void BlurOrThrow(SingleChannelImage<float>& plane, double sigma, AbortTester& abort)
{
    if (GaussianBlur<float>(plane, sigma, abort, true, nullptr, 0.0, 1.0).code == MVResult::Cancelled)
        throw RenderAbortException();
}

} // namespace

void VorlenSimulator::AntialiasDepthLayers(VorlenPlaneList const& input, VorlenPlaneList& output,
                                           SingleChannelImage<float> const& mask, float radius, float gamma,
                                           ProgressRange* progress, AbortTester* abortTester)
{
    NeverAbort never;
    AbortTester& abort = abortTester ? *abortTester : never;
    if (input.empty() || output.empty())
        return;
    const IntRect R = input[0]->Rect().Intersection(output[0]->Rect()).Intersection(mask.Rect());
    if (R.IsEmpty())
        return;
    const size_t n = output.size();
    // The mask is blurred over all of its rectangle: edges extended at R's
    // border would make the band depend on where a tile ends.
    SingleChannelImage<float> band(mask.Rect());
    SingleChannelImage<float> encoded(R);
    SingleChannelImage<float> blurred(R);

    const double step = 1.0 / double(3 * n + 2);
    double v = 0.0;
    auto report = [&]() {
        v += step;
        if (progress)
            progress->Update(std::min(v, 1.0));
    };

    band.CopyFrom(mask);
    BlurOrThrow(band, 0.5 * double(radius), abort);
    report();

    // 1 where the blurred mask is 0.5, falling smoothly to 0 where it is 0 or 1.
    for (int y = R.top; y < R.bottom; ++y) {
        abort.TestThrow();
        float* row = band.PixelAt(R.left, y);
        for (int x = 0, w = R.Width(); x < w; ++x) {
            const float c = row[x];
            const float a = c < 0.0f ? 0.0f : (c > 0.5f ? 1.0f : SmoothStep(2.0f * c));
            const float b = c < 0.5f ? 0.0f : (c > 1.0f ? 1.0f : SmoothStep(2.0f * (c - 0.5f)));
            row[x] = std::clamp(a - b, 0.0f, 1.0f);
        }
    }
    report();

    const float inverseGamma = 1.0f / gamma;
    for (size_t i = 0; i < n && i < input.size(); ++i) {
        SingleChannelImage<float> const& in = *input[i];
        SingleChannelImage<float>& out = *output[i];
        for (int y = R.top; y < R.bottom; ++y) {
            abort.TestThrow();
            float const* s = in.PixelAt(R.left, y);
            float* e = encoded.PixelAt(R.left, y);
            for (int x = 0, w = R.Width(); x < w; ++x)
                e[x] = std::pow(std::max(s[x], 0.0f), inverseGamma);
        }
        report();

        blurred.CopyFrom(encoded);
        BlurOrThrow(blurred, double(radius), abort);
        report();

        for (int y = R.top; y < R.bottom; ++y) {
            abort.TestThrow();
            float const* e = encoded.PixelAt(R.left, y);
            float const* b = blurred.PixelAt(R.left, y);
            float const* t = band.PixelAt(R.left, y);
            float* o = out.PixelAt(R.left, y);
            for (int x = 0, w = R.Width(); x < w; ++x)
                o[x] = std::pow(e[x] + (b[x] - e[x]) * t[x], gamma);
        }
        report();
    }
    if (progress)
        progress->Update(1.0);
}
