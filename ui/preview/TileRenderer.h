#pragma once
// Drives the live preview's two tiles: with progressive preview on and a zoom
// below 2 a pass renders the low-resolution tile (a third of the preview's
// width and height) first, shows it, then renders the full-resolution tile;
// otherwise the full-resolution tile alone. The two never run at once. It
// also tells the scene where to draw, which pixmap is best to show and how
// far the pass has come. GUI thread only.
#include <cstdint>

#include <QObject>
#include <QRectF>
#include <QTimer>

#include "image/geometry/Vector2.h"
#include "ui/preview/PreviewErrorException.h"
#include "ui/preview/PreviewTile.h"

class QPixmap;

class TileRenderer : public QObject
{
    Q_OBJECT

public:
    TileRenderer();
    // Destroys the members only: the owner calls CancelAndWait first.
    ~TileRenderer() override;

    // Recomputes both tiles' geometry from the scene's exposed and scene
    // rectangles, the viewport (its width and height) and the zoom; returns
    // the viewport pixel at which the preview image's top-left is drawn.
    Vector2<int> GeometryChanged(QRectF const& exposed, QRectF const& scene, QRectF const& viewport, double zoom);
    void SetGeometryParameters(QRectF const& visibleImage, QRectF const& visiblePreview, Vector2<int> const& size,
                               double zoom);
    void CancelNoWait();
    // Cancels and returns once neither tile runs. Events keep being delivered
    // meanwhile (the tiles' completions, and in a plug-in the host calls that
    // tasks hand to this thread), but no user input; no pass starts while it
    // waits.
    void CancelAndWait();
    bool ShouldDisplayProgress() const;
    double Progress() const;

    QPixmap* GetFullResSourcePixmap();
    QPixmap* GetBestSourcePixmapAvailable();
    QPixmap* GetBestPixmapAvailable();

    bool Progressive() const { return progressive; }
    bool LowResPending() const { return lowResPending; }
    bool Waiting() const { return waitDepth > 0; }
    PreviewTile& LowResTile() { return lowResTile; }
    PreviewTile& FullResTile() { return fullResTile; }
    QTimer& FullResRetryTimer() { return fullResRetryTimer; }

signals:
    void newPixmapAvailable();
    void renderingError(PreviewErrorException error);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    // Step1 lets host read and allocation failures of the tiles pass as
    // exceptions to its caller (the scene reports them).
    void Step1();
    void Step2();
    void processError(PreviewErrorException error);
    void forwardRerunRequest();
    // Run from timers: failures are reported as renderingError.
    void ProcessLowRes();
    void ProcessFullRes();
    // The full-resolution tile's source pixmap, made while its stages run.
    void MakeFullResSourcePixmap();
    void LowResProcessingDone();
    void FullResProcessingDone();

private:
    void ProcessLowResUnguarded();
    void ProcessFullResUnguarded();
    template <typename F>
    void ReportingFailures(F&& f);
    // Runs step as an event of its own, unless a pass starts or the tiles
    // are cancelled first.
    void ContinueLater(void (TileRenderer::*step)());

    bool progressive = false;
    bool lowResPending = false;
    PreviewTile lowResTile;
    PreviewTile fullResTile;
    QTimer fullResRetryTimer;
    int waitDepth = 0;
    // Changes with every pass and every cancel: a step left for later runs
    // only while it stays the same.
    uint64_t continuation = 0;
};
