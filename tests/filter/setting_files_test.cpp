/*
 * Writes settings to strings and files, reads them back, and feeds the reader hand-made documents
 * that are odd or broken. Data runs from a parameter map through the writer to XML and through the
 * reader into another map, with the type registry deciding how each parameter's text is converted.
 * The key types must therefore be registered before a reader runs, which the fixture does once for
 * its tests. Failures differ in what they leave behind: a refused version or root element keeps
 * the caller's map, while broken XML or a bad key id empties it.
 */
#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "filter/settings/AddLanguageToSettingFile.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "filter/base/FilterParameters.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "support/FakeHostAdapter.h"

namespace {

// Passing the identity explicitly lets the tests write files without a running filter. The last
// test leaves it out and needs one.
const SettingFileIdentity identity{QStringLiteral("Vorlen 2"), QStringLiteral("Vorlen")};

constexpr int amountKey = FourCC("VLmb");
constexpr int kernelsKey = FourCC("VLqb");
constexpr int shapeKey = FourCC("VLas");
constexpr int previewModeKey = FourCC("VLpm");
constexpr int doubleKey = FourCC("TSdb");
constexpr int mapKey = FourCC("TSmp");
// Left out of RegisterTestKeys on purpose, to show what happens to a key without a registered
// type.
constexpr int unknownKey = FourCC("TSuk");

// The registry outlives the tests. Registering a key again replaces its entry, so running this
// twice changes nothing.
void RegisterTestKeys()
{
    ParameterTypeRegistry& r = ParameterTypeRegistry::single;
    r.AddParameter(amountKey, QMetaType::Int, QStringLiteral("Vorlen Amount"));
    r.AddParameter(kernelsKey, QMetaType::Bool, QStringLiteral("Use Vorlen 1 Kernels"));
    r.AddParameter(shapeKey, QMetaType::QString, QStringLiteral("Aperture Shape"));
    r.AddParameter(previewModeKey, QMetaType::Int, QStringLiteral("Preview Display Mode"));
    r.AddParameter(doubleKey, QMetaType::Double, QStringLiteral("Test Double"));
    // No parameter text converts to a map, so this key shows that the reader leaves such a type
    // alone.
    r.AddParameter(mapKey, QMetaType::QVariantMap, QString());
    // `unsavedKeys` is a plain list that would take the same key twice, hence the check.
    if (!r.unsavedKeys.contains(previewModeKey))
        r.unsavedKeys.append(previewModeKey);
    // The framework keys get an empty description, and the writer puts no comment above a
    // parameter that has none.
    for (int key : {ParameterKeys::SettingName, ParameterKeys::SettingCategory,
                    ParameterKeys::SettingDescription})
        r.AddParameter(key, QMetaType::QString, QString());
    for (int key : {ParameterKeys::UserSetting, ParameterKeys::Modified})
        r.AddParameter(key, QMetaType::Bool, QString());
    for (int key : {ParameterKeys::LocalizedNames, ParameterKeys::LocalizedCategories,
                    ParameterKeys::LocalizedDescriptions})
        r.AddParameter(key, QMetaType::QVariantMap, QString());
}

// The framework's defaults of a setting.
FilterParametersMap FrameworkDefaults()
{
    // A new FilterParametersMap already holds the three empty maps of localized texts, so just the
    // flags and the display texts are added here.
    FilterParametersMap map;
    map.SetParameter(ParameterKeys::Modified, false);
    map.SetParameter(ParameterKeys::UserSetting, false);
    map.SetParameter(ParameterKeys::SettingCategory, QString());
    map.SetParameter(ParameterKeys::SettingName, QString());
    map.SetParameter(ParameterKeys::SettingDescription, QString());
    return map;
}

void SetTexts(FilterParametersMap& map, QString const& locale, QString const& name,
              QString const& category, QString const& description)
{
    for (auto [key, text] : {std::pair{ParameterKeys::LocalizedNames, name},
                             std::pair{ParameterKeys::LocalizedCategories, category},
                             std::pair{ParameterKeys::LocalizedDescriptions, description}}) {
        // toMap returns a copy, so the changed map has to be stored again below. A missing key
        // gives an empty map, and entries for other locales are kept.
        QVariantMap texts = map.map.value(key).toMap();
        texts.insert(locale, text);
        map.SetParameter(key, texts);
    }
}

// The values are chosen to be hard to carry: markup characters, quotes, a line break and a tab
// inside attributes, letters outside ASCII, a character that takes two UTF-16 units, a negative
// number, and 0.1, which has no exact binary form.
FilterParametersMap SampleSetting()
{
    FilterParametersMap map = FrameworkDefaults();
    SetTexts(map, "en_US", "Portrait <soft> & \"round\"", "People", "Line one\nline two\ttab");
    SetTexts(map, "de_DE", QString::fromUtf8("Portr\xc3\xa4t"), "Menschen", "Beschreibung");
    // The display texts repeat the en_US entry. The reader sets them from a language entry, so a
    // text that differed from its entry would not survive the round trip.
    map.SetParameter(ParameterKeys::SettingName, QStringLiteral("Portrait <soft> & \"round\""));
    map.SetParameter(ParameterKeys::SettingCategory, QStringLiteral("People"));
    map.SetParameter(ParameterKeys::SettingDescription, QStringLiteral("Line one\nline two\ttab"));
    map.SetParameter(ParameterKeys::UserSetting, true);
    map.SetParameter(amountKey, -42);
    map.SetParameter(kernelsKey, true);
    map.SetParameter(shapeKey, QString::fromUtf8("Internal&5 Blades \xf0\x9f\x98\x80"));
    map.SetParameter(previewModeKey, FourCC("VLpd"));
    map.SetParameter(doubleKey, 0.1);
    return map;
}

QByteArray ReadBytes(QString const& path)
{
    // A file that cannot be opened gives the same empty result as an empty file, so callers
    // compare the content or its size.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(QString const& path, QByteArray const& bytes)
{
    // Bypasses the setting writer, so that a test can put down bytes the writer would never
    // produce.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString DecodeUtf16(QByteArray const& bytes)
{
    // The decoder takes the byte order from the mark at the start and drops the mark, so the
    // returned text begins with the XML declaration.
    QStringDecoder decoder(QStringConverter::Utf16);
    return decoder.decode(bytes);
}

// A setting document around the given `setting` attributes and body.
QString Document(QString const& settingAttributes, QString const& body)
{
    // Passing both texts in one call replaces the two markers in a single pass, so a percent
    // marker inside the attributes is not filled in by mistake.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<setting %1>%2</setting>\n")
        .arg(settingAttributes, body);
}

QString CurrentDocument(QString const& body)
{
    return Document("set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"1\"", body);
}

// A fresh map is refused if the document names no language entry. Tests about other matters add
// this one so that they fail or pass for their own reason.
const QString englishEntry =
    "<languages><lang locale=\"en_US\" name=\"N\" category=\"C\" desc=\"D\"/></languages>";

QString Param(int key, QString const& text)
{
    // The text goes in without escaping, so a caller that needs an ampersand writes the entity
    // itself. The key is filled in first and consists of digits, which leaves the second marker
    // intact.
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(key).arg(text);
}

// Switches the default locale for one test.
class DefaultLocale
{
public:
    // A default-constructed QLocale copies the current default, and members are initialized before
    // this body runs, so `saved` already holds the old locale when the new one is set.
    explicit DefaultLocale(QLocale locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }

private:
    QLocale saved;
};

// Makes every file write beyond `bytes` fail, as a full disk does.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it first
        // turns that into an ordinary write error, which is what the writer should meet.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so at no point can a write hit the low
        // limit with the default handler in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// The key types are registered once for the suite, while each test gets its own temporary folder,
// so files from one test cannot be seen by another.
class SettingFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterTestKeys(); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString PathOf(QString const& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    XMLSettingWriter writer{identity};
    // The reader is given the product name alone. The filter name is passed with each validation
    // call.
    XMLSettingReader reader{identity.productFolderName};
};

} // namespace

TEST_F(SettingFiles, FileIsUtf16WithByteOrderMarkAndDeclaredEncoding)
{
    const QString path = PathOf("Portrait.f1s");
    ASSERT_TRUE(writer.WriteSettingsToFile(path, SampleSetting()));
    const QByteArray bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 8);
    // The bytes ff fe are the little-endian byte order mark, followed by the characters <, ? and x
    // at two bytes each.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("fffe3c003f007800"));

    const QString text = DecodeUtf16(bytes);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<setting set=\"Vorlen 2\" "
                                "filter=\"Vorlen\" mvxml_version=\"1\">\n"))
        << text.left(120).toStdString();
}

