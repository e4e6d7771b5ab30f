#include "filter/settings/XMLSettingText.h"

#include <QVariantMap>

namespace XMLSettingText {

namespace {

bool AllowedCodePoint(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

QString DropForbiddenCharacters(QString const& text)
{
    QString result;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(text.at(++i));
        } else if (!c.isSurrogate() && AllowedCodePoint(c.unicode())) {
            result.append(c);
        }
    }
    return result;
}

void SetLocalizedText(FilterParameters& map, int key, QString const& locale, QString const& text)
{
    QVariantMap texts = map.map.value(key).toMap();
    texts.insert(locale, text);
    map.SetParameter(key, texts);
}

void ReadLanguageEntry(QXmlStreamAttributes const& attributes, FilterParameters& map)
{
    const QString locale = attributes.value(QLatin1String("locale")).toString();
    if (locale.isEmpty())
        return;
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (name.isEmpty())
        return;
    SetLocalizedText(map, ParameterKeys::LocalizedNames, locale, name);
    SetLocalizedText(map, ParameterKeys::LocalizedCategories, locale,
                     attributes.value(QLatin1String("category")).toString());
    SetLocalizedText(map, ParameterKeys::LocalizedDescriptions, locale,
                     attributes.value(QLatin1String("desc")).toString());
}

bool ParseKeyId(QStringView text, int& key)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok)
        return false;
    key = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

} // namespace XMLSettingText
