#pragma once
// The model and painter of the filter dialog's live preview. Scene
// coordinates are host layer pixels at zoom 1; the scene has no items of its
// own: its background pass paints a grey surround, the transparency matte,
// the best available preview pixmap with a soft drop shadow, half of the
// unfiltered source in split mode, a progress bar and the document name. It
// owns the tile renderer, asks it for passes, cancels them and paints
// whatever it has. GUI thread only.
//
// The dialog connects FilterStep1(), FilterStep2() and
// rerunFilterComingSoon() to RunFilterStep1(), RunFilterStep2() and
// abortRendering(), and answers forcePipelineRerun() with a parameter-change
// redraw.
#include <functional>

#include <QElapsedTimer>
#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QTimer>

#include "filter/base/FilterParameters.h"
#include "ui/preview/PreviewErrorException.h"
#include "ui/preview/PreviewTypes.h"
#include "ui/preview/TileRenderer.h"

class IHostAdapter;
class QPainter;

// Registers the preview's compiled-in pictures (cursors, shadow corner); the
// scene and the view call it, repeated calls do nothing.
void InitPreviewResources();

class Preview : public QGraphicsScene
{
    Q_OBJECT

public:
    // Shows an error: title and text. The default is a critical message box
    // over the application's focus widget with one OK button; tests install
    // their own.
    using ErrorPresenter = std::function<void(QString const& title, QString const& text)>;

    Preview(QObject* parent, IHostAdapter* host);
    // Cancels the renderer and waits for both tiles first.
    ~Preview() override;

    void setZoomFactor(double zoom);
    double ZoomFactor() const { return zoomFactor; }
    // Adopts the current host image: scene rectangle, document name.
    void NewImage();
    // Cancels and waits until both tiles are idle; true.
    bool CancelAllProcessing();
    void drawborder(QPainter* painter, int x, int y, int width, int height);

    bool GeometryChangedFlag() const { return geometryChanged; }
    void SetGeometryChangedFlag() { geometryChanged = true; }
    bool GeometryKnown() const { return geometryKnown; }
    bool ErrorShown() const { return errorShown; }
    bool ShowOriginal() const { return showOriginal; }
    SPLITMODE SplitMode() const { return splitMode; }
    int LabelHeight() const { return labelHeight; }
    int LabelWidth() const { return labelWidth; }
    QString LabelText() const { return labelText; }
    double DisplayedProgress() const { return displayedProgress; }
    bool ProgressTimerActive() const { return progressTimer.isActive(); }
    int ImageOriginX() const { return originX; }
    int ImageOriginY() const { return originY; }
    TileRenderer& Renderer() { return renderer; }
    void SetErrorPresenter(ErrorPresenter presenter) { errorPresenter = std::move(presenter); }

    // The checkerboard tile: 2 size x 2 size, colour 1 in the top-left and
    // bottom-right squares.
    static QImage CheckerboardImage(int size, QColor const& color1, QColor const& color2);

signals:
    void CurrentRectangleChanged(QRectF Footprint);
    void CurrentZoomChanged(double newZoom);
    void forcePipelineRerun();

public slots:
    void GeometryHasChanged();
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(SPLITMODE newMode);
    void showError(PreviewErrorException e);
    void setShowOriginal(bool Original);
    void allDone();
    void forwardRerunRequest();
    void updateProgress();

protected:
    void drawBackground(QPainter* painter, QRectF const& exposed) override;

private:
    void PaintPass(QPainter* painter, QRectF const& exposed);
    void DrawProgressBar(QPainter* painter, int viewportWidth, int viewportHeight);
    // A failure of a pass or a preview step: reported once, painting stops
    // until the parameters or the geometry change. The box opens outside the
    // paint event.
    void PassFailed(PreviewErrorException const& e);
    bool ParametersEqualSnapshot() const;
    QRectF ViewportRect() const;

    IHostAdapter* host;
    double zoomFactor = 0.0;
    bool geometryChanged = true;
    bool showOriginal = false;
    QElapsedTimer progressClock;
    TileRenderer renderer;
    int originX = 0;
    int originY = 0;
    bool geometryKnown = false;
    SPLITMODE splitMode = 0;
    bool errorBoxOpen = false;
    bool errorShown = false;
    QMap<int, QVariant> parameterSnapshot;
    double displayedProgress = 0.0;
    QFont labelFont;
    int labelWidth = 0;
    int labelHeight = 0;
    QString labelText;
    bool painting = false;
    QImage cornerBottomRight, cornerBottomLeft, cornerTopRight, cornerTopLeft;
    QTimer progressTimer;
    QElapsedTimer progressDeadlineClock;
    qint64 progressDeadline = 0; // on progressDeadlineClock, in ms
    ErrorPresenter errorPresenter;
};
