#pragma once
// The depth-band geometry of a render's focus levels: which focus values
// each level weighs, and the box of the pixels whose values meet each band.
// The convolution finds its cells with it, the blur's tile scheduler
// estimates a tile's cost with it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/geometry/IntRect.h"
#include "vorlen/kernel/KernelGenerator.h"

// The depth bands of a list of focus levels: level E weighs the focus values
// from the previous level's focus (-1 for the first) to the next level's
// (101 for the last), inclusive.
class FocusLevelBands
{
public:
    explicit FocusLevelBands(std::vector<KernelGenerator::KernelDescriptor> const& levels)
    {
        focus.reserve(levels.size());
        for (auto const& level : levels)
            focus.push_back(level.focus);
        sorted = std::is_sorted(focus.begin(), focus.end());
    }

    int Count() const { return int(focus.size()); }
    float Focus(int E) const { return focus[size_t(E)]; }
    float RiseStart(int E) const { return E > 0 ? focus[size_t(E - 1)] : -1.0f; }
    float FallEnd(int E) const { return E < Count() - 1 ? focus[size_t(E + 1)] : 101.0f; }

    // Calls visit(E) for every level whose band meets [low, high].
    template <typename Visit>
    void ForEachMeeting(float low, float high, Visit&& visit) const
    {
        int first = 0, last = Count() - 1;
        if (sorted) {
            // FallEnd(E) = focus[E + 1] >= low from E = k - 1 on, k the first
            // level with focus[k] >= low; RiseStart(E) = focus[E - 1] <= high
            // up to E = j, j the first level with focus[j] > high.
            const int k = int(std::lower_bound(focus.begin(), focus.end(), low) - focus.begin());
            const int j = int(std::upper_bound(focus.begin(), focus.end(), high) - focus.begin());
            first = std::max(0, k - 1);
            last = std::min(Count() - 1, j);
        }
        for (int E = first; E <= last; ++E)
            if (high >= RiseStart(E) && low <= FallEnd(E))
                visit(E);
    }

private:
    std::vector<float> focus;
    bool sorted = true;
};

// For every focus level, the box around the spans whose focus values meet
// the level's band: the pixels its weights can reach.
class FocusLevelBoxes
{
public:
    explicit FocusLevelBoxes(std::vector<KernelGenerator::KernelDescriptor> const& levels)
        : bands(levels), boxes(size_t(bands.Count()))
    {
    }

    FocusLevelBands const& Bands() const { return bands; }

    // Grows the box of every level whose band meets [low, high] to hold
    // [left, right) x [top, bottom).
    void Add(float low, float high, int left, int top, int right, int bottom)
    {
        bands.ForEachMeeting(low, high, [&](int E) {
            Box& b = boxes[size_t(E)];
            b.left = std::min(b.left, left);
            b.right = std::max(b.right, right);
            b.top = std::min(b.top, top);
            b.bottom = std::max(b.bottom, bottom);
        });
    }

    // Level E's box; empty when no span met its band.
    IntRect BoxOf(int E) const
    {
        Box const& b = boxes[size_t(E)];
        IntRect box;
        if (b.left < b.right && b.top < b.bottom)
            box = IntRect(b.left, b.top, b.right, b.bottom);
        else
            box.MakeEmpty();
        return box;
    }

private:
    struct Box
    {
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    };
    FocusLevelBands bands;
    std::vector<Box> boxes;
};
