// The preview view on a real scene and fake host: zoom steps, fit, the zoom
// tool's click and drag, the temporary modes of Alt and the space bar, the
// original shown while the button is held, the in-preview tool, wheel zoom
// about the cursor and the cursors of the tools.
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "support/PreviewFixture.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"

using namespace PreviewTest;

namespace {

// A scene and its view, 400 x 300, on a host image of the given size.
struct ViewHarness
{
    // Members are built in declaration order: the scene draws on live.host and the view on both,
    // so live has to stay above scene and scene above view. The fit runs from the event loop,
    // which is why the constructor waits for a zoom factor above zero; a test that set a zoom
    // earlier could have it overwritten by the late fit.
    explicit ViewHarness(IntRect layer) : live(RGB(), 1, layer, {StageScript()}), scene(nullptr, &live.host),
                                          view(&live.host, &scene)
    {
        // Error texts are dropped here, so a message from the filter neither opens a dialog nor
        // fails a test about the view.
        scene.SetErrorPresenter([](QString const&, QString const&) {});
        // Scroll bars that came and went with the zoom would change the viewport's size, and with
        // it the centre and the fit that the tests calculate from 400 x 300.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(400, 300);
        view.show();
        // The fit 1 ms after construction.
        WaitFor([&] { return scene.ZoomFactor() > 0.0; });
        // The view reads its time from the clock member, so a test sets the gap between two wheel
        // events exactly, without sleeping. The lambda holds this, so a harness must stay where it
        // was built.
        view.SetClock([this] { return clock; });
    }
    // Detaches the view while both objects are still whole; afterwards the members go in reverse
    // order, the view before the scene and the scene before the host.
    ~ViewHarness() { view.setScene(nullptr); }

    double Zoom() const { return scene.ZoomFactor(); }
    // Takes the middle pixel in whole numbers: a viewport 400 wide gives (400 - 1) / 2 = 199. That
    // rounding, together with whole-pixel scrolling, is why callers compare with a tolerance.
    QPointF CentreInScene() const
    {
        return view.mapToScene(QPoint((view.viewport()->width() - 1) / 2, (view.viewport()->height() - 1) / 2));
    }
    // Delivers a vertical wheel step straight to the viewport and returns once it is handled. The
    // delta is in Qt's angle units, where 120 is one notch; the pixel delta stays null.
    void Wheel(QPoint at, int delta)
    {
        const QPointF global = view.viewport()->mapToGlobal(QPointF(at));
        QWheelEvent event(QPointF(at), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

    LiveFilter live;
    Preview scene;
    PreviewView view;
    // Milliseconds; stands still unless a test advances it.
    qint64 clock = 1000;
};

// Sends the key straight to the view, since its focus policy is NoFocus and it would not get keys
// through the focus. The modifiers stay empty even for Alt and Control, so the mode has to follow
// from the key itself.
void Key(PreviewView& view, QEvent::Type type, int key, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&view, &event);
}

// Sets the application's space bar flag for one scope. The destructor clears it, so the flag
// cannot leak into later tests in the same process.
class SpaceBar
{
public:
    explicit SpaceBar(bool held) { BaseGraphicsApplication::Instance()->spaceKeyDown = held; }
    ~SpaceBar() { BaseGraphicsApplication::Instance()->spaceKeyDown = false; }
};

} // namespace

TEST(PreviewView, ZoomSteps)
{
    struct Case { double from, in, out; };
    // Starting zoom, then the expected step in and out. A value between steps goes to its
    // neighbours, so 0.75 gives 1 and 0.6667. Beyond the ends both directions return to the range:
    // 100 gives 32 either way and 0.005 gives 0.01.
    const Case cases[] = {{0.75, 1, 0.6667},    {1, 2, 0.6667},      {32, 32, 16},       {100, 32, 32},
                          {0.005, 0.01, 0.01},  {0.01, 0.015, 0.01}, {16, 32, 12},       {0.3333, 0.5, 0.25},
                          {0.015, 0.02, 0.01},  {0.5, 0.6667, 0.3333}};
    for (Case const& c : cases) {
        EXPECT_DOUBLE_EQ(PreviewView::NextZoomIn(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(PreviewView::NextZoomOut(c.from), c.out) << c.from;
    }

    ViewHarness h(IntRect(0, 0, 3000, 2000));
    QSignalSpy geometry(&h.view, &PreviewView::geometryChanged);
    h.view.setZoomLevel(0.3333);
    h.view.ZoomIn();
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.5);
    h.view.ZoomIn();
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.6667);
    // The zoom is kept by the scene and applied by the view's transform; the two must agree.
    EXPECT_DOUBLE_EQ(h.view.transform().m11(), 0.6667);
    h.view.ZoomOut();
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.5);
    // One signal at least for setZoomLevel, two steps in and one step out.
    ASSERT_GE(geometry.count(), 4);
    EXPECT_EQ(geometry.last().at(0).value<RedrawReason>(), RedrawViewChanged);
}

