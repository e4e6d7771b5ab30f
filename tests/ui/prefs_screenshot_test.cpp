// The preferences dialog with its defaults and the messages banner showing
// new messages, grabbed and compared with the reference pictures kept beside
// this test. ctest runs it under Xvfb when Xvfb is installed (offscreen
// otherwise). On a mismatch the new picture is written next to the build so
// that both can be opened side by side.
#include <cmath>
#include <memory>

#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "support/ScreenshotReference.h"
#include "support/TestSupport.h"
#include "support/ControlHarness.h"
#include "ui/prefs/KestrinWidget.h"
#include "ui/prefs/PreferencesDialog.h"

namespace {

// Every widget in one style and one font of a fixed pixel size, so the
// picture depends on neither the platform theme nor the screen's DPI.
void Settle(QWidget* root, QStyle* style, QFont const& font)
{
    root->setStyle(style);
    root->setFont(font);
    root->setPalette(style->standardPalette());
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->setStyle(style);
        w->setFont(font);
    }
}

class PrefsScreenshot : public ::testing::Test
{
protected:
    PrefsScreenshot() : style(QStyleFactory::create(QStringLiteral("Fusion"))), font(QStringLiteral("DejaVu Sans"))
    {
        QSettings().clear();
        font.setPixelSize(12);
    }
    ~PrefsScreenshot() override { QSettings().clear(); }

    ControlHarness harness;
    std::unique_ptr<QStyle> style;
    QFont font;
};

TEST_F(PrefsScreenshot, PreferencesDialog)
{
    ASSERT_TRUE(harness.Live());
    ASSERT_TRUE(style);
    PreferencesDialog dialog(nullptr);
    Settle(&dialog, style.get(), font);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.setFocus();
    VorlenTest::LetTimersRun();
    ScreenshotReference::ExpectMatchesReference(dialog.grab().toImage().convertToFormat(QImage::Format_RGB32),
                           QStringLiteral("prefs_dialog_screenshot"));
}

TEST_F(PrefsScreenshot, BannerWithMessages)
{
    ASSERT_TRUE(style);
    // Messages counted at the last check and not looked at since.
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
    {
        QSettings settings;
        settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
        settings.setValue(QString::fromLatin1(MESSAGE_CHECK_FREQ_STR), 4);
        settings.setValue(QStringLiteral("Last Message View Time"), now.addDays(-3));
        settings.setValue(QStringLiteral("Last Message Check Time"), now.addDays(-1));
        settings.setValue(QStringLiteral("Last New Message Count"), 3);
    }
    QWidget window;
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* banner = new KestrinWidget;
    banner->SetClock([now] { return now; });
    layout->addWidget(banner);
    layout->addStretch();
    banner->CheckMessages();
    ASSERT_FALSE(banner->isHidden());
    Settle(&window, style.get(), font);
    window.setFixedSize(window.sizeHint().width(), window.sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    VorlenTest::LetTimersRun();
    ScreenshotReference::ExpectMatchesReference(window.grab().toImage().convertToFormat(QImage::Format_RGB32),
                           QStringLiteral("prefs_banner_screenshot"));
}

} // namespace
