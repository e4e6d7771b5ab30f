/*
 * Turns a parameter map into a setting document, either as a string or as a UTF-16 file. Both
 * routes run WriteSettings into a QString: it writes the root with its identity, then the language
 * entries, then one element per saved parameter. The file route passes the finished text to
 * WriteUtf16Document, which swaps the declaration, encodes the text and replaces the file in one
 * step. An error at one stage ends the route with false before the target file is touched.
 */
#include "filter/settings/XMLSettingWriter.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QXmlStreamWriter>

#include "filter/settings/XMLSettingText.h"
#include "filter/base/ParameterTypeRegistry.h"

namespace {

const QLatin1String plainDeclaration("<?xml version=\"1.0\"?>");
const QLatin1String utf16Declaration("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");

// A locale the map lacks gives an empty text, so the attribute is still written, only empty.
QString MapText(QVariantMap const& map, QString const& locale)
{
    return XMLSettingText::DropForbiddenCharacters(map.value(locale).toString());
}

} // namespace

// The identity is read once, at construction, and goes into each document this writer makes.
XMLSettingWriter::XMLSettingWriter() : identity(CurrentSettingFileIdentity())
{
}

XMLSettingWriter::XMLSettingWriter(SettingFileIdentity identity) : identity(std::move(identity))
{
}

bool XMLSettingWriter::WriteSettings(QXmlStreamWriter& writer, FilterParametersMap const& map,
                                     bool forFile)
{
    using XMLSettingText::DropForbiddenCharacters;

    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));

    writer.writeStartElement(QStringLiteral("setting"));
    writer.writeAttribute(QStringLiteral("set"), DropForbiddenCharacters(identity.productFolderName));
    writer.writeAttribute(QStringLiteral("filter"), DropForbiddenCharacters(identity.filterName));
    // The 'g' format gives the shortest form, so the attribute reads "1", not "1.0".
    writer.writeAttribute(QStringLiteral("mvxml_version"), QStringLiteral("%1").arg(1.0, 0, 'g'));

    writer.writeStartElement(QStringLiteral("languages"));
    const QVariantMap names = map.map.value(ParameterKeys::LocalizedNames).toMap();
    const QVariantMap categories = map.map.value(ParameterKeys::LocalizedCategories).toMap();
    const QVariantMap descriptions = map.map.value(ParameterKeys::LocalizedDescriptions).toMap();
    // The names decide which locales are written. A category or description whose locale has no
    // name is left out, in keeping with ReadLanguageEntry, which passes over an entry without a
    // name.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        writer.writeStartElement(QStringLiteral("lang"));
        writer.writeAttribute(QStringLiteral("locale"), DropForbiddenCharacters(it.key()));
        writer.writeAttribute(QStringLiteral("name"), MapText(names, it.key()));
        writer.writeAttribute(QStringLiteral("category"), MapText(categories, it.key()));
        writer.writeAttribute(QStringLiteral("desc"), MapText(descriptions, it.key()));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    ParameterTypeRegistry const& registry = ParameterTypeRegistry::single;
    writer.writeStartElement(QStringLiteral("parameters"));
    for (auto it = map.map.constBegin(); it != map.map.constEnd(); ++it) {
        const int key = it.key();
        if (registry.unsavedKeys.contains(key))
            continue;
        // The localised maps are already in the language entries, and a map has no string form to
        // put into a parameter. The setting's name and category are chosen from those entries by
        // FindLocalizedNames, so storing them too would duplicate one language's texts.
        if (key == ParameterKeys::SettingCategory || key == ParameterKeys::LocalizedCategories ||
            key == ParameterKeys::LocalizedDescriptions || key == ParameterKeys::LocalizedNames ||
            key == ParameterKeys::SettingName)
            continue;
        // These two flags describe the state of a setting in use. The string form keeps them, so a
        // setting passed on as a string carries them along.
        if (forFile && (key == ParameterKeys::UserSetting || key == ParameterKeys::Modified))
            continue;

        const QString description = DropForbiddenCharacters(registry.GetDescriptionForKey(key));
        if (!description.isEmpty())
            writer.writeComment(description);
        writer.writeStartElement(QStringLiteral("param"));
        // Written unsigned, as readers parse it: keys are four 7-bit characters
        // and so positive, and any other key still reads back as itself.
        writer.writeAttribute(QStringLiteral("keyid"), QString::number(uint32_t(key), 10));
        // Only the string form of the value is stored, without its type. An empty value still
        // gives an element, which keeps its key in the document.
        const QString text = DropForbiddenCharacters(it.value().toString());
        if (!text.isEmpty())
            writer.writeCharacters(text);
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError();
}

bool XMLSettingWriter::WriteSettingsToXMLString(QString& xml, FilterParametersMap const& map)
{
    QXmlStreamWriter writer(&xml);
    return WriteSettings(writer, map, false);
}

bool XMLSettingWriter::WriteSettingsToFile(QString path, FilterParametersMap const& map)
{
    // Writing to a string rather than to the file makes the stream writer emit the declaration
    // without an encoding, which WriteUtf16Document looks for. The inner scope ends the writer
    // before the string it points to is moved away.
    QString xml;
    {
        QXmlStreamWriter writer(&xml);
        if (!WriteSettings(writer, map, true))
            return false;
    }
    return WriteUtf16Document(path, std::move(xml));
}

bool XMLSettingWriter::WriteUtf16Document(QString const& path, QString xml)
{
    // The stream writer has no UTF-16 codec: the document is made as text,
    // declared as UTF-16 here and encoded with a byte order mark.
    if (!xml.startsWith(plainDeclaration))
        return false;
    // Only the leading 21 characters are exchanged; the test above makes sure that they are the
    // declaration and not content.
    xml.replace(0, plainDeclaration.size(), utf16Declaration);

    // Utf16 means the byte order of the machine, so readers need the mark to tell which one was
    // used. The flag must be given because the encoder writes no mark by default.
    QStringEncoder encoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    // The encoder converts lazily: storing the result in a QByteArray runs the conversion, so
    // hasError is meaningful only after this line.
    const QByteArray bytes = encoder.encode(xml);
    if (encoder.hasError())
        return false;

    // The earlier file is replaced only once the whole document is on disk.
    // Unbuffered, because a buffered short write (a full disk) can go
    // unreported until after the file was committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size())
        return false; // the unfinished temporary file is discarded
    return file.commit();
}
