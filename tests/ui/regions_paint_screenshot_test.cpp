// The focus-region editor over the preview as a user sees it, at 25 %, 100 %
// and 400 %: an active radial region whose handles are apart at 100 % and
// 400 % and crowd at 25 %, an inactive planar and an inactive half-planar
// symbol, the panel beside the view holding the keyboard focus; and the
// panel itself. Each view is
// grabbed and compared with the reference picture kept beside this test;
// ctest runs it under Xvfb when Xvfb is installed (offscreen otherwise).
// On a mismatch the new picture is written next to the build.
#include <gtest/gtest.h>

#include <cmath>

#include <QHBoxLayout>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "support/PreviewFixture.h"
#include "support/ScreenshotReference.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

using namespace PreviewTest;

TEST(RegionsPaintScreenshot, MatchesTheReferencesAtThreeZooms)
{
    InstallVorlenFilterFactory();
    // 800 x 600, diagonal 1000: the radial region at (440, 330) has an
    // outline of 56 x 42 pixels across its half axes and a feather line of
    // 104 x 78, turned by 0.3 radians; the planar band by 0.5 radians. At
    // 400 % the view shows the outline's +x handle and the feather line.
    LiveFilter live(RGB(), 1, IntRect(0, 0, 800, 600));
    ASSERT_NE(live.object, nullptr);
    // A calm evening sky over a dark field, so that the editor's lines show.
    live.host.FillInput([](int x, int y, int c) {
        const double v = y / 600.0;
        const double sky[3] = {0.55 + 0.25 * v, 0.6 + 0.1 * v, 0.8 - 0.2 * v};
        const double field[3] = {0.22, 0.28 + 0.02 * std::sin(x * 0.05), 0.18};
        return std::floor((v < 0.62 ? sky[c] : field[c]) * 255.0 + 0.5);
    });
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(style);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QWidget window;
    window.setStyle(style.get());
    window.setPalette(style->standardPalette());
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    Preview scene(nullptr, &live.host);
    scene.SetErrorPresenter([](QString const&, QString const& text) { ADD_FAILURE() << text.toStdString(); });
    auto* view = new PreviewView(&live.host, &scene);
    view->setFrameStyle(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFixedSize(240, 180);
    auto* control = new InPreviewRegionsControl(VorlenKeys::BlurRegions, nullptr, QColor(255, 255, 255), nullptr,
                                                VorlenKeys::PreviewDisplayMode, VorlenValues::PreviewNormal,
                                                VorlenValues::PreviewDepthMap);
    layout->addWidget(control, 0, Qt::AlignTop);
    layout->addWidget(view);
    scene.addItem(control);
    for (QWidget* w : window.findChildren<QWidget*>()) {
        w->setStyle(style.get());
        w->setFont(font);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitFor([&] { return scene.ZoomFactor() > 0.0; })); // the view's first fit
    view->useInPreviewTool();
    control->SetValueWithKey(VorlenKeys::BlurRegions,
                             QStringLiteral("3 0 1 0.04 0.03 0.08 0.06 0.3 0.3 2 -0.2 -0.1 50 0.02 0.5 1 "
                                            "3 0.16 0.1 50 0.02 -0.4 1"));
    control->SetAnimationFrame(100);
    window.activateWindow();
    control->setFocus();
    ASSERT_TRUE(WaitFor([&] { return control->hasFocus(); }));

    struct Zoom
    {
        double factor;
        QPointF centre;
        const char* name;
    };
    const Zoom zooms[] = {{0.25, {400, 300}, "regions_paint_zoom25_screenshot"},
                          {1.0, {440, 330}, "regions_paint_zoom100_screenshot"},
                          {4.0, {516, 354}, "regions_paint_zoom400_screenshot"}};
    for (Zoom const& z : zooms) {
        SCOPED_TRACE(z.name);
        view->setZoomLevel(z.factor);
        view->centerOn(z.centre);
        Spin(700); // the progress bar goes
        const QImage actual = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ScreenshotReference::ExpectMatchesReference(actual, QString::fromLatin1(z.name));
    }
    // The panel: Show Mask above reset and delete and the three add buttons.
    ScreenshotReference::ExpectMatchesReference(control->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                                QStringLiteral("regions_panel_screenshot"));
    view->DetachPreview();
}
