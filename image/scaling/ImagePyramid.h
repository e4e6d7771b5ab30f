#pragma once
// The background pyramid of a host's 8-bit source image (and optionally its
// selection mask): level 0 is the source itself, each further level the
// previous one at half size, built one level at a time on the global thread
// pool. Scaled reads take the smallest finished level still at least as large
// as the request. Every operation runs on the GUI thread.
#include <vector>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <boost/shared_ptr.hpp>

#include "filter/base/MVResult.h"
#include "image/pixels/Image.h"
#include "image/scaling/ImageResize.h"

class ImagePyramid : public QObject
{
    Q_OBJECT
public:
    ImagePyramid();
    // Waits for a level still being built, so no tile writes into freed levels.
    ~ImagePyramid() override;

    // Sets up all levels and starts building: 0, or -108 / -1 after clear().
    // A level still being built is stopped first. mask may be null.
    int initialize(boost::shared_ptr<Image<unsigned char>>& source,
                   boost::shared_ptr<SingleChannelImage<unsigned char>>& mask);
    // The level serving a scaled read of request's size; null while no level
    // is finished (callers then read the unscaled source).
    boost::shared_ptr<Image<unsigned char>> getImage(IntRect& request);
    // The same choice among the mask levels; null without a mask.
    boost::shared_ptr<Image<unsigned char>> getMask(IntRect& request);
    // Stops the background work and drops every level; no PyramidCompleted()
    // comes from a level chain stopped here.
    void clear();

    int FinishedLevels() const { return finishedLevels; }
    int LevelCount() const { return int(levels.size()); }
    boost::shared_ptr<Image<unsigned char>> Level(int k) const { return levels.at(size_t(k)); }
    bool IsBuilding() const { return future.isRunning(); }
    QFutureWatcher<MVResult>& Watcher() { return watcher; }

    // Number of levels for a source whose shorter side is s.
    static int LevelCountFor(int shorterSide);

public Q_SLOTS:
    // Does nothing once every level is built.
    void advancePyramid();

Q_SIGNALS:
    void PyramidCompleted();

private:
    void StopRunningLevel();
    boost::shared_ptr<Image<unsigned char>> Choose(std::vector<boost::shared_ptr<Image<unsigned char>>> const& from,
                                                   IntRect const& request) const;

    int32_t finishedLevels = 0;
    std::vector<boost::shared_ptr<Image<unsigned char>>> levels;
    std::vector<boost::shared_ptr<Image<unsigned char>>> maskLevels;
    std::vector<boost::shared_ptr<ImageResize::ScaleTileData<unsigned char>>> tiles;
    std::vector<boost::shared_ptr<ImageResize::ScaleTileData<unsigned char>>> maskTiles;
    QFuture<MVResult> future;
    QFutureWatcher<MVResult> watcher;
    bool hasMask = false;
    bool clearing = false;  // inside clear(): the level chain does not advance
    bool watching = false;  // the watcher follows the level being built
};
