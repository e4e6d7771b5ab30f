/*
 * Reads one preference at a time and decides when the caller's default stands in. ReadLong serves
 * the whole-number readers and reports a missing or unreadable value as false; the bool and date
 * readers look at the stored variant themselves, its own type first and its text after.
 */
#include "ui/prefs/PreferenceValues.h"

#include <algorithm>
#include <limits>

#include <QVariant>

namespace {

bool ReadLong(QSettings const& settings, const char* key, qlonglong& out)
{
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (!stored.isValid())
        return false;
    bool ok = false;
    switch (stored.typeId()) {
    case QMetaType::Bool:
        out = stored.toBool() ? 1 : 0;
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out = stored.toLongLong(&ok);
        return ok;
    default:
        // Decimal only: " 42 " gives 42, while "12.5" and "0x10" fail.
        out = stored.toString().trimmed().toLongLong(&ok);
        return ok;
    }
}

} // namespace

int ReadIntPreference(QSettings const& settings, const char* key, int defaultValue, int lowest, int highest)
{
    qlonglong value = 0;
    if (!ReadLong(settings, key, value))
        return std::clamp(defaultValue, lowest, highest);
    // Clamped before the cast to int: 5000000000 with a highest of 100 gives 100, where casting
    // first would wrap it.
    return int(std::clamp<qlonglong>(value, lowest, highest));
}

int ReadIntPreference(QSettings const& settings, const char* key, int defaultValue)
{
    return ReadIntPreference(settings, key, defaultValue, std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max());
}

bool ReadBoolPreference(QSettings const& settings, const char* key, bool defaultValue)
{
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (!stored.isValid())
        return defaultValue;
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // "2" is true and "0" false, while "yes" is no number and gives the default.
    return ok ? number != 0 : defaultValue;
}

QDateTime ReadDateTimePreference(QSettings const& settings, const char* key, QDateTime const& defaultValue)
{
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (!stored.isValid())
        return defaultValue;
    QDateTime value;
    // ISO text without a zone or offset is taken as local time.
    if (stored.typeId() == QMetaType::QDateTime)
        value = stored.toDateTime();
    else
        value = QDateTime::fromString(stored.toString().trimmed(), Qt::ISODate);
    return value.isValid() ? value : defaultValue;
}
