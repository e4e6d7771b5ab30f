// The banner's memory of a failed messages check: the serial number of the
// host process in which it failed, kept in the preferences.
#include <unistd.h>

#include <QFile>
#include <QList>
#include <QSettings>

#include "filter/PreferenceKeys.h"
#include "ui/prefs/KestrinWidget.h"

namespace {

const char* const kHighLongKey = "highLongOfPSN";
const char* const kLowLongKey = "lowLongOfPSN";

// A stored half: an unsigned 32-bit number, 0 when it is anything else.
quint32 ReadHalf(QSettings const& settings, const char* key)
{
    bool ok = false;
    const qulonglong value = settings.value(QString::fromLatin1(key)).toString().trimmed().toULongLong(&ok);
    return ok && value <= 0xFFFFFFFFull ? quint32(value) : 0u;
}

} // namespace

KestrinWidget::ProcessSerialNumber KestrinWidget::ProcessSerialNumberFromStat(QByteArray const& stat)
{
    ProcessSerialNumber number;
    bool ok = false;
    const qsizetype open = stat.indexOf('(');
    const qulonglong pid = stat.left(open < 0 ? stat.size() : open).trimmed().toULongLong(&ok);
    if (ok && pid <= 0xFFFFFFFFull)
        number.highLongOfPSN = quint32(pid);

    // The command name may hold blanks and parentheses itself: the fields
    // start after the last closing parenthesis. The first of them is the
    // state; the start time is the 20th.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return number;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr qsizetype kStartTimeField = 19;
    if (fields.size() > kStartTimeField) {
        const qulonglong start = fields[kStartTimeField].toULongLong(&ok);
        // Clock ticks after boot; the low 32 bits tell two processes of one
        // id apart.
        if (ok)
            number.lowLongOfPSN = quint32(start & 0xFFFFFFFFull);
    }
    return number;
}

KestrinWidget::ProcessSerialNumber KestrinWidget::GetCurrentProcess()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    ProcessSerialNumber number;
    if (file.open(QIODevice::ReadOnly))
        number = ProcessSerialNumberFromStat(file.read(4096));
    if (number.highLongOfPSN == 0)
        number.highLongOfPSN = quint32(::getpid());
    return number;
}

bool KestrinWidget::SameProcess(ProcessSerialNumber const& a, ProcessSerialNumber const& b)
{
    return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

void KestrinWidget::resolveHostFailed(bool failed)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    if (failed) {
        const ProcessSerialNumber current = processSource ? processSource() : GetCurrentProcess();
        settings.setValue(QString::fromLatin1(kHighLongKey), current.highLongOfPSN);
        settings.setValue(QString::fromLatin1(kLowLongKey), current.lowLongOfPSN);
    } else {
        settings.remove(QString::fromLatin1(kHighLongKey));
        settings.remove(QString::fromLatin1(kLowLongKey));
    }
}

bool KestrinWidget::hasresolveHostFailedinThisRun() const
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    if (!settings.contains(QString::fromLatin1(kHighLongKey)) || !settings.contains(QString::fromLatin1(kLowLongKey)))
        return false;
    const ProcessSerialNumber stored{ReadHalf(settings, kHighLongKey), ReadHalf(settings, kLowLongKey)};
    const ProcessSerialNumber current = processSource ? processSource() : GetCurrentProcess();
    return SameProcess(stored, current);
}
