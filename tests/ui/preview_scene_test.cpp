// The preview scene in a real graphics view on a fake host: zoom limits, what
// the background pass paints (surround, matte, shadow, split view, progress
// bar, document name), the preview steps and how errors are shown.
#include <gtest/gtest.h>

#include <algorithm>

#include <QGraphicsView>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>

#include "filter/PreferenceKeys.h"
#include "support/PreviewFixture.h"
#include "ui/preview/Preview.h"

using namespace PreviewTest;

namespace {

// With invert set, the single stage turns a source value v into 255 - v, so the tests tell the
// filtered side (225) from the source (30) by value alone. A gated stage waits at the script's
// Gate, which holds a run in progress for as long as a test needs it.
StageScript Inverting(bool gated = false)
{
    StageScript s;
    s.invert = true;
    s.gated = gated;
    return s;
}

// The scene in a 400 x 300 view, as the dialog shows it.
struct SceneView
{
    // The presenter stands in for the error box and only collects what it is given, so a test can
    // count the messages. It captures this, so the object has to stay where it was built.
    explicit SceneView(FakeHostAdapter& host) : scene(nullptr, &host)
    {
        scene.SetErrorPresenter([this](QString const& title, QString const& text) {
            titles << title;
            texts << text;
        });
        view.setScene(&scene);
        // Without a frame or scroll bars the viewport is the full 400 x 300, and the pixel
        // positions in the tests count on that. A border of one pixel would shift the centred
        // image and the progress bar.
        view.setFrameStyle(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        view.resize(400, 300);
        view.show();
    }
    // Members are destroyed in reverse order, so the view goes before the scene. Detaching it
    // first means the view no longer refers to the scene while the two are taken down.
    ~SceneView() { view.setScene(nullptr); }

    // The scene may clamp the zoom asked for, so the view's transform is built from the factor
    // read back and not from z. With z itself the view would scale differently from what the scene
    // paints for.
    void Zoom(double z)
    {
        scene.setZoomFactor(z);
        view.setTransform(QTransform::fromScale(scene.ZoomFactor(), scene.ZoomFactor()));
    }
    // Grabbing the viewport paints it at once, so the scene's background pass has run when this
    // returns. The conversion gives the tests one pixel format to read.
    QImage Paint() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A whole pass: step 1 after a paint, waiting for the full-resolution result.
    void RenderPass()
    {
        // The spy exists before the run starts, so a completion cannot slip by between the start
        // and the wait. The paint comes before step 1 because it makes the geometry known. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        QSignalSpy full(&scene.Renderer(), &TileRenderer::FullResCompleted);
        Paint();
        scene.RunFilterStep1();
        ASSERT_TRUE(WaitFor([&] { return full.count() > 0; }));
    }

    Preview scene;
    QGraphicsView view;
    QStringList titles, texts;
};

// Writes preferences for the length of a scope and removes the keys at its end, so the next round
// of a loop starts without them. It can be created after the scene, since the matte tests build it
// just before Paint and expect the new values in that very paint.
class MatteSettings
{
public:
    explicit MatteSettings(std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        QSettings s;
        s.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
        for (auto const& [key, value] : values) {
            s.setValue(QString::fromLatin1(key), value);
            keys << QString::fromLatin1(key);
        }
    }
    ~MatteSettings()
    {
        QSettings s;
        s.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
        for (QString const& k : keys)
            s.remove(k);
    }
    QStringList keys;
};

// Reads the green channel alone, which is the grey level only where the three channels are equal.
// It doesn't check that they are, so a coloured pixel needs IsRGB instead.
int Gray(QRgb p)
{
    return qGreen(p);
}

bool IsRGB(QRgb p, int r, int g, int b)
{
    return qRed(p) == r && qGreen(p) == g && qBlue(p) == b;
}

} // namespace

TEST(PreviewScene, ZoomLimits)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {StageScript()});
    Preview scene(nullptr, &live.host);
    QSignalSpy zoom(&scene, &Preview::CurrentZoomChanged);
    struct Case { double asked, got; };
    // The expected lower limit is the zoom at which the shorter side still covers 3 view pixels:
    // for 90 x 60 that is 3 / 60 = 0.05. The upper limit is 32. Each case changes the factor, and
    // takeLast empties the spy of that signal, so a missing signal cannot be hidden by an earlier
    // one.
    for (Case c : {Case{100, 32}, Case{0.001, 0.05}, Case{1.5, 1.5}, Case{32, 32}}) {
        scene.setZoomFactor(c.asked);
        EXPECT_NEAR(scene.ZoomFactor(), c.got, 1e-12) << c.asked;
        EXPECT_NEAR(zoom.takeLast().at(0).toDouble(), c.got, 1e-12);
        EXPECT_TRUE(scene.GeometryChangedFlag());
    }

    LiveFilter wide(RGB(), 1, IntRect(0, 0, 2000, 1), {StageScript()});
    Preview line(nullptr, &wide.host);
    line.setZoomFactor(0.01);
    EXPECT_DOUBLE_EQ(line.ZoomFactor(), 3.0); // 1 pixel high: 3 view pixels
    // Here 3 view pixels on the shorter side would need only 3 / 2000 = 0.0015, so the fixed lower
    // bound of 0.01 decides.
    LiveFilter big(RGB(), 1, IntRect(0, 0, 3000, 2000), {StageScript()});
    Preview large(nullptr, &big.host);
    large.setZoomFactor(0.001);
    EXPECT_DOUBLE_EQ(large.ZoomFactor(), 0.01);
}

