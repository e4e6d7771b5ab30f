/*
 * Times spans with a replaceable clock, finds how much memory the process may use and compares
 * kernel versions. The memory answer starts from the system's page count and is lowered by the
 * limits found while walking up the control group folders, where 0 stands for no limit throughout.
 * An override, held in an atomic shared by all threads, takes precedence over that whole search.
 * Version checks parse the release text first and then compare its numbers from the major one
 * down.
 */
#include "image/system/PlatformUtilities.h"

#include <atomic>
#include <chrono>
#include <limits>

#include <sys/utsname.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>

uint64_t MicrosecondClock()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void MVTimer::Start()
{
    if (running) {
        // Stop comes first because it clears running; Reset then only zeroes the total, and the
        // new start time is taken below.
        Stop();
        Reset();
    }
    startTime = clock();
    running = true;
}

void MVTimer::Stop()
{
    if (running)
        elapsed += clock() - startTime;
    running = false;
}

void MVTimer::Reset()
{
    elapsed = 0;
    if (running)
        startTime = clock();
}

unsigned int MVTimer::TimeElapsed() const
{
    uint64_t total = elapsed;
    if (running)
        total += clock() - startTime;
    // Spans are summed in microseconds and divided only here, so two spans of 600 count as 1
    // millisecond rather than 0.
    return static_cast<unsigned int>(total / 1000);
}

namespace {

std::atomic<int64_t> memoryOverride{0};

// A limit file's number; 0 for "max", an unreadable file or a value so large
// that it means no limit.
int64_t ReadLimitFile(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll().trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0)
        return 0;
    // cgroup v1 reports "no limit" as the largest page-aligned int64.
    if (value >= std::numeric_limits<int64_t>::max() / 2)
        return 0;
    return value;
}

int64_t SmallerLimit(int64_t a, int64_t b)
{
    // Zero means no limit, so it must not win the comparison as the smaller number.
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return a < b ? a : b;
}

// The smallest limit of folder and its parents up to and including root.
int64_t SmallestLimitUpTo(QString const& root, QString relative, QString const& fileName)
{
    int64_t limit = 0;
    for (;;) {
        // A group is also bound by its parents' limits: "/a/b" reads the folders root/a/b, root/a
        // and then root. Each pass shortens relative, and the empty path or "/" ends the loop
        // after root has been read.
        const QString folder = QDir::cleanPath(root + u'/' + relative);
        limit = SmallerLimit(limit, ReadLimitFile(folder + u'/' + fileName));
        if (relative.isEmpty() || relative == u"/")
            break;
        const qsizetype slash = relative.lastIndexOf(u'/');
        relative = slash <= 0 ? QString() : relative.left(slash);
    }
    return limit;
}

} // namespace

int64_t CgroupMemoryLimitBytes(QByteArray const& procSelfCgroup, QString const& cgroupRoot)
{
    int64_t limit = 0;
    for (QByteArray const& line : procSelfCgroup.split('\n')) {
        // Lines are "hierarchy-id:controllers:path"; the path may hold colons.
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        QString path = QString::fromLocal8Bit(line.mid(second + 1));
        // With ".." in it, cleanPath could lead the walk out of cgroupRoot, so such a line is
        // skipped.
        if (path.contains(QStringLiteral("..")))
            continue;
        // An empty controller list marks the cgroup v2 line, such as "0::/user.slice". A v1 line
        // counts only if "memory" is a whole entry of its comma-separated list.
        if (controllers.isEmpty()) {
            limit = SmallerLimit(limit, SmallestLimitUpTo(cgroupRoot, path, QStringLiteral("memory.max")));
        } else if (controllers.split(',').contains("memory")) {
            // Inside a container the group's own folder is usually the
            // hierarchy's root, so the root is read too.
            const QString memoryRoot = cgroupRoot + QStringLiteral("/memory");
            limit = SmallerLimit(limit, SmallestLimitUpTo(memoryRoot, path, QStringLiteral("memory.limit_in_bytes")));
        }
    }
    return limit;
}

void OverridePhysicalMemoryBytesInstalled(int64_t bytes)
{
    // Negative values are stored as 0, which brings back the system's own answer.
    memoryOverride.store(bytes < 0 ? 0 : bytes);
}

int64_t GetPhysicalMemoryBytesInstalled()
{
    if (const int64_t overridden = memoryOverride.load())
        return overridden;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before multiplying, since the product can exceed a 32-bit long.
    int64_t bytes = static_cast<int64_t>(pages) * static_cast<int64_t>(pageSize);
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    if (cgroup.open(QIODevice::ReadOnly))
        bytes = SmallerLimit(bytes, CgroupMemoryLimitBytes(cgroup.readAll(), QStringLiteral("/sys/fs/cgroup")));
    return bytes;
}

SystemVersion ParseSystemVersion(QByteArray const& release)
{
    SystemVersion v;
    int* parts[3] = {&v.major, &v.minor, &v.revision};
    qsizetype i = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (i >= release.size() || release[i] != '.')
                break;
            ++i;
        }
        int value = 0;
        bool any = false;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            // Below this bound one more digit still fits an int, the largest result being
            // 999999999. Further digits are skipped but still consumed, so that the next dot is
            // found.
            if (value < 100000000)
                value = value * 10 + (release[i] - '0');
            any = true;
            ++i;
        }
        // A part without digits ends the parse and leaves it and the later parts at 0: "6.1-rc2"
        // gives 6, 1, 0.
        if (!any)
            break;
        *parts[part] = value;
    }
    return v;
}

bool VersionNumberAtLeast(SystemVersion const& version, int major, int minor, int revision)
{
    // The first differing number decides: 6.1.0 is at least 5.15.3 because 6 exceeds 5, whatever
    // follows.
    if (version.major != major)
        return version.major > major;
    if (version.minor != minor)
        return version.minor > minor;
    return version.revision >= revision;
}

bool SystemVersionNumberAtLeast(int major, int minor, int revision)
{
    utsname name {};
    if (uname(&name) != 0)
        return false;
    return VersionNumberAtLeast(ParseSystemVersion(QByteArray(name.release)), major, minor, revision);
}
