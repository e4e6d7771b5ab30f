// The preview view with the navigator and the zoom field as the dialog lays
// them out and connects them, on a picture of our own through the product's
// filter at 100 %, grabbed and compared with the reference picture kept
// beside this test. ctest runs it under Xvfb when Xvfb is installed
// (offscreen otherwise). On a mismatch the new picture is written next to
// the build so that both can be opened side by side.
#include <gtest/gtest.h>

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include "support/ScreenshotReference.h"
#include "support/PreviewFixture.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/preview/ZoomLineEdit.h"
#include "vorlen/Vorlen.h"

using namespace PreviewTest;

namespace {

// A landscape at dusk: a sky gradient, a low sun, two ranges of hills and
// lights along a shore, 8-bit RGB.
double Landscape(int x, int y, int c)
{
    const double w = 600, h = 400;
    const double u = x / w, v = y / h;
    const double sky[3] = {0.95 - 0.5 * v, 0.55 - 0.3 * v, 0.35 + 0.4 * v};
    double value = sky[c];
    const double sun = std::hypot(x - 420.0, y - 128.0);
    if (sun < 22.0)
        value = c == 2 ? 0.7 : 1.0;
    const double far = 0.55 + 0.06 * std::sin(u * 9.0) + 0.03 * std::sin(u * 23.0);
    const double nearHill = 0.68 + 0.08 * std::sin(u * 5.0 + 1.0);
    if (v > far)
        value = (c == 0 ? 0.35 : c == 1 ? 0.3 : 0.45) - 0.1 * (v - far);
    if (v > nearHill)
        value = (c == 0 ? 0.12 : c == 1 ? 0.2 : 0.15) + 0.05 * std::sin(x * 0.7) * std::sin(y * 0.9);
    if (v > 0.8 && v < 0.82 && (x % 23) < 2)
        value = c == 2 ? 0.6 : 1.0; // shore lights
    return std::clamp(std::floor(value * 255.0 + 0.5), 0.0, 255.0);
}

void Settle(QWidget* root, QStyle* style, QFont const& font)
{
    root->setStyle(style);
    root->setFont(font);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->setStyle(style);
        w->setFont(font);
    }
}

} // namespace

TEST(ViewNavigatorScreenshot, MatchesTheReference)
{
    InstallVorlenFilterFactory();
    LiveFilter live(RGB(), 1, IntRect(0, 0, 600, 400));
    ASSERT_NE(live.object, nullptr);
    live.host.FillInput(Landscape);
    live.host.documentName = QStringLiteral("Dusk.tif");

    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(style);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);

    QWidget window;
    window.setPalette(style->standardPalette());
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* tools = new QVBoxLayout;
    auto* navigator = new ThumbnailWidget(&live.host);
    navigator->setToolTip(QStringLiteral("Movable red box shows how much of your image is visible in the preview window."));
    auto* combo = new QComboBox;
    combo->setEditable(true);
    auto* zoomField = new ZoomLineEdit;
    combo->setLineEdit(zoomField);
    combo->addItems({QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"),
                     QStringLiteral("100%"), QStringLiteral("200%"), QStringLiteral("400%"), QStringLiteral("800%"),
                     QStringLiteral("1600%"), QStringLiteral("3200%")});
    combo->setInsertPolicy(QComboBox::NoInsert);
    zoomField->setAlignment(Qt::AlignRight);
    combo->setValidator(ZoomLineEdit::MakeValidator(combo));
    combo->setFixedWidth(100);
    tools->addWidget(navigator);
    tools->addWidget(combo);
    tools->addStretch(1);
    layout->addLayout(tools);
    auto* scene = new Preview(&window, &live.host);
    scene->SetErrorPresenter([](QString const&, QString const& text) { ADD_FAILURE() << text.toStdString(); });
    auto* view = new PreviewView(&live.host, scene);
    layout->addWidget(view, 1);

    // The dialog's connections.
    QObject::connect(scene, &Preview::CurrentRectangleChanged, navigator, &ThumbnailWidget::setCurrentRectangle);
    QObject::connect(scene, &Preview::CurrentZoomChanged, zoomField, &ZoomLineEdit::newZoomValue);
    QObject::connect(navigator, &ThumbnailWidget::viewRecentered, view, &PreviewView::recenterView);
    QObject::connect(zoomField, &ZoomLineEdit::NewZoomLevel, view, &PreviewView::setZoomLevel);
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), zoomField, &ZoomLineEdit::textModified);
    // The dialog's redraw scheduling, reduced: a pass once the view has been
    // quiet for 20 ms, and again when a pass was dropped.
    QTimer redraw;
    redraw.setSingleShot(true);
    redraw.setInterval(20);
    QObject::connect(&redraw, &QTimer::timeout, scene, &Preview::RunFilterStep1);
    QObject::connect(view, &PreviewView::geometryChanged, &redraw, [&redraw] { redraw.start(); });
    QObject::connect(scene, &Preview::forcePipelineRerun, &redraw, [&redraw] { redraw.start(); });

    Settle(&window, style.get(), font);
    window.setFixedSize(520, 330);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->useHandDrag();
    ASSERT_TRUE(WaitFor([&] { return scene->ZoomFactor() > 0.0; })); // the fit after construction

    // 100 % typed into the zoom field, the view on the sun.
    zoomField->setText(QStringLiteral("100"));
    zoomField->textModified();
    EXPECT_DOUBLE_EQ(scene->ZoomFactor(), 1.0);
    // The scroll bars come with the larger zoom and narrow the viewport: the
    // recentring waits for them.
    Spin(100);
    view->recenterView(0.62, 0.45);
    QSignalSpy full(&scene->Renderer(), &TileRenderer::FullResCompleted);
    ASSERT_TRUE(WaitFor([&] { return full.count() > 0 && !redraw.isActive(); }, 20000));
    Spin(650); // the progress bar goes
    combo->clearFocus();
    window.setFocus();
    EXPECT_EQ(zoomField->text(), QStringLiteral("100 %"));
    const QImage actual = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    ScreenshotReference::ExpectMatchesReference(actual, QStringLiteral("view_navigator_screenshot"));
}
