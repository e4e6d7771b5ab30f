/*
 * Checks services that depend on the system, replacing the real source with a controlled one where
 * possible. Timers read a fake clock that the tests move by hand, memory limits are read from a
 * temporary folder laid out like a control-group tree, and versions are parsed from given strings.
 * A few checks still use the real machine, and those compare only with loose bounds or with the
 * machine's own answer.
 */
#include <algorithm>
#include <vector>
// The stopwatch on an injected clock, installed memory with control-group
// limits, and the system version test.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "image/system/PlatformUtilities.h"
#include "image/system/ProcessorSpeed.h"

namespace {
// In microseconds, and shared by the timer tests, so each sets it before creating its timer.
uint64_t fakeNow = 0;
uint64_t FakeClock()
{
    return fakeNow;
}

void Advance(uint64_t milliseconds)
{
    // Timers report milliseconds but their clock counts microseconds, hence the factor 1000.
    fakeNow += milliseconds * 1000;
}

void WriteFile(QString const& path, QByteArray const& bytes)
{
    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(MVTimer, SpansAddUpAndRestartResets)
{
    fakeNow = 1000000;
    MVTimer t(&FakeClock);
    EXPECT_EQ(t.TimeElapsed(), 0u);
    t.Stop(); // not running: nothing changes
    EXPECT_EQ(t.TimeElapsed(), 0u);
    t.Start();
    Advance(5);
    t.Stop();
    Advance(100); // stopped time does not count
    t.Start();
    Advance(3);
    t.Stop();
    // 5 + 3: spans add up across stops, and the 100 ms between them are left out.
    EXPECT_EQ(t.TimeElapsed(), 8u);
    t.Start();
    Advance(2);
    t.Start(); // running: restarts from zero
    EXPECT_EQ(t.TimeElapsed(), 0u);
    Advance(4);
    EXPECT_EQ(t.TimeElapsed(), 4u);
}

TEST(MVTimer, ResetAndRounding)
{
    fakeNow = 0;
    MVTimer t(&FakeClock);
    t.Start();
    Advance(7);
    t.Reset(); // running span counts from here
    fakeNow += 2999;
    // The 7 ms before the reset are dropped, and 2999 microseconds are cut to 2 ms, not rounded to
    // 3.
    EXPECT_EQ(t.TimeElapsed(), 2u);
    t.Stop();
    t.Reset();
    EXPECT_EQ(t.TimeElapsed(), 0u);
}

TEST(MVTimer, RealClockMovesForward)
{
    const uint64_t a = MicrosecondClock();
    const uint64_t b = MicrosecondClock();
    // Both readings may fall in the same microsecond, so equal values have to pass.
    EXPECT_LE(a, b);
}

TEST(PlatformMemory, ControlGroupLimits)
{
    QTemporaryDir root;
    const QString r = root.path();
    // Two layouts share this folder: memory.max files lie directly below the root, and
    // memory.limit_in_bytes files below its memory folder.
    WriteFile(r + "/memory.max", "max\n");
    WriteFile(r + "/app/memory.max", "4294967296\n");
    WriteFile(r + "/app/job/memory.max", "max\n");
    WriteFile(r + "/memory/memory.limit_in_bytes", "9223372036854771712\n");
    WriteFile(r + "/memory/grp/memory.limit_in_bytes", "1073741824\n");

    struct Case
    {
        // The text that lists a process's groups, one line per hierarchy with its number,
        // controllers and path. A limit of 0 stands for none.
        char const* cgroup;
        int64_t limit;
    };
    // For /app/job the job's own file says max, so the search goes up to app and finds 4294967296.
    // In the fifth case the memory line leads to grp and its 1073741824, although the 0:: line has
    // no limit.
    const Case cases[] = {
        {"0::/\n", 0},
        {"0::/app/job\n", 4294967296LL},            // the parent's limit holds
        {"0::/app\n", 4294967296LL},
        {"0::/elsewhere\n", 0},                     // no such folder, root has none
        {"4:memory:/grp\n0::/\n", 1073741824LL},    // v1 memory controller
        {"4:cpu,memory:/\n", 0},                    // v1 "no limit" value
        {"4:cpu:/grp\n", 0},                        // not the memory controller
        {"0::/../app\n", 0},                        // never leaves the hierarchy
        {"garbage", 0},
        {"", 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CgroupMemoryLimitBytes(QByteArray(c.cgroup), r), c.limit) << c.cgroup;
}

TEST(PlatformMemory, InstalledMemoryAndOverride)
{
    const int64_t system = GetPhysicalMemoryBytesInstalled();
    EXPECT_GT(system, 0);
    OverridePhysicalMemoryBytesInstalled(int64_t(4) << 30);
    EXPECT_EQ(GetPhysicalMemoryBytesInstalled(), int64_t(4) << 30);
    // Zero removes the override. It outlasts a single call, so leaving it set would change the
    // memory size seen by later code in this process.
    OverridePhysicalMemoryBytesInstalled(0);
    EXPECT_EQ(GetPhysicalMemoryBytesInstalled(), system);
}

TEST(PlatformVersion, ParseAndCompare)
{
    const SystemVersion v = ParseSystemVersion("10.5.8");
    EXPECT_TRUE(VersionNumberAtLeast(v, 10, 4, 0));
    EXPECT_TRUE(VersionNumberAtLeast(v, 10, 5, 8));
    EXPECT_FALSE(VersionNumberAtLeast(v, 10, 5, 9));
    EXPECT_FALSE(VersionNumberAtLeast(v, 10, 6, 0));
    // A higher major number decides at once; the minor 9 and revision 99 are not compared with 5
    // and 8.
    EXPECT_TRUE(VersionNumberAtLeast(v, 9, 9, 99));
    EXPECT_FALSE(VersionNumberAtLeast(v, 11, 0, 0));

    struct Case
    {
        char const* release;
        int major, minor, revision;
    };
    // Parsing stops at the first character that does not fit, so "x.1" gives zeros without reading
    // the 1. Absent parts are 0 and a fourth part is ignored.
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0}, {"5.15", 5, 15, 0}, {"4", 4, 0, 0},
        {"", 0, 0, 0},               {"x.1", 0, 0, 0},  {"3.10.1.2", 3, 10, 1},
    };
    for (Case const& c : cases) {
        const SystemVersion p = ParseSystemVersion(c.release);
        EXPECT_EQ(p.major, c.major) << c.release;
        EXPECT_EQ(p.minor, c.minor) << c.release;
        EXPECT_EQ(p.revision, c.revision) << c.release;
    }
    // Runs on the real system, so the bounds are far below and far above its version.
    EXPECT_TRUE(SystemVersionNumberAtLeast(2, 6, 0));
    EXPECT_FALSE(SystemVersionNumberAtLeast(1000, 0, 0));
}

TEST(PlatformMemory, LargePageAdviceKeepsContents)
{
    // Blocks of every alignment and size, from none to several huge pages:
    // the advice never changes what they hold and never fails.
    std::vector<unsigned char> block((size_t(9) << 20) + 123);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i * 31 + 7);
    // The last size is the longest that still fits from offset 17.
    const size_t sizes[] = { 0, 1, 4096, size_t(2) << 20, (size_t(4) << 20) + 1, block.size() - 17 };
    for (size_t offset : { size_t(0), size_t(1), size_t(17) })
        for (size_t bytes : sizes)
            AdviseLargePages(block.data() + offset, std::min(bytes, block.size() - offset));
    // A null pointer with a nonzero size must be accepted without a crash.
    AdviseLargePages(nullptr, size_t(8) << 20);
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(block[i], static_cast<unsigned char>(i * 31 + 7)) << i;
}

TEST(ProcessorFeatures, PlainCodePathsCanBeForced)
{
    const QByteArray plain = qgetenv("VORLEN_PLAIN_CODE_PATHS");
    // Unset, empty and "0" all leave the choice to the processor; other values must turn AVX2 off.
    if (!plain.isEmpty() && plain != "0") {
        EXPECT_FALSE(ProcessorHasAvx2());
    } else {
#if defined(__x86_64__) || defined(__i386__)
        // The builtin promises only a nonzero value, so it is turned into a bool before comparing.
        EXPECT_EQ(ProcessorHasAvx2(), __builtin_cpu_supports("avx2") != 0);
#else
        EXPECT_FALSE(ProcessorHasAvx2());
#endif
    }
}
