/*
 * Checks how values saved by an earlier release are turned into this release's, first key by key
 * and then through Vorlen itself. The helpers write (key, text) pairs into a small setting XML,
 * read it with UpgradeSettingText over fixed defaults, and then let ConvertEarlierReleaseValues
 * change the filled map in place. Reading must come first, because the conversion also applies to
 * defaults that the text did not replace. The whole-setting test leaves both steps to
 * Vorlen::UpdateSetting and compares the complete map, then checks that a failed read skips the
 * conversion.
 */
#include <gtest/gtest.h>

#include "filter/settings/SettingUpgrade.h"
#include "vorlen/EarlierReleaseSettings.h"
#include "vorlen/Vorlen.h"

namespace {

// Serves as the default of both VLre and VLvp, so a test can see VLre being dropped while VLvp
// keeps exactly this text.
const QString regionsText = QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4");

// This release's defaults of the keys the conversion reads.
FilterParametersMap Defaults()
{
    FilterParametersMap map;
    map.SetParameter(FourCC("VLmb"), 20);
    map.SetParameter(FourCC("VLas"), QStringLiteral("Internal&Circle"));
    map.SetParameter(FourCC("VLbc"), 0);
    map.SetParameter(FourCC("VLht"), 20);
    map.SetParameter(FourCC("VLea"), 0);
    map.SetParameter(FourCC("VLre"), regionsText);
    map.SetParameter(FourCC("VLvm"), FourCC("VLvr"));
    map.SetParameter(FourCC("VLvp"), regionsText);
    map.SetParameter(FourCC("VLvs"), 90);
    map.SetParameter(FourCC("VLvf"), 50);
    map.SetParameter(FourCC("VLsy"), FourCC("VLlb"));
    map.SetParameter(FourCC("VLvc"), QStringLiteral("RGB: 255 255 255 "));
    map.SetParameter(FourCC("VLva"), 0);
    return map;
}

// An earlier-release setting holding the given (key, text) parameters,
// read over the defaults and converted.
FilterParametersMap Upgraded(std::initializer_list<std::pair<int, QString>> params)
{
    // Keys are written as decimal numbers and values go in unescaped, so a case text must not hold
    // XML markup characters such as & or <.
    QString text = "<?xml version=\"1.0\"?>\n<setting name=\"Old\" category=\"Cat\"><parameters>";
    for (auto const& [key, value] : params)
        text += QStringLiteral("<param keyid=\"%1\">%2</param>").arg(key).arg(value);
    text += "</parameters></setting>";
    FilterParametersMap map;
    QString errors;
    // A fatal ASSERT_TRUE would not compile here: it returns without a value, and this function
    // returns a map.
    EXPECT_TRUE(UpgradeSettingText(text, Defaults(), map, errors)) << errors.toStdString();
    EXPECT_EQ(errors, "");
    ConvertEarlierReleaseValues(map);
    return map;
}

struct Case
{
    int key;
    QString text;
    QVariant expected;
};

void RunCases(std::initializer_list<Case> cases)
{
    // Each case is upgraded from fresh defaults, so no case can influence the next one.
    for (Case const& c : cases) {
        const FilterParametersMap map = Upgraded({{c.key, c.text}});
        EXPECT_EQ(map.map.value(c.key), c.expected)
            << FourCCText(c.key).constData() << " " << c.text.toStdString();
    }
}

} // namespace

TEST(EarlierReleaseSettings, ApertureNumbersBecomeKernelIdentifiers)
{
    const int k = FourCC("VLas");
    // 2 selects the heart, and 3, 7 and 11 become blade counts. 12, -3 and the non-numeric text
    // fall back to the circle, which 0 and 1 also give.
    RunCases({{k, "0", "Internal&Circle"},   {k, "1", "Internal&Circle"},
              {k, "2", "Internal&Heart"},    {k, "3", "Internal&3 Blades"},
              {k, "7", "Internal&7 Blades"}, {k, "11", "Internal&11 Blades"},
              {k, "12", "Internal&Circle"},  {k, "-3", "Internal&Circle"},
              {k, "five", "Internal&Circle"}});
}

