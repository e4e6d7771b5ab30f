// The deliverable plug-in, vorlen2-filter64.so, with the product's dialog:
// a run whose dialog the host accepts renders and stores the parameters, one
// it cancels leaves the layer and the stored parameters alone. In a program
// of its own: each loaded plug-in holds its own copy of the engine.
#include <cstring>

#include <QCoreApplication>
#include <QDialog>
#include <gtest/gtest.h>

#include "support/PluginTestHost.h"

bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

PluginTestHost::Document Layer()
{
    return PluginTestHost::MakeDocument(48, 36, 8, 3, false, [](int x, int y, int p) {
        return (x >= 16 && x < 30 && y >= 10 && y < 24) ? 230.0 : double((x * 5 + y * 3 + p * 40) % 120);
    });
}

class ProductDialogRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<PluginTestHost>();
        ASSERT_TRUE(host->Load(QStringLiteral(VORLEN_PLUGIN_PATH)));
        host->SetDocument(Layer());
        host->SetDescriptorParameters(plugInDialogDisplay, {}, false);
    }
    void TearDown() override
    {
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_EQ(host->ForeignThreadCalls(), 0);
        host->ExpectNoLeaks("after the run");
    }

    std::unique_ptr<PluginTestHost> host;
};

} // namespace

TEST_F(ProductDialogRun, AcceptedTheDialogRendersAndStoresTheParameters)
{
    QString dialogClass;
    PluginTestHost::RunOptions options;
    options.onDialog = [&](QDialog& dialog) {
        dialogClass = QString::fromLatin1(dialog.metaObject()->className());
        EXPECT_TRUE(dialog.isVisible());
    };
    const PluginTestHost::RunResults results = host->Run(options);
    EXPECT_EQ(results.Final(), 0);
    EXPECT_EQ(host->DialogsShown().size(), 1);
    EXPECT_EQ(dialogClass, QStringLiteral("VorlenDialog"));
    EXPECT_NE(host->Output(), host->Input().samples) << "the accepted run rendered nothing";
    EXPECT_FALSE(host->ParameterBlock().isEmpty());
    EXPECT_FALSE(host->Descriptor().empty());
    // The dialog read the layer through the host before it was shown.
    EXPECT_GE(host->Advances().size(), 4u);
}

TEST_F(ProductDialogRun, CancelledTheDialogLeavesTheLayerAndTheStoredParameters)
{
    PluginTestHost::RunOptions options;
    options.dialog = PluginTestHost::DialogAnswer::Cancel;
    const PluginTestHost::RunResults results = host->Run(options);
    EXPECT_EQ(results.start, 1);
    EXPECT_FALSE(results.finishCalled);
    EXPECT_EQ(host->DialogsShown().size(), 1);
    EXPECT_EQ(host->Output(), host->Input().samples);
    EXPECT_TRUE(host->ParameterBlock().isNull());
    EXPECT_FALSE(host->HasDescriptorHandle());
}
