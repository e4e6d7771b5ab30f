// The factory setting files the build stages (and installs): each is found
// by its name the way a host asks for it, loads, and renders what its name
// promises on a small photograph-like image.
#include <cmath>
#include <cstdlib>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/settings/SettingFileName.h"
#include "support/FakeHostAdapter.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

// Checks the staged factory settings from two sides, both driven by the kSettings table: one test
// compares the folder listing with the table, the other asks the filter for each entry by name,
// renders it and measures the result. SetUp points the VORLEN2_COMMON_DATA variable at the staged
// share folder before any setting is looked up. The measurements compare small squares of the fake
// host's output with its input, in the middle for sharpness and in the top corners for blur or
// darkening.
const QString kShare = QStringLiteral(VORLEN_BUILD_DIR "/share");
const QString kFolder = kShare + QStringLiteral("/Morvane/Vorlen 2/Vorlen");

struct Expected
{
    const char* category;
    const char* name;
    bool blurs;
    bool darkensCorners;
};

const Expected kSettings[] = {
    {"", "Factory Default", true, false},
    {"Portrait", "Soft Round Background", true, false},
    {"Landscape", "Tilt-Shift Band", true, false},
    {"Bokeh", "Six-Blade Bokeh with Highlights", true, false},
    {"Vignette", "Vignette Only", false, true},
};

// Fine texture with a few bright points: blur shows in every corner.
double Scene(int x, int y, int c)
{
    // With these periods one bright point falls in each measured square: (5, 3) at the top left,
    // (143, 3) at the top right, (74, 54) in the middle.
    const bool light = (x % 23 == 5 && y % 17 == 3);
    if (light)
        return 250;
    return 60 + 50 * (((x / 2) + (y / 2)) % 2) + 20 * c;
}

double MeanAbsDifference(FakeHostAdapter& host, int left, int top, int size)
{
    double sum = 0;
    for (int y = top; y < top + size; ++y)
        for (int x = left; x < left + size; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::fabs(host.OutputValue(x, y, c) - host.InputValue(x, y, c));
    return sum / (size * size * 3);
}

// Keeps the sign, unlike MeanAbsDifference: blur moves samples both ways and largely cancels out
// here, while darkening gives a negative mean.
double MeanOutputMinusInput(FakeHostAdapter& host, int left, int top, int size)
{
    double sum = 0;
    for (int y = top; y < top + size; ++y)
        for (int x = left; x < left + size; ++x)
            for (int c = 0; c < 3; ++c)
                sum += host.OutputValue(x, y, c) - host.InputValue(x, y, c);
    return sum / (size * size * 3);
}

class FactorySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = qEnvironmentVariable("VORLEN2_COMMON_DATA");
        qputenv("VORLEN2_COMMON_DATA", kShare.toLocal8Bit());
        InstallVorlenFilterFactory();
    }
    void TearDown() override
    {
        qputenv("VORLEN2_COMMON_DATA", previous.toLocal8Bit());
        GeneralFilter::SetFilterFactory(nullptr);
    }
    QString previous;
};

TEST_F(FactorySettings, EveryFileIsOneWeShip)
{
    const QStringList files = QDir(kFolder).entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name);
    QStringList expected;
    for (Expected const& e : kSettings)
        expected << SettingFileNameFromCategoryAndName(QString::fromLatin1(e.category), QString::fromLatin1(e.name));
    // The listing comes sorted by name but the table does not, so it is sorted before comparing. A
    // missing file and an extra one both fail.
    expected.sort();
    EXPECT_EQ(files, expected);
}

TEST_F(FactorySettings, EachLoadsByNameAndRenders)
{
    const IntRect layer(0, 0, 150, 100);
    for (Expected const& e : kSettings) {
        SCOPED_TRACE(e.name);
        FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, layer);
        host.FillInput(Scene);
        IGeneralFilter* object = CreateGeneralFilter(&host, 0);
        ASSERT_NE(object, nullptr);
        auto* filter = static_cast<GeneralFilter*>(object);

        // A host asks for a setting by name, category and kind.
        FilterParametersMap byName;
        byName.Clear();
        byName.SetParameter(ParameterKeys::SettingName, QString::fromLatin1(e.name));
        byName.SetParameter(ParameterKeys::SettingCategory, QString::fromLatin1(e.category));
        byName.SetParameter(ParameterKeys::UserSetting, false);
        byName.SetParameter(ParameterKeys::Modified, false);
        ASSERT_EQ(int(object->UseTheseParameters(byName)), 0);
        EXPECT_FALSE(filter->currentParameters.GetParameter<QString>(ParameterKeys::SettingDescription).isEmpty());
        const int amount = GetVorlenInt(filter->currentParameters, VorlenKeys::Amount);
        // Ties the loaded amount to the table: zero for the vignette, above zero for the rest, so
        // a setting that loaded the wrong values fails before rendering.
        EXPECT_EQ(amount > 0, e.blurs);

        ASSERT_EQ(int(object->Render()), 0);
        // The focus region keeps the middle sharp.
        EXPECT_LT(MeanAbsDifference(host, 70, 45, 10), 4.0);
        if (e.blurs) {
            // Corner 0 starts at x = 0 and corner 1 at x = 138, the last 12 of the 150 columns.
            for (int corner : {0, 1})
                EXPECT_GT(MeanAbsDifference(host, corner ? 138 : 0, 0, 12), 8.0) << "corner " << corner;
        }
        if (e.darkensCorners) {
            EXPECT_LT(MeanOutputMinusInput(host, 0, 0, 12), -10.0);
        }
        // The filter was created on this pass's host, so it is deleted before the host leaves
        // scope.
        DeleteGeneralFilter(object);
    }
}

} // namespace
