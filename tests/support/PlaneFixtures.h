#pragma once
// Small float planes, abort testers and progress recorders for the tests of
// the engine's blur algorithms.
#include <atomic>
#include <functional>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "filter/base/Progress.h"
#include "image/pixels/Image.h"

namespace PlaneFixtures {

using PlanePtr = boost::shared_ptr<SingleChannelImage<float>>;

// A plane over rect with every sample set by f(x, y).
inline PlanePtr MakePlane(IntRect const& rect, std::function<float(int, int)> const& f)
{
    auto plane = boost::make_shared<SingleChannelImage<float>>(rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            *plane->PixelAt(x, y) = f(x, y);
    return plane;
}

inline PlanePtr ConstantPlane(IntRect const& rect, float value)
{
    return MakePlane(rect, [value](int, int) { return value; });
}

inline float At(SingleChannelImage<float> const& plane, int x, int y)
{
    return *plane.PixelAt(x, y);
}

inline void Set(SingleChannelImage<float>& plane, int x, int y, float v)
{
    *plane.PixelAt(x, y) = v;
}

// A free-standing copy of a plane's samples.
inline PlanePtr Copy(SingleChannelImage<float> const& plane)
{
    auto copy = boost::make_shared<SingleChannelImage<float>>(plane.Rect());
    copy->CopyFrom(plane);
    return copy;
}

// Answers false to the first `allowed` questions, true from then on; counts
// every question.
class CountdownAbort final : public AbortTester
{
public:
    explicit CountdownAbort(long long allowed = -1) : allowed(allowed) {}
    bool Test() const override
    {
        const long long n = asked++;
        return allowed >= 0 && n >= allowed;
    }
    void TestThrow() const override
    {
        if (Test())
            throw RenderAbortException();
    }

    long long allowed;
    mutable long long asked = 0;
};

// Every fraction reported to it, in order.
class RecordingSink final : public ProgressUpdateSink
{
public:
    void Update(double fraction) override { values.push_back(fraction); }
    std::vector<double> values;
};

} // namespace PlaneFixtures
