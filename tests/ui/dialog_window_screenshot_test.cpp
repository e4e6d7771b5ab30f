// What a user sees of the filter window on a small test image: the tabs with
// the settings trees, the navigator, the toolbar, the command buttons and the
// rendered preview, grabbed under Xvfb and compared with the reference.
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "support/DialogFixture.h"
#include "support/ScreenshotReference.h"
#include "ui/preview/Preview.h"

using namespace DialogTest;

namespace {

// A picture with structure: a diagonal ramp and a bright disc.
void PaintTestImage(FakeHostAdapter& host)
{
    host.FillInput([](int x, int y, int c) {
        const double dx = x - 100, dy = y - 55;
        if (dx * dx + dy * dy < 30 * 30)
            return c == 2 ? 60.0 : 230.0;
        return double((x + y + 40 * c) % 256);
    });
}

// The reference is kept at half size.
QImage Half(QImage const& picture)
{
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(picture.width() / 2, picture.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage GrabWhenRendered(TestDialog& d, DialogFixture& f)
{
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    // The clock by hand: request both steps, then wait for the pass.
    d.TriggerRedraw(RedrawParametersChanged);
    f.Tick(20);
    f.Tick(600);
    EXPECT_TRUE(PreviewTest::WaitFor([&] { return f.TestFilter().processed[0].load() > 0; }, 15000));
    EXPECT_TRUE(PreviewTest::WaitFor([&] { return !d.PreviewScene()->Renderer().ShouldDisplayProgress(); }, 15000));
    // The bar stays a moment after the pass; its timer stops when it goes.
    EXPECT_TRUE(PreviewTest::WaitFor([&] { return !d.PreviewScene()->ProgressTimerActive(); }, 15000));
    PreviewTest::Spin(300);
    return Half(d.grab().toImage());
}

TEST(FilterDialogScreenshot, TheWindowOnATestImage)
{
    Options options;
    PreviewTest::StageScript invert;
    invert.invert = true;
    options.stages = {invert};
    options.inPreviewControls = true;
    DialogFixture f(options);
    PaintTestImage(f.host);
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Strong"), QStringLiteral("Looks"), 90);
    DialogFixture::WriteSetting(DialogFixture::UserFolder(), QStringLiteral("Mine"), QString(), 20);
    TestDialog& d = f.Open();
    DialogFixture::LetTreesSettle();
    const QImage settingsTab = GrabWhenRendered(d, f);
    ScreenshotReference::ExpectMatchesReference(settingsTab, QStringLiteral("dialog_window_settings_screenshot"));

    d.TabWidgetOf()->setCurrentIndex(1);
    PreviewTest::Spin(200);
    const QImage testTab = Half(d.grab().toImage());
    ScreenshotReference::ExpectMatchesReference(testTab, QStringLiteral("dialog_window_tab_screenshot"));
}

} // namespace