TEST(PreviewScene, NothingIsPaintedBeforeTheFirstZoom)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {StageScript()});
    // The three channels get different values, 70, 71 and 72, so that swapped channels would show
    // in the pixel checks below.
    live.host.FillInput([](int, int, int c) { return 70.0 + c; });
    SceneView sv(live.host);
    const QImage before = sv.Paint();
    EXPECT_FALSE(IsRGB(before.pixel(5, 5), 191, 191, 191));
    EXPECT_FALSE(sv.scene.GeometryKnown());
    sv.Zoom(1.0);
    // The spy is created after the zoom, so the one signal it counts comes from the paint and not
    // from setting the factor.
    QSignalSpy rect(&sv.scene, &Preview::CurrentRectangleChanged);
    const QImage after = sv.Paint();
    EXPECT_TRUE(IsRGB(after.pixel(5, 5), 191, 191, 191));
    EXPECT_TRUE(sv.scene.GeometryKnown());
    ASSERT_EQ(rect.count(), 1);
    EXPECT_EQ(rect.at(0).at(0).toRectF(), QRectF(0, 0, 90, 60));
    // The image sits centred: preview 90 x 60 in 400 x 300.
    EXPECT_EQ(sv.scene.ImageOriginX(), 155);
    EXPECT_EQ(sv.scene.ImageOriginY(), 120);
    // The origin is (400 - 90) / 2 = 155 and (300 - 60) / 2 = 120. The image's first pixel is
    // therefore (155, 120) and its last (155 + 89, 120 + 59) = (244, 179), which checks both ends
    // of its extent.
    EXPECT_TRUE(IsRGB(after.pixel(155, 120), 70, 71, 72));
    EXPECT_TRUE(IsRGB(after.pixel(244, 179), 70, 71, 72));
    sv.Paint();
    EXPECT_EQ(rect.count(), 1); // no geometry change: no new rectangle
}

TEST(PreviewScene, MatteOnlyBehindImagesWithOpacity)
{
    // A fully transparent image shows the matte where it lies.
    for (bool opacity : {false, true}) {
        LiveFilter live(RGB(opacity), 1, IntRect(0, 0, 96, 63), {StageScript()});
        // Channel 3 is the opacity where there is one. Zero there hides the colour 40 completely,
        // while the image without opacity has no such channel and shows its 40 over the matte.
        live.host.FillInput([](int, int, int c) { return c == 3 ? 0.0 : 40.0; });
        SceneView sv(live.host);
        sv.Zoom(1.0);
        MatteSettings matte{{PREVIEW_MATTE_STR, QStringLiteral("0")}, {PREVIEW_CHECKBOARD_SIZE_STR, 8}};
        const QImage shown = sv.Paint();
        // The origin is read from the scene because 300 - 63 is odd, so the vertical centre
        // doesn't fall on a whole pixel.
        const int ox = sv.scene.ImageOriginX(), oy = sv.scene.ImageOriginY();
        if (!opacity) {
            EXPECT_TRUE(IsRGB(shown.pixel(ox + 20, oy + 20), 40, 40, 40));
            continue;
        }
        // Squares of 8 repeating every 16 viewport pixels from the brush
        // origin (0, 0): colour 1 top-left and bottom-right.
        for (int y = oy + 2; y < oy + 60; y += 5)
            for (int x = ox + 2; x < ox + 90; x += 7) {
                // The first colour applies where both remainders lie in the same half. Pixel (160,
                // 128) has remainders 0 and 0 and takes 204, while (168, 128) has 8 and 0 and
                // takes 255. Steps of 7 and 5 move the samples through different places in the
                // squares.
                const bool first = ((x % 16) < 8) == ((y % 16) < 8);
                EXPECT_EQ(Gray(shown.pixel(x, y)), first ? 204 : 255) << x << "," << y;
            }
    }
}