TEST_F(SettingFiles, BothFormsReadBackToTheWrittenMap)
{
    const FilterParametersMap written = SampleSetting();

    QString xml;
    ASSERT_TRUE(writer.WriteSettingsToXMLString(xml, written));
    FilterParametersMap fromString;
    // The string form carries the UserSetting and Modified flags, so they are still in the
    // expected map here and are removed only for the file form.
    ASSERT_TRUE(reader.ReadSettingsFromXMLString(xml, fromString));
    FilterParametersMap expected = written;
    expected.map.remove(previewModeKey); // never saved
    EXPECT_EQ(fromString, expected);

    const QString path = PathOf("Portrait.f1s");
    ASSERT_TRUE(writer.WriteSettingsToFile(path, written));
    FilterParametersMap fromFile;
    ASSERT_TRUE(reader.ReadSettingsFromFile(path, fromFile));
    expected.map.remove(ParameterKeys::UserSetting); // the flags stay out of files
    expected.map.remove(ParameterKeys::Modified);
    EXPECT_EQ(fromFile, expected);

    const QString fileText = DecodeUtf16(ReadBytes(path));
    // Looks at the text itself, because comparing maps cannot tell whether the writer left the key
    // out or the reader skipped it.
    for (QString const& text : {xml, fileText})
        EXPECT_FALSE(text.contains(QStringLiteral("keyid=\"%1\"").arg(previewModeKey)));
}

