#pragma once
// One version of the live preview: the host's pixels of the visible part of
// the image, read at a reduced render size, run through the filter's 8-bit
// pipeline stage by stage on Qt's global thread pool, the output pasted over
// the source, and both turned into display pixmaps (preview pixels,
// colour-corrected by the host).
//
// Coordinate spaces: image pixels are the layer's pixels; preview pixels are
// image pixels times the zoom (the whole preview measures previewSize);
// render pixels are the whole layer scaled to the size of renderRect. The
// render scale of a run is layer size over render size, at least 1.
//
// Every operation runs on the GUI thread; only each stage's division into
// tasks and the tasks' Process run on the pool (PooledPreviewStage), and
// stage completions come back through the watcher. The owner (the tile
// renderer) cancels and waits before destroying a tile.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "filter/base/FilterParameters.h"
#include "filter/base/MVResult.h"
#include "filter/base/Progress.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"
#include "image/pixels/Image.h"
#include "ui/preview/PreviewErrorException.h"

class PooledPreviewStage;

// The preview's cancel test: one flag written by the GUI thread and read by
// the tasks.
class PreviewRenderAbortTester : public AbortTester
{
public:
    bool Test() const override { return abortRequested.load(std::memory_order_acquire) != 0; }
    void TestThrow() const override
    {
        if (Test())
            throw RenderAbortException();
    }
    ~PreviewRenderAbortTester() override = default;

    std::atomic<int32_t> abortRequested{0};
};

// The preview's task functor and reduce rule (its own copies of the final
// render's).
namespace PreviewTileTasks {

class ProcessTask
{
public:
    using result_type = MVResult;
    // 0 when the task returns, -108 for std::bad_alloc, 1 for a cancel, -1
    // for any other exception; nothing escapes.
    virtual MVResult operator()(boost::shared_ptr<RenderStageTask<unsigned char>> task) const;
    virtual ~ProcessTask() = default;
};

// -108 always wins; -1 replaces 0 and 1; 1 replaces 0; 0 changes nothing.
void ReduceTaskResults(MVResult& result, MVResult const& taskResult);

} // namespace PreviewTileTasks

class PreviewTile : public QObject
{
    Q_OBJECT

public:
    // tileScale: 3.0 for the low-resolution tile, 1.0 for the full-resolution one.
    explicit PreviewTile(double tileScale);
    ~PreviewTile() override;

    // The size of the whole preview in preview pixels for a zoom: below a
    // zoom of 2 each side a multiple of (int)tileScale, at least 1.
    static Vector2<int> CalculatePreviewSize(double zoom, double tileScale);

    // A new view geometry; aborts a running stage.
    void SetGeometryParameters(QRectF const& visibleImage, QRectF const& visiblePreview, Vector2<int> const& size,
                               double zoom);
    // The source pixmap of the visible part, read and made first when stale;
    // null when either is due while another guarded section is active. Host
    // read and allocation failures leave it as exceptions.
    QPixmap* GetUnprocessedPixmap();
    // Reads the host's pixels of the visible part when they are stale and
    // leaves the source pixmap to be made later (a run needs the pixels
    // only); false, the source still stale, when the read is due while
    // another guarded section is active, when the geometry changed during
    // the read, or without a host. Failures as GetUnprocessedPixmap's.
    bool ReadSource();
    // The processed pixmap, or null while it is stale.
    QPixmap* GetProcessedPixmap();
    // Starts a run of the whole pipeline, or only aborts the running stage.
    // Failures before the first stage leave it as exceptions; a stale source
    // drops the run with forcePipelineRerun.
    void StartProcessing();
    bool isRunning() const;
    // Aborts a running stage.
    void Cancel();
    // The run's progress, 0 to 1.
    double Progress() const;

    double TileScale() const { return tileScale; }
    bool SourceStale() const { return sourceStale; }
    bool SourcePixmapStale() const { return sourceStale || sourcePixmapStale; }
    bool ResultStale() const { return resultStale; }
    void SetResultStale() { resultStale = true; }
    IntRect const& RenderRect() const { return renderRect; }
    IntRect const& TargetRect() const { return targetRect; }
    // The selection at the render scale of the last start.
    IntRect const& ScaledSelection() const { return renderParameters.scaledSelectionArea; }
    boost::shared_ptr<Image<unsigned char>> const& SourceImage() const { return sourceImage; }
    boost::shared_ptr<Image<unsigned char>> const& ResultImage() const { return resultImage; }
    QRectF const& DisplayRect() const { return displayRect; }
    QFuture<MVResult> const& Future() const { return future; }
    bool AbortRequested() const { return abortTester.Test(); }

    // An empty rect releases the image; an image of the same width, height
    // and organisation keeps its buffer and moves onto rect; otherwise a new
    // image replaces it.
    static void AllocateImageIfNecessary(boost::shared_ptr<Image<unsigned char>>& image,
                                         PixelOrganization const& organization, IntRect const& rect);

signals:
    void processDone();
    void renderingError(PreviewErrorException error);
    void forcePipelineRerun();

public slots:
    void advanceStage();
    void OnFutureCanceled();

private:
    void SetTargetPreviewSize(Vector2<int> const& size, double zoom);
    // ReadSource's work, inside the caller's guard.
    bool ReadSourceGuarded();
    void GetPixmapForDisplay(boost::shared_ptr<Image<unsigned char>> const& image, QPixmap& pixmap,
                             QRectF const& area);
    void CancelFromError();
    // Ends the run because the source or the geometry changed under it.
    void DropRun();
    void StartNextStage();
    void FinishRun();

    boost::shared_ptr<Image<unsigned char>> resultImage;
    QPixmap processedPixmap;
    QPixmap unprocessedPixmap;
    double tileScale;
    IntRect renderRect;
    IntRect targetRect;
    boost::shared_ptr<Image<unsigned char>> displayImage;
    PreviewRenderAbortTester abortTester;
    QFuture<MVResult> future;
    QFutureWatcher<MVResult> watcher;
    // The stage on the pool (its division, its tasks, their progress).
    std::shared_ptr<PooledPreviewStage> stageRun;
    size_t currentStage = 0;
    std::vector<boost::shared_ptr<RenderStage<unsigned char>>> stages;
    RenderParameters<unsigned char> renderParameters;
    FilterParametersMap parameters;
    boost::shared_ptr<Image<unsigned char>> inputImage;
    boost::shared_ptr<SingleChannelImage<unsigned char>> selectionMask;
    double totalStageWeight = 0.0;
    double completedStageWeight = 0.0;
    double currentStageWeight = 0.0;
    QRectF displayRect;
    QRectF visibleImageRect;
    QRectF visiblePreviewRect;
    Vector2<int> previewSize;
    double zoom = 0.0;
    bool sourceStale = true;
    // The source pixels are read, their pixmap is not made yet.
    bool sourcePixmapStale = true;
    bool resultStale = true;
    bool running = false;
    bool errorShown = false;
    boost::shared_ptr<Image<unsigned char>> sourceImage;
    boost::shared_ptr<Image<unsigned char>> correctedImage;
    uint32_t generation = 1;
    uint32_t startedGeneration = 0;
    // The first failure of a stage before the last one in this run (0: none).
    int stageFailure = 0;
    // A stage of this run has been started (the watcher follows this run).
    bool stageStarted = false;
};