TEST(EarlierReleaseSettings, HighlightValuesTakeTheirSquareRoot)
{
    // Both keys follow 100 * sqrt(v / 100), rounded: 25 gives 50, and 50 gives 70.7, hence 71. A
    // negative value gives 0 instead of reaching the root.
    for (int k : {FourCC("VLht"), FourCC("VLea")})
        RunCases({{k, "25", 50}, {k, "1", 10}, {k, "100", 100}, {k, "0", 0}, {k, "50", 71},
                  {k, "-5", 0}});
}

TEST(EarlierReleaseSettings, VignetteShapeSizeFeatherAndStyle)
{
    const int shape = FourCC("VLvm");
    // Only 1 selects VLvn here; 0 and 2 both give VLvr. The VLsy case starts from VLmu, which
    // differs from the default, so the result VLlb shows that the stored style is overridden.
    RunCases({{shape, "1", FourCC("VLvn")}, {shape, "0", FourCC("VLvr")},
              {shape, "2", FourCC("VLvr")}, {FourCC("VLsy"), QString::number(FourCC("VLmu")), FourCC("VLlb")}});
    // The range -100..100 is mapped to 0..100 by (v + 100) / 2, with halves rounded up: 99 gives
    // 99.5, hence 100, and -99 gives 0.5, hence 1. Inputs beyond either end are clamped.
    for (int k : {FourCC("VLvs"), FourCC("VLvf")})
        RunCases({{k, "-101", 0}, {k, "-100", 0}, {k, "0", 50}, {k, "50", 75}, {k, "99", 100},
                  {k, "100", 100}, {k, "150", 100}, {k, "-99", 1}});
}

TEST(EarlierReleaseSettings, BlackVignetteBecomesWhiteWithNegatedIntensity)
{
    struct ColorCase { QString color; QString intensity; QString expectedColor; int expectedIntensity; };
    // Colour and intensity change together or not at all. Only exact black is replaced, so 0 0 1
    // stays, and so does a text that is no colour. The sign is flipped rather than forced
    // negative: -30 becomes 30.
    const ColorCase cases[] = {
        {"RGB: 0 0 0 ", "40", "RGB: 255 255 255 ", -40},
        {"RGB: 0 0 0 ", "-30", "RGB: 255 255 255 ", 30},
        {"RGB: 0 0 1 ", "40", "RGB: 0 0 1 ", 40},
        {"RGB: 255 255 255 ", "40", "RGB: 255 255 255 ", 40},
        {"not a colour", "40", "not a colour", 40},
    };
    for (ColorCase const& c : cases) {
        const FilterParametersMap map =
            Upgraded({{FourCC("VLvc"), c.color}, {FourCC("VLva"), c.intensity}});
        EXPECT_EQ(map.map.value(FourCC("VLvc")), QVariant(c.expectedColor)) << c.color.toStdString();
        EXPECT_EQ(map.map.value(FourCC("VLva")), QVariant(c.expectedIntensity)) << c.color.toStdString();
    }
}

TEST(EarlierReleaseSettings, NegativeCurvatureIsDividedByFour)
{
    const int k = FourCC("VLbc");
    // The division truncates toward zero: -7 / 4 is -1.75 and gives -1, and -3 gives 0. Positive
    // values are kept as they are.
    RunCases({{k, "-100", -25}, {k, "-7", -1}, {k, "-5", -1}, {k, "-3", 0}, {k, "0", 0},
              {k, "30", 30}});
}

TEST(EarlierReleaseSettings, MissingKeysConvertTheirDefaults)
{
    // VLre is the only key in the text, and the conversion removes it. The other results come from
    // the defaults: VLht 20 gives 44.7, hence 45, VLvs 90 gives 95 and VLvf 50 gives 75.
    const FilterParametersMap map = Upgraded({{FourCC("VLre"), "2 0 1 0 0 0.1 0.1 0 0.4"}});
    EXPECT_FALSE(map.map.contains(FourCC("VLre")));
    EXPECT_EQ(map.map.value(FourCC("VLht")), QVariant(45));
    EXPECT_EQ(map.map.value(FourCC("VLea")), QVariant(0));
    EXPECT_EQ(map.map.value(FourCC("VLvs")), QVariant(95));
    EXPECT_EQ(map.map.value(FourCC("VLvf")), QVariant(75));
    EXPECT_EQ(map.map.value(FourCC("VLvm")), QVariant(FourCC("VLvr")));
    EXPECT_EQ(map.map.value(FourCC("VLsy")), QVariant(FourCC("VLlb")));
    EXPECT_EQ(map.map.value(FourCC("VLas")), QVariant(QString("Internal&Circle")));
    EXPECT_EQ(map.map.value(FourCC("VLvc")), QVariant(QString("RGB: 255 255 255 ")));
    EXPECT_EQ(map.map.value(FourCC("VLvp")), QVariant(regionsText));
    EXPECT_EQ(map.map.value(FourCC("VLmb")), QVariant(20));
}

