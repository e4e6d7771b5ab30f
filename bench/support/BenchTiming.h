#pragma once
// Clocks the benchmarks share: wall seconds of a steady-clock span, CPU
// seconds of the process or the calling thread, and the process's peak
// resident memory.
#include <sys/resource.h>

#include <chrono>

namespace BenchTiming {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// User and system CPU seconds of who (RUSAGE_SELF or RUSAGE_THREAD).
inline double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

inline double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace BenchTiming
