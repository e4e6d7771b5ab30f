/*
 * Runs two preview tiles, a low-resolution and a full-resolution one, so that a quick result can
 * be shown before the final one. GeometryChanged cancels both and gives them the new geometry;
 * Step1 then starts the low-resolution tile in progressive mode, whose completion leads to the
 * full run, or the full tile directly. A start that finds a tile still running is retried by
 * timer. The counter continuation voids steps queued before a cancel or restart, and waitDepth
 * blocks new starts while CancelAndWait is pumping events. Failures in timed steps are reported
 * through renderingError.
 */
#include "ui/preview/TileRenderer.h"

#include <cmath>
#include <new>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"

namespace {

constexpr int kLowResRetryMilliseconds = 20;
constexpr int kFullResRetryMilliseconds = 5;
// The longest a cancel-and-wait sleeps before it looks at the tiles again.
constexpr int kWaitSliceMilliseconds = 10;

bool ProgressivePreference()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    // With a filter loaded, the preference is read from that filter's own subgroup; it defaults to
    // on.
    if (pGenFilter && pGenFilter->filter)
        settings.beginGroup(pGenFilter->filter->GetInternalFilterName());
    const QVariant value = settings.value(QString::fromLatin1(USE_PROGRESSIVE_PREVIEW_STR), true);
    // Settings kept as text come back as strings. Trimmed and lowercased, "false", "0" and blank
    // text mean off, so " False " is off; other text means on.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return !(text == QLatin1String("false") || text == QLatin1String("0") || text.isEmpty());
    }
    return value.toBool();
}

} // namespace

TileRenderer::TileRenderer() : lowResTile(3.0), fullResTile(1.0)
{
    // Queued connections can carry this type only once it is registered.
    qRegisterMetaType<PreviewErrorException>();
    // The timer keeps firing until ProcessFullResUnguarded stops it, so one start covers repeated
    // retries.
    fullResRetryTimer.setSingleShot(false);
    connect(&lowResTile, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&fullResTile, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&lowResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&fullResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&lowResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&fullResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&fullResRetryTimer, &QTimer::timeout, this, &TileRenderer::ProcessFullRes);
    progressive = false;
    lowResPending = false;
}

TileRenderer::~TileRenderer() = default;

Vector2<int> TileRenderer::GeometryChanged(QRectF const& exposed, QRectF const& scene, QRectF const& viewport,
                                           double zoom)
{
    // Decided once per geometry change; Step1, LowResProcessingDone and GetBestPixmapAvailable
    // then use the stored value. From zoom 2.0 upwards the low-resolution pass is skipped.
    progressive = ProgressivePreference() && zoom < 2.0;
    const QRectF visible = exposed.intersected(scene);
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(zoom, lowResTile.TileScale());
    const int viewportWidth = int(viewport.width());
    const int viewportHeight = int(viewport.height());

    int x, w, originX;
    // A preview wider than the viewport shows only its visible part, at origin 0; otherwise it is
    // shown whole and centred. At zoom 0.5 a visible x of 101 becomes floor(50.5 + 0.5) = 51. A
    // preview 500 wide in a viewport of 800 gets origin 150. The height is treated the same way
    // below.
    if (viewportWidth < size.x) {
        x = int(std::floor(zoom * visible.x() + 0.5));
        w = int(zoom * visible.width());
        originX = 0;
    } else {
        x = 0;
        w = size.x;
        originX = (viewportWidth - size.x) / 2;
    }
    int y, h, originY;
    if (viewportHeight < size.y) {
        y = int(std::floor(zoom * visible.y() + 0.5));
        h = int(zoom * visible.height());
        originY = 0;
    } else {
        y = 0;
        h = size.y;
        originY = (viewportHeight - size.y) / 2;
    }
    SetGeometryParameters(visible, QRectF(x, y, w, h), size, zoom);
    return Vector2<int>(originX, originY);
}

void TileRenderer::SetGeometryParameters(QRectF const& visibleImage, QRectF const& visiblePreview,
                                         Vector2<int> const& size, double zoom)
{
    // Both tiles are told to cancel before their geometry changes, so that work for the old view
    // is given up.
    CancelNoWait();
    lowResTile.SetGeometryParameters(visibleImage, visiblePreview, size, zoom);
    fullResTile.SetGeometryParameters(visibleImage, visiblePreview, size, zoom);
}

// Only requests the stop: a tile may still be running on return. Raising the counter makes steps
// already queued by ContinueLater drop out.
void TileRenderer::CancelNoWait()
{
    ++continuation;
    lowResTile.Cancel();
    fullResTile.Cancel();
}

void TileRenderer::CancelAndWait()
{
    // A counter rather than a flag, since the events handled below may call this method again.
    // While it is above zero no tile is started, otherwise the loop might not end.
    ++waitDepth;
    CancelNoWait();
    // Wakes the wait at least every slice, so that a completion that needs
    // no event of ours is seen too.
    QTimer slice;
    slice.setInterval(kWaitSliceMilliseconds);
    slice.start();
    // User input stays queued until the wait is over, while timers and the tiles' completion
    // events still get through.
    while (fullResTile.isRunning() || lowResTile.isRunning())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    --waitDepth;
}

bool TileRenderer::ShouldDisplayProgress() const
{
    return lowResTile.isRunning() || fullResTile.isRunning();
}

double TileRenderer::Progress() const
{
    return fullResTile.isRunning() ? fullResTile.Progress() : 0.0;
}

