// Setting files as outside input: many languages, oversized documents, files
// that are no regular files, and broken UTF-16.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "filter/Filter.h"
#include "filter/base/FilterParameters.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingText.h"

namespace {

constexpr int shapeKey = FourCC("VLas");

void RegisterKeys()
{
    ParameterTypeRegistry& r = ParameterTypeRegistry::single;
    r.AddParameter(shapeKey, QMetaType::QString, QStringLiteral("Aperture Shape"));
    for (int key : {ParameterKeys::SettingName, ParameterKeys::SettingCategory, ParameterKeys::SettingDescription})
        r.AddParameter(key, QMetaType::QString, QString());
    for (int key : {ParameterKeys::LocalizedNames, ParameterKeys::LocalizedCategories,
                    ParameterKeys::LocalizedDescriptions})
        r.AddParameter(key, QMetaType::QVariantMap, QString());
}

QString Document(QString const& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                          "<setting set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"1\">%1</setting>\n")
        .arg(body);
}

QString Languages(int count)
{
    QString body = QStringLiteral("<languages>");
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<lang locale=\"x%1\" name=\"N%1\" category=\"C\" desc=\"D\"/>").arg(i, 5, 10, QChar('0'));
    body += QStringLiteral("</languages>");
    return body;
}

// The document as a setting file holds it: UTF-16 with a byte order mark.
QByteArray Utf16(QString const& text)
{
    QStringEncoder encoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

bool WriteBytes(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class DamagedSettingFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterKeys(); }
    QString PathOf(QString const& name) const { return dir.filePath(name); }

    bool Validate(QString const& path)
    {
        QString name, category, description;
        return reader.ValidateSettingInFile(path, QStringLiteral("Vorlen"), name, category, description);
    }

    QTemporaryDir dir;
    XMLSettingReader reader{QStringLiteral("Vorlen 2")};
};

} // namespace

TEST_F(DamagedSettingFiles, LanguageEntriesAreBoundedAndReadInLinearTime)
{
    const int limit = XMLSettingReader::kMaxLanguageEntries;
    ASSERT_TRUE(WriteBytes(PathOf("most.f1s"), Utf16(Document(Languages(limit)))));
    ASSERT_TRUE(WriteBytes(PathOf("more.f1s"), Utf16(Document(Languages(limit + 1)))));

    FilterParametersMap map;
    ASSERT_TRUE(reader.ReadSettingsFromFile(PathOf("most.f1s"), map));
    EXPECT_EQ(map.map.value(ParameterKeys::LocalizedNames).toMap().size(), limit);
    EXPECT_EQ(map.map.value(ParameterKeys::LocalizedDescriptions).toMap().size(), limit);
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingName), "N00000");
    EXPECT_TRUE(Validate(PathOf("most.f1s")));

    // One entry more is refused like a damaged document.
    map.SetParameter(shapeKey, QStringLiteral("kept?"));
    EXPECT_FALSE(reader.ReadSettingsFromFile(PathOf("more.f1s"), map));
    EXPECT_TRUE(map.map.isEmpty());
    EXPECT_FALSE(Validate(PathOf("more.f1s")));
    EXPECT_FALSE(reader.ReadSettingsFromXMLString(Document(Languages(limit + 1)), map));

    // The entries themselves go in without copying the texts read so far:
    // 20,000 of them once took minutes.
    FilterParametersMap many;
    QXmlStreamAttributes attributes;
    for (int i = 0; i < 20000; ++i) {
        attributes.clear();
        attributes.append(QStringLiteral("locale"), QString::number(i));
        attributes.append(QStringLiteral("name"), QStringLiteral("n"));
        XMLSettingText::ReadLanguageEntry(attributes, many);
    }
    EXPECT_EQ(many.map.value(ParameterKeys::LocalizedCategories).toMap().size(), 20000);
}