TEST(PreviewView, FitNeverEnlargesAndLeavesRoomForTheName)
{
    {
        // The height and width would allow a zoom of about 4, as 380 / 90 = 4.2, but the fit stops
        // at 1.
        ViewHarness h(IntRect(0, 0, 90, 60));
        EXPECT_DOUBLE_EQ(h.Zoom(), 1.0);
        // Moves away from 1 first, so that ZoomFit has something to undo.
        h.view.setZoomLevel(5);
        h.view.ZoomFit();
        EXPECT_DOUBLE_EQ(h.Zoom(), 1.0);
    }
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    // The fit leaves 20 pixels in width, and 25 plus the label in height. Here zx is 380 / 3000 =
    // 0.1267, and the height becomes the tighter limit once the label is taller than about 21
    // pixels.
    const double zx = (400.0 - 20) / 3000, zy = (300.0 - 25 - h.scene.LabelHeight()) / 2000;
    EXPECT_DOUBLE_EQ(h.Zoom(), std::min(zx, zy));
    h.view.ZoomOneToOne();
    EXPECT_DOUBLE_EQ(h.Zoom(), 1.0);
}

TEST(PreviewView, ZoomToolClickZoomsOneStepAboutThePoint)
{
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    h.view.setZoomLevel(0.5);
    h.view.useZoomTool();
    const QPoint at(120, 90);
    // Mapped before the press, because the zoom changes which scene point lies under this pixel.
    const QPointF target = h.view.mapToScene(at);
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(h.view.ZoomDragging());
    EXPECT_TRUE(h.scene.ShowOriginal());
    // Five pixels both ways is still a click.
    QTest::mouseMove(h.view.viewport(), at + QPoint(5, 5));
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(5, 5));
    EXPECT_FALSE(h.view.ZoomDragging());
    EXPECT_FALSE(h.scene.ShowOriginal());
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.6667);
    // Scrolling is in whole view pixels: the centre lies within a pixel or two.
    const QPointF centre = h.CentreInScene();
    // Two view pixels expressed in scene units: 2 / 0.6667 = 3.
    EXPECT_NEAR(centre.x(), target.x(), 2.0 / h.Zoom());
    EXPECT_NEAR(centre.y(), target.y(), 2.0 / h.Zoom());
}

TEST(PreviewView, ZoomToolDragZoomsToTheRectangle)
{
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    h.view.setZoomLevel(0.5);
    h.view.useZoomTool();
    const QPoint from(100, 80), to(200, 180);
    const QPointF s0 = h.view.mapToScene(from), s1 = h.view.mapToScene(to);
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(h.view.viewport(), to);
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    // The drag covers 100 x 100 view pixels, which at zoom 0.5 are 200 x 200 scene units. The
    // smaller of 400 / 200 and 300 / 200 wins, so the zoom is 1.5 and the whole rectangle stays
    // visible.
    EXPECT_DOUBLE_EQ(h.Zoom(), std::min(h.view.width() / (s1.x() - s0.x()), h.view.height() / (s1.y() - s0.y())));
    const QPointF centre = h.CentreInScene();
    EXPECT_NEAR(centre.x(), (s0.x() + s1.x()) / 2, 2.0 / h.Zoom());
    EXPECT_NEAR(centre.y(), (s0.y() + s1.y()) / 2, 2.0 / h.Zoom());

    // Six pixels one way is a drag (zoomed as far as the scene allows).
    h.view.setZoomLevel(0.5);
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // Six pixels at zoom 0.5 are 12 scene units, and 400 / 12 = 33.3 is cut to the top zoom of 32.
    // The rectangle has no height, which must not upset the calculation. No move event comes
    // before the release, so the release position alone makes it a drag.
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(6, 0));
    EXPECT_DOUBLE_EQ(h.Zoom(), 32.0);
}

