#pragma once
// The widget that shows the preview scene: the selected tool (hand, zoom,
// in-preview region editing) and the temporary modes of the Control and Alt
// keys and the space bar, their cursors and drag modes, fixed zoom steps,
// wheel zoom about the cursor, fit, 1:1, zoom to a dragged rectangle shown as
// marching ants, recentring for the navigator, and the unfiltered image while
// the left button is held. Every change of zoom, scroll position or size is
// reported as geometryChanged(RedrawViewChanged). GUI thread only.
//
// The view never takes keyboard focus: the dialog sends it the key events
// (Control, Alt) and calls spacePressed() / spaceReleased() for the space
// bar.
#include <functional>

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QTimer>

#include "ui/preview/PreviewTypes.h"

class IHostAdapter;
class Preview;
class QMenu;

class PreviewView : public QGraphicsView
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    enum Tool : int { NoTool = 0, HandTool = 1, ZoomInTool = 2, ZoomOutMode = 3, InPreviewTool = 4 };

    // The fixed zoom steps, descending.
    static constexpr int kZoomStepCount = 25;
    static const double ZoomFactorList[kZoomStepCount];

    // The scene is the dialog's Preview; the host adapter is not used.
    PreviewView(IHostAdapter* host, QGraphicsScene* scene, QWidget* parent = nullptr);
    ~PreviewView() override;

    // Leaves the preview scene for good; the scene calls it while it is
    // destroyed, so that no later resize or scroll reaches it.
    void DetachPreview();

    // Adopts a new host image; zooms to fit 1 ms later when the filter's
    // preview start hint asks for it.
    void NewImage();
    void LoadProperCursor();
    void GetGoodDragPoints(QPoint& topLeft, QPoint& bottomRight);

    void SetContextMenu(QMenu* menu) { contextMenu = menu; }
    // The clock of the wheel gestures; tests inject their own.
    void SetClock(Clock clock) { now = std::move(clock); }

    int CurrentTool() const { return tool; }
    int CurrentMode() const { return mode; }
    bool ZoomDragging() const { return zoomDrag; }
    int MarchingAntsPhase() const { return phase; }
    QPointF WheelAnchor() const { return wheelAnchor; }

    // The zoom steps' next value above and below a zoom factor.
    static double NextZoomIn(double zoom);
    static double NextZoomOut(double zoom);

signals:
    void geometryChanged(RedrawReason reason);

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    void ZoomInArea(QPoint P0, QPoint P1);
    void recenterView(double RelativeX, double RelativeY);
    void useHandDrag();
    void useZoomTool();
    void useInPreviewTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Sets the scene's zoom (which clamps it) and scales the view by the result.
    void ApplyZoom(double zoom);
    void RepaintScene();
    void SetGeometryChangedFlag();
    bool SpaceBarHeld() const;

    Preview* preview;
    qint64 wheelTime = -1; // ms on the clock; -1 before the first wheel event
    QPointF wheelAnchor;
    QPoint pressPosition;
    QPoint cursorPosition;
    bool zoomDrag = false;
    int tool = NoTool;
    int mode = NoTool;
    QMenu* contextMenu = nullptr;
    QTimer marchingAntsTimer;
    int phase = 0;
    qint64 nextPhaseStep = 0;
    Clock now;
};
