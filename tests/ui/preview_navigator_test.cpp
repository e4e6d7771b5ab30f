// The navigator thumbnail (placement, colours, the red box, presses that
// recentre, the paint guard, running out of memory) and the zoom field
// (percent text, applying typed text, key filtering, undo keys).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "support/PreviewFixture.h"
#include "support/TestHostMemory.h"
#include "ui/preview/OnlyOnce.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/preview/ZoomLineEdit.h"

using namespace PreviewTest;

namespace {

// Pairs a filter on a simulated host with a thumbnail that has already loaded its image. The
// member order matters: widget keeps working from live.host, so live is built before it and
// destroyed after it. All three members exist by the time the constructor body runs, so the
// presenter can append to errors even if NewImage reports at once.
struct Navigator
{
    Navigator(PixelOrganization const& organization, IntRect layer) : live(organization, 1, layer, {StageScript()}),
                                                                     widget(&live.host)
    {
        widget.SetErrorPresenter([this](QString const&, QString const& text) { errors << text; });
        widget.NewImage();
    }
    QImage Shown()
    {
        widget.show();
        // A grab runs the widget's own painting, so the red box can be sampled here as well as the
        // thumbnail. The conversion gives the pixel checks one known format.
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    LiveFilter live;
    ThumbnailWidget widget;
    QStringList errors;
};

// Alpha is left out of the comparison; only the three colour channels must match exactly.
bool IsRGB(QRgb p, int r, int g, int b)
{
    return qRed(p) == r && qGreen(p) == g && qBlue(p) == b;
}

} // namespace

// The thumbnail is a 97 x 97 square. A layer that fits keeps its size, a larger one is scaled to
// fit, and the spare room is halved and rounded down: for 50 x 40, (97 - 50) / 2 gives 23 and (97
// - 40) / 2 gives 28. For 3000 x 2000 the height is 97 * 2000 / 3000, cut to 64, which leaves 16
// above.
TEST(ThumbnailWidget, Placement)
{
    struct Case { IntRect layer; IntRect placement; };
    const Case cases[] = {
        {IntRect(0, 0, 50, 40), IntRect(23, 28, 73, 68)},      // read at its own size, centred
        {IntRect(0, 0, 1000, 10), IntRect(0, 47, 97, 49)},     // 97 x 2: never less than 2 high
        {IntRect(0, 0, 3000, 2000), IntRect(0, 16, 97, 80)},   // 97 x 64
        {IntRect(0, 0, 97, 97), IntRect(0, 0, 97, 97)},
    };
    for (Case const& c : cases) {
        Navigator n(RGB(), c.layer);
        EXPECT_EQ(n.widget.Placement(), c.placement) << c.layer.Width() << "x" << c.layer.Height();
        const QRectF box = n.widget.Box();
        // Before a visible rectangle is set, the box covers the whole placement and is one larger
        // each way, so the 50 x 40 layer gives 51 x 41 at (23, 28).
        EXPECT_EQ(box, QRectF(c.placement.left, c.placement.top, c.placement.Width() + 1, c.placement.Height() + 1));
        EXPECT_EQ(n.widget.DisplayImage().size(), QSize(97, 97));
    }
}

TEST(ThumbnailWidget, ColoursOfTheThumbnail)
{
    {
        Navigator n(RGB(), IntRect(0, 0, 50, 40));
        const QImage image = n.widget.DisplayImage();
        EXPECT_TRUE(IsRGB(image.pixel(0, 0), 192, 192, 192)); // the neutral surround
        // This layer is not scaled, so thumbnail pixel (33, 33) is layer pixel (10, 5) and can be
        // compared with the host's input directly, without allowing for resampling.
        EXPECT_TRUE(IsRGB(image.pixel(23 + 10, 28 + 5), int(n.live.host.InputValue(10, 5, 0)),
                          int(n.live.host.InputValue(10, 5, 1)), int(n.live.host.InputValue(10, 5, 2))));
    }
    {
        // Transparency shows over white.
        Navigator n(RGB(true), IntRect(0, 0, 50, 40));
        // Channel 3 is alpha: columns 0 to 24 are fully transparent and the rest opaque, with
        // every colour channel at 10. The constructor has already read the earlier input, so
        // NewImage must run again to pick this up. Column 5 then shows pure white and column 40
        // the plain 10.
        n.live.host.FillInput([](int x, int, int c) { return c == 3 ? (x < 25 ? 0.0 : 255.0) : 10.0; });
        n.widget.NewImage();
        const QImage image = n.widget.DisplayImage();
        EXPECT_TRUE(IsRGB(image.pixel(23 + 5, 30), 255, 255, 255));
        EXPECT_TRUE(IsRGB(image.pixel(23 + 40, 30), 10, 10, 10));
    }
    {
        Navigator n(Gray(), IntRect(0, 0, 50, 40));
        const QImage image = n.widget.DisplayImage();
        const int v = int(n.live.host.InputValue(7, 3, 0));
        // The single gray channel is repeated in red, green and blue.
        EXPECT_TRUE(IsRGB(image.pixel(23 + 7, 28 + 3), v, v, v));
    }
    for (ColorSpace space : {ColorSpace_CMYK, ColorSpace_Lab}) {
        // A plain grey square with the red box.
        Navigator n(PixelOrganization::Make(space, space == ColorSpace_CMYK ? 4 : 3, false), IntRect(0, 0, 200, 100));
        const QImage image = n.widget.DisplayImage();
        for (QPoint p : {QPoint(0, 0), QPoint(48, 48), QPoint(90, 40)})
            EXPECT_TRUE(IsRGB(image.pixel(p), 192, 192, 192)) << space;
        n.widget.setCurrentRectangle(QRectF(0, 0, 200, 100));
        const QImage shown = n.Shown();
        const QRectF box = n.widget.Box();
        // The sample is taken in the middle of the box's top edge, away from the corners, to show
        // that the box is still drawn when the image itself is plain grey.
        EXPECT_TRUE(IsRGB(shown.pixel(int(box.center().x()), int(box.top())), 255, 74, 74)) << space;
    }
}

TEST(ThumbnailWidget, BoxFollowsTheVisibleRectangle)
{
    Navigator n(RGB(), IntRect(0, 0, 3000, 2000)); // placement (0, 16, 97, 80): Pw 98, Ph 65
    n.widget.setCurrentRectangle(QRectF(1500, 1000, 750, 500));
    // The scale uses the placement size plus one, 98 x 65, over the layer size. The rectangle at
    // (1500, 1000) sized 750 x 500 therefore lands at x = 1 + 49 = 50 and y = 1 + 16 + 32.5 =
    // 49.5, with a size of 24.5 x 16.25. The extra 1 in each position is absent from the box that
    // NewImage sets.
    const double sx = 98.0 / 3000, sy = 65.0 / 2000;
    EXPECT_DOUBLE_EQ(n.widget.Box().x(), 1 + 0 + sx * 1500);
    EXPECT_DOUBLE_EQ(n.widget.Box().y(), 1 + 16 + sy * 1000);
    EXPECT_DOUBLE_EQ(n.widget.Box().width(), sx * 750);
    EXPECT_DOUBLE_EQ(n.widget.Box().height(), sy * 500);
    // One negative side empties the box both ways: the height becomes 0 although 30 was given.
    n.widget.setCurrentRectangle(QRectF(10, 10, -5, 30));
    EXPECT_EQ(n.widget.Box().width(), 0.0);
    EXPECT_EQ(n.widget.Box().height(), 0.0);
    // A new image resets the box to the whole thumbnail.
    n.widget.NewImage();
    EXPECT_EQ(n.widget.Box(), QRectF(0, 16, 98, 65));
    // The box is drawn red, clamped inside the frame.
    n.widget.setCurrentRectangle(QRectF(0, 0, 3000, 2000));
    // Unclamped, this box would start at (1, 17) and reach x = 99, past the 97-pixel image. Row 17
    // is its top edge.
    const QImage shown = n.Shown();
    EXPECT_TRUE(IsRGB(shown.pixel(50, 17), 255, 74, 74));
}

// A press is turned into a fraction of the placement, measured from the centre pixel (48, 48) and
// limited to 0 to 1. At (60, 58) that is 12 / 51 + 0.5 and 10 / 41 + 0.5. At (5, 48) the
// horizontal result would be about -0.34, so it becomes 0.
TEST(ThumbnailWidget, PressesRecentre)
{
    Navigator n(RGB(), IntRect(0, 0, 50, 40)); // placement (23, 28, 73, 68): Pw 51, Ph 41
    n.widget.show();
    QSignalSpy recentred(&n.widget, &ThumbnailWidget::viewRecentered);
    struct Case { QPoint at; double rx, ry; };
    const Case cases[] = {
        {QPoint(48, 48), 0.5, 0.5},
        {QPoint(5, 48), 0.0, 0.5},                   // left of the placement
        {QPoint(95, 5), 1.0, 0.0},
        {QPoint(60, 58), 12.0 / 51 + 0.5, 10.0 / 41 + 0.5},
    };
    for (Case const& c : cases) {
        QTest::mousePress(&n.widget, Qt::LeftButton, Qt::NoModifier, c.at);
        ASSERT_EQ(recentred.count(), 1);
        EXPECT_DOUBLE_EQ(recentred.at(0).at(0).toDouble(), c.rx) << c.at.x();
        EXPECT_DOUBLE_EQ(recentred.at(0).at(1).toDouble(), c.ry) << c.at.y();
        // Clearing before the release means a signal sent by the release would be left over and
        // break the count of the next case.
        recentred.clear();
        QTest::mouseRelease(&n.widget, Qt::LeftButton, Qt::NoModifier, c.at);
    }
    // Dragging recentres continuously; a move without the button does not.
    QTest::mousePress(&n.widget, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    // A move event names no button of its own; the held left button is in the second button
    // argument, and that is what makes this a drag. The press and this move account for the count
    // of 2.
    QMouseEvent drag(QEvent::MouseMove, QPointF(50, 50), n.widget.mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&n.widget, &drag);
    EXPECT_EQ(recentred.count(), 2);
    QTest::mouseRelease(&n.widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QMouseEvent hover(QEvent::MouseMove, QPointF(60, 60), n.widget.mapToGlobal(QPointF(60, 60)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&n.widget, &hover);
    EXPECT_EQ(recentred.count(), 2);
}

// NewImage is not called here, so the build has to come from painting. While hostRead is in scope
// a paint leaves the widget unbuilt, and the next paint after it ends does the work.
TEST(ThumbnailWidget, FirstPaintBuildsUnlessAHostReadIsUnderWay)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 50, 40), {StageScript()});
    ThumbnailWidget widget(&live.host);
    widget.show();
    {
        OnlyOnce hostRead;
        widget.grab();
        EXPECT_FALSE(widget.Built());
    }
    widget.grab();
    EXPECT_TRUE(widget.Built());
    EXPECT_TRUE(widget.HasDisplayImage());
    // One read in total shows that the guarded paint did not touch the host, and the rectangle
    // shows that the whole layer was asked for.
    EXPECT_EQ(live.host.CountOf(QStringLiteral("ReadScaledInputPixels8")), 1);
    EXPECT_EQ(live.host.CallsOf(QStringLiteral("ReadScaledInputPixels8")).at(0).rect, IntRect(0, 0, 50, 40));
}

TEST(ThumbnailWidget, RunningOutOfMemoryLeavesItEmpty)
{
    TestHostMemory::Scope memory;
    LiveFilter live(RGB(), 1, IntRect(0, 0, 300, 200), {StageScript()});
    ThumbnailWidget widget(&live.host);
    QStringList errors;
    widget.SetErrorPresenter([&](QString const&, QString const& text) { errors << text; });
    TestHostMemory::FailFromCall(1);
    widget.NewImage();
    // Memory is available again before the paint below, so the image staying absent there means
    // that no new attempt was made, not that a second one failed. Only another NewImage tries
    // again.
    TestHostMemory::Reset();
    EXPECT_FALSE(widget.HasDisplayImage());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0), QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    widget.grab(); // a paint does not retry
    EXPECT_FALSE(widget.HasDisplayImage());
    widget.NewImage();
    EXPECT_TRUE(widget.HasDisplayImage());

