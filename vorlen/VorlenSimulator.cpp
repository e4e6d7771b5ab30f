#include "vorlen/VorlenSimulator.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

int32_t Saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// How far the far edge moves so that far - near becomes a multiple of 16
// (the remainder taken as the truncating division leaves it, so a negative
// extent rises to the next multiple toward zero, as stepping one by one would).
int64_t PaddingTo16(int64_t extent)
{
    const int64_t r = extent % 16;
    return r == 0 ? 0 : (r > 0 ? 16 - r : -r);
}

} // namespace

IntRect VorlenSimulator::ComputePaddedImageArea(IntRect const& area, Vector2<int> const& extent)
{
    const int64_t left = int64_t(area.left) - extent.x;
    const int64_t top = int64_t(area.top) - extent.y;
    int64_t right = int64_t(area.right) + extent.x;
    int64_t bottom = int64_t(area.bottom) + extent.y;
    right += PaddingTo16(right - left);
    bottom += PaddingTo16(bottom - top);
    return IntRect(Saturated(left), Saturated(top), Saturated(right), Saturated(bottom));
}
