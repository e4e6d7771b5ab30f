/*
 * Sets up the Qt application object for the product and supplies its names, paths and texts. The
 * constructor does the work in a fixed order: names first, then the search paths, then the style
 * sheet and translations that are read from those folders, and last the link to the image
 * library's space bar query. That query returns to the running instance through a static function,
 * and the destructor unlinks it again. The remaining methods answer with fixed or translated
 * strings, find the data folders, or load and unload the compiled-in resources.
 */
#include "ui/app/BaseGraphicsApplication.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include "VorlenBuildConstants.h"
#include "image/system/SpaceBarState.h"

namespace {
const char* const kOrganizationName = "Morvane";
const char* const kOrganizationDomain = "morvane.com";
// Has a slash at both ends because it is put directly between a base path and the product folder.
const char* const kCompanyFolder = "/Morvane/";

// The file name of a translation without locale and suffix: the loader
// appends "_" and the locale and then drops its parts from the end.
const char* const kProductTranslationName = "Vorlen 2";
const char* const kQtTranslationName = "qt";

// The image library's focus-region hit tests ask for the space bar here.
bool SpaceKeyDownQuery()
{
    // Answers false when there is no application object or it is of another class, so the library
    // can ask at any time.
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    return app && app->spaceKeyDown;
}
} // namespace

BaseGraphicsApplication::BaseGraphicsApplication(int& argc, char** argv, bool for32BitHosts)
    : QApplication(argc, argv), for32BitHosts(for32BitHosts)
{
    setOrganizationName(QString::fromLatin1(kOrganizationName));
    setOrganizationDomain(QString::fromLatin1(kOrganizationDomain));
    // Calls made in a constructor run this class's versions, even where a derived class overrides
    // them.
    setApplicationName(GetApplicationNameForPreferences());

    const QString appData = GetCommonApplicationDataPath() + kCompanyFolder + GetProductFolderName();
    // Must come before the style file is opened, since its name is resolved through this prefix.
    QDir::setSearchPaths(QStringLiteral("AppData"), {appData});
    // Without a user data folder user files are unavailable: the search path
    // stays empty rather than pointing at a folder below the root.
    const QString userBase = GetUserApplicationDataPath();
    QDir::setSearchPaths(QStringLiteral("UserData"),
                         userBase.isEmpty() ? QStringList()
                                            : QStringList{userBase + kCompanyFolder + GetProductFolderName()});

    QByteArray styleBytes;
    QFile styleFile(QStringLiteral("AppData:Styles.txt"));
    if (styleFile.open(QIODevice::ReadOnly | QIODevice::Text))
        styleBytes = styleFile.readAll();
    // If the file cannot be opened the bytes stay empty and an empty style sheet is set; start-up
    // goes on.
    setStyleSheet(QString::fromUtf8(styleBytes));

    // The folder is passed apart from the name so that the loader's search
    // for shorter names never cuts into the folder's own dots or underscores.
    const QString localeName = QLocale().name();
    if (productTranslator.load(QString::fromLatin1(kProductTranslationName) + u'_' + localeName, appData))
        installTranslator(&productTranslator);
    // For the locale de_DE this looks for qt_de_DE first and then for qt_de. Qt asks the
    // translator installed last first, so this one takes precedence over the product's.
    if (qtTranslator.load(QString::fromLatin1(kQtTranslationName) + u'_' + localeName, appData))
        installTranslator(&qtTranslator);

    // Clears the folders Qt searches for plugins. This can only follow the base constructor, which
    // has to find the platform plugin.
    setLibraryPaths(QStringList());
    // Set before the query is registered, so the first question already finds a defined value.
    spaceKeyDown = false;
    SpaceBarState::SetQuery(&SpaceKeyDownQuery);
}

// The translators remove themselves from the application as they go: the Qt
// translator first, then the product translator (reverse member order).
BaseGraphicsApplication::~BaseGraphicsApplication()
{
    // Runs before the members and the base class are destroyed, so the library no longer calls
    // back into an object that is going away.
    SpaceBarState::SetQuery(nullptr);
}