TEST_F(SettingFiles, MinimalSettingStringIsExact)
{
    FilterParametersMap map = FrameworkDefaults();
    SetTexts(map, "en_US", "Name", "", "");
    // Without the map of categories the entry still gets a category attribute, with empty text.
    map.map.remove(ParameterKeys::LocalizedCategories);
    // The writer appends to the string it is given, so a caller that wants the document alone
    // passes an empty one.
    QString xml = "earlier text";
    ASSERT_TRUE(writer.WriteSettingsToXMLString(xml, map));
    // The name and category appear in the language entry alone, while the description and the two
    // flags are also written as parameters in ascending key order. An empty text gives an element
    // without content.
    EXPECT_EQ(xml.toStdString(),
              "earlier text<?xml version=\"1.0\"?>\n"
              "<setting set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"1\">\n"
              "    <languages>\n"
              "        <lang locale=\"en_US\" name=\"Name\" category=\"\" desc=\"\"/>\n"
              "    </languages>\n"
              "    <parameters>\n"
              "        <param keyid=\"1397056613\"/>\n"
              "        <param keyid=\"1397058927\">false</param>\n"
              "        <param keyid=\"1397060979\">false</param>\n"
              "    </parameters>\n"
              "</setting>\n");

    const QString path = PathOf("Name.f1s");
    // The same map in a file loses the two flags, which leaves the description as the only
    // parameter.
    ASSERT_TRUE(writer.WriteSettingsToFile(path, map));
    const QString text = DecodeUtf16(ReadBytes(path));
    EXPECT_TRUE(text.contains("<parameters>\n        <param keyid=\"1397056613\"/>\n    </parameters>"))
        << text.toStdString();
}

TEST_F(SettingFiles, ParametersInKeyOrderWithDescriptionComments)
{
    FilterParametersMap map = FrameworkDefaults();
    SetTexts(map, "fr_FR", "F", "", "");
    SetTexts(map, "de_DE", "G", "", "");
    map.SetParameter(unknownKey, 5);
    map.SetParameter(amountKey, 10);
    map.SetParameter(doubleKey, 2.5);
    QString xml;
    ASSERT_TRUE(writer.WriteSettingsToXMLString(xml, map));

    // The order does not depend on insertion: fr_FR was added before de_DE and unknownKey before
    // doubleKey. Keys compare as numbers, and since the first letter is the top byte, those
    // starting with S come before T and those before V.
    const QStringList expectedOrder = {
        "locale=\"de_DE\"", "locale=\"fr_FR\"", "keyid=\"1397056613\"",
        "<!--Test Double-->", QStringLiteral("keyid=\"%1\"").arg(doubleKey),
        QStringLiteral("keyid=\"%1\"").arg(unknownKey),
        "<!--Vorlen Amount-->", QStringLiteral("keyid=\"%1\">10<").arg(amountKey)};
    qsizetype at = 0;
    for (QString const& piece : expectedOrder) {
        // Each search starts where the last piece was found, so a piece in the wrong place gives
        // -1 and fails the check. Taking the maximum below keeps that -1 from becoming the next
        // starting point.
        const qsizetype found = xml.indexOf(piece, at);
        EXPECT_GE(found, at) << piece.toStdString() << "\n" << xml.toStdString();
        at = std::max(at, found);
    }
    EXPECT_EQ(xml.count("<!--"), 2); // framework keys and unknown keys carry none
    // A key the registry does not know is written but never read back.
    FilterParametersMap read;
    ASSERT_TRUE(reader.ReadSettingsFromXMLString(xml, read));
    EXPECT_FALSE(read.map.contains(unknownKey));
}

