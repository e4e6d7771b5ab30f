#pragma once
// Every place and identity the installer takes from the system, in one value
// so that tests can point all of it into temporary folders.
#include <QString>
#include <QStringList>

struct InstallerEnvironment {
    QString systemRoot;                  // "/" on a real system
    QString homeFolder;                  // the user's home
    QString preferencesFolder;           // ~/.config: host paths files, preference domains
    QString userApplicationSupportFolder; // ~/.local/share: Lightroom's presets
    QString localApplicationsFolder;     // <root>/usr/local/bin
    QString localApplicationSupportFolder; // <root>/usr/local/share
    QString resourcesFolder;             // the installer's own resources (the licence)
    QString payloadFolder;               // the installer's shared-support folder
    QStringList preferredLanguages;      // bare codes, most preferred first ("en", "ja")
    QString loginName;                   // owner of installed items
    QString installGroup;                // group of installed items

    // The running system: the installer's folder is the folder of its program,
    // which holds "Resources" and "SharedSupport" beside it.
    static InstallerEnvironment FromSystem();
    // The same layout under another root; the user's folders stay the user's.
    static InstallerEnvironment ForRoot(QString const& root, QString const& installerFolder);

    // The user's primary group name (Debian has no "admin" group).
    static QString PrimaryGroupOf(QString const& login);
    static QString CurrentLogin();
    static QStringList SystemLanguages();
};
