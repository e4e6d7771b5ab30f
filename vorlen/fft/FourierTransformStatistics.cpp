/*
 * Keeps process-wide counters that several threads may add to at once. The totals are atomics,
 * while the map of sizes is guarded by a mutex. Record does not look at the on/off flag, so its
 * caller has to test Enabled first.
 */
#include "vorlen/fft/FourierTransformStatistics.h"

#include <ctime>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> counting{ false };
std::atomic<int64_t> forwardCount{ 0 };
std::atomic<int64_t> backwardCount{ 0 };
std::atomic<int64_t> executeNanoseconds{ 0 };
std::mutex sizesMutex;
std::map<std::pair<int, int>, int64_t> sizeCounts;

} // namespace

namespace FourierTransformStatistics {

void Enable(bool on)
{
    counting.store(on, std::memory_order_relaxed);
}

bool Enabled()
{
    return counting.load(std::memory_order_relaxed);
}

void Reset()
{
    forwardCount.store(0);
    backwardCount.store(0);
    executeNanoseconds.store(0);
    std::lock_guard<std::mutex> lock(sizesMutex);
    sizeCounts.clear();
}

FourierTransformCounts Snapshot()
{
    FourierTransformCounts counts;
    // The totals are read one after another, so a snapshot taken while transforms are running may
    // not add up.
    counts.forward = forwardCount.load();
    counts.backward = backwardCount.load();
    counts.executeCpuSeconds = double(executeNanoseconds.load()) * 1e-9;
    std::lock_guard<std::mutex> lock(sizesMutex);
    counts.sizes = sizeCounts;
    return counts;
}

int64_t ThreadCpuNanoseconds()
{
    timespec t{};
    // This clock covers the calling thread only, so both readings of an interval must come from
    // the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

void Record(bool forward, int width, int height, int64_t cpuNanoseconds)
{
    (forward ? forwardCount : backwardCount).fetch_add(1, std::memory_order_relaxed);
    executeNanoseconds.fetch_add(cpuNanoseconds, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(sizesMutex);
    ++sizeCounts[std::make_pair(width, height)];
}

} // namespace FourierTransformStatistics
