/*
 * Checks how setting text in an older and a current XML layout becomes a parameter map, and which
 * error lines are left when it does not. The tests build the XML from small helpers and hand it to
 * UpgradeSettingText together with a map of defaults. The result starts out as those defaults, and
 * values from the text replace entries with the same key, converted to the type the default has.
 * The last test goes through Filter::UpdateSetting instead, where the filter supplies the defaults
 * itself. The process-wide default locale decides the language under which an older setting's name
 * is stored, so the test that depends on it sets and restores it.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "filter/Filter.h"
#include "filter/settings/SettingUpgrade.h"
#include "filter/base/FilterParameters.h"

namespace {

// These keys appear both in the defaults and, written as decimal numbers, in the keyid attributes
// of the test XML. A key used in the text but absent from Defaults() is reported as unknown.
constexpr int amountKey = FourCC("VLmb");
constexpr int kernelsKey = FourCC("VLqb");
constexpr int shapeKey = FourCC("VLas");
constexpr int doubleKey = FourCC("TSdb");
constexpr int mapKey = FourCC("TSmp");

// The type of a value here matters as much as the value: 50 makes its key an int, false a bool and
// 1.5 a double, and text is converted accordingly. Changing 50 to 50.0 would change what "7.9" is
// expected to become.
FilterParametersMap Defaults()
{
    FilterParametersMap map;
    map.SetParameter(ParameterKeys::Modified, false);
    map.SetParameter(ParameterKeys::UserSetting, false);
    map.SetParameter(ParameterKeys::SettingCategory, QString());
    map.SetParameter(ParameterKeys::SettingName, QString());
    map.SetParameter(ParameterKeys::SettingDescription, QString());
    map.SetParameter(amountKey, 50);
    map.SetParameter(kernelsKey, false);
    map.SetParameter(shapeKey, QStringLiteral("Internal&Circle"));
    map.SetParameter(doubleKey, 1.5);
    map.SetParameter(mapKey, QVariantMap{{"a", 1}});
    return map;
}

// The text goes in without escaping, so a caller that wants an ampersand has to write it as &amp;.
// It is filled in last, so a percent sequence inside it, such as "%2 x", stays as it is.
QString Param(int key, QString const& text)
{
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(key).arg(text);
}

// The older layout carries name and category as attributes of the root element and has no
// languages block. The params go in unchecked, which lets the error tests pass malformed param
// elements.
QString OlderSetting(QString const& params)
{
    return "<?xml version=\"1.0\"?>\n<setting name=\"Old Name\" category=\"Old Category\">"
           "<parameters>" + params + "</parameters></setting>\n";
}

// A filter whose defaults are those above.
class UpgradingFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "upgrading"; }
    void RegisterParameterTypes() override { RegisterFrameworkParameterTypes(); }
    void InitializeParameters(FilterParameters& p) override
    {
        // Counted so that a test can tell how often one update asks for the defaults.
        ++initializations;
        p = Defaults();
    }
    QString GetInternalFilterName() const override { return "Upgrading"; }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }

    int initializations = 0;
};

// Sets the process-wide default locale for the length of a scope. The saved member needs no
// explicit setup: a default-constructed QLocale is the current default, and members are
// initialized before the constructor body replaces that default.
class DefaultLocale
{
public:
    explicit DefaultLocale(QLocale locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }

private:
    QLocale saved;
};

} // namespace

TEST(SettingUpgrade, OlderFormatNamesTheSettingForTheUserLanguage)
{
    struct Case { QLocale locale; const char* stored; };
    // The second case covers a locale that names no real language: with the C locale the texts are
    // expected under "en_US".
    const Case cases[] = {{QLocale(QLocale::German, QLocale::Germany), "de_DE"},
                          {QLocale::c(), "en_US"}};
    for (Case const& c : cases) {
        // Lives for one pass of the loop, so the earlier default is back before the next case sets
        // its own.
        DefaultLocale locale(c.locale);
        FilterParametersMap map;
        map.SetParameter(FourCC("TSxx"), 1); // emptied first
        QString errors;
        ASSERT_TRUE(UpgradeSettingText(OlderSetting(Param(amountKey, "30") + Param(kernelsKey, "1")),
                                       Defaults(), map, errors));
        EXPECT_EQ(errors, "");

        // Comparing the whole map also proves that nothing else changed: the shape, double and map
        // entries keep their defaults, and SettingName and SettingCategory stay empty because the
        // old texts go only into the localized maps.
        FilterParametersMap expected = Defaults();
        expected.SetParameter(amountKey, 30);
        expected.SetParameter(kernelsKey, true);
        expected.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{c.stored, "Old Name"}});
        expected.SetParameter(ParameterKeys::LocalizedCategories,
                              QVariantMap{{c.stored, "Old Category"}});
        EXPECT_EQ(map, expected) << c.stored;
    }
}

TEST(SettingUpgrade, CurrentFormatTakesItsLanguageEntries)
{
    // The it_IT entry has an empty name but a category, to show that a language without a name is
    // left out altogether. Its category "x" must not turn up in LocalizedCategories.
    const QString text =
        "<?xml version=\"1.0\"?>\n<setting set=\"Vorlen 2\" filter=\"Vorlen\" mvxml_version=\"1\">"
        "<languages><lang locale=\"fr_FR\" name=\"F\" category=\"FC\" desc=\"FD\"/>"
        "<lang locale=\"it_IT\" name=\"\" category=\"x\"/></languages><parameters>" +
        Param(ParameterKeys::SettingDescription, "described") + Param(shapeKey, "Internal&amp;Heart") +
        Param(doubleKey, "0.25") + Param(mapKey, "text") + "</parameters></setting>";
    FilterParametersMap map;
    QString errors;
    ASSERT_TRUE(UpgradeSettingText(text, Defaults(), map, errors));
    EXPECT_EQ(errors, "");
    // Each of the three localized maps is expected to hold fr_FR alone; a leftover it_IT entry
    // would make the comparison fail.
    EXPECT_EQ(map.map.value(ParameterKeys::LocalizedNames), QVariant(QVariantMap{{"fr_FR", "F"}}));
    EXPECT_EQ(map.map.value(ParameterKeys::LocalizedCategories), QVariant(QVariantMap{{"fr_FR", "FC"}}));
    EXPECT_EQ(map.map.value(ParameterKeys::LocalizedDescriptions), QVariant(QVariantMap{{"fr_FR", "FD"}}));
    EXPECT_EQ(map.map.value(ParameterKeys::SettingDescription), QVariant(QString("described")));
    // The language entries do not fill in the plain name, which keeps its empty default. The plain
    // description does change, because a param with its key is present.
    EXPECT_EQ(map.map.value(ParameterKeys::SettingName), QVariant(QString()));
    EXPECT_EQ(map.map.value(shapeKey), QVariant(QString("Internal&Heart")));
    EXPECT_EQ(map.map.value(doubleKey), QVariant(0.25));
    EXPECT_EQ(map.map.value(mapKey), QVariant(QVariantMap{{"a", 1}})); // not read from text
}

TEST(SettingUpgrade, ValuesTakeTheTypeOfTheDefault)
{
    struct Case { int key; const char* text; QVariant expected; };
    // Numbers for an int key may be written as decimals or with an exponent: 7.9 and -7.9 both
    // lose their fraction towards zero, giving 7 and -7, and 1e2 gives 100. For a bool, "false" in
    // either spelling and "0" give false, while "yes", "1" and "TRUE" give true. Strings keep
    // their outer spaces.
    const Case cases[] = {
        {amountKey, "7.9", 7},         {amountKey, "-7.9", -7},    {amountKey, "12", 12},
        {amountKey, "1e2", 100},       {kernelsKey, "TRUE", true}, {kernelsKey, "yes", true},
        {kernelsKey, "1", true},       {kernelsKey, "false", false}, {kernelsKey, "False", false},
        {kernelsKey, "0", false},      {doubleKey, "-2", -2.0},    {shapeKey, " a b ", " a b "},
    };
    for (Case const& c : cases) {
        FilterParametersMap map;
        QString errors;
        EXPECT_TRUE(UpgradeSettingText(OlderSetting(Param(c.key, c.text)), Defaults(), map, errors))
            << c.text;
        EXPECT_EQ(errors, "") << c.text;
        EXPECT_EQ(map.map.value(c.key), c.expected) << c.text;
    }
}

TEST(SettingUpgrade, ErrorLines)
{
    // Two different unknown keys, so that the first case can check order and repetition: first,
    // second, first again gives three lines in that order, and the reading still succeeds.
    const QString unknown1 = Param(FourCC("TSu1"), "1"), unknown2 = Param(FourCC("TSu2"), "2");
    struct Case { QString text; bool result; QString lines; };
    // Unknown keys alone leave the result true; the other cases return false. A param with a child
    // element but no text counts as having no characters, and its message repeats the keyid as
    // written, plus sign included. 3000000000 fails because it exceeds the largest 32-bit int,
    // 2147483647, and "inf" is refused although Qt can parse it as a double. Cutting five
    // characters leaves the closing tag as "</sett". In the last case the unknown key is reported
    // before the second root element breaks the parse.
    const Case cases[] = {
        {OlderSetting(unknown1 + Param(amountKey, "8") + unknown2 + unknown1), true,
         QStringLiteral("keyid %1 does not exist in the new settings\n"
                        "keyid %2 does not exist in the new settings\n"
                        "keyid %1 does not exist in the new settings\n")
             .arg(FourCC("TSu1")).arg(FourCC("TSu2"))},
        {OlderSetting("<param keyid=\"12a\">3</param>"), false, "keyid \"12a\" was not a number\n"},
        {OlderSetting("<param>3</param>"), false, "keyid \"\" was not a number\n"},
        {OlderSetting(QStringLiteral("<param keyid=\"%1\"/>").arg(amountKey)), false,
         QStringLiteral("There were no characters for keyid \"%1\" \n").arg(amountKey)},
        {OlderSetting(QStringLiteral("<param keyid=\"+%1\"><x/></param>").arg(amountKey)), false,
         QStringLiteral("There were no characters for keyid \"+%1\" \n").arg(amountKey)},
        {OlderSetting(Param(amountKey, "seven") + Param(kernelsKey, "true")), false,
         QStringLiteral("could not convert \"seven\" to int for key %1\n").arg(amountKey)},
        {OlderSetting(Param(amountKey, "3000000000")), false,
         QStringLiteral("could not convert \"3000000000\" to int for key %1\n").arg(amountKey)},
        {OlderSetting(Param(doubleKey, "%2 x")), false,
         QStringLiteral("could not convert \"%2 x\" to double for key ") + QString::number(doubleKey) + "\n"},
        {OlderSetting(Param(doubleKey, "inf")), false,
         QStringLiteral("could not convert \"inf\" to double for key %1\n").arg(doubleKey)},
        {QString(), false, "Error found while trying to read setting\n"},
        {OlderSetting(Param(amountKey, "8")).chopped(5), false,
         "Error found while trying to read setting\n"},
        {OlderSetting(unknown1) + "<second/>", false,
         QStringLiteral("keyid %1 does not exist in the new settings\n"
                        "Error found while trying to read setting\n").arg(FourCC("TSu1"))},
    };
    for (Case const& c : cases) {
        FilterParametersMap map;
        // Starts with a line already present, to show that new lines are added behind it and
        // nothing earlier is cleared.
        QString errors = "earlier\n";
        EXPECT_EQ(UpgradeSettingText(c.text, Defaults(), map, errors), c.result) << c.text.toStdString();
        EXPECT_EQ(errors.toStdString(), ("earlier\n" + c.lines).toStdString());
    }

    // Reading stops at the value that does not convert.
    FilterParametersMap map;
    QString errors;
    EXPECT_FALSE(UpgradeSettingText(OlderSetting(Param(amountKey, "seven") + Param(kernelsKey, "true")),
                                    Defaults(), map, errors));
    // The kernels param comes after the failing one and was "true" in the text, so false shows it
    // was never applied. The amount still has its default of 50: a failed read leaves the defaults
    // in the map, not an empty one.
    EXPECT_EQ(map.map.value(kernelsKey), QVariant(false));
    EXPECT_EQ(map.map.value(amountKey), QVariant(50));
}

TEST(SettingUpgrade, FilterReadsOverItsOwnDefaults)
{
    UpgradingFilter filter;
    FilterParametersMap map;
    // A leftover entry with a key the filter does not know; it has to be gone afterwards, as the
    // map is rebuilt from the filter's defaults.
    map.SetParameter(FourCC("TSxx"), 1);
    QString errors;
    ASSERT_TRUE(filter.UpdateSetting(OlderSetting(Param(amountKey, "64") + Param(FourCC("TSu1"), "1")),
                                     map, errors));
    // One update asks the filter for its defaults exactly once.
    EXPECT_EQ(filter.initializations, 1);
    EXPECT_FALSE(map.map.contains(FourCC("TSxx")));
    EXPECT_EQ(map.map.value(amountKey), QVariant(64));
    EXPECT_EQ(map.map.value(shapeKey), QVariant(QString("Internal&Circle")));
    EXPECT_EQ(errors, QStringLiteral("keyid %1 does not exist in the new settings\n").arg(FourCC("TSu1")));

    // Messages are appended, so the line from the first call has to go before the exact comparison
    // below.
    errors.clear();
    EXPECT_FALSE(filter.UpdateSetting("<setting", map, errors));
    EXPECT_EQ(errors, "Error found while trying to read setting\n");
}