TEST_F(SettingFiles, ForbiddenCharactersAreDroppedOnWrite)
{
    FilterParametersMap map = FrameworkDefaults();
    // XML 1.0 allows neither U+0001 and U+FFFF nor the escape character and the lone surrogate
    // used below. The writer removes just these and keeps the text around them, giving AB and xy.
    SetTexts(map, "en_US", QString("A") + QChar(1) + "B" + QChar(0xFFFF), "C", "");
    map.SetParameter(shapeKey, QString("x") + QChar(0x1B) + QChar(0xD800) + "y");
    const QString path = PathOf("Control.f1s");
    ASSERT_TRUE(writer.WriteSettingsToFile(path, map));

    FilterParametersMap read;
    ASSERT_TRUE(reader.ReadSettingsFromFile(path, read));
    EXPECT_EQ(read.GetParameter<QString>(ParameterKeys::SettingName), "AB");
    EXPECT_EQ(read.GetParameter<QString>(shapeKey), "xy");
    QString name, category, description;
    EXPECT_TRUE(reader.ValidateSettingInFile(path, "Vorlen", name, category, description));
}

TEST_F(SettingFiles, ParameterTextsConvertByRegisteredType)
{
    struct Case { int key; const char* text; QVariant expected; };
    // A string is stored under each key first, whatever its registered type, so an untouched entry
    // cannot be confused with a conversion that gave 0 or false.
    const QVariant unchanged = QVariant(QStringLiteral("before"));
    // Integers are parsed as floating-point numbers and cut toward zero, so 12.9 gives 12, -3.7
    // gives -3 and 1e3 gives 1000. A result outside the int range, such as 2147483648, is skipped,
    // as are infinity and NaN. For a bool the exact text true counts as true and the other
    // spellings tried here store false instead of being skipped.
    const Case cases[] = {
        {amountKey, "12.9", 12},          {amountKey, "-3.7", -3},
        {amountKey, "7", 7},              {amountKey, "1e3", 1000},
        {amountKey, "abc", unchanged},    {amountKey, "2147483648", unchanged},
        {amountKey, "-2147483648", int(-2147483647 - 1)},
        {amountKey, "-2147483649.5", unchanged}, {amountKey, "inf", unchanged},
        {kernelsKey, "true", true},       {kernelsKey, "True", false},
        {kernelsKey, "1", false},         {kernelsKey, "TRUE", false},
        {doubleKey, "0.25", 0.25},        {doubleKey, "x", unchanged},
        {doubleKey, "nan", unchanged},    {shapeKey, "  spaced &amp; &lt;", "  spaced & <"},
        {mapKey, "a", unchanged},         {unknownKey, "5", unchanged},
    };
    for (Case const& c : cases) {
        FilterParametersMap map;
        map.SetParameter(c.key, unchanged);
        const QString xml = CurrentDocument(englishEntry + "<parameters>" +
                                            Param(c.key, c.text) + "</parameters>");
        // A value that cannot be converted does not refuse the document; the read succeeds and the
        // entry stays as it was.
        EXPECT_TRUE(reader.ReadSettingsFromXMLString(xml, map)) << c.text;
        EXPECT_EQ(map.map.value(c.key), c.expected) << FourCCText(c.key).constData() << " " << c.text;
    }

    // A parameter without text keeps the map's value.
    FilterParametersMap map;
    map.SetParameter(amountKey, 55);
    // The param element stands directly under the setting element here, without a parameters
    // element around it, and is still accepted.
    const QString xml = CurrentDocument(englishEntry + QStringLiteral("<param keyid=\"%1\"/>").arg(amountKey));
    EXPECT_TRUE(reader.ReadSettingsFromXMLString(xml, map));
    EXPECT_EQ(map.map.value(amountKey), QVariant(55));
}

TEST_F(SettingFiles, VersionMustBeOne)
{
    struct Case { const char* attribute; bool accepted; };
    // The version is compared as a number, so 1.0 and 1e0 pass as 1. Text that is no number, or a
    // missing attribute, is refused.
    const Case cases[] = {{"mvxml_version=\"1\"", true},  {"mvxml_version=\"1.0\"", true},
                          {"mvxml_version=\"1e0\"", true}, {"mvxml_version=\"2\"", false},
                          {"mvxml_version=\"0\"", false},  {"mvxml_version=\"one\"", false},
                          {"", false}};
    for (Case const& c : cases) {
        FilterParametersMap map;
        map.SetParameter(amountKey, 3);
        // A refused version must leave the map equal to this copy, so the reader has to judge the
        // version before it stores a parameter.
        const FilterParametersMap before = map;
        const QString xml = Document(QString("set=\"Vorlen 2\" filter=\"Vorlen\" ") + c.attribute,
                                     englishEntry + Param(amountKey, "9"));
        EXPECT_EQ(reader.ReadSettingsFromXMLString(xml, map), c.accepted) << c.attribute;
        if (c.accepted)
            EXPECT_EQ(map.GetParameter<int>(amountKey), 9) << c.attribute;
        else
            EXPECT_EQ(map, before) << c.attribute;
        QString name, category, description;
        EXPECT_EQ(reader.ValidateSettingInXMLString(xml, "Vorlen", name, category, description),
                  c.accepted)
            << c.attribute;
    }
}