TEST(EarlierReleaseSettings, UserSettingFolder)
{
    EXPECT_EQ(EarlierReleaseUserSettingPath("/home/u/.local/share", "Vorlen"),
              "/home/u/.local/share/Morvane/Vorlen/Vorlen/");
    // An empty base folder gives an empty path, not a relative one made of the remaining folder
    // names.
    EXPECT_EQ(EarlierReleaseUserSettingPath("", "Vorlen"), "");
}

TEST(EarlierReleaseSettings, VorlenUpgradesAWholeSetting)
{
    // VLht, VLvs and VLvf are left out on purpose, so that their defaults have to be converted as
    // well.
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<setting name=\"Dreamy\" category=\"Old Looks\">\n"
        "<parameters>\n"
        "<param keyid=\"%1\">7</param>\n<param keyid=\"%2\">25</param>\n"
        "<param keyid=\"%3\">RGB: 0 0 0 </param>\n<param keyid=\"%4\">40</param>\n"
        "<param keyid=\"%5\">-7</param>\n<param keyid=\"%6\">1</param>\n"
        "<param keyid=\"%7\">2 0 1 0 0 0.1 0.1 0 0.4</param>\n<param keyid=\"%8\">35</param>\n"
        "</parameters>\n</setting>\n")
        .arg(FourCC("VLas")).arg(FourCC("VLea")).arg(FourCC("VLvc")).arg(FourCC("VLva"))
        .arg(FourCC("VLbc")).arg(FourCC("VLvm")).arg(FourCC("VLre")).arg(FourCC("VLmb"));
    Vorlen vorlen;
    FilterParametersMap map;
    QString errors;
    ASSERT_TRUE(vorlen.UpdateSetting(text, map, errors));
    EXPECT_EQ(errors, "");

    FilterParametersMap expected;
    // Starting from Vorlen's own defaults and comparing whole maps means that a stray, lost or
    // wrongly changed key fails the test, even one not named below.
    vorlen.InitializeParameters(expected);
    expected.map.remove(FourCC("VLre"));
    expected.SetParameter(FourCC("VLmb"), 35);
    expected.SetParameter(FourCC("VLas"), QStringLiteral("Internal&7 Blades"));
    expected.SetParameter(FourCC("VLea"), 50);
    expected.SetParameter(FourCC("VLht"), 45);
    expected.SetParameter(FourCC("VLvc"), QStringLiteral("RGB: 255 255 255 "));
    expected.SetParameter(FourCC("VLva"), -40);
    expected.SetParameter(FourCC("VLbc"), -1);
    expected.SetParameter(FourCC("VLvm"), FourCC("VLvn"));
    expected.SetParameter(FourCC("VLvs"), 95);
    expected.SetParameter(FourCC("VLvf"), 75);
    expected.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{"en_US", "Dreamy"}});
    expected.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap{{"en_US", "Old Looks"}});
    EXPECT_EQ(map, expected);

    // A text that cannot be read is not converted.
    errors.clear();
    // The cut falls after the VLas parameter and before VLre. VLas therefore holds its raw text
    // "7", and VLre, which the first call had removed from this same map, is back because the map
    // was filled anew.
    EXPECT_FALSE(vorlen.UpdateSetting(text.left(text.size() / 2), map, errors));
    EXPECT_EQ(errors, "Error found while trying to read setting\n");
    EXPECT_EQ(map.map.value(FourCC("VLas")), QVariant(QString("7")));
    EXPECT_TRUE(map.map.contains(FourCC("VLre")));
}
