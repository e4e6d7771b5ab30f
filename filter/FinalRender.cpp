#include "filter/FinalRender.h"

#include <algorithm>
#include <cmath>

#include <QSettings>

#include "filter/PreferenceKeys.h"
#include "image/PlatformUtilities.h"

namespace {

constexpr int kDefaultSpeedFavorFactor = 50;
constexpr int kMinimumBlockEdge = 512;

// The preference as stored, clamped to the slider's range; text that is no
// number gives the default.
int SpeedFavorFactor()
{
    const QVariant stored = QSettings().value(SPEED_FAVOR_FACTOR_STR, kDefaultSpeedFavorFactor);
    bool ok = false;
    const qlonglong factor = stored.toLongLong(&ok);
    if (!ok)
        return kDefaultSpeedFavorFactor;
    return int(std::clamp<qlonglong>(factor, 0, 100));
}

} // namespace

int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction)
{
    return MaxTileSizePreferenceCalculation(referenceEdge, referenceMegabytes, lowFraction, highFraction,
                                            GetPhysicalMemoryBytesInstalled());
}

int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction, int64_t installedMemoryBytes)
{
    const int64_t referencePixels = int64_t(referenceEdge) * int64_t(referenceEdge);
    const float pixelsPerByte = float(referencePixels) / (float(referenceMegabytes) * 1024.0f * 1024.0f);
    const float f = float(SpeedFavorFactor()) * 0.01f;
    const float fraction = lowFraction + (highFraction - lowFraction) * f;
    const float edgeValue = std::sqrt(fraction * float(installedMemoryBytes) * pixelsPerByte);

    // A reference that makes no sense, or memory beyond any block, stays in range.
    constexpr float kLargestEdge = 1 << 30;
    if (!(edgeValue >= 0.0f))
        return kMinimumBlockEdge;
    int edge = int(std::min(edgeValue, kLargestEdge));
    edge = (edge + 15) / 16 * 16;
    return std::max(edge, kMinimumBlockEdge);
}
