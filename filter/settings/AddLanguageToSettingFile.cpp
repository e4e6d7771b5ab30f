/*
 * Adds a language by reading the whole setting into a map, extending its three locale maps and
 * writing everything back to the same path, so whatever the reader does not put in the map is
 * absent from the new file.
 */
#include "filter/settings/AddLanguageToSettingFile.h"

#include <QVariantMap>

#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "filter/settings/XMLSettingText.h"

bool AddLanguageToSettingFile(QString path, QString locale, SettingFileIdentity const& identity)
{
    FilterParametersMap map;
    if (!XMLSettingReader(identity.productFolderName).ReadSettingsFromFile(path, map))
        return false;

    const QString english = QStringLiteral("en_US");
    for (int key : {ParameterKeys::LocalizedNames, ParameterKeys::LocalizedCategories,
                    ParameterKeys::LocalizedDescriptions}) {
        // A missing key, a value that is no map and a missing English entry each end as an empty
        // string here.
        const QString text = map.map.value(key).toMap().value(english).toString();
        XMLSettingText::SetLocalizedText(map, key, locale, text);
    }
    return XMLSettingWriter(identity).WriteSettingsToFile(path, map);
}

bool AddLanguageToSettingFile(QString path, QString locale)
{
    return AddLanguageToSettingFile(std::move(path), std::move(locale), CurrentSettingFileIdentity());
}
