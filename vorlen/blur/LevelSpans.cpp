#include "vorlen/blur/LevelSpans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "image/system/ProcessorSpeed.h"
#include "vorlen/blur/FocusLevelBands.h"

namespace {

// The depth map's runs, whose lowest and highest value decide the bands they reach.
constexpr int kRun = 32;

using Float4 = float __attribute__((vector_size(16)));

// The lowest and highest of a run's adjacent values, four at a time, folded into
// low and high. NaN takes part in no comparison; the order of the
// comparisons decides only the sign of a zero, which no comparison with a
// band's edges tells apart.
inline void RunBounds(float const* d, float& low, float& high)
{
    Float4 lo = Float4{} + INFINITY, hi = Float4{} - INFINITY;
    for (int i = 0; i < kRun; i += 4) {
        Float4 C;
        std::memcpy(&C, d + i, sizeof C);
        lo = C < lo ? C : lo;
        hi = C > hi ? C : hi;
    }
    for (int k = 0; k < 4; ++k) {
        low = lo[k] < low ? lo[k] : low;
        high = hi[k] > high ? hi[k] : high;
    }
}

} // namespace

std::vector<LevelRows> LevelSpans(std::vector<KernelGenerator::KernelDescriptor> const& levels,
                                  SingleChannelImage<float> const& depth, IntRect const& area)
{
    const FocusLevelBands bands(levels);
    const IntRect R = area.Intersection(depth.Rect());
    const size_t height = size_t(std::max(R.Height(), 0));
    std::vector<std::vector<RowSpan>> spans(size_t(bands.Count()), std::vector<RowSpan>(height));
    for (int y = R.top; y < R.bottom; ++y) {
        float const* d = depth.PixelAt(R.left, y);
        const ptrdiff_t step = depth.pixelStep;
        if (step == 1 && y + kPrefetchRowsAhead < R.bottom)
            PrefetchBytes(depth.PixelAt(R.left, y + kPrefetchRowsAhead), size_t(R.Width()) * sizeof(float));
        for (int i0 = 0, w = R.Width(); i0 < w; i0 += kRun) {
            const int i1 = std::min(w, i0 + kRun);
            float low = INFINITY, high = -INFINITY;
            if (step == 1 && i1 - i0 == kRun) {
                RunBounds(d + i0, low, high);
            } else {
                for (int i = i0; i < i1; ++i) {
                    const float C = d[ptrdiff_t(i) * step];
                    // NaN takes part in neither comparison.
                    low = C < low ? C : low;
                    high = C > high ? C : high;
                }
            }
            if (low <= high) {
                bands.ForEachMeeting(low, high, [&](int E) {
                    RowSpan& span = spans[size_t(E)][size_t(y - R.top)];
                    if (span.IsEmpty())
                        span.left = R.left + i0;
                    span.right = R.left + i1;
                });
            }
        }
    }
    std::vector<LevelRows> result(spans.size());
    for (size_t E = 0; E < spans.size(); ++E) {
        std::vector<RowSpan>& rows = spans[E];
        size_t first = 0, last = rows.size();
        while (first < last && rows[first].IsEmpty())
            ++first;
        while (last > first && rows[last - 1].IsEmpty())
            --last;
        LevelRows& level = result[E];
        level.box.MakeEmpty();
        if (first == last)
            continue;
        int left = R.right, right = R.left;
        for (size_t k = first; k < last; ++k) {
            if (!rows[k].IsEmpty()) {
                left = std::min(left, rows[k].left);
                right = std::max(right, rows[k].right);
            }
        }
        level.box = IntRect(left, R.top + int(first), right, R.top + int(last));
        rows.erase(rows.begin() + ptrdiff_t(last), rows.end());
        rows.erase(rows.begin(), rows.begin() + ptrdiff_t(first));
        level.rows = std::move(rows);
    }
    return result;
}
