// The windows of the plug-in for 32-bit hosts: the about box names the x86
// build, the settings tree sets its own 11-point text, and the
// setting-properties dialog does not take the activation back from the host
// after it was built.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "filter/settings/EditSettingsDlg.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "support/Host32Application.h"
#include "support/ControlHarness.h"
#include "support/TestSupport.h"
#include "ui/dialog/AboutBox.h"
#include "VorlenBuildConstants.h"

namespace {

TEST(AboutBox32, TheVersionLineNamesTheX86Build)
{
    ControlHarness harness;
    ASSERT_TRUE(harness.Live());
    harness.host.bundleIdentifier = QStringLiteral(VORLEN_PLUGIN_BUNDLE_IDENTIFIER);
    EXPECT_EQ(AboutBox::GetArchitectureText(), QStringLiteral(" x86"));
    AboutBox box(nullptr);
    auto* line = box.findChild<QLabel*>(QStringLiteral("versionLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Product Version: <b>" VORLEN_VERSION_STRING " x86 Release</b>"));
}

TEST(SettingsTree32, SetsItsOwnElevenPointText)
{
    ASSERT_TRUE(BaseGraphicsApplication::RunningFor32BitHosts());
    for (SettingsType type : {FactorySettings, UserSettings}) {
        SettingsTreeWidget tree(type);
        EXPECT_EQ(tree.styleSheet(), QStringLiteral("QTreeView { font-size:11pt; }"));
        tree.ensurePolished();
        EXPECT_EQ(tree.font().pointSize(), 11);
    }
}

TEST(EditSettingsDialog32, LeavesTheActivationToTheHost)
{
    QString name = QStringLiteral("Portrait");
    QString description;
    EditSettingsDlg dialog(nullptr, name, QString(), {}, description);
    // Focus and selection of the name field are the same in both forms.
    EXPECT_EQ(dialog.nameEdit->selectedText(), QStringLiteral("Portrait"));

    // The user clicks into another window while the dialog comes up.
    dialog.show();
    QWidget host;
    host.setWindowTitle(QStringLiteral("host"));
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    VorlenTest::LetTimersRun(); // past the 64-bit form's delayed grab
    EXPECT_EQ(QApplication::activeWindow(), &host);

    // What the 64-bit form's delayed grab would have done is seen here.
    dialog.grabFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

} // namespace
