#pragma once
// Small services that stand in for the operating system's own: a stopwatch,
// a microsecond clock, the installed memory and the running system's version.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

// Microseconds of a monotonic clock (time since an arbitrary start).
uint64_t MicrosecondClock();

// A stopwatch that adds up the spans between Start and Stop.
class MVTimer
{
public:
    using Clock = uint64_t (*)();

    explicit MVTimer(Clock clock = &MicrosecondClock) : clock(clock) {}

    // Restarts from zero when running; otherwise a new span that adds to the
    // time already counted.
    void Start();
    void Stop();
    // Drops the counted time; a running span restarts now.
    void Reset();
    // Milliseconds counted, the running span included, rounded down.
    unsigned int TimeElapsed() const;

private:
    bool running = false;
    uint64_t startTime = 0;
    uint64_t elapsed = 0;
    Clock clock;
};

// Physical memory in bytes, capped by the memory limit of the process's
// control group when one is set; 0 when the system answers nothing.
int64_t GetPhysicalMemoryBytesInstalled();

// Replaces the answer of GetPhysicalMemoryBytesInstalled (0: the system's).
void OverridePhysicalMemoryBytesInstalled(int64_t bytes);

// The smallest memory limit on the way from the control group named in a
// /proc/self/cgroup text up to the root below cgroupRoot (cgroup v2
// "memory.max", v1 "memory/.../memory.limit_in_bytes"); 0 when none is set.
int64_t CgroupMemoryLimitBytes(QByteArray const& procSelfCgroup, QString const& cgroupRoot);

// The major, minor and revision numbers at the start of a release text such
// as "6.1.0-18-amd64"; missing parts are 0.
struct SystemVersion
{
    int major = 0;
    int minor = 0;
    int revision = 0;
};
SystemVersion ParseSystemVersion(QByteArray const& release);

// Whether version is at least major.minor.revision.
bool VersionNumberAtLeast(SystemVersion const& version, int major, int minor, int revision);

// Whether the running kernel (uname) is at least major.minor.revision.
bool SystemVersionNumberAtLeast(int major, int minor, int revision);