TEST_F(SettingFiles, BadKeyIdOrBrokenXmlEmptiesTheMap)
{
    // The key ids 12a and -5 are not unsigned numbers. The third document loses its last three
    // characters and ends inside the closing tag, the fourth closes an element under the wrong
    // name, and the last is empty. The first and third hold a good parameter before the fault, so
    // a value already read must go as well.
    const QString documents[] = {
        CurrentDocument(englishEntry + Param(amountKey, "1") + "<param keyid=\"12a\">3</param>"),
        CurrentDocument(englishEntry + "<param keyid=\"-5\">3</param>"),
        CurrentDocument(englishEntry + Param(amountKey, "1")).chopped(3),
        CurrentDocument(englishEntry + "<param keyid=\"1\">3</parm>"),
        QString(),
    };
    for (QString const& xml : documents) {
        FilterParametersMap map;
        map.SetParameter(amountKey, 3);
        EXPECT_FALSE(reader.ReadSettingsFromXMLString(xml, map)) << xml.toStdString();
        // Even the value the caller had put in is gone. Callers that need it after a failed read
        // must keep a copy.
        EXPECT_TRUE(map.map.isEmpty()) << xml.toStdString();
    }
    // The validator reads no parameter, so only broken XML refuses a document.
    QString name, category, description;
    EXPECT_TRUE(reader.ValidateSettingInXMLString(documents[0], "Vorlen", name, category, description));
    EXPECT_FALSE(reader.ValidateSettingInXMLString(documents[2], "Vorlen", name, category, description));
}

TEST_F(SettingFiles, KeyIdTakesTheLow32Bits)
{
    FilterParametersMap map;
    // Adding 2 to the power of 32 changes only the upper half of the 64-bit number, so cutting it
    // to 32 bits gives amountKey again.
    const qulonglong wide = (qulonglong(1) << 32) + qulonglong(amountKey);
    const QString xml = CurrentDocument(
        englishEntry + QStringLiteral("<param keyid=\"%1\">8</param>").arg(wide));
    EXPECT_TRUE(reader.ReadSettingsFromXMLString(xml, map));
    EXPECT_EQ(map.GetParameter<int>(amountKey), 8);
}

TEST_F(SettingFiles, DisplayTextsFollowTheLocale)
{
    struct Case { QLocale locale; QStringList locales; const char* chosen; };
    // An entry for the current locale wins, even over English. Without one en_US is taken, even
    // when it comes second, as the C locale shows. With neither, the entry that stands first in
    // these documents is used.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), {"en_US", "fr_FR"}, "en_US"},
        {QLocale(QLocale::German, QLocale::Germany), {"fr_FR", "it_IT"}, "fr_FR"},
        {QLocale(QLocale::German, QLocale::Germany), {"de_DE", "en_US"}, "de_DE"},
        {QLocale::c(), {"de_DE", "en_US"}, "en_US"},
        {QLocale::c(), {"de_DE", "fr_FR"}, "de_DE"},
    };
    for (Case const& c : cases) {
        // Lives for one pass of the loop, so the old default is back before the next case starts.
        DefaultLocale locale(c.locale);
        QString body = "<languages>";
        for (QString const& l : c.locales)
            body += QStringLiteral("<lang locale=\"%1\" name=\"name %1\" category=\"category %1\" "
                                   "desc=\"desc %1\"/>").arg(l);
        // The description is also written as a parameter, after the languages. The text of the
        // chosen language entry still has to win over it.
        body += "</languages>" + Param(ParameterKeys::SettingDescription, "written");
        FilterParametersMap map;
        ASSERT_TRUE(reader.ReadSettingsFromXMLString(CurrentDocument(body), map));
        const QString chosen = c.chosen;
        EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingName), "name " + chosen);
        EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingCategory), "category " + chosen);
        EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingDescription), "desc " + chosen);

        QString name, category, description;
        // The validator has to choose the same language as the reader, so that both show one name
        // for the same file.
        ASSERT_TRUE(reader.ValidateSettingInXMLString(CurrentDocument(body), "Vorlen", name,
                                                      category, description));
        EXPECT_EQ(name, "name " + chosen);
        EXPECT_EQ(category, "category " + chosen);
        EXPECT_EQ(description, "desc " + chosen);
    }
}

