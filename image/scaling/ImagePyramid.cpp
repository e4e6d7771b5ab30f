/*
 * Builds ever smaller copies of an 8-bit image and its optional mask in the background and picks
 * one for a scaled read. initialize allocates all levels up front and calls advancePyramid, which
 * starts the tiles that fill one level from the level before it. The watcher's finish calls
 * advancePyramid again, until the last level is counted and PyramidCompleted is emitted. Choose
 * hands out levels below finishedLevels, so a half-built level is not read. Running tiles are
 * waited for before levels are released or replaced.
 */
#include "image/scaling/ImagePyramid.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QThread>

#include "filter/base/ThreadHandOff.h"

ImagePyramid::ImagePyramid()
{
    clear();
    // Only the level handed to the watcher last may advance the chain: a
    // finish reported for a level that clear() stopped is dropped.
    connect(&watcher, &QFutureWatcher<MVResult>::finished, this, [this] {
        if (!watching)
            return;
        watching = false;
        advancePyramid();
    });
}

ImagePyramid::~ImagePyramid()
{
    // Not clear(), which would also process events while the object is being destroyed.
    StopRunningLevel();
}

void ImagePyramid::StopRunningLevel()
{
    // Set even when nothing runs: the finish of a level that has just ended may still be queued.
    watching = false;
    if (future.isRunning()) {
        future.cancel();
        future.waitForFinished();
    }
    ThreadHandOff::Receive();
}

int ImagePyramid::LevelCountFor(int shorterSide)
{
    if (shorterSide < 1)
        return 1;
    // A shorter side of 1000 gives q = 9.97, so 9 - 5 + 1 = 5 levels, the last about 62 pixels on
    // that side. Below 64 the source is the only level.
    const float q = std::log(float(shorterSide)) / std::log(2.0f);
    return std::max(0, int(std::floor(q)) - 5) + 1;
}

int ImagePyramid::initialize(boost::shared_ptr<Image<unsigned char>>& source,
                             boost::shared_ptr<SingleChannelImage<unsigned char>>& mask)
{
    // Tiles of a level still being built write into the levels replaced below:
    // stop them first, and forget the stopped level's result.
    StopRunningLevel();
    future = QFuture<MVResult>();
    try {
        hasMask = bool(mask);
        IntRect r = source->buffer.rect;
        const int n = LevelCountFor(std::min(r.Width(), r.Height()));
        levels.assign(size_t(n), nullptr);
        maskLevels.assign(hasMask ? size_t(n) : 0, nullptr);
        levels[0] = source;
        if (hasMask) {
            boost::shared_ptr<Image<unsigned char>> m0(
                new Image<unsigned char>(PixelOrganization::SingleChannel(), r));
            // Pixels that the mask does not cover stay 0, and the mask levels get the same
            // rectangles as the image levels.
            m0->Fill(0, r);
            CopyOverlap<unsigned char>(*mask, *m0);
            maskLevels[0] = m0;
        }
        for (int k = 1; k < n; ++k) {
            r.ZoomOut(2);
            levels[size_t(k)].reset(new Image<unsigned char>(source->organization, r));
            if (hasMask)
                maskLevels[size_t(k)].reset(new Image<unsigned char>(PixelOrganization::SingleChannel(), r));
        }
        // The next call raises this to 1, as level 0 needs no building. With a single level,
        // PyramidCompleted is therefore emitted before initialize returns.
        finishedLevels = 0;
        advancePyramid();
        return 0;
    } catch (std::bad_alloc const&) {
        clear();
        return MVResult::OutOfMemory;
    } catch (...) {
        clear();
        return MVResult::Error;
    }
}

void ImagePyramid::advancePyramid()
{
    if (clearing)
        return;
    ThreadHandOff::Receive();
    // A call after completion has no level left to build.
    if (!levels.empty() && finishedLevels >= int(levels.size()))
        return;
    // Counts the level whose tiles have just ended, or level 0 on the first call. If that level
    // failed, clear() below sets the count back to 0.
    finishedLevels += 1;
    const int tileCount = std::max(1, QThread::idealThreadCount() / 2);
    if (future.isResultReadyAt(0)) {
        const MVResult r = future.result();
        if (r.code != 0) {
            clear();
            return;
        }
    }
    if (levels.empty())
        return;
    if ((finishedLevels != 0 && finishedLevels == int(levels.size())) || future.isRunning()) {
        tiles.clear();
        maskTiles.clear();
        Q_EMIT PyramidCompleted();
        return;
    }
    const size_t i = size_t(finishedLevels);
    try {
        tiles = ImageResize::GetTileDataForScaling<unsigned char>(levels[i], levels[i - 1], levels[i - 1]->Rect(),
                                                                  levels[i]->Rect(), MVImageUtils::Tent, tileCount);
        maskTiles.clear();
        if (hasMask) {
            maskTiles = ImageResize::GetTileDataForScaling<unsigned char>(
                maskLevels[i], maskLevels[i - 1], maskLevels[i - 1]->Rect(), maskLevels[i]->Rect(),
                MVImageUtils::Tent, tileCount);
            // Image and mask tiles share one future, so a level is counted when both are done.
            tiles.insert(tiles.end(), maskTiles.begin(), maskTiles.end());
        }
        future = ImageResize::ScaleImage_Threaded_NonBlocking<unsigned char>(tiles);
    } catch (...) {
        clear();
        return;
    }
    if (future.isFinished()) {
        advancePyramid();
    } else {
        watching = true;
        watcher.setFuture(future);
    }
}

boost::shared_ptr<Image<unsigned char>> ImagePyramid::Choose(
    std::vector<boost::shared_ptr<Image<unsigned char>>> const& from, IntRect const& request) const
{
    if (finishedLevels < 1 || from.empty() || levels.empty())
        return nullptr;
    IntRect const& r0 = levels[0]->Rect();
    const float a = std::log(float(std::min(r0.Width(), r0.Height()))) / std::log(2.0f);
    const float b = std::log(float(std::min(request.Width(), request.Height()))) / std::log(2.0f);
    const double d = std::floor(double(a) - double(b));
    int index = 0;
    // With a source side of 1000 and a request of 300, log2(1000 / 300) = 1.74 gives level 1,
    // whose 500 pixels still cover 300. While only level 0 is finished, the cap gives 0. A request
    // with a zero side makes d infinite and keeps index 0.
    if (std::isfinite(d) && d >= 0)
        index = int(std::min(d, double(std::min(finishedLevels, int(from.size())) - 1)));
    if (request.EnclosedBy(r0))
        return from[size_t(index)];
    return from[0];
}

boost::shared_ptr<Image<unsigned char>> ImagePyramid::getImage(IntRect& request)
{
    return Choose(levels, request);
}

boost::shared_ptr<Image<unsigned char>> ImagePyramid::getMask(IntRect& request)
{
    return Choose(maskLevels, request);
}

void ImagePyramid::clear()
{
    // Tiles already running finish (they write into the levels), the others
    // never start; the wait blocks without spinning.
    clearing = true;
    StopRunningLevel();
    QCoreApplication::processEvents();
    clearing = false;
    finishedLevels = 0;
    levels.clear();
    maskLevels.clear();
    tiles.clear();
    maskTiles.clear();
    hasMask = false;
    // A stale result of the previous build must not clear the next one.
    future = QFuture<MVResult>();
}
