/*
 * Reads setting documents from a file or a string, either into a parameter map (ReadSettings) or
 * only for their name, category and description (ValidateSettings). Both ways check the size
 * before parsing, require a `setting` root of the current version, and gather the `lang` entries
 * in a map from which FindLocalizedNames picks the texts of one locale. Validation also compares
 * the product and filter attributes and ignores the parameters.
 */
#include "filter/settings/XMLSettingReader.h"

#include <cmath>

#include <unistd.h>

#include <QFile>
#include <QVariantMap>
#include <QXmlStreamReader>

#include "filter/settings/SettingFileIdentity.h"
#include "filter/settings/SettingLocale.h"
#include "filter/settings/XMLSettingText.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "image/system/RegularFile.h"

namespace {

// A missing or unreadable version leaves ok false and is refused. The comparison is numeric, so
// "1" and "1.0" both pass.
bool VersionIsCurrent(QXmlStreamAttributes const& attributes)
{
    bool ok = false;
    const double version = attributes.value(QLatin1String("mvxml_version")).toDouble(&ok);
    return ok && version == 1.0;
}

// The value of a `param` text as the registry's type for the key; an invalid
// variant when the text does not convert or the type is not read from files.
QVariant ConvertParameterText(int key, QString const& text)
{
    switch (ParameterTypeRegistry::single.GetTypeForKey(key)) {
    case QMetaType::Bool:
        // Only the exact text "true" gives true; anything else, such as "True" or "1", is a valid
        // false.
        return QVariant(text == QLatin1String("true"));
    case QMetaType::Int: {
        bool ok = false;
        // Integers are parsed as doubles and cut towards zero, so "2.9" gives 2 and "-2.9" gives
        // -2. The range test is written as a negation so that NaN, for which every comparison is
        // false, is refused too; casting such a value to int would be undefined.
        const double value = std::trunc(text.toDouble(&ok));
        // Numbers beyond the int range are no int value at all.
        if (!ok || !(value >= -2147483648.0 && value <= 2147483647.0))
            return QVariant();
        return QVariant(static_cast<int>(value));
    }
    case QMetaType::Double: {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return QVariant();
        return QVariant(value);
    }
    case QMetaType::QString:
        return QVariant(XMLSettingText::ReplaceLoneSurrogates(text));
    default:
        return QVariant();
    }
}

// The bytes of a setting file: only a regular file (a FIFO or a device
// would block or never end) of at most limit bytes. False when it cannot be
// read so.
bool ReadSettingFileBytes(QString const& path, qint64 limit, QByteArray& bytes)
{
    const RegularFileOpening opening = OpenRegularFileForReading(QFile::encodeName(path));
    if (opening.descriptor < 0)
        return false;
    QFile file;
    // Once open succeeds, QFile owns the descriptor and closes it on every later return. If it
    // fails, the descriptor is still ours to close.
    if (!file.open(opening.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opening.descriptor);
        return false;
    }
    if (opening.size > limit)
        return false;
    // Read one byte past the limit, so that a file that grew since is seen.
    bytes = file.read(limit + 1);
    // With a limit of 1000 bytes up to 1001 are requested: 1000 received pass, 1001 show that the
    // file is too long.
    return file.error() == QFileDevice::NoError && bytes.size() <= limit;
}

bool StringWithinLimit(QString const& xml)
{
    // A QString holds two bytes per UTF-16 unit, so a limit of 1000 bytes would admit 500 units.
    return qint64(xml.size()) * 2 <= XMLSettingReader::kMaxDocumentBytes;
}

} // namespace

XMLSettingReader::XMLSettingReader() : productFolderName(CurrentProductFolderName())
{
}

XMLSettingReader::XMLSettingReader(QString productFolderName)
    : productFolderName(std::move(productFolderName))
{
}

// Works on a copy, so parameters the document does not mention keep the caller's values. A wrong
// root or version leaves map as it was, while an XML error, too many languages or a bad key id
// empties it. Otherwise map takes the result, and the return value says whether a localised name
// was found.
bool XMLSettingReader::ReadSettings(QXmlStreamReader& reader, FilterParametersMap& map)
{
    FilterParametersMap result(map);
    bool stopped = false;
    bool rooted = false;
    int languageEntries = 0;
    while (!reader.atEnd() && !reader.hasError() && !stopped) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = reader.name();
        if (!rooted) {
            // A document whose root is not a setting is no setting of ours.
            if (element != QLatin1String("setting"))
                return false;
            rooted = true;
        }
        if (element == QLatin1String("setting")) {
            if (!VersionIsCurrent(reader.attributes()))
                return false;
        } else if (element == QLatin1String("lang")) {
            // Counting before the test admits exactly kMaxLanguageEntries entries; the next one
            // ends the loop through stopped.
            if (++languageEntries > kMaxLanguageEntries) {
                stopped = true;
                continue;
            }
            XMLSettingText::ReadLanguageEntry(reader.attributes(), result);
        } else if (element == QLatin1String("param")) {
            int key = 0;
            if (!XMLSettingText::ParseKeyId(reader.attributes().value(QLatin1String("keyid")), key)) {
                stopped = true;
                continue;
            }
            // Moves on to the token after the start tag. An element without text gives its end tag
            // here and sets nothing.
            if (reader.readNext() != QXmlStreamReader::Characters)
                continue;
            const QVariant value = ConvertParameterText(key, reader.text().toString());
            // A value that cannot be converted is skipped without failing the document, and the
            // key keeps what the copy held.
            if (value.isValid())
                result.SetParameter(key, value);
        }
    }
    // The reader also reports a document that breaks off early as an error, so a truncated setting
    // is not applied in part.
    if (reader.hasError() || stopped) {
        map.Clear();
        return false;
    }
    if (!rooted)
        return false;
    map = result;
    return FindLocalizedNames(map);
}

