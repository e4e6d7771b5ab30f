#pragma once
// The file name under which a setting is stored: category "__" name ".f1s",
// or name ".f1s" without a category, with the ten characters that file
// systems or scripts treat specially replaced by numbered texts. Every
// deliverable builds it the same way, so all find the same files.
#include <QString>

QString SettingFileNameFromCategoryAndName(QString const& category, QString const& name);

// The folder of a filter's setting files below a settings folder (factory or
// user); empty when either is empty, so never a folder at the root.
QString FilterSettingsFolder(QString const& settingsFolder, QString const& filterName);

// Whether path names an existing file directly inside folder, both resolved
// to their canonical forms (links followed): the check every path made from
// outside input (a setting's name, dropped data) passes before the file is
// read, moved or handed on.
bool FileLiesInFolder(QString const& path, QString const& folder);