TEST_F(SettingFiles, LanguageEntries)
{
    // The later entry of a locale wins; entries without locale or name are passed over.
    const QString body =
        "<languages><lang locale=\"en_US\" name=\"first\" category=\"a\" desc=\"b\"/>"
        "<lang locale=\"en_US\" name=\"second\" desc=\"d\"/>"
        "<lang locale=\"fr_FR\" name=\"\" category=\"x\" desc=\"y\"/>"
        "<lang name=\"nameless\"/></languages>";
    FilterParametersMap map;
    ASSERT_TRUE(reader.ReadSettingsFromXMLString(CurrentDocument(body), map));
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingName), "second");
    // The second en_US entry has no category, and the result is empty instead of the earlier a: a
    // later entry replaces the whole earlier one and is not merged with it.
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingCategory), "");
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingDescription), "d");
    // The fr_FR entry has a category and a description, but its empty name keeps it out
    // altogether.
    EXPECT_EQ(map.map.value(ParameterKeys::LocalizedNames).toMap().keys(), QStringList{"en_US"});

    // Only unnamed entries: refused by the validator and by the reader of a fresh map,
    // which still keeps the parameters it read.
    const QString unnamed = CurrentDocument("<lang locale=\"fr_FR\" name=\"\"/>" + Param(amountKey, "4"));
    // Starting with text shows that a refused validation clears the name and category instead of
    // leaving old values.
    QString name = "x", category = "y", description;
    EXPECT_FALSE(reader.ValidateSettingInXMLString(unnamed, "Vorlen", name, category, description));
    EXPECT_TRUE(name.isEmpty() && category.isEmpty());
    FilterParametersMap fresh;
    EXPECT_FALSE(reader.ReadSettingsFromXMLString(unnamed, fresh));
    // False does not mean an untouched map here: the parameter was stored before the missing name
    // was noticed. The display name is present as well, as an empty string.
    EXPECT_EQ(fresh.GetParameter<int>(amountKey), 4);
    EXPECT_EQ(fresh.map.value(ParameterKeys::SettingName), QVariant(QString()));
    // A map that already held localised names reads it.
    FilterParametersMap named;
    SetTexts(named, "en_US", "kept", "", "");
    EXPECT_TRUE(reader.ReadSettingsFromXMLString(unnamed, named));
    EXPECT_EQ(named.GetParameter<QString>(ParameterKeys::SettingName), "kept");
}

TEST_F(SettingFiles, ValidationChecksProductAndFilter)
{
    struct Case { const char* attributes; const char* filterName; bool valid; };
    // Product and filter names must match exactly, including case, so vorlen does not match
    // Vorlen. A missing set attribute is refused like a wrong one.
    const Case cases[] = {
        {"set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"1\"", "Vorlen", true},
        {"set=\"Other Product\" filter=\"Vorlen\" mvxml_version=\"1\"", "Vorlen", false},
        {"set=\"Vorlen 2\" filter=\"Other\" mvxml_version=\"1\"", "Vorlen", false},
        {"set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"1\"", "vorlen", false},
        {"filter=\"Vorlen\" mvxml_version=\"1\"", "Vorlen", false},
    };
    for (Case const& c : cases) {
        QString name = "stale", category = "stale", description;
        const QString xml = Document(c.attributes, englishEntry);
        EXPECT_EQ(reader.ValidateSettingInXMLString(xml, c.filterName, name, category, description),
                  c.valid)
            << c.attributes;
        // After a refusal the name and category are empty. The description is checked only on
        // success, so callers should not rely on it otherwise.
        EXPECT_EQ(name, c.valid ? "N" : "") << c.attributes;
        EXPECT_EQ(category, c.valid ? "C" : "") << c.attributes;
        if (c.valid)
            EXPECT_EQ(description, "D");
    }

    QString name, category, description;
    EXPECT_FALSE(reader.ValidateSettingInFile(PathOf("missing.f1s"), "Vorlen", name, category, description));
    ASSERT_TRUE(writer.WriteSettingsToFile(PathOf("s.f1s"), SampleSetting()));
    EXPECT_TRUE(reader.ValidateSettingInFile(PathOf("s.f1s"), "Vorlen", name, category, description));
    EXPECT_EQ(name.toStdString(), "Portrait <soft> & \"round\"");
}