TEST(PreviewScene, SolidMattesFromThePreferences)
{
    LiveFilter live(RGB(true), 1, IntRect(0, 0, 96, 63), {StageScript()});
    live.host.FillInput([](int, int, int c) { return c == 3 ? 0.0 : 40.0; });
    SceneView sv(live.host);
    sv.Zoom(1.0);
    struct Case { QVariant matte; QRgb color; };
    // The matte is accepted as a number or as text. Value 4 takes the custom colour, an unknown
    // number such as 9 gives the surround's 191, and text that is no number gives 204, the first
    // colour of the checkerboard test.
    const Case cases[] = {{1, qRgb(0, 0, 0)},       {QStringLiteral("2"), qRgb(160, 160, 164)},
                          {3, qRgb(255, 255, 255)}, {4, qRgb(10, 20, 30)},
                          {9, qRgb(191, 191, 191)}, {QStringLiteral("junk"), qRgb(204, 204, 204)}};
    for (Case const& c : cases) {
        MatteSettings matte{{PREVIEW_MATTE_STR, c.matte}, {CUSTOM_BACKGROUND_COLOR_STR, QStringLiteral("RGB: 10 20 30 ")}};
        const QImage shown = sv.Paint();
        // The mask drops the alpha byte, so only the colour is compared.
        EXPECT_EQ(shown.pixel(sv.scene.ImageOriginX() + 3, sv.scene.ImageOriginY() + 3) & 0xffffff, c.color & 0xffffff)
            << c.matte.toString().toStdString();
    }
}

// The shadow's sides are the one-pixel lines of its fourteen grey levels,
// at every size and opacity and in both of the view's image formats.
TEST(PreviewScene, DropShadowSidesAreOnePixelLines)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {StageScript()});
    Preview scene(nullptr, &live.host);
    // The levels run outward: 144 lies next to the image and 190 is the fourteenth line, one step
    // from the surround's 191.
    const int levels[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};
    struct Case { int w, h; };
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (Case c : {Case{29, 40}, Case{30, 30}, Case{31, 45}, Case{120, 100}, Case{250, 199}, Case{1131, 753}}) {
            const int x = 40, y = 37;
            QImage got(c.w + 80, c.h + 80, format), lines(c.w + 80, c.h + 80, format);
            got.fill(QColor(191, 191, 191));
            lines.fill(QColor(191, 191, 191));
            {
                // The painter lives in its own block, so painting has ended before the pixels are
                // read.
                QPainter p(&got);
                scene.drawborder(&p, x, y, c.w, c.h);
            }
            {
                QPainter p(&lines);
                const int m = std::min(c.w, c.h);
                // The shorter side sets the opacity: 28 pixels or less give 0, 100 give 72 / 172,
                // and 199 give 171 / 172. At 200 the formula itself reaches 1, so there is no jump
                // where the other branch takes over.
                p.setOpacity(m <= 199 ? std::clamp((m - 28) / 172.0, 0.0, 1.0) : 1.0);
                for (int i = 0; i < 14; ++i) {
                    p.setPen(QPen(QColor(levels[i], levels[i], levels[i]), 1));
                    // The offsets differ by one between opposite sides because the image covers x
                    // to x + w - 1. The nearest line on the left is x - 1 but on the right x + w,
                    // and likewise y - 1 above and y + h below.
                    p.drawLine(x + 15, y - i - 1, x + c.w - 15, y - i - 1);
                    p.drawLine(x - i - 1, y + 15, x - i - 1, y + c.h - 15);
                    p.drawLine(x + c.w + i, y + 15, x + c.w + i, y + c.h - 15);
                    p.drawLine(x + 15, y + c.h + i, x + c.w - 15, y + c.h + i);
                }
            }
            // The sides between the corners' 15-pixel reach.
            int differing = 0;
            // Here i counts from 1, so line i matches level i - 1 above. A side of 30 pixels or
            // less has nothing between its corners and its loop doesn't run, while 31 leaves a
            // single pixel. Mismatches are summed so that a bad size gives one message and not
            // hundreds.
            for (int i = 1; i <= 14; ++i) {
                for (int u = x + 15; u < x + c.w - 15; ++u)
                    differing += got.pixel(u, y - i) != lines.pixel(u, y - i) ||
                                 got.pixel(u, y + c.h + i - 1) != lines.pixel(u, y + c.h + i - 1);
                for (int v = y + 15; v < y + c.h - 15; ++v)
                    differing += got.pixel(x - i, v) != lines.pixel(x - i, v) ||
                                 got.pixel(x + c.w + i - 1, v) != lines.pixel(x + c.w + i - 1, v);
            }
            EXPECT_EQ(differing, 0) << c.w << " x " << c.h << " format " << int(format);
        }
}