bool XMLSettingReader::ReadSettingsFromXMLString(QString xml, FilterParametersMap& map)
{
    if (!StringWithinLimit(xml))
        return false;
    QXmlStreamReader reader(xml);
    return ReadSettings(reader, map);
}

bool XMLSettingReader::ReadSettingsFromFile(QString path, FilterParametersMap& map)
{
    QByteArray bytes;
    if (!ReadSettingFileBytes(path, kMaxDocumentBytes, bytes))
        return false;
    // Given raw bytes, the stream reader works out the encoding itself; the string variant starts
    // from text that is already decoded.
    QXmlStreamReader reader(bytes);
    return ReadSettings(reader, map);
}

// Reads on to the end of the document even after the attributes match, so malformed XML further
// down still refuses it. The language entries go into a fresh map and therefore come from this
// document alone.
bool XMLSettingReader::ValidateSettings(QXmlStreamReader& reader, QString const& filterName,
                                        QString& name, QString& category, QString& description)
{
    FilterParametersMap languages;
    bool rooted = false;
    int languageEntries = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = reader.name();
        if (!rooted) {
            // Refused like a document of another product.
            if (element != QLatin1String("setting")) {
                name.clear();
                category.clear();
                return false;
            }
            rooted = true;
        }
        if (element == QLatin1String("setting")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!VersionIsCurrent(attributes))
                return false;
            // Both attributes must match exactly, including case; a missing one counts as empty.
            if (attributes.value(QLatin1String("set")) != productFolderName ||
                attributes.value(QLatin1String("filter")) != filterName) {
                name.clear();
                category.clear();
                return false;
            }
        } else if (element == QLatin1String("lang")) {
            if (++languageEntries > kMaxLanguageEntries) {
                name.clear();
                category.clear();
                return false;
            }
            XMLSettingText::ReadLanguageEntry(reader.attributes(), languages);
        }
    }
    // The results are filled in only after the whole document has passed. On a failure here name
    // and category are empty, while description keeps the caller's text.
    name.clear();
    category.clear();
    if (reader.hasError() || !rooted || !FindLocalizedNames(languages))
        return false;
    name = languages.GetParameter<QString>(ParameterKeys::SettingName);
    category = languages.GetParameter<QString>(ParameterKeys::SettingCategory);
    description = languages.GetParameter<QString>(ParameterKeys::SettingDescription);
    return true;
}

bool XMLSettingReader::ValidateSettingInXMLString(QString const& xml, QString const& filterName,
                                                  QString& name, QString& category,
                                                  QString& description)
{
    if (!StringWithinLimit(xml))
        return false;
    QXmlStreamReader reader(xml);
    return ValidateSettings(reader, filterName, name, category, description);
}

bool XMLSettingReader::ValidateSettingInFile(QString const& path, QString const& filterName,
                                             QString& name, QString& category,
                                             QString& description)
{
    QByteArray bytes;
    if (!ReadSettingFileBytes(path, kMaxDocumentBytes, bytes))
        return false;
    QXmlStreamReader reader(bytes);
    return ValidateSettings(reader, filterName, name, category, description);
}

// The names alone decide the locale: the current one, else en_US, else the first key in sorted
// order. With de_DE current, names in fr_FR and en_US give en_US, and names in it_IT and fr_FR
// give fr_FR. Without names it returns false.
bool XMLSettingReader::FindLocalizedNames(FilterParametersMap& map)
{
    // Emptied first, so that no earlier name or category remains when there are no localised
    // names.
    map.SetParameter(ParameterKeys::SettingName, QString());
    map.SetParameter(ParameterKeys::SettingCategory, QString());

    const QVariantMap names = map.map.value(ParameterKeys::LocalizedNames).toMap();
    QString locale = CurrentSettingLocaleName();
    if (!names.contains(locale)) {
        if (names.contains(QStringLiteral("en_US")))
            locale = QStringLiteral("en_US");
        else if (names.isEmpty())
            return false;
        else
            locale = names.firstKey();
    }
    // Category and description come from the locale chosen for the name and are not looked up in
    // another one. If the name is found in fr_FR and that locale has no category, the category is
    // empty and the setting counts as uncategorised.
    const QVariantMap categories = map.map.value(ParameterKeys::LocalizedCategories).toMap();
    const QVariantMap descriptions = map.map.value(ParameterKeys::LocalizedDescriptions).toMap();
    map.SetParameter(ParameterKeys::SettingName, names.value(locale).toString());
    map.SetParameter(ParameterKeys::SettingCategory, categories.value(locale).toString());
    map.SetParameter(ParameterKeys::SettingDescription, descriptions.value(locale).toString());
    return true;
}
