/*
 * Turns the folders in a copied InstallerEnvironment into payload sources and install
 * destinations, and builds the text of Lightroom's preset. A payload lookup runs in two layers:
 * one method names the folder, and its listing counterpart, where there is one, reads that folder
 * through FileOps. Settings and manuals can switch to a Japanese folder on the way. Destinations
 * are joined strings and are not checked against the disk. Company and product names come from
 * StringTable, whose languages main sets before it creates the window.
 */
#include "installer/install/PlugInFilesModel.h"

#include <QDir>
#include <QUuid>

#include "installer/system/FileOps.h"
#include "installer/system/StringTable.h"

namespace {
// A text inside a Lua string literal: quotes, backslashes and line ends
// cannot end the literal or the line.
QString LuaEscaped(QString const& text)
{
    // One pass over the input means that a backslash added here is not escaped a second time. For
    // example, a"b\c becomes a\"b\\c.
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case 0: out += QStringLiteral("\\0"); break;
        default: out += c; break;
        }
    }
    return out;
}
} // namespace

// The environment is copied, but the FileOps is kept by reference and must outlive this model.
PlugInFilesModel::PlugInFilesModel(InstallerEnvironment const& environment, FileOps const& fileOps)
    : env(environment)
    , files(fileOps)
{
}

// Empty components are skipped, so they leave no stray separator: {"/opt/", "", "/Morvane"} gives
// "/opt/Morvane". The first non-empty component decides whether the result is absolute, and a list
// with no text in it gives an empty string.
QString PlugInFilesModel::Join(QStringList const& components)
{
    QString path;
    for (QString const& component : components) {
        if (component.isEmpty())
            continue;
        if (path.isEmpty())
            path = component;
        else if (path.endsWith(u'/'))
            path += component.startsWith(u'/') ? component.mid(1) : component;
        else
            path += component.startsWith(u'/') ? component : u'/' + component;
    }
    // The size test keeps a lone "/" from being trimmed to nothing.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The text serves as a folder name in the plug-in, settings and Corvisk destinations, so changing
// it in the table also moves those installs.
QString PlugInFilesModel::CompanyName()
{
    return StringTable::Text(QStringLiteral("company_name"), QStringLiteral("installer"), QStringLiteral("Morvane"));
}

// Used as a folder name, as the preset's file name and as the title inside the preset, so these
// stay in step.
QString PlugInFilesModel::ProductName()
{
    return StringTable::Text(QStringLiteral("product_name"), QStringLiteral("installer"), QStringLiteral("Vorlen 2"));
}

QString PlugInFilesModel::GetSharedSupportPathInBundleWithSuffix(QString const& name) const
{
    return Join({env.payloadFolder, name});
}

// List returns bare names, so the folder is put back in front of each one. With RealFileOps, a
// folder that cannot be opened gives an empty list, the same as an empty folder.
QStringList PlugInFilesModel::GetFullPathsOfFilesInBundle(QString const& folder) const
{
    QStringList paths;
    for (QString const& name : files.List(folder))
        paths.append(Join({folder, name}));
    return paths;
}

// Only the first preferred language counts, and the whole code must match apart from case: "ja"
// satisfies "JA", "ja_JP" does not. The emptiness test must come first, because first() may not be
// called on an empty list.
bool PlugInFilesModel::IsCurrentLocale(QString const& languageCode) const
{
    return !env.preferredLanguages.isEmpty()
           && env.preferredLanguages.first().compare(languageCode, Qt::CaseInsensitive) == 0;
}

// Falls back to the plain folder when the Japanese one is absent, so a payload without a
// translation still installs. The check follows links, so a link to a folder is accepted too.
QString PlugInFilesModel::LocaleVariant(QString const& plain) const
{
    if (IsCurrentLocale(QStringLiteral("JA"))) {
        const QString japanese = GetSharedSupportPathInBundleWithSuffix(plain + QStringLiteral(".japanese"));
        if (files.IsFolderFollowingLinks(japanese))
            return japanese;
    }
    return GetSharedSupportPathInBundleWithSuffix(plain);
}

QString PlugInFilesModel::GetPlugInDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("PlugIn32")); }
QString PlugInFilesModel::Get64BitPlugInDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("PlugIn64")); }
QString PlugInFilesModel::GetPendrelDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("Pendrel32")); }
QString PlugInFilesModel::Get64BitPendrelDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("Pendrel64")); }
QString PlugInFilesModel::GetCorviskDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("Corvisk")); }
QString PlugInFilesModel::GetStandAloneAppsDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("Standalone")); }
// This and the manual folder go through LocaleVariant, which looks at the disk on each call; the
// other payload folders are fixed names.
QString PlugInFilesModel::GetSettingsDirInBundle() const { return LocaleVariant(QStringLiteral("Settings")); }
QString PlugInFilesModel::GetManualDirInBundle() const { return LocaleVariant(QStringLiteral("Manual")); }
QString PlugInFilesModel::GetTranslationDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("Translations")); }
QString PlugInFilesModel::GetHelpDirInBundle() const { return GetSharedSupportPathInBundleWithSuffix(QStringLiteral("Help")); }