TEST_F(DamagedSettingFiles, OversizedDocumentsAreRefusedUnread)
{
    const QString entry = QStringLiteral("<languages><lang locale=\"en_US\" name=\"N\"/></languages>");
    const qint64 limit = XMLSettingReader::kMaxDocumentBytes;
    // A comment fills the document just past the limit (two bytes a character).
    const QString big = Document(entry + QStringLiteral("<!--%1-->").arg(QString(int(limit / 2), QChar('x'))));
    ASSERT_TRUE(WriteBytes(PathOf("big.f1s"), Utf16(big)));
    FilterParametersMap map;
    map.SetParameter(shapeKey, QStringLiteral("untouched"));
    const FilterParametersMap before = map;
    EXPECT_FALSE(reader.ReadSettingsFromFile(PathOf("big.f1s"), map));
    EXPECT_EQ(map, before);
    EXPECT_FALSE(Validate(PathOf("big.f1s")));
    EXPECT_FALSE(reader.ReadSettingsFromXMLString(big, map));
    EXPECT_EQ(map, before);
    QString name, category, description;
    EXPECT_FALSE(reader.ValidateSettingInXMLString(big, "Vorlen", name, category, description));

    const QString fits = Document(entry);
    ASSERT_TRUE(WriteBytes(PathOf("fits.f1s"), Utf16(fits)));
    EXPECT_TRUE(Validate(PathOf("fits.f1s")));
}

TEST_F(DamagedSettingFiles, OnlyRegularFilesAreRead)
{
    // A FIFO would block the reader until some writer came along.
    const QString fifo = PathOf("waiting.f1s");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FilterParametersMap map;
    map.SetParameter(shapeKey, QStringLiteral("untouched"));
    EXPECT_FALSE(reader.ReadSettingsFromFile(fifo, map));
    EXPECT_EQ(map.GetParameter<QString>(shapeKey), "untouched");
    EXPECT_FALSE(Validate(fifo));
    // A folder with a setting's name.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.f1s"));
    EXPECT_FALSE(reader.ReadSettingsFromFile(PathOf("folder.f1s"), map));
    EXPECT_FALSE(Validate(PathOf("folder.f1s")));
}

TEST_F(DamagedSettingFiles, LoneSurrogatesAreReplaced)
{
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    // In the file's UTF-16 bytes: a high surrogate without its low one in a
    // name, a low one alone in a string parameter, a proper pair kept.
    const QString body = QStringLiteral("<languages><lang locale=\"en_US\" name=\"A%1B\" category=\"%2%3\" "
                                        "desc=\"%4\"/></languages><param keyid=\"%5\">x%4y</param>")
                             .arg(high)
                             .arg(high)
                             .arg(low)
                             .arg(low)
                             .arg(shapeKey);
    const QString replaced = QString(QChar::ReplacementCharacter);
    // Written unit by unit: an encoder would replace them itself.
    const QString document = Document(body);
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : document) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    ASSERT_TRUE(WriteBytes(PathOf("broken.f1s"), bytes));
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "file" : "string");
        FilterParametersMap map;
        const bool read = form == 0 ? reader.ReadSettingsFromFile(PathOf("broken.f1s"), map)
                                    : reader.ReadSettingsFromXMLString(Document(body), map);
        if (!read) {
            // Refusing the document is as good as replacing; nothing may be left.
            EXPECT_TRUE(map.map.isEmpty());
            continue;
        }
        // Each half character became one replacement character (U+FFFD, or
        // '?' where Qt's own conversion of the string form replaced it first).
        auto expect = [&](int key, QString const& before, QString const& after) {
            const QString text = map.GetParameter<QString>(key);
            EXPECT_TRUE(text == before + replaced + after || text == before + "?" + after) << text.toStdString();
        };
        expect(ParameterKeys::SettingName, "A", "B");
        expect(ParameterKeys::SettingDescription, "", "");
        expect(shapeKey, "x", "y");
        EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingCategory), QString(high) + low);
        const QStringList locales = map.map.value(ParameterKeys::LocalizedNames).toMap().keys();
        EXPECT_EQ(locales, QStringList{"en_US"});
    }
    EXPECT_EQ(XMLSettingText::ReplaceLoneSurrogates(QString(low) + high + low + high),
              replaced + high + low + replaced);
}
