#pragma once
// Pieces shared by the readers and writers of setting documents.
#include <QString>
#include <QXmlStreamAttributes>

#include "filter/base/FilterParameters.h"

namespace XMLSettingText {

// The text without the characters that XML 1.0 does not allow in a document
// (control characters other than tab, line feed and carriage return, unpaired
// surrogates, U+FFFE and U+FFFF): written raw they would make the whole
// document unreadable.
QString DropForbiddenCharacters(QString const& text);

// The text with every unpaired UTF-16 surrogate replaced by U+FFFD: texts
// read from a document never carry half a character into names.
QString ReplaceLoneSurrogates(QStringView text);

// A `lang` entry (its texts through ReplaceLoneSurrogates): with a non-empty `locale` and `name` the name, category and
// description go into 'SEls', 'SElc' and 'SEld' under that locale, replacing
// an earlier entry of the locale; any other entry is passed over.
void ReadLanguageEntry(QXmlStreamAttributes const& attributes, FilterParameters& map);

// Puts text into the map-valued parameter key under locale (a missing or
// non-map parameter counts as an empty map).
void SetLocalizedText(FilterParameters& map, int key, QString const& locale, QString const& text);

// The key of a `keyid` text: an unsigned decimal number whose low 32 bits are
// the key. False when the text is no such number.
bool ParseKeyId(QStringView text, int& key);

} // namespace XMLSettingText
