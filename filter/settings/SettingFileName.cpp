/*
 * Builds setting file names and folders as plain text; only the folder check consults the file
 * system.
 */
#include "filter/settings/SettingFileName.h"

#include <QFileInfo>

QString SettingFileNameFromCategoryAndName(QString const& category, QString const& name)
{
    // Category "Black/White" with name "Soft:1" ends up as "Black-5-White__Soft-2-1.f1s".
    QString fileName = category.isEmpty() ? name + QStringLiteral(".f1s")
                                          : category + QStringLiteral("__") + name + QStringLiteral(".f1s");
    // In this order, each over the whole name.
    static const struct
    {
        QChar character;
        char const* replacement;
    } replacements[] = {
        {u'\\', "-1-"}, {u':', "-2-"}, {u'<', "-3-"}, {u'>', "-4-"}, {u'/', "-5-"},
        {u'|', "-6-"},  {u'"', "-7-"}, {u'*', "-8-"}, {u'?', "-9-"}, {u'\'', "-10-"},
    };
    // The inserted texts hold only digits and hyphens, none of which is in the table, so no pass
    // alters what an earlier one inserted.
    for (auto const& r : replacements)
        fileName.replace(r.character, QLatin1String(r.replacement));
    return fileName;
}

QString FilterSettingsFolder(QString const& settingsFolder, QString const& filterName)
{
    if (settingsFolder.isEmpty() || filterName.isEmpty())
        return QString();
    return settingsFolder + u'/' + filterName;
}

bool FileLiesInFolder(QString const& path, QString const& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // A path that does not exist has an empty canonical form and then fails isFile().
    const QFileInfo file(QFileInfo(path).canonicalFilePath());
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // absolutePath() is the immediate parent, so a file in a subfolder is refused, as is a link in
    // the folder whose target lies elsewhere.
    return !canonicalFolder.isEmpty() && file.isFile() && file.absolutePath() == canonicalFolder;
}
