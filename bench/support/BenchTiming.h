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

inline double Seconds(timeval const& t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// Resource use of who (RUSAGE_SELF or RUSAGE_THREAD).
inline rusage Usage(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage;
}

// User and system CPU seconds of a resource use, and of who now.
inline double CpuSeconds(rusage const& usage)
{
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}
inline double CpuSeconds(int who)
{
    return CpuSeconds(Usage(who));
}

inline double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace BenchTiming
