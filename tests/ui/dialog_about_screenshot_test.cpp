// The about box as a user sees it, grabbed and compared with the reference
// picture kept beside this test. ctest runs it under Xvfb when Xvfb is
// installed; on a mismatch the new picture is written next to the build.
#include <memory>

#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ControlHarness.h"
#include "support/ScreenshotReference.h"
#include "support/TestSupport.h"
#include "ui/dialog/AboutBox.h"

namespace {

TEST(AboutScreenshot, AboutBox)
{
    ControlHarness harness;
    ASSERT_TRUE(harness.Live());
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(style);
    AboutBox box(nullptr);
    box.setStyle(style.get());
    box.setPalette(style->standardPalette());
    for (QWidget* w : box.findChildren<QWidget*>())
        w->setStyle(style.get());
    // The box's own style sheet sets the size; the family is fixed here.
    QFont font(QStringLiteral("DejaVu Sans"));
    box.setFont(font);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    VorlenTest::LetTimersRun();
    ScreenshotReference::ExpectMatchesReference(box.grab().toImage().convertToFormat(QImage::Format_RGB32),
                                                QStringLiteral("dialog_about_screenshot"));
}

} // namespace
