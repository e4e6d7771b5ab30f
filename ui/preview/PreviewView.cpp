/*
 * Shows the preview scene in a scrollable view and turns mouse, wheel and key input into zoom
 * steps, area zooms, hand drags and a temporary look at the original. The zoom factor lives in the
 * Preview scene: the view sets it there, reads it back into its own transform, recentres where
 * needed and emits geometryChanged. Input is steered by two fields, tool for the lasting choice
 * and mode for what applies right now, so a held key can change mode and its release can restore
 * it from tool. The preview pointer may be null, after DetachPreview or with another kind of
 * scene, and is checked before use.
 */
#include "ui/preview/PreviewView.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/preview/Preview.h"

// Must stay sorted from largest to smallest, because NextZoomIn and NextZoomOut return the first
// match of a linear scan.
const double PreviewView::ZoomFactorList[PreviewView::kZoomStepCount] = {
    32, 16, 12, 8, 7, 6, 5, 4, 3, 2, 1, 0.6667, 0.5, 0.3333, 0.25, 0.167, 0.125, 0.0833, 0.0625, 0.05, 0.04, 0.03,
    0.02, 0.015, 0.01};

namespace {

// Wheel events no further apart than this count as one gesture and share one anchor point.
constexpr qint64 kWheelGestureMilliseconds = 200;
constexpr int kMarchingAntsMilliseconds = 100;
// A zoom-tool drag shorter than this in both directions is a click.
constexpr int kClickSlop = 5;

// The hot spot is in pixmap pixels. A resource that fails to load gives a cross cursor, so the
// tool still has a visible pointer.
QCursor CursorFromResource(const char* path, int hotX, int hotY)
{
    const QPixmap pixmap(QString::fromLatin1(path));
    if (pixmap.isNull())
        return QCursor(Qt::CrossCursor);
    return QCursor(pixmap, hotX, hotY);
}

// Milliseconds since the first call, from one clock shared by all views. Being an elapsed timer,
// it suits intervals only, not the time of day.
qint64 SteadyMilliseconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

// Scans from the smallest step up for the first one strictly above zoom, so a zoom between steps
// snaps to the next: 0.9 gives 1, and 1 gives 2. From 16 upward the result is 32.
double PreviewView::NextZoomIn(double zoom)
{
    // From 0.01 upward over the steps 0.01 .. 16.
    for (int i = kZoomStepCount - 1; i >= 1; --i)
        if (ZoomFactorList[i] > zoom)
            return ZoomFactorList[i];
    return ZoomFactorList[0];
}

// Mirror of NextZoomIn: 0.9 gives 0.6667, and anything at or below 0.015 gives 0.01.
double PreviewView::NextZoomOut(double zoom)
{
    // From 32 downward over the steps 32 .. 0.015.
    for (int i = 0; i < kZoomStepCount - 1; ++i)
        if (ZoomFactorList[i] < zoom)
            return ZoomFactorList[i];
    return ZoomFactorList[kZoomStepCount - 1];
}

PreviewView::PreviewView(IHostAdapter* host, QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent), preview(qobject_cast<Preview*>(scene)), now(&SteadyMilliseconds)
{
    InitPreviewResources();
    qRegisterMetaType<RedrawReason>();
    // Already due, so the first outline painted advances the dash phase at once.
    nextPhaseStep = now() - kMarchingAntsMilliseconds;
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setLineWidth(1);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    NewImage();
    setFocusPolicy(Qt::NoFocus);
    // The scene is the connection's context object, so Qt drops the connection when the scene is
    // destroyed and the lambda cannot run on a dead pointer.
    if (scene)
        connect(&marchingAntsTimer, &QTimer::timeout, scene, [scene] { scene->update(); });
}

PreviewView::~PreviewView() = default;

void PreviewView::NewImage()
{
    if (preview)
        preview->NewImage();
    // The fit is left to the event loop because NewImage also runs in the constructor, before the
    // view has its final size. With this view as receiver, the call is dropped if the view is
    // destroyed first.
    if (pGenFilter && pGenFilter->filter && pGenFilter->filter->GetPreviewStartHint() == 3)
        QTimer::singleShot(1, this, &PreviewView::ZoomFit);
}

void PreviewView::ApplyZoom(double zoom)
{
    if (!preview)
        return;
    preview->setZoomFactor(zoom);
    // The factor is read back so that the transform matches what the preview holds, even if it did
    // not take the value as given. The transform is replaced, not multiplied, so zooms do not
    // accumulate.
    const double z = preview->ZoomFactor();
    setTransform(QTransform::fromScale(z, z));
}

void PreviewView::RepaintScene()
{
    if (scene())
        scene()->update();
}

void PreviewView::DetachPreview()
{
    // Cleared before the scene is removed, so a scroll handler triggered by setScene finds no
    // preview to flag.
    preview = nullptr;
    setScene(nullptr);
}

void PreviewView::SetGeometryChangedFlag()
{
    if (preview)
        preview->GeometryHasChanged();
}

bool PreviewView::SpaceBarHeld() const
{
    BaseGraphicsApplication* app = BaseGraphicsApplication::Instance();
    return app && app->spaceKeyDown;
}

void PreviewView::ZoomIn()
{
    if (!preview)
        return;
    ApplyZoom(NextZoomIn(preview->ZoomFactor()));
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomOut()
{
    if (!preview)
        return;
    ApplyZoom(NextZoomOut(preview->ZoomFactor()));
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomFit()
{
    if (!preview)
        return;
    const QRectF scene = sceneRect();
    if (scene.width() <= 0 || scene.height() <= 0)
        return;
    // Leaves a margin and room for the label, takes the tighter direction and never enlarges
    // beyond 1. A 420 by 445 view with a label height of 20 and an 800 by 400 scene gives 0.5 and
    // 1.0, so the zoom is 0.5.
    const double zx = (width() - 20) / scene.width();
    const double zy = (height() - 25 - preview->LabelHeight()) / scene.height();
    ApplyZoom(std::min({zx, zy, 1.0}));
    RepaintScene();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomOneToOne()
{
    ApplyZoom(1.0);
    RepaintScene();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::setZoomLevel(double zoom)
{
    // NaN or infinity would otherwise end up in the view's transform.
    if (!std::isfinite(zoom))
        return;
    ApplyZoom(zoom);
    RepaintScene();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomInArea(QPoint P0, QPoint P1)
{
    const QPointF s0 = mapToScene(P0);
    const QPointF s1 = mapToScene(P1);
    const double dx = s1.x() - s0.x(), dy = s1.y() - s0.y();
    if (dx <= 0 && dy <= 0)
        return;
    // The smaller ratio keeps the whole area in view: 100 by 50 scene units in a 600 by 400 view
    // give 6 and 8, so 6 is used. A flat direction counts as 32, which leaves the choice to the
    // other one unless that exceeds 32.
    const double zx = dx > 0 ? width() / dx : 32.0;
    const double zy = dy > 0 ? height() / dy : 32.0;
    ApplyZoom(std::min(zx, zy));
    // The corners were mapped to scene coordinates before the zoom, so their midpoint is still
    // valid under the new transform.
    centerOn((s0 + s1) / 2.0);
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::recenterView(double RelativeX, double RelativeY)
{
    const QRectF scene = sceneRect();
    centerOn(RelativeX * scene.width(), RelativeY * scene.height());
    // Flagged explicitly, since centerOn causes no scroll callback when the scroll bars do not
    // move.
    SetGeometryChangedFlag();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::useHandDrag()
{
    setDragMode(QGraphicsView::ScrollHandDrag);
    tool = mode = HandTool;
    LoadProperCursor();
}

void PreviewView::useZoomTool()
{
    setDragMode(QGraphicsView::NoDrag);
    tool = mode = ZoomInTool;
    LoadProperCursor();
}

void PreviewView::useInPreviewTool()
{
    setDragMode(QGraphicsView::NoDrag);
    tool = mode = InPreviewTool;
    LoadProperCursor();
}

void PreviewView::spacePressed()
{
    // Changes mode alone; tool keeps the selection that spaceReleased returns to.
    mode = HandTool;
    LoadProperCursor();
}

void PreviewView::spaceReleased()
{
    mode = tool;
    LoadProperCursor();
}

// Applies mode to both Qt's drag behaviour and the pointer. The drag mode goes first because
// QGraphicsView changes the viewport cursor itself when it enters or leaves ScrollHandDrag.
void PreviewView::LoadProperCursor()
{
    switch (mode) {
    case HandTool:
        setDragMode(QGraphicsView::ScrollHandDrag);
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case ZoomInTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(CursorFromResource(":/cursors/magnifying_glass_zoom_in_16_cursor.png", 6, 5));
        break;
    case ZoomOutMode:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(CursorFromResource(":/cursors/magnifying_glass_zoom_out_16_cursor.png", 6, 5));
        break;
    case InPreviewTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(CursorFromResource(":/cursors/arrow_16_cursor.png", 8, 8));
        break;
    default:
        break;
    }
}

// Orders the press and pointer positions into corners and limits them to the image's rectangle on
// screen. A press at (200, 50) dragged to (80, 120) gives (80, 50) and (200, 120), so the drag
// direction does not matter.
void PreviewView::GetGoodDragPoints(QPoint& topLeft, QPoint& bottomRight)
{
    topLeft = QPoint(std::min(cursorPosition.x(), pressPosition.x()), std::min(cursorPosition.y(), pressPosition.y()));
    bottomRight =
        QPoint(std::max(cursorPosition.x(), pressPosition.x()), std::max(cursorPosition.y(), pressPosition.y()));
    const QRect image = mapFromScene(sceneRect()).boundingRect();
    auto clamp = [&image](QPoint& p) {
        // An empty QRect has right() below left(); the inner max keeps the upper bound valid, as
        // std::clamp requires.
        p.setX(std::clamp(p.x(), image.left(), std::max(image.left(), image.right())));
        p.setY(std::clamp(p.y(), image.top(), std::max(image.top(), image.bottom())));
    };
    clamp(topLeft);
    clamp(bottomRight);
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    if (contextMenu)
        contextMenu->popup(QCursor::pos());
    event->accept();
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()) {
        // Control borrows the zoom-in tool from the hand tool only, while Alt switches to zooming
        // out from whichever tool is selected.
        if (event->key() == Qt::Key_Control && tool == HandTool)
            mode = ZoomInTool;
        else if (event->key() == Qt::Key_Alt)
            mode = ZoomOutMode;
    }
    LoadProperCursor();
}

void PreviewView::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Control && tool == HandTool) {
            setDragMode(QGraphicsView::ScrollHandDrag);
            mode = tool = HandTool;
        } else if (event->key() == Qt::Key_Alt) {
            // Each branch ends with mode equal to tool, which undoes the Alt press.
            if (tool == HandTool) {
                setDragMode(QGraphicsView::ScrollHandDrag);
                mode = HandTool;
            } else if (tool == InPreviewTool) {
                setDragMode(QGraphicsView::NoDrag);
                mode = InPreviewTool;
            } else {
                mode = tool;
            }
        }
    }
    LoadProperCursor();
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    emit geometryChanged(RedrawViewChanged);
    SetGeometryChangedFlag();
    QGraphicsView::resizeEvent(event);
}

void PreviewView::scrollContentsBy(int dx, int dy)
{
    // Hand drags, scroll bars and centerOn all arrive here when they move the contents. A zoom
    // followed by centerOn can therefore emit geometryChanged more than once.
    SetGeometryChangedFlag();
    QGraphicsView::scrollContentsBy(dx, dy);
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0 || !preview) {
        // Horizontal scrolling and touchpad phases without a vertical step.
        event->ignore();
        return;
    }
    const QPoint cursor = viewport()->mapFromGlobal(event->globalPosition().toPoint());
    const qint64 t = now();
    // The anchor is the scene point under the pointer when the gesture began. Keeping it for the
    // whole gesture stops the rounding of scroll positions from adding up as drift. A negative
    // wheelTime means no wheel step yet.
    if (wheelTime < 0 || t - wheelTime > kWheelGestureMilliseconds)
        wheelAnchor = mapToScene(cursor);
    wheelTime = t;
    const QPointF centre = mapToScene(QPoint((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2));
    // The factors are reciprocal, so one step out and one step in return to the same zoom.
    const double factor = delta < 0 ? 0.9 : 1.1111111111111112;
    preview->setZoomFactor(preview->ZoomFactor() * factor);
    event->ignore();
    const double z = preview->ZoomFactor();
    setTransform(QTransform::fromScale(z, z));
    const QPointF p = mapToScene(cursor);
    // Shifts the centre by as much as the zoom moved the anchor away from the pointer. With the
    // centre at 100, the pointer 50 pixels to its right and the zoom going from 1 to 0.9, p is
    // about 155.6 and the anchor 150, so the new centre is about 94.4.
    centerOn(centre - (p - wheelAnchor));
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    if (!zoomDrag)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 0);
    pen.setDashPattern({4.0, 4.0});
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    const qint64 t = now();
    // Mouse moves also cause repaints; the time check keeps them from speeding up the dashes.
    if (t >= nextPhaseStep) {
        phase = (phase + 1) % 8;
        nextPhaseStep = t + kMarchingAntsMilliseconds;
    }
    // The pointer as the last move event gave it (the global cursor
    // position, which not every platform reports while a button is held).
    QPoint a, b;
    GetGoodDragPoints(a, b);
    const QLine sides[4] = {QLine(a.x(), a.y(), b.x(), a.y()), QLine(a.x(), b.y(), b.x(), b.y()),
                            QLine(a.x(), a.y(), a.x(), b.y()), QLine(b.x(), a.y(), b.x(), b.y())};
    // The pattern repeats every 8 units. A falling offset moves the dashes along each line, and
    // the white pass, 4 units apart from the black one, fills its gaps, so the outline shows on
    // light and dark images.
    pen.setDashOffset(7 - phase);
    painter.setPen(pen);
    painter.drawLines(sides, 4);
    pen.setColor(Qt::white);
    pen.setDashOffset(11 - phase);
    painter.setPen(pen);
    painter.drawLines(sides, 4);
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (tool == InPreviewTool) {
            // The scene's items get the press first; only a press that none of them accepts shows
            // the original.
            QGraphicsView::mousePressEvent(event);
            if (event->isAccepted())
                return; // a region item took it
            if (preview)
                preview->setShowOriginal(true);
            RepaintScene();
            return;
        }
        if (preview)
            preview->setShowOriginal(true);
        RepaintScene();
    }
    if (mode == ZoomInTool) {
        event->accept();
        if (event->button() == Qt::LeftButton) {
            zoomDrag = true;
            pressPosition = event->pos();
            cursorPosition = event->pos();
            marchingAntsTimer.start(kMarchingAntsMilliseconds);
        }
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (mode == ZoomInTool) {
        event->accept();
        if (zoomDrag)
            cursorPosition = event->pos();
        const QPoint d = event->pos() - pressPosition;
        // Movement within the click tolerance asks for no repaint here.
        if (zoomDrag && !(std::abs(d.x()) <= kClickSlop && std::abs(d.y()) <= kClickSlop))
            RepaintScene();
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // buttons() holds what is still pressed after this release, so another button was let go and
    // the left-button action continues.
    if (event->buttons() & Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    // A held space bar keeps the original on show after the mouse button is released.
    if (!SpaceBarHeld() && preview)
        preview->setShowOriginal(false);
    RepaintScene();
    if (mode == ZoomInTool && zoomDrag) {
        event->accept();
        zoomDrag = false;
        marchingAntsTimer.stop();
        cursorPosition = event->pos();
        QPoint topLeft, bottomRight;
        GetGoodDragPoints(topLeft, bottomRight);
        // Exceeding the tolerance in one direction is enough: 6 by 2 pixels zooms to the area, 5
        // by 5 counts as a click.
        if (bottomRight.x() - topLeft.x() > kClickSlop || bottomRight.y() - topLeft.y() > kClickSlop) {
            ZoomInArea(topLeft, bottomRight);
        } else {
            // Mapped before ZoomIn changes the transform. The corner is already limited to the
            // image, so a click beside it zooms at the nearest edge.
            const QPointF point = mapToScene(topLeft);
            ZoomIn();
            centerOn(point);
            // ZoomIn emitted before the view was centred; this signal reports the final position.
            emit geometryChanged(RedrawViewChanged);
        }
        RepaintScene();
        return;
    }
    if (mode == ZoomOutMode) {
        const QPointF point = mapToScene(event->pos());
        ZoomOut();
        centerOn(point);
        emit geometryChanged(RedrawViewChanged);
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}
