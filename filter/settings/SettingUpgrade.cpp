/*
 * Reads a setting's XML text over a copy of the filter's defaults: the defaults decide which keys
 * exist and which type each value has, the text supplies the values. Filter::UpdateSetting
 * collects the defaults and hands them to UpgradeSettingText, which walks the document once and
 * converts each parameter in place. Problems are appended to errors, and those that end the walk
 * return false with the map holding whatever was stored up to that point.
 */
#include "filter/settings/SettingUpgrade.h"

#include <cmath>

#include <QXmlStreamReader>

#include "filter/Filter.h"
#include "filter/settings/SettingLocale.h"
#include "filter/settings/XMLSettingText.h"

namespace {

// Kept means that the default's type has no conversion from text here: the default stays, and the
// caller does not treat it as an error.
enum class Conversion { Stored, Kept, Failed };

// Converts text to the type of the value held under key.
Conversion ConvertToTypeOfDefault(QVariant& value, QString const& text)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // Any other text counts as true, so "1", "yes" and "TRUE" all give true.
        value = QVariant(!(text.isEmpty() || text == QLatin1String("0") ||
                           text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0));
        return Conversion::Stored;
    case QMetaType::Int: {
        bool ok = false;
        int number = text.toInt(&ok, 10);
        if (!ok) {
            // Text that is a number but not a plain integer is cut towards zero: "12.7" gives 12,
            // "-3.9" gives -3 and "1e3" gives 1000.
            const double real = std::trunc(text.toDouble(&ok));
            // A number beyond the int range is not an int value.
            ok = ok && real >= -2147483648.0 && real <= 2147483647.0;
            // NaN fails both comparisons and infinity fails one, so the cast, undefined for values
            // an int cannot hold, is not reached with them.
            if (ok)
                number = static_cast<int>(real);
        }
        if (!ok)
            return Conversion::Failed;
        value = QVariant(number);
        return Conversion::Stored;
    }
    case QMetaType::Double: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return Conversion::Failed;
        value = QVariant(number);
        return Conversion::Stored;
    }
    case QMetaType::QString:
        value = QVariant(text);
        return Conversion::Stored;
    default:
        // The locale maps are such values: a param element naming one of their keys leaves the map
        // as it is.
        return Conversion::Kept;
    }
}

} // namespace

bool UpgradeSettingText(QString const& settingText, FilterParametersMap const& defaults,
                        FilterParametersMap& map, QString& errors)
{
    map.Clear();
    // The map is emptied before the copy, so defaults must be a different object from map.
    map = defaults;

    QXmlStreamReader reader(settingText);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();

        // A missing version attribute converts to 0 and so selects the earlier format; with any
        // other version the name and category on this element are ignored, and lang elements
        // supply the texts.
        if (element == QLatin1String("setting")) {
            // The earlier format has no version and names the setting here,
            // for the user's language only.
            if (attributes.value(QLatin1String("mvxml_version")).toDouble() != 0.0)
                continue;
            const QString locale = CurrentSettingLocaleName();
            XMLSettingText::SetLocalizedText(map, ParameterKeys::LocalizedNames, locale,
                                             attributes.value(QLatin1String("name")).toString());
            XMLSettingText::SetLocalizedText(map, ParameterKeys::LocalizedCategories, locale,
                                             attributes.value(QLatin1String("category")).toString());
        } else if (element == QLatin1String("lang")) {
            XMLSettingText::ReadLanguageEntry(attributes, map);
        } else if (element == QLatin1String("param")) {
            const QString keyText = attributes.value(QLatin1String("keyid")).toString();
            int key = 0;
            if (!XMLSettingText::ParseKeyId(keyText, key)) {
                errors += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
                return false;
            }
            auto it = map.map.find(key);
            if (it == map.map.end()) {
                // An unknown key is noted and skipped, so the function can return true with errors
                // not empty.
                errors += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(key);
                continue;
            }
            // The text must follow the start tag directly. An element without content yields its
            // end tag here and ends the upgrade, even for a string parameter.
            if (reader.readNext() != QXmlStreamReader::Characters) {
                errors += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
                return false;
            }
            const QString text = reader.text().toString();
            const int type = it.value().metaType().id();
            if (ConvertToTypeOfDefault(it.value(), text) == Conversion::Failed) {
                // Only the int and double conversions can fail, so two type names cover every
                // case.
                const char* typeName = type == QMetaType::Int ? "int" : "double";
                errors += QStringLiteral("could not convert \"%1\" to %2 for key %3\n")
                              .arg(text, QLatin1String(typeName), QString::number(key));
                return false;
            }
        }
    }
    // The loop also stops on malformed XML. Empty text ends here too, since the reader reports a
    // premature end of the document.
    if (reader.hasError()) {
        errors += QStringLiteral("Error found while trying to read setting\n");
        return false;
    }
    return true;
}

bool Filter::UpdateSetting(QString const& settingText, FilterParametersMap& map, QString& errors)
{
    map.Clear();
    // A new map already holds the empty locale maps before the filter adds its own parameters.
    FilterParametersMap defaults;
    InitializeParameters(defaults);
    return UpgradeSettingText(settingText, defaults, map, errors);
}