QStringList PlugInFilesModel::GetFullPathsOfPlugInsInBundle() const { return GetFullPathsOfFilesInBundle(GetPlugInDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathsOf64BitPlugInsInBundle() const { return GetFullPathsOfFilesInBundle(Get64BitPlugInDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathOfPendrelInBundle() const { return GetFullPathsOfFilesInBundle(GetPendrelDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathOf64BitPendrelInBundle() const { return GetFullPathsOfFilesInBundle(Get64BitPendrelDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathOfCorviskInBundle() const { return GetFullPathsOfFilesInBundle(GetCorviskDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathsOfStandAloneAppsInBundle() const { return GetFullPathsOfFilesInBundle(GetStandAloneAppsDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathsOfSettingsFilterDirsInBundle() const { return GetFullPathsOfFilesInBundle(GetSettingsDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathsOfManualInBundle() const { return GetFullPathsOfFilesInBundle(GetManualDirInBundle()); }
QStringList PlugInFilesModel::GetFullPathsOfTranslationsInBundle() const { return GetFullPathsOfFilesInBundle(GetTranslationDirInBundle()); }

// With the names "Morvane" and "Vorlen 2", "/x/Plug-Ins" becomes "/x/Plug-Ins/Morvane/Vorlen 2".
// The folder must not be empty: Join would skip it and return a relative path.
QString PlugInFilesModel::InstallationPathFromHostPlugInPath(QString const& plugInFolder) const
{
    return Join({plugInFolder, CompanyName(), ProductName()});
}

QString PlugInFilesModel::SettingsInstallPath() const
{
    return Join({env.localApplicationSupportFolder, CompanyName(), ProductName()});
}

// The manual and the translations share the settings folder, so removing that folder as a whole
// takes all three away.
QString PlugInFilesModel::PdfManualInstallPath() const { return SettingsInstallPath(); }
QString PlugInFilesModel::TranslationsInstallPath() const { return SettingsInstallPath(); }

// Stops at the company folder, without a product level, unlike the settings path.
QString PlugInFilesModel::CorviskInstallPath() const
{
    return Join({env.localApplicationsFolder, CompanyName()});
}

// No company folder here; the preset text builds the editor's path from this same method, so the
// two cannot drift apart.
QString PlugInFilesModel::StandAloneAppsInstallPath() const
{
    return env.localApplicationsFolder;
}

// Lies under the user's own application support folder, whereas the settings go to the local one.
QString PlugInFilesModel::LightroomPresetPath() const
{
    return Join({env.userApplicationSupportFolder, QStringLiteral("Adobe"), QStringLiteral("Lightroom"),
                 QStringLiteral("External Editor Presets"), ProductName() + QStringLiteral(".lrtemplate")});
}

// The text is a Lua table assigned to s, with a nested value table. Inserted names are escaped
// first, since a bare quote would end the literal early. Each line has a single arg() call, so a
// "%1" inside a name is not substituted again.
QString PlugInFilesModel::LightroomTemplateTextWithAppName(QString const& bundleName) const
{
    // Because the identifier is fresh, two texts for the same application differ; comparing whole
    // texts cannot show whether a preset is up to date.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString product = LuaEscaped(ProductName());
    // bundleName must be the name the application has in the install folder, as nothing here
    // checks that it exists.
    const QString appPath = LuaEscaped(Join({StandAloneAppsInstallPath(), bundleName}));
    const QString b8(8, u' ');
    const QString b16(16, u' ');
    const QString b18(18, u' ');
    QString text;
    text += QStringLiteral("s = {   id = \"%1\",\n").arg(id);
    text += b8 + QStringLiteral("internalName = \"%1\",\n").arg(product);
    text += b8 + QStringLiteral("title = \"%1\",\n").arg(product);
    text += b8 + QStringLiteral("type = \"ExternalEditor\",\n");
    text += b8 + QStringLiteral("value = {\n");
    text += b18 + QStringLiteral("externalEditingFormat = \"TIFF_None_16_AdobeRGB\",\n");
    text += b18 + QStringLiteral("externalEditingFormat_dpi = 240,\n");
    text += b18 + QStringLiteral("externalEditorFullPath  = \"%1\",\n").arg(appPath);
    text += b16 + QStringLiteral("},\n");
    text += b8 + QStringLiteral("version = 0,\n");
    // Closes the table opened on the first line; the nested value table was closed before the
    // version line.
    text += QString(4, u' ') + QStringLiteral("}\n");
    return text;
}
