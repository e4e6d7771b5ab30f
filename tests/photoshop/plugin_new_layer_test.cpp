// Output on a new layer through the companion automation plug-in, in a
// program of its own: the plug-in probes for the companion once per load, so
// the companion is registered before the first run of this process.
#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "support/PluginTestHost.h"

bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

constexpr const char* kCompanionKey = "97E6EE9C-F28D-478c-82B5-7BBD53C36CE6";

PluginTestHost::Document Layer(int16_t depth, bool, bool transparency, int width, int height)
{
    return PluginTestHost::MakeDocument(width, height, depth, 3, transparency, [](int x, int y, int p) {
        return (x * 37 + y * 11 + p * 70) % 256;
    });
}

QVariant DescriptorValue(PluginTestHost::DescriptorEntries const& entries, uint32_t key)
{
    for (auto const& [k, v] : entries)
        if (k == key)
            return v;
    return QVariant();
}

class NewLayerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<PluginTestHost>();
        ASSERT_TRUE(host->Load(QStringLiteral(VORLEN_TEST_PLUGIN_PATH)));
    }
    void TearDown() override
    {
        QSettings("Morvane", "vorlen2").remove(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR));
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_EQ(host->ForeignThreadCalls(), 0);
        host->ExpectNoLeaks("after the test");
    }

    std::unique_ptr<PluginTestHost> host;
};

} // namespace

TEST_F(NewLayerRun, OutputOnANewLayerLeavesTheLayerToTheCompanionPlugIn)
{
    host->SetDocument(Layer(8, false, false, 12, 10));
    host->Register(kCompanionKey, {{HostFourCC("vers"), QVariant(1)}});
    // 'Intn' is no parameter of this product: the descriptor's value is
    // dropped, and no 'NLlo' is written.
    host->SetDescriptorParameters(plugInDialogDontDisplay, {{HostFourCC("NLnl"), QVariant(true)},
                                                            {HostFourCC("Intn"), QVariant(70)}});
    PluginTestHost::RunResults results = host->Run();
    ASSERT_EQ(results.Final(), 0);
    EXPECT_EQ(results.continues, std::vector<int16_t>{0});
    EXPECT_EQ(host->Output(), host->Input().samples) << "the layer was rendered although the output goes elsewhere";
    const PluginTestHost::DescriptorEntries written = host->Descriptor();
    ASSERT_GE(written.size(), 7u);
    const uint32_t order[] = {HostFourCC("NLav"), HostFourCC("NLab"), HostFourCC("NLdu"), HostFourCC("NLde"),
                              HostFourCC("NLis"), HostFourCC("NLfn"), HostFourCC("NLfi")};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(written[i].first, order[i]) << "entry " << i;
    EXPECT_EQ(written[0].second, QVariant(QStringLiteral("3")));
    EXPECT_EQ(written[1].second, QVariant(true));
    EXPECT_EQ(written[2].second, QVariant(false));
    EXPECT_EQ(written[3].second, QVariant(true)) << "this product answers 4: output on a new layer";
    EXPECT_EQ(written[4].second, QVariant(false));
    EXPECT_FALSE(written[5].second.toString().isEmpty()) << "the filter's name";
    EXPECT_EQ(written[6].second, QVariant(QStringLiteral("Morvane Vorlen 2")));
    EXPECT_FALSE(DescriptorValue(written, HostFourCC("Intn")).isValid());
    EXPECT_EQ(DescriptorValue(written, HostFourCC("NLnl")), QVariant(true));

    // With the preference set the same run renders, and no new-layer key is
    // written. (A layer large enough for the default blur to reach beyond a
    // pixel: on a 12 x 10 layer it leaves every 8-bit sample as it was.)
    QSettings("Morvane", "vorlen2").setValue(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR), true);
    host->SetDocument(Layer(8, false, false, 96, 64));
    host->SetDescriptorParameters(plugInDialogDontDisplay, {{HostFourCC("NLnl"), QVariant(true)}});
    ASSERT_EQ(host->Run().Final(), 0);
    EXPECT_NE(host->Output(), host->Input().samples);
    EXPECT_FALSE(DescriptorValue(host->Descriptor(), HostFourCC("NLav")).isValid());
    EXPECT_EQ(DescriptorValue(host->Descriptor(), HostFourCC("NLnl")), QVariant(true));
}

