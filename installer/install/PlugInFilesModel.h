#pragma once
// The installer's one place for paths: where each payload lies in the
// installer's shared-support folder, where it goes on the system, and the
// text of Lightroom's external-editor preset. It creates and copies nothing.
#include <QString>
#include <QStringList>

#include "installer/system/InstallerEnvironment.h"

class FileOps;

class PlugInFilesModel {
public:
    PlugInFilesModel(InstallerEnvironment const& env, FileOps const& files);

    QString GetSharedSupportPathInBundleWithSuffix(QString const& name) const;
    // Every entry of the folder (sorted, hidden entries left out), as full paths.
    QStringList GetFullPathsOfFilesInBundle(QString const& folder) const;
    bool IsCurrentLocale(QString const& languageCode) const;

    QString GetPlugInDirInBundle() const;
    QString Get64BitPlugInDirInBundle() const;
    QString GetPendrelDirInBundle() const;
    QString Get64BitPendrelDirInBundle() const;
    QString GetCorviskDirInBundle() const;
    QString GetStandAloneAppsDirInBundle() const;
    QString GetSettingsDirInBundle() const;
    QString GetManualDirInBundle() const;
    QString GetTranslationDirInBundle() const;
    QString GetHelpDirInBundle() const;

    QStringList GetFullPathsOfPlugInsInBundle() const;
    QStringList GetFullPathsOf64BitPlugInsInBundle() const;
    QStringList GetFullPathOfPendrelInBundle() const;
    QStringList GetFullPathOf64BitPendrelInBundle() const;
    QStringList GetFullPathOfCorviskInBundle() const;
    QStringList GetFullPathsOfStandAloneAppsInBundle() const;
    QStringList GetFullPathsOfSettingsFilterDirsInBundle() const;
    QStringList GetFullPathsOfManualInBundle() const;
    QStringList GetFullPathsOfTranslationsInBundle() const;

    QString InstallationPathFromHostPlugInPath(QString const& plugInFolder) const;
    QString SettingsInstallPath() const;
    QString PdfManualInstallPath() const;
    QString TranslationsInstallPath() const;
    QString CorviskInstallPath() const;
    QString StandAloneAppsInstallPath() const;
    QString LightroomPresetPath() const;

    // The eleven lines of the preset, with a new identifier each call.
    QString LightroomTemplateTextWithAppName(QString const& bundleName) const;

    static QString CompanyName();
    static QString ProductName();
    // Joins path components without doubled separators.
    static QString Join(QStringList const& components);

private:
    QString LocaleVariant(QString const& plain) const;
    InstallerEnvironment env;
    FileOps const& files;
};