    // Failing in the first paint: the message comes after the paint.
    ThumbnailWidget fresh(&live.host);
    fresh.SetErrorPresenter([&](QString const&, QString const& text) { errors << text; });
    TestHostMemory::FailFromCall(1);
    fresh.grab();
    TestHostMemory::Reset();
    // Built records that the first paint made its attempt, not that there is an image to show.
    EXPECT_TRUE(fresh.Built());
    EXPECT_FALSE(fresh.HasDisplayImage());
    // The count is still the one error from the first widget; the second arrives only while the
    // test waits.
    EXPECT_EQ(errors.size(), 1);
    ASSERT_TRUE(WaitFor([&] { return errors.size() == 2; }));
}

// Zooms of 1 and above are shown as whole percentages, so 1.1111 gives 111 %, and smaller ones
// with two decimals, so 0.6667 gives 66.67 %. Setting a value from outside must not send a zoom
// request back.
TEST(ZoomLineEdit, ShowsTheZoomAsAPercentage)
{
    ZoomLineEdit field;
    QSignalSpy requests(&field, &ZoomLineEdit::NewZoomLevel);
    struct Case { double zoom; const char* text; };
    const Case cases[] = {{1, "100 %"},      {1.1111, "111 %"}, {32, "3200 %"}, {0.6667, "66.67 %"},
                          {0.5, "50.00 %"}, {0.01, "1.00 %"},   {0.3333, "33.33 %"}};
    for (Case const& c : cases) {
        field.newZoomValue(c.zoom);
        EXPECT_EQ(field.text(), QString::fromLatin1(c.text)) << c.zoom;
        EXPECT_EQ(field.LastText(), field.text());
    }
    EXPECT_EQ(requests.count(), 0);
    // Applying the shown text unchanged does nothing.
    field.textModified();
    EXPECT_EQ(requests.count(), 0);
}

