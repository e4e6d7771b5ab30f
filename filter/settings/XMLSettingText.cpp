/*
 * Cleans texts on their way between setting documents and the parameter map, and files the
 * localised ones. Outgoing text loses each character XML forbids, while incoming text keeps its
 * length because a lone surrogate is swapped for a replacement character. ReadLanguageEntry sends
 * each attribute through that swap and hands it to SetLocalizedText, which updates one map per
 * kind of text.
 */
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
        // A valid pair encodes U+10000 to U+10FFFF, which XML allows, so both halves are copied
        // unchecked; U+1F600 arrives as D83D DE00.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(text.at(++i));
        } else if (!c.isSurrogate() && AllowedCodePoint(c.unicode())) {
            result.append(c);
        }
    }
    return result;
}

QString ReplaceLoneSurrogates(QStringView text)
{
    QString result = text.toString();
    const qsizetype n = result.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < n && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

void SetLocalizedText(FilterParameters& map, int key, QString const& locale, QString const& text)
{
    // The texts are taken out of the parameter while they change, so that
    // they are not copied for every entry: reading n entries stays linear.
    QVariant& slot = map.map[key];
    QVariantMap texts = slot.toMap();
    slot = QVariant();
    texts.insert(locale, text);
    slot = QVariant(std::move(texts));
}

void ReadLanguageEntry(QXmlStreamAttributes const& attributes, FilterParameters& map)
{
    const QString locale = ReplaceLoneSurrogates(attributes.value(QLatin1String("locale")));
    if (locale.isEmpty())
        return;
    const QString name = ReplaceLoneSurrogates(attributes.value(QLatin1String("name")));
    if (name.isEmpty())
        return;
    SetLocalizedText(map, ParameterKeys::LocalizedNames, locale, name);
    // Category and description are stored even when empty, so a repeated locale never keeps texts
    // of its earlier entry.
    SetLocalizedText(map, ParameterKeys::LocalizedCategories, locale,
                     ReplaceLoneSurrogates(attributes.value(QLatin1String("category"))));
    SetLocalizedText(map, ParameterKeys::LocalizedDescriptions, locale,
                     ReplaceLoneSurrogates(attributes.value(QLatin1String("desc"))));
}

bool ParseKeyId(QStringView text, int& key)
{
    bool ok = false;
    // A sign, a fraction or a value beyond 64 bits fails here and leaves key untouched.
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok)
        return false;
    // 4294967295 becomes -1, which reverses the writer's unsigned form of a negative key.
    key = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

} // namespace XMLSettingText
