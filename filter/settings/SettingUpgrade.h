#pragma once
// Reads the text of a setting written by the earlier release (a `setting`
// root without format version that names the setting for one language) or
// by this one, over a filter's defaults.
#include <QString>

#include "filter/base/FilterParameters.h"

// map becomes defaults, then takes the values of the text for the keys that
// defaults holds, each converted to the type of its default. Every problem
// appends one line to errors. False when the text holds a `keyid` that is no
// number, a parameter without text or a value that does not convert, or is
// no well-formed XML; map then holds what was read up to that point.
bool UpgradeSettingText(QString const& settingText, FilterParametersMap const& defaults,
                        FilterParametersMap& map, QString& errors);