TEST(PreviewScene, DropShadowFadesOnSmallImages)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {StageScript()});
    Preview scene(nullptr, &live.host);
    struct Case { int side; double opacity; };
    for (Case c : {Case{100, 72.0 / 172.0}, Case{28, 0.0}, Case{20, 0.0}, Case{200, 1.0}, Case{199, 171.0 / 172.0}}) {
        QImage image(c.side + 80, c.side + 80, QImage::Format_RGB32);
        image.fill(QColor(191, 191, 191));
        {
            QPainter p(&image);
            scene.drawborder(&p, 40, 40, c.side, c.side);
        }
        const int bottom = 40 + c.side;
        // The shadow blends its level into the surround's 191. For side 100 this is 191 - 47 * 72
        // / 172, about 171.3, and the tolerance of 1 allows for rounding to whole levels.
        const double expected = 191.0 + (144.0 - 191.0) * c.opacity;
        // The nearest line below the image, the 14th, and the inside.
        EXPECT_NEAR(Gray(image.pixel(40 + c.side / 2, bottom)), expected, 1.0) << c.side;
        EXPECT_NEAR(Gray(image.pixel(40 + c.side / 2, bottom + 13)), 191.0 + (190.0 - 191.0) * c.opacity, 1.0);
        EXPECT_EQ(Gray(image.pixel(40 + c.side / 2, bottom - 1)), 191) << c.side;
        EXPECT_EQ(Gray(image.pixel(40 + c.side - 1, bottom - 1)), 191) << c.side; // the corner image is clipped
        // The corner: darkest next to the image's corner, fading outward.
        if (c.opacity > 0.0) {
            // These points lie on the diagonal outward from the bottom right corner. The shadow is
            // 14 pixels deep, offsets 0 to 13, so at offset 14 the surround is untouched.
            const int near = Gray(image.pixel(40 + c.side, bottom));
            EXPECT_NEAR(near, expected, 2.0) << c.side;
            EXPECT_LT(near, Gray(image.pixel(40 + c.side + 8, bottom + 8)));
            EXPECT_EQ(Gray(image.pixel(40 + c.side + 14, bottom + 14)), 191);
            EXPECT_NEAR(Gray(image.pixel(39, 39)), expected, 2.0); // top-left
        }
    }
}

TEST(PreviewScene, Step2BeforeTheFirstPaintRunsStep1)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {StageScript()});
    SceneView sv(live.host);
    sv.Zoom(1.0);
    QSignalSpy full(&sv.scene.Renderer(), &TileRenderer::FullResCompleted);
    EXPECT_FALSE(sv.scene.GeometryKnown());
    // The test itself asks for no paint before this call, so the geometry is still unknown when
    // step 2 starts and the full-resolution result has to come all the same.
    sv.scene.RunFilterStep2();
    EXPECT_FALSE(sv.scene.Renderer().ShouldDisplayProgress());
    ASSERT_TRUE(WaitFor([&] { return full.count() == 1; }));
    EXPECT_TRUE(sv.scene.GeometryKnown());
}

