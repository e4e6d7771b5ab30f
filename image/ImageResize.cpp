/*
 * Scales an image by cutting the destination into tiles that run on the global thread pool, then
 * reduces the tile results to one. GetTileDataForScaling prepares the tiles, ScaleTile scales one
 * of them, and CombineTileResults folds in its outcome. The blocking form waits for the total,
 * while the other returns a future. Each passage between threads is bracketed by ThreadHandOff:
 * Publish before work or a result is handed over, Receive before it is used.
 */
#include "image/ImageResize.h"

#include <cmath>

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include "filter/base/ThreadHandOff.h"

namespace ImageResize {

namespace {
// Tile results combine by severity, so the outcome does not depend on the
// order in which the tiles complete.
void CombineTileResults(MVResult& combined, MVResult const& next)
{
    // The previous fold and the tile may have run on other threads, so both results are received
    // before they are read, and the new total is published for the next fold.
    ThreadHandOff::Receive();
    ReduceTaskResults(combined, next);
    ThreadHandOff::Publish();
}

// Unordered folds a result as soon as it arrives instead of holding it for its turn. Sequential
// lets one thread at a time into CombineTileResults, which is why the combined result needs no
// lock.
constexpr QtConcurrent::ReduceOptions kReduceOptions =
    QtConcurrent::ReduceOptions(QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
}

template <typename T>
MVResult ScaleTile<T>::operator()(boost::shared_ptr<ScaleTileData<T>> const& tile) const
{
    ThreadHandOff::Receive();
    // Exceptions are turned into a result code inside the task, so a failing tile is reported
    // through the reduction like a finished one.
    const MVResult r = RunCatchingRenderExceptions([&] {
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
    // The count becomes unsigned, where -1 would turn into 4294967295 pieces; the lower bound of 1
    // prevents that.
    const std::vector<IntRect> pieces = dst->buffer.rect.DivideIntoSquares(unsigned(std::max(count, 1)));
    tiles.reserve(pieces.size());
    for (IntRect const& piece : pieces) {
        // Empty pieces are dropped, so there can be fewer tiles than asked for, or none.
        if (piece.IsEmpty())
            continue;
        boost::shared_ptr<ScaleTileData<T>> tile(new ScaleTileData<T>);
        tile->dst.reset(new Image<T>(*dst, piece));
        tile->src = src;
        // Both rectangles go in whole, not cut to the piece. Each tile therefore uses the same
        // source-to-destination mapping, and neighbouring tiles agree along their shared edge.
        tile->srcRect = srcRect;
        tile->dstRect = dstRect;
        tile->interpolation = interpolation;
        tiles.push_back(tile);
    }
    return tiles;
}

// The tasks walk the caller's vector through iterators, so it must stay alive and unchanged until
// the future has finished.
template <typename T>
QFuture<MVResult> ScaleImage_Threaded_NonBlocking(std::vector<boost::shared_ptr<ScaleTileData<T>>>& tiles)
{
    ThreadHandOff::Publish();
    return QtConcurrent::mappedReduced<MVResult>(QThreadPool::globalInstance(), tiles.cbegin(), tiles.cend(),
                                                 ScaleTile<T>(), CombineTileResults, kReduceOptions);
}

// With no tiles the result is a default-constructed MVResult. The Receive after the wait makes
// what the tiles published available to the caller.
template <typename T>
MVResult ScaleImage_Threaded_Blocking(std::vector<boost::shared_ptr<ScaleTileData<T>>> const& tiles)
{
    ThreadHandOff::Publish();
    const MVResult r = QtConcurrent::blockingMappedReduced<MVResult>(
        QThreadPool::globalInstance(), tiles.cbegin(), tiles.cend(), ScaleTile<T>(), CombineTileResults, kReduceOptions);
    ThreadHandOff::Receive();
    return r;
}

MVResult ScalePreviewImage(boost::shared_ptr<Image<unsigned char>> dst, boost::shared_ptr<Image<unsigned char>> src,
                           IntRect const& srcRect, IntRect const& dstRect)
{
    const double ratio = double(srcRect.Width()) / double(dstRect.Width());
    // Only the widths choose the filter. From 800 to 400 the ratio is 2 and Tent blends source
    // pixels; from 400 to 800 it is 0.5 and NearestNeighbor repeats them. Equal widths, or 0 by 0
    // (not a number), take Tent.
    const MVImageUtils::Interpolation interpolation =
        (ratio >= 1.0 || std::isnan(ratio)) ? MVImageUtils::Tent : MVImageUtils::NearestNeighbor;
    const auto tiles =
        GetTileDataForScaling<unsigned char>(dst, src, srcRect, dstRect, interpolation, QThread::idealThreadCount());
    return ScaleImage_Threaded_Blocking<unsigned char>(tiles);
}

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
template MVResult ScaleImage_Threaded_Blocking<unsigned char>(
    std::vector<boost::shared_ptr<ScaleTileData<unsigned char>>> const&);
template MVResult ScaleImage_Threaded_Blocking<unsigned short>(
    std::vector<boost::shared_ptr<ScaleTileData<unsigned short>>> const&);

} // namespace ImageResize
