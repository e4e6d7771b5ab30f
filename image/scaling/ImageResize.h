#pragma once
// Threaded scaling: one resampling job cut into near-square destination tiles
// that run on Qt's global thread pool, each writing its own square through a
// view of the destination; the tiles' results reduce to one MVResult.
#include <vector>

#include <QFuture>
#include <boost/shared_ptr.hpp>

#include "filter/base/MVResult.h"
#include "image/pixels/Image.h"
#include "image/scaling/Resampling.h"

namespace ImageResize {

template <typename T>
struct ScaleTileData
{
    boost::shared_ptr<Image<T>> dst;  // a view of the destination over this tile
    boost::shared_ptr<Image<T>> src;  // the whole source, shared by every tile
    IntRect srcRect;                  // the job's source rectangle
    IntRect dstRect;                  // the job's destination rectangle
    MVImageUtils::Interpolation interpolation = MVImageUtils::Tent;
};

// The map functor: scales one tile; std::bad_alloc gives -108, any other
// exception -1.
template <typename T>
struct ScaleTile
{
    using result_type = MVResult;
    virtual ~ScaleTile() = default;
    virtual MVResult operator()(boost::shared_ptr<ScaleTileData<T>> const& tile) const;
};

// One tile per piece of dst's rectangle divided into count near-square pieces.
template <typename T>
std::vector<boost::shared_ptr<ScaleTileData<T>>> GetTileDataForScaling(boost::shared_ptr<Image<T>>& dst,
                                                                       boost::shared_ptr<Image<T>> const& src,
                                                                       IntRect const& srcRect, IntRect const& dstRect,
                                                                       MVImageUtils::Interpolation interpolation,
                                                                       int count);

// Starts the tiles on the global thread pool and returns at once; the
// future's one result is the combined code (-108 over -1 over 1 over 0).
// The job keeps its own copy of the tile list; the caller keeps the
// destination alive and unchanged until the future finished. Cancelling the
// future stops the tiles that have not started.
template <typename T>
QFuture<MVResult> ScaleImage_Threaded_NonBlocking(std::vector<boost::shared_ptr<ScaleTileData<T>>>& tiles);

// Runs the tiles on the global thread pool and waits for them.
template <typename T>
MVResult ScaleImage_Threaded_Blocking(std::vector<boost::shared_ptr<ScaleTileData<T>>> const& tiles);

// The preview's scale started on the pool: tent when shrinking or keeping the
// width, nearest neighbour when enlarging; QThread::idealThreadCount() tiles.
// The caller keeps dst's memory alive until the future finished.
QFuture<MVResult> StartPreviewScaling(boost::shared_ptr<Image<unsigned char>> dst,
                                      boost::shared_ptr<Image<unsigned char>> src, IntRect const& srcRect,
                                      IntRect const& dstRect);

// The same scale, blocking until it is done.
MVResult ScalePreviewImage(boost::shared_ptr<Image<unsigned char>> dst, boost::shared_ptr<Image<unsigned char>> src,
                           IntRect const& srcRect, IntRect const& dstRect);

} // namespace ImageResize
