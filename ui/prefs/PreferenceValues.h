#pragma once
// Reading preferences, which are outside input: the native store gives text
// back, a value may have been edited by hand, and a missing or unreadable
// value yields the reader's default.
#include <QDateTime>
#include <QSettings>
#include <QString>

// A whole number; a value outside lowest..highest is clamped to it.
int ReadIntPreference(QSettings const& settings, const char* key, int defaultValue, int lowest, int highest);
// A whole number, unclamped.
int ReadIntPreference(QSettings const& settings, const char* key, int defaultValue);
// "true"/"false" (any case) or a whole number (0 false, other true).
bool ReadBoolPreference(QSettings const& settings, const char* key, bool defaultValue);
// A valid date-time, else the default.
QDateTime ReadDateTimePreference(QSettings const& settings, const char* key, QDateTime const& defaultValue);
