// What a user of the plug-in for 32-bit hosts sees of the filter window's
// tabs (each widget with 11-point text of its own in place of the tabs'
// style sheet), grabbed under Xvfb and compared with the reference.
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Host32Application.h"
#include "support/DialogFixture.h"
#include "support/ScreenshotReference.h"

using namespace DialogTest;

namespace {

TEST(FilterDialog32Screenshot, TheTabsWithElevenPointText)
{
    DialogFixture f;
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
    DialogFixture::WriteSetting(DialogFixture::UserFolder(), QStringLiteral("Mine"), QString(), 20);
    TestDialog& d = f.Open();
    DialogFixture::LetTreesSettle();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTabWidget* tabs = d.TabWidgetOf();
    for (int tab : {0, 1}) {
        tabs->setCurrentIndex(tab);
        PreviewTest::Spin(200);
        const QImage picture = tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage half = picture.scaled(picture.width() / 2, picture.height() / 2, Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation);
        ScreenshotReference::ExpectMatchesReference(
            half, QStringLiteral("dialog_window32_tab%1_screenshot").arg(tab));
    }
}

} // namespace