TEST(ZoomLineEdit, AppliesTypedText)
{
    // German uses a decimal comma, so this shows that parsing ignores the default locale: 33.33 is
    // accepted with its period and 12,5 is refused.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZoomLineEdit field;
    field.newZoomValue(0.5);
    QSignalSpy requests(&field, &ZoomLineEdit::NewZoomLevel);
    struct Case { const char* text; double zoom; };
    // Percent signs and spaces around the number are ignored and the result is limited to 0.01 to
    // 32, so 5000 % becomes 32 and 0 becomes 0.01. Unusable text requests 0.5, the value given to
    // newZoomValue, and not the 0.3333 requested just before it.
    const Case cases[] = {{"250", 2.5},   {"5000 %", 32},  {"0", 0.01},     {" 33.33 % ", 0.3333},
                          {"abc", 0.5},   {"12,5", 0.5},   {"inf", 0.5},    {"%%75%", 0.75}};
    for (Case const& c : cases) {
        field.setText(QString::fromLatin1(c.text));
        field.textModified();
        ASSERT_EQ(requests.count(), 1) << c.text;
        EXPECT_DOUBLE_EQ(requests.takeFirst().at(0).toDouble(), c.zoom) << c.text;
    }
    field.textModified(); // the same text again
    EXPECT_EQ(requests.count(), 0);
    // The default locale is shared by the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
    QValidator* validator = ZoomLineEdit::MakeValidator(&field);
    QString text = QStringLiteral("33.33");
    int pos = 0;
    EXPECT_EQ(validator->validate(text, pos), QValidator::Acceptable);
}