TEST(PreviewScene, SplitViewShowsHalfTheSourceWithALine)
{
    // 90 x 63: an odd height, split at row 31.
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 63), {Inverting()});
    live.host.FillInput([](int, int, int) { return 30.0; });
    SceneView sv(live.host);
    sv.Zoom(1.0);
    sv.RenderPass();
    const int ox = sv.scene.ImageOriginX(), oy = sv.scene.ImageOriginY();
    struct Case { SPLITMODE mode; QPoint source, filtered, line; };
    // The line lies at half the size, row 63 / 2 = 31 or column 90 / 2 = 45, and the samples sit
    // one pixel to either side. Modes 1 to 4 put the source above, left, below and right. A change
    // of mode needs just a repaint, no new run.
    const Case cases[] = {
        {1, QPoint(10, 30), QPoint(10, 32), QPoint(10, 31)},
        {2, QPoint(44, 10), QPoint(46, 10), QPoint(45, 10)},
        {3, QPoint(10, 32), QPoint(10, 30), QPoint(10, 31)},
        {4, QPoint(46, 10), QPoint(44, 10), QPoint(45, 10)},
    };
    for (Case const& c : cases) {
        sv.scene.setSplitMode(c.mode);
        const QImage shown = sv.Paint();
        EXPECT_EQ(Gray(shown.pixel(ox + c.source.x(), oy + c.source.y())), 30) << c.mode;
        EXPECT_EQ(Gray(shown.pixel(ox + c.filtered.x(), oy + c.filtered.y())), 225) << c.mode;
        EXPECT_TRUE(IsRGB(shown.pixel(ox + c.line.x(), oy + c.line.y()), 160, 160, 164)) << c.mode;
    }
    sv.scene.setSplitMode(0);
    const QImage plain = sv.Paint();
    EXPECT_EQ(Gray(plain.pixel(ox + 10, oy + 31)), 225);
    // The original in place of the filtered image.
    sv.scene.setShowOriginal(true);
    EXPECT_EQ(Gray(sv.Paint().pixel(ox + 10, oy + 40)), 30);
}

TEST(PreviewScene, ProgressBarRules)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 63), {Inverting(true)});
    Gate& gate = live.Scripted()->gate;
    // The gate is closed before the run starts, so the stage is caught inside it and the progress
    // cannot move on before the first paint has been checked.
    gate.Close();
    SceneView sv(live.host);
    sv.Zoom(1.0);
    sv.Paint();
    QSignalSpy full(&sv.scene.Renderer(), &TileRenderer::FullResCompleted);
    sv.scene.RunFilterStep1();
    ASSERT_TRUE(WaitFor([&] { return gate.Entered() > 0; }));
    // 400 x 300: bar at (160, 270), 80 x 6, radius 1; fill from x 161, 4 high.
    QImage shown = sv.Paint();
    EXPECT_DOUBLE_EQ(sv.scene.DisplayedProgress(), 0.05);
    EXPECT_TRUE(sv.scene.ProgressTimerActive());
    // Five per cent of the bar is about 4 pixels from x 161, so x 162 is filled and x 175 still
    // shows the black of the bar. When done, the fill also reaches x 235, near the right end at
    // 240.
    EXPECT_TRUE(IsRGB(shown.pixel(162, 272), 160, 160, 164)); // at least 5 % filled
    EXPECT_TRUE(IsRGB(shown.pixel(175, 272), 0, 0, 0));
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return full.count() == 1; }));
    shown = sv.Paint();
    EXPECT_DOUBLE_EQ(sv.scene.DisplayedProgress(), 1.0);
    EXPECT_TRUE(IsRGB(shown.pixel(235, 272), 160, 160, 164));
    // Gone at the first paint 500 ms after the last one that saw a tile render.
    Spin(520);
    shown = sv.Paint();
    EXPECT_TRUE(IsRGB(shown.pixel(175, 272), 191, 191, 191));
    Spin(20);
    EXPECT_FALSE(sv.scene.ProgressTimerActive());
}

