// The filter dialog of the plug-in for 32-bit hosts: the tabs carry no style
// sheet, every widget inside them has 11-point text of its own, and the
// dialog never makes itself the active window.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "support/Host32Application.h"
#include "support/ControlHarness.h"
#include "support/TestSupport.h"
#include "support/DialogFixture.h"
#include "ui/dialog/VorlenDialog.h"

using namespace DialogTest;

namespace {

TEST(FilterDialog32, EveryWidgetOfTheTabsHasElevenPointTextWithoutAStyleSheet)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    QTabWidget* tabs = d.TabWidgetOf();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->styleSheet().isEmpty());

    int texts = 0;
    for (QWidget* widget : tabs->findChildren<QWidget*>()) {
        // The regions editor's add buttons set their smaller labels themselves.
        if (widget->styleSheet().contains(QLatin1String("font-size")))
            continue;
        EXPECT_EQ(widget->font().pointSize(), 11) << widget->metaObject()->className();
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            qobject_cast<QGroupBox*>(widget) || qobject_cast<QTabBar*>(widget))
            ++texts;
    }
    // The settings buttons, the trees' tab, the test tab's slider, box and group.
    EXPECT_GT(texts, 6);
    // Shown and polished, the text keeps its size.
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (QWidget* widget : tabs->findChildren<QWidget*>())
        EXPECT_EQ(widget->font().pointSize(), 11) << widget->metaObject()->className();
}

TEST(FilterDialog32, TheProductDialogsTabsToo)
{
    QSettings().setValue(QStringLiteral("%1/%2").arg(QLatin1String(KESTRIN_GROUP), QLatin1String(MESSAGE_CHECK_FREQ_STR)),
                         4);
    ControlHarness harness;
    ASSERT_TRUE(harness.Live());
    InstallVorlenDialogFactory();
    boost::shared_ptr<QDialog> created = GeneralFilter::CreateFilterDialog(nullptr, 0);
    auto* dialog = qobject_cast<VorlenDialog*>(created.get());
    ASSERT_NE(dialog, nullptr);
    dialog->Init();
    QTabWidget* tabs = dialog->TabWidgetOf();
    ASSERT_NE(tabs, nullptr);
    EXPECT_GT(tabs->count(), 2);
    EXPECT_TRUE(tabs->styleSheet().isEmpty());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    int widgets = 0;
    for (QWidget* widget : tabs->findChildren<QWidget*>()) {
        // The regions editor's add buttons set their smaller labels themselves.
        if (widget->styleSheet().contains(QLatin1String("font-size")))
            continue;
        EXPECT_EQ(widget->font().pointSize(), 11) << widget->metaObject()->className();
        ++widgets;
    }
    EXPECT_GT(widgets, 50);
    created.reset();
    GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
    QSettings().clear();
}

TEST(FilterDialog32, WithNoActiveWindowTheDialogStaysInactive)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    // Past the second after which the 64-bit form would have activated it.
    VorlenTest::LetTimersRun(1000, 1);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    // The user clicks it: it is active.
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
}

} // namespace