QPixmap* TileRenderer::GetFullResSourcePixmap()
{
    return fullResTile.GetUnprocessedPixmap();
}

QPixmap* TileRenderer::GetBestSourcePixmapAvailable()
{
    if (fullResTile.SourceStale())
        return lowResTile.GetUnprocessedPixmap();
    return fullResTile.GetUnprocessedPixmap();
}

// Falls back from the full result to the low-resolution result, which counts only in progressive
// mode, and last to the unprocessed low-resolution source.
QPixmap* TileRenderer::GetBestPixmapAvailable()
{
    if (!fullResTile.ResultStale())
        return fullResTile.GetProcessedPixmap();
    if (progressive && !lowResTile.ResultStale())
        return lowResTile.GetProcessedPixmap();
    return lowResTile.GetUnprocessedPixmap();
}

void TileRenderer::Step1()
{
    if (waitDepth > 0)
        return;
    // Voids slices still queued from an earlier start. The unguarded calls below let exceptions
    // reach the caller instead of turning them into renderingError.
    ++continuation;
    if (!progressive) {
        ProcessFullResUnguarded();
    } else {
        // Must be set first, because ProcessLowResUnguarded returns at once without it.
        lowResPending = true;
        ProcessLowResUnguarded();
    }
}

void TileRenderer::Step2()
{
}

void TileRenderer::processError(PreviewErrorException error)
{
    emit renderingError(error);
}

void TileRenderer::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

// Wraps the steps that are called from the event loop, through which exceptions must not escape.
template <typename F>
void TileRenderer::ReportingFailures(F&& f)
{
    try {
        f();
    } catch (std::bad_alloc const&) {
        emit renderingError(PreviewErrorException(MVResult(MVResult::OutOfMemory)));
    } catch (...) {
        emit renderingError(PreviewErrorException(MVResult(MVResult::Error)));
    }
}

void TileRenderer::ProcessLowRes()
{
    ReportingFailures([this] { ProcessLowResUnguarded(); });
}

void TileRenderer::ProcessFullRes()
{
    ReportingFailures([this] { ProcessFullResUnguarded(); });
}

// Called for its side effect: the pixmap is made now, so that it is ready when a view asks for it.
void TileRenderer::MakeFullResSourcePixmap()
{
    ReportingFailures([this] {
        if (waitDepth == 0)
            fullResTile.GetUnprocessedPixmap();
    });
}

void TileRenderer::ContinueLater(void (TileRenderer::*step)())
{
    // The step runs only if the counter is unchanged when the timer fires; a CancelNoWait or Step1
    // in between drops it.
    const uint64_t token = continuation;
    QTimer::singleShot(0, this, [this, token, step] {
        if (token == continuation)
            (this->*step)();
    });
}

void TileRenderer::ProcessLowResUnguarded()
{
    if (!lowResPending || waitDepth > 0)
        return;
    // A full-resolution retry must not fire ahead of the low-resolution run, and a full run in
    // progress gives way to it.
    fullResRetryTimer.stop();
    fullResTile.Cancel();
    if (lowResTile.isRunning() || fullResTile.isRunning()) {
        lowResPending = true;
        QTimer::singleShot(kLowResRetryMilliseconds, this, &TileRenderer::ProcessLowRes);
        return;
    }
    // Cleared before the start, because LowResProcessingDone moves on to the full run only when no
    // further low-resolution run is pending.
    lowResPending = false;
    // Made before the signal below, so that listeners have at least the unprocessed source to show
    // while the tile works.
    lowResTile.GetUnprocessedPixmap();
    lowResTile.StartProcessing();
    emit newPixmapAvailable();
}

void TileRenderer::ProcessFullResUnguarded()
{
    if (waitDepth > 0) {
        fullResRetryTimer.stop();
        return;
    }
    if (lowResTile.isRunning() || fullResTile.isRunning()) {
        // Only the full tile is cancelled; a low-resolution run is left to finish, and the timer
        // checks again every 5 ms.
        fullResTile.Cancel();
        fullResRetryTimer.start(kFullResRetryMilliseconds);
        return;
    }
    fullResRetryTimer.stop();
    // The GUI thread's share of starting the tile comes in slices, each an
    // event of its own, so that the view stays live in between: a stale
    // source is read first (a host's read may wait for scaling work of its
    // own), the run starts in the next slice, and the source pixmap (shown
    // by the split and original views) is made while the stages run.
    if (fullResTile.SourceStale() && fullResTile.ReadSource()) {
        // The next call goes on to the start. If ReadSource returns false, this slice is skipped
        // and the start follows at once.
        ContinueLater(&TileRenderer::ProcessFullRes);
        return;
    }
    fullResTile.StartProcessing();
    if (fullResTile.SourcePixmapStale())
        ContinueLater(&TileRenderer::MakeFullResSourcePixmap);
}

void TileRenderer::LowResProcessingDone()
{
    // Otherwise GetBestPixmapAvailable would go on preferring an older full result to the
    // low-resolution one just finished.
    if (progressive)
        fullResTile.SetResultStale();
    emit newPixmapAvailable();
    // A pending low-resolution run will lead here again, so the full run waits for that one. The
    // zero timer lets the tile's signal return first.
    if (!lowResPending)
        QTimer::singleShot(0, this, &TileRenderer::ProcessFullRes);
}

void TileRenderer::FullResProcessingDone()
{
    emit FullResCompleted();
    emit newPixmapAvailable();
}
