#pragma once
// Counters of the transforms the FFT wrapper runs, for benchmarks: how many
// forward and backward transforms of each size, and the CPU time the calling
// threads spent inside FFTW's executes. Counting is off until Enable(true);
// while off, a transform costs one relaxed atomic load more.
#include <cstdint>
#include <map>
#include <utility>

struct FourierTransformCounts
{
    int64_t forward = 0;
    int64_t backward = 0;
    // CPU seconds of the calling threads inside FFTW's executes, summed.
    double executeCpuSeconds = 0.0;
    // (width, height) -> transforms (forward and backward) of that size.
    std::map<std::pair<int, int>, int64_t> sizes;

    int64_t Transforms() const { return forward + backward; }
};

namespace FourierTransformStatistics {

// Turns counting on or off; the counts are kept until Reset.
void Enable(bool on);
bool Enabled();
void Reset();
FourierTransformCounts Snapshot();

// Called by the wrapper around every execute while counting is on.
int64_t ThreadCpuNanoseconds();
void Record(bool forward, int width, int height, int64_t cpuNanoseconds);

} // namespace FourierTransformStatistics