TEST_F(SettingFiles, DocumentWithoutASettingElementIsRefused)
{
    // The body has a named language and a good parameter, so where it is used the missing root
    // element is the sole reason for the refusal.
    const QString body = englishEntry + Param(amountKey, "9");
    const QString documents[] = {
        QStringLiteral("<?xml version=\"1.0\"?>\n<other>%1</other>\n").arg(body),
        QStringLiteral("<?xml version=\"1.0\"?>\n<languages><lang locale=\"en_US\" name=\"N\"/></languages>\n"),
        // A setting element that is not the document's root.
        QStringLiteral("<?xml version=\"1.0\"?>\n<list>%1<setting set=\"Vorlen 2\" filter=\"Vorlen\" "
                       "mvxml_version=\"1\"/></list>\n").arg(body),
    };
    for (QString const& xml : documents) {
        QString name = "stale", category = "stale", description;
        EXPECT_FALSE(reader.ValidateSettingInXMLString(xml, "Vorlen", name, category, description)) << xml.toStdString();
        EXPECT_TRUE(name.isEmpty() && category.isEmpty());
        FilterParametersMap map;
        map.SetParameter(amountKey, 3);
        const FilterParametersMap before = map;
        EXPECT_FALSE(reader.ReadSettingsFromXMLString(xml, map)) << xml.toStdString();
        // The XML is well formed, so the map keeps its content, unlike after a syntax error.
        EXPECT_EQ(map, before);
    }
}

TEST_F(SettingFiles, MissingFileLeavesTheMapUntouched)
{
    FilterParametersMap map;
    map.SetParameter(amountKey, 3);
    const FilterParametersMap before = map;
    // A missing file is not handled like an empty document, which would have emptied the map.
    EXPECT_FALSE(reader.ReadSettingsFromFile(PathOf("missing.f1s"), map));
    EXPECT_EQ(map, before);
}

TEST_F(SettingFiles, FailedWriteKeepsTheEarlierFile)
{
    const QString path = PathOf("Portrait.f1s");
    ASSERT_TRUE(writer.WriteSettingsToFile(path, SampleSetting()));
    const QByteArray earlier = ReadBytes(path);

    FilterParametersMap changed = SampleSetting();
    changed.SetParameter(amountKey, 99);
    // Starts as true so that the check below can pass only if the writer really reported the
    // failure. It is declared outside the block because the limit must be lifted before the result
    // is checked.
    bool written = true;
    {
        // The XML declaration has 39 characters, which is 78 bytes in UTF-16 and so already more
        // than 64. The write therefore fails whatever the setting holds.
        FileSizeLimit limit(64);
        written = writer.WriteSettingsToFile(path, changed);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), earlier);
    // No partly written or temporary file may stay beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Portrait.f1s"});

    // The writer does not create a missing folder. It also keeps no trace of a failure, as the
    // next write with the same object succeeds.
    EXPECT_FALSE(writer.WriteSettingsToFile(PathOf("no such folder/Portrait.f1s"), changed));
    ASSERT_TRUE(writer.WriteSettingsToFile(path, changed));
    FilterParametersMap read;
    ASSERT_TRUE(reader.ReadSettingsFromFile(path, read));
    EXPECT_EQ(read.GetParameter<int>(amountKey), 99);
}

TEST_F(SettingFiles, AddLanguageCopiesTheEnglishTexts)
{
    FilterParametersMap map = FrameworkDefaults();
    SetTexts(map, "en_US", "N", "C", "D");
    SetTexts(map, "it_IT", "NI", "CI", "DI");
    map.SetParameter(amountKey, 12);
    const QString path = PathOf("Setting.f1s");
    ASSERT_TRUE(writer.WriteSettingsToFile(path, map));

    struct Case { const char* locale; QStringList locales; };
    // A new locale is added, and en_US copied onto itself changes nothing. For it_IT, which the
    // file already has, the English texts replace the Italian ones, so NI becomes N.
    const Case cases[] = {{"fr_FR", {"en_US", "fr_FR", "it_IT"}},
                          {"en_US", {"en_US", "it_IT"}},
                          {"it_IT", {"en_US", "it_IT"}}};
    for (Case const& c : cases) {
        // The file is written afresh for each case, so a language added in one round does not show
        // up in the next.
        ASSERT_TRUE(writer.WriteSettingsToFile(path, map));
        ASSERT_TRUE(AddLanguageToSettingFile(path, c.locale, identity)) << c.locale;
        FilterParametersMap read;
        ASSERT_TRUE(reader.ReadSettingsFromFile(path, read));
        for (int key : {ParameterKeys::LocalizedNames, ParameterKeys::LocalizedCategories,
                        ParameterKeys::LocalizedDescriptions})
            EXPECT_EQ(read.map.value(key).toMap().keys(), c.locales) << c.locale;
        const QVariantMap names = read.map.value(ParameterKeys::LocalizedNames).toMap();
        const QVariantMap descriptions = read.map.value(ParameterKeys::LocalizedDescriptions).toMap();
        EXPECT_EQ(names.value(c.locale), "N") << c.locale;
        EXPECT_EQ(descriptions.value(c.locale), "D") << c.locale;
        EXPECT_EQ(names.value("it_IT"), QString(c.locale) == "it_IT" ? "N" : "NI");
        // The file is read and written again as a whole to add a language, so its parameters must
        // come through as well.
        EXPECT_EQ(read.GetParameter<int>(amountKey), 12);
    }
}