BaseGraphicsApplication* BaseGraphicsApplication::Instance()
{
    // The cast gives null both without an application and for one of another class; callers have
    // to check.
    return qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance());
}

bool BaseGraphicsApplication::RunningFor32BitHosts()
{
    const BaseGraphicsApplication* const app = Instance();
    return app && app->IsFor32BitHosts();
}

QString BaseGraphicsApplication::GetProductName() const
{
    return QStringLiteral("Vorlen 2");
}

QString BaseGraphicsApplication::GetProductFolderName() const
{
    return QStringLiteral("Vorlen 2");
}

QString BaseGraphicsApplication::GetApplicationNameForPreferences() const
{
    // QSettings by default derives its storage place from the organization and application names,
    // so another name here would lead to other settings.
    return QStringLiteral("vorlen2");
}

QString BaseGraphicsApplication::GetLocalizedFilterName(int filterIndex) const
{
    if (filterIndex == 0)
        return QStringLiteral("Vorlen");
    return QCoreApplication::translate("QObject", "Unknown");
}

QString BaseGraphicsApplication::GetFactoryDefaultSettingName() const
{
    return QCoreApplication::translate("BaseGraphicsApplication", "Factory Default");
}

QString BaseGraphicsApplication::GetFactoryDefaultCategory() const
{
    return QString();
}

QString BaseGraphicsApplication::GetPDFManualFileName() const
{
    return QStringLiteral("Vorlen 2 Manual.pdf");
}

QString BaseGraphicsApplication::PreviousProduct() const
{
    return QStringLiteral("Vorlen");
}

int BaseGraphicsApplication::GetKestrinMessageID() const
{
    return 35;
}

QString BaseGraphicsApplication::GetPhotoshopFilterBundleIdentifier() const
{
    return QStringLiteral(VORLEN_PLUGIN_BUNDLE_IDENTIFIER);
}

QString BaseGraphicsApplication::ProductUrl() const
{
    // The address goes through the translator so that a language can supply its own page. Context
    // and source text together form the lookup key, so changing either loses existing
    // translations.
    return QCoreApplication::translate("BaseGraphicsApplication", "https://www.morvane.com/vorlen");
}

QString BaseGraphicsApplication::GetVideoTutorialLink() const
{
    return QCoreApplication::translate("BaseGraphicsApplication",
                                       "https://www.morvane.com/vorlen/vorlen-tutorials.aspx");
}

QString BaseGraphicsApplication::GetCopyrightText() const
{
    return QCoreApplication::translate(
        "QObject",
        "Vorlen 2 and the Vorlen lens simulation are copyright Morvane. All rights reserved. "
        "This software is licensed, not sold; its use is governed by the licence agreement "
        "accepted at installation.");
}

QString BaseGraphicsApplication::GetCommonApplicationDataPath() const
{
    const QString overridden = qEnvironmentVariable("VORLEN2_COMMON_DATA");
    // A relative override is taken from the current working directory. Otherwise the folder is
    // found next to the program's: /opt/app/bin leads to /opt/app/share.
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"));
}

QString BaseGraphicsApplication::GetUserApplicationDataPath() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    // The limit counts UTF-8 bytes and not characters, so a path with accented letters reaches it
    // sooner.
    if (path.toUtf8().size() >= 4096)
        return QString();
    // Creates the folder if needed and also succeeds when it exists already. Each failure above
    // and here ends in an empty string, which the constructor turns into an empty search path.
    if (!QDir().mkpath(path))
        return QString();
    return path;
}

void BaseGraphicsApplication::InitProductSpecificResources()
{
    // The name must match that of the resource collection, and the cleanup below must use the same
    // one.
    Q_INIT_RESOURCE(VorlenProductResources);
}

void BaseGraphicsApplication::CleanupProductSpecificResources()
{
    Q_CLEANUP_RESOURCE(VorlenProductResources);
}

void BaseGraphicsApplication::DetachQtFromHostEventLoop(bool)
{
}