TEST(ZoomLineEdit, OnlyDigitsThePeriodAndEditingKeysCanBeTyped)
{
    ZoomLineEdit field;
    field.show();
    field.clear();
    // The percent sign is filtered out too, although the field shows one in its own text.
    QTest::keyClicks(&field, QStringLiteral("1a2,3.4%x"));
    EXPECT_EQ(field.text(), QStringLiteral("123.4"));
    // Backspace leaves "123.", Left moves the cursor in front of the period, and Delete removes
    // it.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Left);
    QTest::keyClick(&field, Qt::Key_Delete);
    EXPECT_EQ(field.text(), QStringLiteral("123"));
}

TEST(ZoomLineEdit, UndoKeysGoToTheDialog)
{
    // Qt hands a key press on to the parent when the focused widget ignores it, so this parent
    // records what the field lets through.
    struct Dialog : QWidget
    {
        void keyPressEvent(QKeyEvent* e) override
        {
            // QTest sends the Control key as a press of its own before the letter, which would
            // otherwise add entries to the list.
            if (e->key() != Qt::Key_Control)
                keys << QKeySequence(e->keyCombination()).toString();
            e->accept();
        }
        QStringList keys;
    };
    Dialog dialog;
    auto* combo = new QComboBox(&dialog);
    combo->setEditable(true);
    auto* field = new ZoomLineEdit;
    // The combo box takes ownership of the field, and the dialog owns the combo box, so neither is
    // deleted here.
    combo->setLineEdit(field);
    dialog.show();
    field->setText(QString());
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("12")); // the field's own undo did not run
    EXPECT_EQ(dialog.keys, QStringList({QStringLiteral("Ctrl+Z"), QStringLiteral("Ctrl+Y")}));
}