TEST_F(SettingFiles, AddLanguageWithoutEnglishGivesAnEntryReadersPassOver)
{
    FilterParametersMap map = FrameworkDefaults();
    SetTexts(map, "it_IT", "NI", "CI", "DI");
    const QString path = PathOf("Italian.f1s");
    ASSERT_TRUE(writer.WriteSettingsToFile(path, map));
    // Adding a language succeeds even with no English texts to copy. The new entry then has an
    // empty name, and the reader passes over it until someone fills it in.
    ASSERT_TRUE(AddLanguageToSettingFile(path, "fr_FR", identity));
    EXPECT_TRUE(DecodeUtf16(ReadBytes(path))
                    .contains("<lang locale=\"fr_FR\" name=\"\" category=\"\" desc=\"\"/>"));
    FilterParametersMap read;
    ASSERT_TRUE(reader.ReadSettingsFromFile(path, read));
    EXPECT_EQ(read.map.value(ParameterKeys::LocalizedNames).toMap().keys(), QStringList{"it_IT"});
}

TEST_F(SettingFiles, AddLanguageLeavesAnUnreadableFileAlone)
{
    // One document is cut off, one has the wrong version and one names no language. The reader
    // refuses each of them for a fresh map, and then the file must stay the same byte for byte.
    const QByteArray documents[] = {
        CurrentDocument(englishEntry).chopped(4).toUtf8(),
        Document("set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"2\"", englishEntry).toUtf8(),
        CurrentDocument("<lang locale=\"fr_FR\" name=\"\"/>").toUtf8(),
    };
    const QString path = PathOf("Broken.f1s");
    for (QByteArray const& bytes : documents) {
        ASSERT_TRUE(WriteBytes(path, bytes));
        EXPECT_FALSE(AddLanguageToSettingFile(path, "fr_FR", identity));
        EXPECT_EQ(ReadBytes(path), bytes);
    }
    EXPECT_FALSE(AddLanguageToSettingFile(PathOf("missing.f1s"), "fr_FR", identity));
    // The failed call must not leave a new file behind.
    EXPECT_FALSE(QFile::exists(PathOf("missing.f1s")));
}

namespace {

// Gives the framework just enough to create a filter. The test below renders nothing, so the
// pipelines can be null; what matters is the internal name, which ends up in the filter attribute.
class NamedFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "named"; }
    void RegisterParameterTypes() override { RegisterFrameworkParameterTypes(); }
    QString GetInternalFilterName() const override { return "Named Filter"; }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }
};

} // namespace

TEST_F(SettingFiles, DefaultsNameTheRunningProductAndFilter)
{
    // The factory is static and has to be in place before the filter is created. It is reset
    // further down so that later tests do not get this one.
    GeneralFilter::SetFilterFactory(
        [](int) { return boost::shared_ptr<Filter>(new NamedFilter); });
    // The filter is created with a pointer to this host, so the host is declared first and the
    // filter is deleted before it goes out of scope.
    FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, 4, 4));
    IGeneralFilter* object = CreateGeneralFilter(&host, 0);
    ASSERT_NE(object, nullptr);

    FilterParametersMap map = FrameworkDefaults();
    SetTexts(map, "en_US", "N", "C", "D");
    const QString path = PathOf("Named.f1s");
    // Neither this writer nor the call below is given an identity. Both take it from the running
    // filter, so they must come before DeleteGeneralFilter.
    EXPECT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, map));
    EXPECT_TRUE(AddLanguageToSettingFile(path, "fr_FR"));
    DeleteGeneralFilter(object);
    GeneralFilter::SetFilterFactory(nullptr);

    const QString text = DecodeUtf16(ReadBytes(path));
    EXPECT_TRUE(text.contains("<setting set=\"Vorlen 2\" filter=\"Named Filter\" mvxml_version=\"1\">"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("locale=\"fr_FR\" name=\"N\""));
    QString name, category, description;
    // The filter is gone by now, and a reader built without a product name still accepts the file.
    // A reader built for another product refuses it.
    EXPECT_TRUE(XMLSettingReader().ValidateSettingInFile(path, "Named Filter", name, category, description));
    EXPECT_FALSE(XMLSettingReader("Other").ValidateSettingInFile(path, "Named Filter", name, category, description));
}
