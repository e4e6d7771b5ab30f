/*
 * Turns the blur settings into the input rectangle an output area needs. Layer diagonal and amount
 * set a radius, stretch and creamy widen it, and the larger half extent pads both axes. The stage
 * function feeds this rule from the host's layer and the parameters, then adds a fixed border.
 */
#include "vorlen/blur/BlurInputArea.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "filter/IHostAdapter.h"
#include "image/system/NumericFunctions.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/VorlenHost.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenSimulator.h"

namespace {

// Larger margins than this cannot be met by any image the engine allocates;
// the bound keeps the conversion to int defined.
constexpr float kMaxMargin = 1.0e9f;

IntRect ExpandedSaturated(IntRect const& r, int n)
{
    // The sums are formed in 64 bits because an edge near the int limits would overflow in int.
    return IntRect(Saturated(int64_t(r.left) - n), Saturated(int64_t(r.top) - n), Saturated(int64_t(r.right) + n),
                   Saturated(int64_t(r.bottom) + n));
}

} // namespace

IntRect ComputeBlurInputAreaDesired(float diagonal, float amount, float creamy, float zoom, IntRect const& area)
{
    const float stretch = KernelGenerator::ComputeMaxStretchFactorFromSliderValue(zoom);
    const float a = amount < 0.0f ? 0.0f : amount * 0.01f;
    // With diagonal 2000, amount 50, creamy 20 and stretch 4, radius is 25, w 120, h 30 and the
    // margin 120.
    const float radius = diagonal * a * 0.05f * (1.0f / std::sqrt(stretch));
    const float c = creamy >= 0.0f ? 1.0f + creamy * 0.01f : 1.0f;
    float sx = 1.0f, sy = 1.0f;
    if (stretch >= 1.0f)
        sx = stretch;
    else
        sy = 1.0f / stretch;
    auto half = [](float extent) {
        const float f = std::floor(extent + 0.5f);
        if (!(f > 0.0f)) // also NaN
            return 0;
        return int(std::min(f, kMaxMargin));
    };
    const int w = half(radius * sx * c);
    const int h = half(radius * sy * c);
    // The kernel turns with the direction from the focus centre, so its long side must fit on
    // either axis.
    const int p = std::max(w, h);
    return VorlenSimulator::ComputePaddedImageArea(area, Vector2<int>(p, p));
}

IntRect VorlenBlurStageInputArea(IntRect const& block, FilterParameters const* parameters, IntRect const& layerArea)
{
    IHostAdapter* host = CurrentHostAdapter();
    const IntRect layer = host ? host->GetLayerArea() : layerArea;
    const float diagonal = DiagonalLength(layer);
    const FilterParameters none;
    FilterParameters const& p = parameters ? *parameters : none;
    const int zoom = GetVorlenInt(p, VorlenKeys::Zoom);
    const int creamy = GetVorlenInt(p, VorlenKeys::Creamy);
    const int amount = GetVorlenInt(p, VorlenKeys::Amount);
    const IntRect input = ComputeBlurInputAreaDesired(diagonal, float(amount), float(creamy), float(zoom), block);
    // Adding 16 on both sides keeps width and height multiples of 16, away from the int limits.
    return ExpandedSaturated(input, 16);
}
