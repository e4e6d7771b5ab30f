/*
 * Scales images in parallel by cutting the destination into pieces and running each as a call on
 * the global thread pool. GetTileDataForScaling makes the tiles, StartTiles queues them behind one
 * future, and ScaleTile scales one piece and turns exceptions into a result code. The non-blocking
 * functions return the future at once; the blocking ones wait for it and call
 * ThreadHandOff::Receive before they read the code. A cancelled future carries no result, which
 * the blocking functions report as Cancelled.
 */
#include "image/scaling/ImageResize.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include "filter/base/ThreadHandOff.h"

namespace ImageResize {

namespace {

// One job's tiles on the pool. Each tile runs as its own pooled call; results
// fold in one at a time under a mutex, in completion order, with the one
// severity rule (-108 over -1 over 1 over 0), and the last tile to end
// publishes the combined code through the job's promise. A cancelled future
// makes tiles that have not started yet skip their work.
template <typename T>
struct TileJob
{
    std::vector<boost::shared_ptr<ScaleTileData<T>>> tiles;
    QPromise<MVResult> promise;
    // Guards combined and remaining once the first tile is queued.
    std::mutex mutex;
    MVResult combined{0};
    size_t remaining = 0;
};

template <typename T>
QFuture<MVResult> StartTiles(std::vector<boost::shared_ptr<ScaleTileData<T>>> const& tiles)
{
    auto job = std::make_shared<TileJob<T>>();
    // A copy, so the caller may clear or refill its own list while tiles run. Each queued call
    // holds job, which keeps the tiles and the promise alive until the last one ends.
    job->tiles = tiles;
    job->remaining = tiles.size();
    job->promise.start();
    QFuture<MVResult> future = job->promise.future();
    // Without tiles no pooled call would finish the promise, and a waiter would block forever.
    if (tiles.empty()) {
        job->promise.addResult(MVResult(0));
        job->promise.finish();
        return future;
    }
    QThreadPool* const pool = QThreadPool::globalInstance();
    for (size_t i = 0; i < tiles.size(); ++i) {
        QRunnable* runnable = QRunnable::create([job, i] {
            ThreadHandOff::Receive();
            // A skipped tile counts as 0 and still lowers remaining below, so a cancelled job also
            // finishes and wakes its waiters.
            const MVResult result = job->promise.isCanceled() ? MVResult(0) : ScaleTile<T>()(job->tiles[i]);
            ThreadHandOff::Publish();
            std::lock_guard<std::mutex> locked(job->mutex);
            ReduceTaskResults(job->combined, result);
            if (--job->remaining == 0) {
                // Once the future is cancelled, addResult stores nothing, so isResultReadyAt(0)
                // stays false for the caller.
                job->promise.addResult(job->combined);
                job->promise.finish();
            }
        });
        // Has to come before start, since the tile may reach its Receive on another thread at
        // once.
        ThreadHandOff::Publish();
        pool->start(runnable);
    }
    return future;
}

} // namespace

template <typename T>
MVResult ScaleTile<T>::operator()(boost::shared_ptr<ScaleTileData<T>> const& tile) const
{
    ThreadHandOff::Receive();
    const MVResult r = RunCatchingRenderExceptions([&] {
        // tile->dst spans one piece while srcRect and dstRect describe the whole scaling, so all
        // pieces use the same mapping between source and destination.
        MVImageUtils::ScaleImage<T>(*tile->dst, *tile->src, tile->srcRect, tile->dstRect, tile->interpolation);
    });
    ThreadHandOff::Publish();
    // Scaling has no cancel of its own: every exception but the allocation failure is an error.
    return r.code == MVResult::Cancelled ? MVResult(MVResult::Error) : r;
}

template <typename T>
std::vector<boost::shared_ptr<ScaleTileData<T>>> GetTileDataForScaling(boost::shared_ptr<Image<T>>& dst,
                                                                       boost::shared_ptr<Image<T>> const& src,
                                                                       IntRect const& srcRect, IntRect const& dstRect,
                                                                       MVImageUtils::Interpolation interpolation,
                                                                       int count)
{
    std::vector<boost::shared_ptr<ScaleTileData<T>>> tiles;
    // A count below 1 is treated as 1. Empty pieces are dropped below, so the list may even end up
    // empty, which StartTiles handles.
    const std::vector<IntRect> pieces = dst->buffer.rect.DivideIntoSquares(unsigned(std::max(count, 1)));
    tiles.reserve(pieces.size());
    for (IntRect const& piece : pieces) {
        if (piece.IsEmpty())
            continue;
        boost::shared_ptr<ScaleTileData<T>> tile(new ScaleTileData<T>);
        tile->dst.reset(new Image<T>(*dst, piece));
        tile->src = src;
        tile->srcRect = srcRect;
        tile->dstRect = dstRect;
        tile->interpolation = interpolation;
        tiles.push_back(tile);
    }
    return tiles;
}

template <typename T>
QFuture<MVResult> ScaleImage_Threaded_NonBlocking(std::vector<boost::shared_ptr<ScaleTileData<T>>>& tiles)
{
    return StartTiles<T>(tiles);
}

template <typename T>
MVResult ScaleImage_Threaded_Blocking(std::vector<boost::shared_ptr<ScaleTileData<T>>> const& tiles)
{
    QFuture<MVResult> future = StartTiles<T>(tiles);
    // The wait holds the calling thread. Called from a task on the same global pool, it would take
    // away a thread that the tiles need.
    future.waitForFinished();
    ThreadHandOff::Receive();
    return future.isResultReadyAt(0) ? future.result() : MVResult(MVResult::Cancelled);
}

QFuture<MVResult> StartPreviewScaling(boost::shared_ptr<Image<unsigned char>> dst,
                                      boost::shared_ptr<Image<unsigned char>> src, IntRect const& srcRect,
                                      IntRect const& dstRect)
{
    const double ratio = double(srcRect.Width()) / double(dstRect.Width());
    // The widths alone decide: 2000 to 500 gives 4 and Tent, 200 to 800 gives 0.25 and
    // NearestNeighbor. A zero destination width gives infinity or, if the source width is zero
    // too, NaN, and both take Tent.
    const MVImageUtils::Interpolation interpolation =
        (ratio >= 1.0 || std::isnan(ratio)) ? MVImageUtils::Tent : MVImageUtils::NearestNeighbor;
    const auto tiles =
        GetTileDataForScaling<unsigned char>(dst, src, srcRect, dstRect, interpolation, QThread::idealThreadCount());
    return StartTiles<unsigned char>(tiles);
}

MVResult ScalePreviewImage(boost::shared_ptr<Image<unsigned char>> dst, boost::shared_ptr<Image<unsigned char>> src,
                           IntRect const& srcRect, IntRect const& dstRect)
{
    QFuture<MVResult> future = StartPreviewScaling(dst, src, srcRect, dstRect);
    future.waitForFinished();
    ThreadHandOff::Receive();
    return future.isResultReadyAt(0) ? future.result() : MVResult(MVResult::Cancelled);
}

// The template bodies are in this file, so other files can link only against the pixel types
// listed here; a further type needs its own lines.
template struct ScaleTile<unsigned char>;
template struct ScaleTile<unsigned short>;
template std::vector<boost::shared_ptr<ScaleTileData<unsigned char>>> GetTileDataForScaling<unsigned char>(
    boost::shared_ptr<Image<unsigned char>>&, boost::shared_ptr<Image<unsigned char>> const&, IntRect const&,
    IntRect const&, MVImageUtils::Interpolation, int);
template std::vector<boost::shared_ptr<ScaleTileData<unsigned short>>> GetTileDataForScaling<unsigned short>(
    boost::shared_ptr<Image<unsigned short>>&, boost::shared_ptr<Image<unsigned short>> const&, IntRect const&,
    IntRect const&, MVImageUtils::Interpolation, int);
template QFuture<MVResult> ScaleImage_Threaded_NonBlocking<unsigned char>(
    std::vector<boost::shared_ptr<ScaleTileData<unsigned char>>>&);
template QFuture<MVResult> ScaleImage_Threaded_NonBlocking<unsigned short>(
    std::vector<boost::shared_ptr<ScaleTileData<unsigned short>>>&);
template MVResult ScaleImage_Threaded_Blocking<unsigned char>(
    std::vector<boost::shared_ptr<ScaleTileData<unsigned char>>> const&);
template MVResult ScaleImage_Threaded_Blocking<unsigned short>(
    std::vector<boost::shared_ptr<ScaleTileData<unsigned short>>> const&);

} // namespace ImageResize
