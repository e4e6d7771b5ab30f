#pragma once
// The locale name under which the user's language is stored in the localised
// names of a setting.
#include <QString>

// QLocale().name(); the "C" locale (no language set, as on build machines) is
// stored as "en_US" so that its texts are those of the default language.
QString CurrentSettingLocaleName();
