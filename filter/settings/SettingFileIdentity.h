#pragma once
// The product and the filter a setting document belongs to: the values of its
// `set` and `filter` attributes.
#include <QString>

struct SettingFileIdentity
{
    QString productFolderName; // the application's product folder name, "Vorlen 2"
    QString filterName;        // the filter's internal name, "Vorlen"
};

// The running application's product folder name; empty without an
// application object of ours.
QString CurrentProductFolderName();
// That name and the internal name of the live filter object's filter (empty
// while none exists).
SettingFileIdentity CurrentSettingFileIdentity();