TEST(PreviewScene, DocumentNameBelowTheImage)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 63), {StageScript()});
    live.host.documentName = QString();
    {
        // The label is measured when the scene is built, since both sizes are read before any
        // paint. The name therefore has to be set on the host first, and each name gets its own
        // SceneView.
        SceneView sv(live.host);
        EXPECT_EQ(sv.scene.LabelHeight(), 0);
        EXPECT_EQ(sv.scene.LabelWidth(), 0);
    }
    live.host.documentName = QStringLiteral("Lake.tif");
    SceneView sv(live.host);
    EXPECT_GT(sv.scene.LabelHeight(), 0);
    sv.Zoom(1.0);
    const QImage shown = sv.Paint();
    // The exact shape of the text depends on the font, so the test only counts dark pixels in the
    // strip at the bottom, where the surround alone would give 191.
    int dark = 0;
    for (int y = 300 - 1 - sv.scene.LabelHeight(); y < 300; ++y)
        for (int x = 150; x < 250; ++x)
            dark += Gray(shown.pixel(x, y)) < 60;
    EXPECT_GT(dark, 10);
    // An image reaching the bottom leaves no room for the name.
    sv.Zoom(4.0);
    const QImage zoomed = sv.Paint();
    dark = 0;
    for (int x = 150; x < 250; ++x)
        dark += Gray(zoomed.pixel(x, 298)) < 20;
    EXPECT_LT(dark, 100);
}

TEST(PreviewScene, ErrorsAreShownOnceAndSuspendPaintingUntilAChange)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 63), {StageScript()});
    SceneView sv(live.host);
    sv.Zoom(1.0);
    // The code -108 stands for lack of memory and decides the message text below. Setting the code
    // to 0 later lets the read succeed again.
    live.host.FailFrom(QStringLiteral("ReadScaledInputPixels8"), -108, 1);
    sv.Paint(); // the source read fails inside the pass
    EXPECT_TRUE(sv.scene.ErrorShown());
    EXPECT_TRUE(sv.texts.isEmpty()); // the box opens outside the paint
    ASSERT_TRUE(WaitFor([&] { return sv.texts.size() == 1; }));
    EXPECT_EQ(sv.texts.at(0), QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(sv.titles.at(0), QStringLiteral("Vorlen 2"));
    // The same parameters: nothing painted.
    EXPECT_FALSE(IsRGB(sv.Paint().pixel(5, 5), 191, 191, 191));
    // Running the event loop for a moment gives a second message, if one were queued, the time to
    // arrive before the count is checked.
    Spin(20);
    EXPECT_EQ(sv.texts.size(), 1);
    // A parameter change lets the pass paint again.
    live.host.FailFrom(QStringLiteral("ReadScaledInputPixels8"), 0, 1);
    live.object->currentParameters.SetParameter(FourCC("TSab"), 5);
    EXPECT_TRUE(IsRGB(sv.Paint().pixel(5, 5), 191, 191, 191));
    EXPECT_FALSE(sv.scene.ErrorShown());
}

TEST(PreviewScene, ASecondErrorWhileTheBoxIsOpenIsDropped)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 63), {StageScript()});
    Preview scene(nullptr, &live.host);
    int shown = 0;
    // The presenter reports a further error from inside itself, as can happen while a box is open.
    // If that inner call were not dropped, it would call the presenter again without end. Once the
    // box has closed, the next error is shown as usual.
    scene.SetErrorPresenter([&](QString const&, QString const&) {
        ++shown;
        scene.showError(PreviewErrorException(MVResult(-1)));
    });
    scene.showError(PreviewErrorException(MVResult(-108)));
    EXPECT_EQ(shown, 1);
    scene.showError(PreviewErrorException(MVResult(-1)));
    EXPECT_EQ(shown, 2);
}

TEST(PreviewScene, FailedRunsArriveAtShowError)
{
    StageScript failing;
    failing.failure = StageScript::Failure::Error;
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 63), {failing});
    SceneView sv(live.host);
    sv.Zoom(0.5);
    sv.Paint();
    sv.scene.RunFilterStep1();
    // The low-resolution run fails (and no full-resolution run follows).
    ASSERT_TRUE(WaitFor([&] { return sv.texts.size() == 1; }));
    // An error from a run reaches the presenter but leaves this flag unset, unlike a failure
    // inside the paint itself, so it doesn't suspend painting.
    EXPECT_FALSE(sv.scene.ErrorShown());
    Spin(30);
    EXPECT_EQ(sv.texts.size(), 1);
}

