#pragma once
// Maintenance of setting files: gives a file the texts of one more language.
#include <QString>

#include "filter/settings/SettingFileIdentity.h"

// Rewrites the setting file at path with an entry for locale whose name,
// category and description are copies of the file's "en_US" texts (empty
// texts when it has none). The file is rewritten by the setting writer, which
// names identity as its product and filter. A file that cannot be read as a
// setting is left as it is; false then, and when the rewrite fails.
bool AddLanguageToSettingFile(QString path, QString locale, SettingFileIdentity const& identity);

// The same, naming the running application's product and the live filter
// object's filter.
bool AddLanguageToSettingFile(QString path, QString locale);