TEST(PreviewView, DragCornersStayInsideTheImage)
{
    ViewHarness h(IntRect(0, 0, 90, 60)); // at zoom 1, centred in the viewport
    h.view.useZoomTool();
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Both ends lie outside the centred 90 x 60 image, so each corner has to be pulled in to the
    // image's edge. The points are read while the button is still down.
    QTest::mouseMove(h.view.viewport(), QPoint(390, 290));
    QPoint a, b;
    h.view.GetGoodDragPoints(a, b);
    const QRect image = h.view.mapFromScene(h.view.sceneRect()).boundingRect();
    EXPECT_EQ(a, image.topLeft());
    EXPECT_EQ(b, image.bottomRight());
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(390, 290));
}

TEST(PreviewView, AltWithTheHandToolZoomsOutAndTheHandReturns)
{
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    h.view.setZoomLevel(1.0);
    h.view.useHandDrag();
    EXPECT_EQ(h.view.dragMode(), QGraphicsView::ScrollHandDrag);
    EXPECT_EQ(h.view.viewport()->cursor().shape(), Qt::OpenHandCursor);
    // Alt replaces the hand only while it is held; the hand's scroll dragging must go too, or the
    // click below would start a scroll instead of a zoom.
    Key(h.view, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::ZoomOutMode);
    EXPECT_EQ(h.view.dragMode(), QGraphicsView::NoDrag);
    const QPoint at(300, 200);
    const QPointF target = h.view.mapToScene(at);
    QTest::mouseClick(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.6667);
    EXPECT_NEAR(h.CentreInScene().x(), target.x(), 2.0 / h.Zoom());
    EXPECT_NEAR(h.CentreInScene().y(), target.y(), 2.0 / h.Zoom());
    // A held key can deliver repeated release events; taking one for the real release would drop
    // the mode while Alt is still down.
    Key(h.view, QEvent::KeyRelease, Qt::Key_Alt, true); // an auto-repeat changes nothing
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::ZoomOutMode);
    Key(h.view, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::HandTool);
    EXPECT_EQ(h.view.dragMode(), QGraphicsView::ScrollHandDrag);

    // Control with the hand: a temporary zoom-in tool.
    Key(h.view, QEvent::KeyPress, Qt::Key_Control);
    // The temporary mode is the same value that useZoomTool sets, so from here on the view behaves
    // as with the zoom tool.
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::ZoomInTool);
    Key(h.view, QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::HandTool);
    // Control with the zoom tool changes nothing; Alt returns to it.
    h.view.useZoomTool();
    Key(h.view, QEvent::KeyPress, Qt::Key_Control);
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::ZoomInTool);
    Key(h.view, QEvent::KeyPress, Qt::Key_Alt);
    Key(h.view, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::ZoomInTool);
}

TEST(PreviewView, SpaceBarAndTheOriginal)
{
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    h.view.useZoomTool();
    // The space bar lends the hand to whichever tool is active, and spaceReleased gives the zoom
    // tool back.
    h.view.spacePressed();
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::HandTool);
    EXPECT_EQ(h.view.dragMode(), QGraphicsView::ScrollHandDrag);
    {
        SpaceBar held(true);
        h.scene.setShowOriginal(true); // as the dialog does for the space bar
        // The release at the end of a click normally hides the original; with the flag set it must
        // not, as the space bar is still asking for it.
        QTest::mouseClick(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        EXPECT_TRUE(h.scene.ShowOriginal()); // the space bar keeps it
    }
    // The held scope has already ended, so the flag is down again and the release below hides the
    // original as usual.
    h.view.spaceReleased();
    EXPECT_EQ(h.view.CurrentMode(), PreviewView::ZoomInTool);
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(h.scene.ShowOriginal());
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_FALSE(h.scene.ShowOriginal());
}

