/*
 * Keeps the ranged numbers within their limits, either one at a time on reading or all at once in
 * a map. Both ways end in BringIntoVorlenRange, so they agree on each value. A key missing from
 * kRanges passes through unchanged, so a new numeric parameter needs a row there to be limited.
 */
#include "vorlen/VorlenParameters.h"

#include <algorithm>
#include <iterator>

namespace {

// The ranges of the dialog's controls; the keys no control edits take the
// range their use implies (0..100, a hundredth of it a fraction of one).
constexpr VorlenIntRange kRanges[] = {
    {VorlenKeys::Amount, 0, 100, false},
    {VorlenKeys::Creamy, -100, 100, false},
    {VorlenKeys::ApertureRotation, 0, 359, true},
    {VorlenKeys::Twist, -100, 100, false},
    {VorlenKeys::ApertureCurvature, -100, 100, false},
    {VorlenKeys::SharpenSelectionEdge, 0, 100, false},
    {VorlenKeys::SmoothBlending, 0, 100, false},
    {VorlenKeys::Zoom, 0, 100, false},
    {VorlenKeys::HighlightThreshold, 0, 100, false},
    {VorlenKeys::HighlightBoost, 0, 100, false},
    {VorlenKeys::GrainStrength, 0, 100, false},
    {VorlenKeys::GrainSize, 0, 100, false},
    {VorlenKeys::VignetteSize, 0, 100, false},
    {VorlenKeys::VignetteRoundness, -100, 100, false},
    {VorlenKeys::VignetteFeather, 0, 100, false},
    {VorlenKeys::VignetteColorIntensity, -100, 100, false},
    {VorlenKeys::VignetteDesaturation, 0, 100, false},
    {VorlenKeys::VignetteHighlightRecovery, 0, 100, false},
};

} // namespace

VorlenIntRange const* FindVorlenIntRange(int key)
{
    auto it = std::find_if(std::begin(kRanges), std::end(kRanges),
                           [key](VorlenIntRange const& r) { return r.key == key; });
    // The pointer leads into the constant table, so it stays valid for the whole process and must
    // not be freed.
    return it == std::end(kRanges) ? nullptr : it;
}

int BringIntoVorlenRange(int key, int value)
{
    VorlenIntRange const* range = FindVorlenIntRange(key);
    if (!range)
        return value;
    if (range->wraps) {
        // In 64 bits: the span is added to a remainder that may be negative.
        const int64_t span = int64_t(range->maximum) - range->minimum + 1;
        // The remainder takes the sign of the dividend, so negative angles need one more span. For
        // rotation the span is 360: -90 leaves -90 and becomes 270, 725 becomes 5, and 360 becomes
        // 0.
        int64_t r = (int64_t(value) - range->minimum) % span;
        if (r < 0)
            r += span;
        return int(r + range->minimum);
    }
    return std::clamp(value, range->minimum, range->maximum);
}

int GetVorlenInt(FilterParameters const& parameters, int key)
{
    // Each range in the table includes 0, so the 0 of a missing key comes through unchanged.
    return BringIntoVorlenRange(key, parameters.GetParameter<int>(key));
}

void ClampVorlenParameters(FilterParameters& parameters)
{
    for (VorlenIntRange const& range : kRanges) {
        auto it = parameters.map.find(range.key);
        if (it == parameters.map.end())
            continue;
        const int value = GetVorlenInt(parameters, range.key);
        // The type is tested as well as the value, so a number stored as another type is rewritten
        // even when it is in range: a double 250.0 under Amount becomes the Int 100. Entries that
        // are already right are not written.
        if (it.value().metaType().id() != QMetaType::Int || it.value().toInt() != value)
            it.value() = QVariant(value);
    }
}
