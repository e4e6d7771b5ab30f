#pragma once
// The file name under which a setting is stored: category "__" name ".f1s",
// or name ".f1s" without a category, with the ten characters that file
// systems or scripts treat specially replaced by numbered texts. Every
// deliverable builds it the same way, so all find the same files.
#include <QString>

QString SettingFileNameFromCategoryAndName(QString const& category, QString const& name);