TEST(PreviewView, InPreviewToolShowsTheOriginalOnlyOffTheItems)
{
    struct Handle : QGraphicsRectItem
    {
        using QGraphicsRectItem::QGraphicsRectItem;
        // A plain rectangle item that is neither movable nor selectable ignores the press.
        // Accepting it marks the press as taken by the item, which is what keeps the original
        // hidden.
        void mousePressEvent(QGraphicsSceneMouseEvent* e) override { e->accept(); }
    };
    ViewHarness h(IntRect(0, 0, 90, 60));
    auto* handle = new Handle(0, 0, 20, 20);
    h.scene.addItem(handle);
    h.view.useInPreviewTool();
    const QCursor cursor = h.view.viewport()->cursor();
    // The hot spot is the centre pixel of a 17 x 17 cursor: eight pixels on either side.
    EXPECT_EQ(cursor.hotSpot(), QPoint(8, 8));
    EXPECT_EQ(cursor.pixmap().size(), QSize(17, 17));
    // (10, 10) lies inside the 20 x 20 handle; (60, 40) further down is on the image but clear of
    // it.
    const QPoint onHandle = h.view.mapFromScene(QPointF(10, 10));
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, onHandle);
    EXPECT_FALSE(h.scene.ShowOriginal());
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, onHandle);
    const QPoint empty = h.view.mapFromScene(QPointF(60, 40));
    QTest::mousePress(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_TRUE(h.scene.ShowOriginal());
    QTest::mouseRelease(h.view.viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(h.scene.ShowOriginal());
    // addItem gave the item to the scene; removeItem hands it back, so the delete below is the
    // only one.
    h.scene.removeItem(handle);
    delete handle;
}

TEST(PreviewView, WheelZoomsAboutThePointOfTheGesture)
{
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    h.view.setZoomLevel(0.5);
    QSignalSpy geometry(&h.view, &PreviewView::geometryChanged);
    const QPoint first(150, 100);
    const QPointF anchor = h.view.mapToScene(first);
    h.Wheel(first, 120);
    // One notch up multiplies by 1 / 0.9 and one notch down by 0.9, so opposite notches cancel
    // out.
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.5 * 1.1111111111111112);
    // The point under the cursor stays there.
    EXPECT_NEAR(h.view.mapToScene(first).x(), anchor.x(), 2.0 / h.Zoom());
    EXPECT_NEAR(h.view.mapToScene(first).y(), anchor.y(), 2.0 / h.Zoom());
    // Further events 150 ms apart with the cursor elsewhere: still about the
    // first point, which now lies under each event's cursor.
    for (QPoint at : {QPoint(180, 120), QPoint(60, 200)}) {
        // The second pass comes 300 ms after the first wheel event but only 150 ms after the
        // previous one, so the 200 ms limit must count from the last event, not from the start of
        // the gesture.
        h.clock += 150;
        h.Wheel(at, -120);
        // Compared exactly: the anchor is kept for the gesture, not mapped afresh, so rounding
        // cannot make it drift.
        EXPECT_EQ(h.view.WheelAnchor(), anchor);
        EXPECT_NEAR(h.view.mapToScene(at).x(), anchor.x(), 2.0 / h.Zoom());
        EXPECT_NEAR(h.view.mapToScene(at).y(), anchor.y(), 2.0 / h.Zoom());
    }
    EXPECT_DOUBLE_EQ(h.Zoom(), 0.5 * 1.1111111111111112 * 0.9 * 0.9);
    EXPECT_GE(geometry.count(), 3);
    // After a pause of more than 200 ms a new gesture takes a new anchor.
    h.clock += 201;
    const QPoint second(300, 250);
    // Mapped before the wheel event, as the zoom moves the scene under the cursor.
    const QPointF newAnchor = h.view.mapToScene(second);
    h.Wheel(second, 120);
    EXPECT_EQ(h.view.WheelAnchor(), newAnchor);
    // A horizontal step does nothing.
    const double before = h.Zoom();
    const QPointF global = h.view.viewport()->mapToGlobal(QPointF(second));
    QWheelEvent sideways(QPointF(second), global, QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(h.view.viewport(), &sideways);
    EXPECT_DOUBLE_EQ(h.Zoom(), before);
    // The event is left unaccepted, so it stays available to others.
    EXPECT_FALSE(sideways.isAccepted());
}

TEST(PreviewView, RecentringAndCursors)
{
    ViewHarness h(IntRect(0, 0, 3000, 2000));
    h.view.setZoomLevel(1.0);
    QSignalSpy geometry(&h.view, &PreviewView::geometryChanged);
    // The arguments are fractions of the image: 0.25 of 3000 is 750 and 0.75 of 2000 is 1500.
    h.view.recenterView(0.25, 0.75);
    EXPECT_NEAR(h.CentreInScene().x(), 750, 1.5);
    EXPECT_NEAR(h.CentreInScene().y(), 1500, 1.5);
    EXPECT_TRUE(h.scene.GeometryChangedFlag());
    EXPECT_GE(geometry.count(), 1);
    h.view.useZoomTool();
    EXPECT_EQ(h.view.viewport()->cursor().hotSpot(), QPoint(6, 5));
    EXPECT_EQ(h.view.viewport()->cursor().pixmap().size(), QSize(16, 16));
    Key(h.view, QEvent::KeyPress, Qt::Key_Alt);
    // The zoom-out cursor keeps the zoom-in cursor's hot spot, so the point aimed at does not
    // shift when Alt goes down.
    EXPECT_EQ(h.view.viewport()->cursor().hotSpot(), QPoint(6, 5));
    EXPECT_EQ(h.view.focusPolicy(), Qt::NoFocus);
}
