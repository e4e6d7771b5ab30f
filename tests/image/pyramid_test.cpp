/*
 * Checks that a pyramid built by pool threads gets the right number of levels, holds the pixels a
 * plain single call would give, serves a request from the right level, and survives being cleared,
 * restarted or failed. The tests attach a signal spy before initialize, because completion can
 * arrive before that call returns, then wait through Completed and compare levels with a
 * reference. Where the state between two levels matters, PoolHold keeps the global pool busy so
 * that queued tiles cannot start yet. Pixel data is seeded noise, so a misplaced row or tile would
 * show.
 */
#include <random>

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "support/TestHostMemory.h"
#include "image/scaling/ImagePyramid.h"

namespace {

// Fills the image from the raw engine output, whose sequence the standard fixes, so a seed gives
// the same bytes everywhere. The row start comes from PixelAt, which leaves the distance between
// rows open, but the 4 bytes per pixel are tied to the organization made here.
boost::shared_ptr<Image<unsigned char>> Source(IntRect const& r, unsigned seed)
{
    boost::shared_ptr<Image<unsigned char>> img(
        new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, true), r));
    std::mt19937 rng(seed);
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char* p = img->PixelAt(r.left, y);
        for (int i = 0; i < r.Width() * 4; ++i)
            p[i] = static_cast<unsigned char>(rng());
    }
    return img;
}

// The rectangles must match first, so equal pixels at another position count as different. Rows
// are compared by pixel bytes alone, without any padding between them, and the pixel size is taken
// from a, so both images need the same one.
bool Same(Image<unsigned char> const& a, Image<unsigned char> const& b)
{
    if (!(a.Rect() == b.Rect()))
        return false;
    for (int y = a.Rect().top; y < a.Rect().bottom; ++y)
        if (std::memcmp(a.PixelAt(a.Rect().left, y), b.PixelAt(a.Rect().left, y),
                        size_t(a.Width()) * size_t(a.buffer.pixelBytes)))
            return false;
    return true;
}

// Whether the pyramid signalled completion, waiting up to ms for it: a
// small pyramid on idle cores may complete inside initialize already.
bool Completed(QSignalSpy& completed, int ms)
{
    // The count has to be looked at first: wait() reacts to a signal that arrives after it starts,
    // so a completion already recorded would make it run out its time and return false.
    return completed.count() > 0 || completed.wait(ms);
}

boost::shared_ptr<SingleChannelImage<unsigned char>> NoMask()
{
    return {};
}

// Holds every thread of the global pool until released, so that the tiles of
// a level started meanwhile wait in the queue: what initialize leaves behind
// can be looked at before any tile runs, however the machine is loaded.
class PoolHold
{
public:
    // Starts one blocking task per thread the pool may use, for example 8 tasks for 8 threads, so
    // no thread is left for a tile.
    PoolHold() : count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < count; ++i)
            QThreadPool::globalInstance()->start([this] {
                // Reports that this task really occupies a thread, then blocks on the second
                // semaphore until Release hands out a permit.
                started.release();
                released.acquire();
            });
        // Returns once all the tasks are running. Without this wait a task could still sit in the
        // queue while a tile took the free thread.
        started.acquire(count);
    }
    // Frees the pool even when a failed ASSERT leaves the test early; otherwise its threads would
    // stay blocked for the tests that follow.
    ~PoolHold() { Release(); }
    void Release()
    {
        // The flag lets an explicit Release be followed by the destructor without handing out a
        // second set of permits.
        if (holding)
            released.release(count);
        holding = false;
    }

private:
    // Kept from construction, so that the permits released match the tasks started.
    const int count;
    bool holding = true;
    QSemaphore started;
    QSemaphore released;
};

bool AllEqual(Image<unsigned char> const& image, unsigned char value)
{
    IntRect const& r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char const* p = image.PixelAt(r.left, y);
        for (int i = 0; i < r.Width() * image.buffer.pixelBytes; ++i)
            if (p[i] != value)
                return false;
    }
    return true;
}

} // namespace

TEST(ImagePyramid, LevelCounts)
{
    // The values fit halving for as long as the size is at least 64: 700, 350, 175, 88, 44 makes
    // five levels, 64 and 32 make two, and 63 stays alone. Size 0 still counts as one level.
    EXPECT_EQ(ImagePyramid::LevelCountFor(700), 5);
    EXPECT_EQ(ImagePyramid::LevelCountFor(40), 1);
    EXPECT_EQ(ImagePyramid::LevelCountFor(63), 1);
    EXPECT_EQ(ImagePyramid::LevelCountFor(64), 2);
    EXPECT_EQ(ImagePyramid::LevelCountFor(0), 1);

    ImagePyramid pyramid;
    IntRect request(0, 0, 10, 10);
    EXPECT_EQ(pyramid.getImage(request), nullptr); // nothing finished: callers use the source
    EXPECT_EQ(pyramid.getMask(request), nullptr);

    // At 60 x 40 there is no level besides the source, so no tile is needed and completion comes
    // inside initialize.
    auto small = Source(IntRect(0, 0, 60, 40), 1);
    auto mask = NoMask();
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    EXPECT_EQ(pyramid.initialize(small, mask), 0);
    EXPECT_EQ(completed.count(), 1); // before initialize returned
    // This compares pointers: level 0 is the source object itself, not a copy.
    EXPECT_EQ(pyramid.getImage(request), small);
}

TEST(ImagePyramid, LevelsEqualSingleThreadedScaling)
{
    auto source = Source(IntRect(0, 0, 1000, 700), 2);
    // The mask covers just part of the source, columns 100 to 599 and rows 50 to 399, so its level
    // 0 has to be padded.
    boost::shared_ptr<SingleChannelImage<unsigned char>> mask(new SingleChannelImage<unsigned char>(IntRect(100, 50, 600, 400)));
    mask->Fill(200, mask->Rect());
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    ASSERT_EQ(pyramid.initialize(source, mask), 0);
    ASSERT_TRUE(Completed(completed, 20000));
    // Lets a further queued completion arrive, so that the count of 1 below means the signal came
    // once.
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 1);
    ASSERT_EQ(pyramid.LevelCount(), 5);
    EXPECT_EQ(pyramid.FinishedLevels(), 5);

    // Odd sizes round up when halved: 175 becomes 88 and 125 becomes 63.
    const IntRect sizes[] = {IntRect(0, 0, 1000, 700), IntRect(0, 0, 500, 350), IntRect(0, 0, 250, 175),
                             IntRect(0, 0, 125, 88), IntRect(0, 0, 63, 44)};
    // Requests choose the smallest level at least as large.
    struct Pick { IntRect request; int level; };
    // For 100 x 60, level 3 with 125 x 88 still suffices while level 4 is just 63 wide. The last
    // request is 200 x 60 and would fit level 2 by size, but its right edge at 1100 lies beyond
    // the source, and level 0 is expected.
    const Pick picks[] = {{IntRect(0, 0, 300, 200), 1}, {IntRect(0, 0, 100, 60), 3}, {IntRect(0, 0, 1000, 700), 0},
                          {IntRect(0, 0, 2000, 1400), 0}, {IntRect(900, 0, 1100, 60), 0}};
    for (Pick const& p : picks) {
        IntRect r = p.request;
        EXPECT_EQ(pyramid.getImage(r)->Rect(), sizes[p.level]);
        EXPECT_EQ(pyramid.getMask(r)->Rect(), sizes[p.level]);
    }
    // Every level is the previous one scaled with the tent filter in one call.
    boost::shared_ptr<Image<unsigned char>> previous = source;
    // The reference is scaled from the pyramid's own previous level, so a wrong level is reported
    // by itself and does not make the later ones fail too.
    for (int k = 1; k < 5; ++k) {
        auto level = pyramid.Level(k);
        ASSERT_EQ(level->Rect(), sizes[k]);
        Image<unsigned char> expected(source->organization, sizes[k]);
        MVImageUtils::ScaleImage(expected, *previous, previous->Rect(), sizes[k], MVImageUtils::Tent);
        EXPECT_TRUE(Same(*level, expected)) << "level " << k;
        previous = level;
    }
    // Mask level 0 holds the mask inside the overlap and 0 elsewhere.
    IntRect full = sizes[0];
    // Right and bottom edges are exclusive: (599, 399) is the mask's last pixel, while columns 99
    // and 600 lie just outside it.
    auto m0 = pyramid.getMask(full);
    EXPECT_EQ(m0->PixelAt(100, 50)[0], 200);
    EXPECT_EQ(m0->PixelAt(599, 399)[0], 200);
    EXPECT_EQ(m0->PixelAt(99, 50)[0], 0);
    EXPECT_EQ(m0->PixelAt(600, 399)[0], 0);

    pyramid.clear();
    EXPECT_EQ(pyramid.getImage(full), nullptr);
    pyramid.clear(); // on an empty pyramid only the members reset
}

TEST(ImagePyramid, ClearDuringABuildStopsAndABuildAfterItCompletes)
{
    auto source = Source(IntRect(0, 0, 6000, 4000), 3);
    auto mask = NoMask();
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    // Shared ownership keeps these levels readable after clear() has dropped them from the
    // pyramid.
    std::vector<boost::shared_ptr<Image<unsigned char>>> later;
    {
        PoolHold hold;
        ASSERT_EQ(pyramid.initialize(source, mask), 0);
        // initialize returns with level 0 in place and level 1 queued.
        EXPECT_EQ(pyramid.FinishedLevels(), 1);
        EXPECT_TRUE(pyramid.IsBuilding());
        // The levels after the one being built, marked: a chain that went on
        // after clear() would write them.
        for (int k = 2; k < pyramid.LevelCount(); ++k) {
            // Marking starts at level 2 because the queued tiles of level 1 may still write their
            // own level once the pool is free.
            later.push_back(pyramid.Level(k));
            later.back()->Fill(0x5a, later.back()->Rect());
        }
        // Guards against an empty list, with which the check for untouched levels would pass
        // without testing anything.
        ASSERT_FALSE(later.empty());
    }
    // The hold has already ended here, so tiles of level 1 may be waiting or running while clear()
    // does its work.
    pyramid.clear();
    EXPECT_FALSE(pyramid.IsBuilding());
    EXPECT_EQ(pyramid.LevelCount(), 0);
    // Whatever the stopped level's tiles still deliver changes nothing.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(completed.count(), 0);
    for (auto const& level : later)
        EXPECT_TRUE(AllEqual(*level, 0x5a)) << testing::PrintToString(level->Rect());

    // The same pyramid and spy are used again. The spy stood at 0, so the single signal counted
    // below belongs to this second build.
    ASSERT_EQ(pyramid.initialize(source, mask), 0);
    ASSERT_TRUE(Completed(completed, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.FinishedLevels(), pyramid.LevelCount());
    pyramid.clear();
}

TEST(ImagePyramid, InitializeDuringABuildRestartsItAndExtraAdvancesDoNothing)
{
    auto source = Source(IntRect(0, 0, 4000, 3000), 5);
    auto mask = NoMask();
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    // Holding the old level keeps its address from being reused, which makes the later pointer
    // comparison meaningful.
    boost::shared_ptr<Image<unsigned char>> firstLevel1;
    {
        PoolHold hold;
        ASSERT_EQ(pyramid.initialize(source, mask), 0);
        ASSERT_TRUE(pyramid.IsBuilding());
        EXPECT_EQ(pyramid.FinishedLevels(), 1);
        firstLevel1 = pyramid.Level(1);
    }
    // The running level's tiles write into the levels this call replaces.
    ASSERT_EQ(pyramid.initialize(source, mask), 0);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_NE(pyramid.Level(1), firstLevel1); // every level after the source is made anew
    ASSERT_TRUE(Completed(completed, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 1);
    ASSERT_EQ(pyramid.FinishedLevels(), pyramid.LevelCount());
    Image<unsigned char> expected(source->organization, pyramid.Level(1)->Rect());
    MVImageUtils::ScaleImage(expected, *source, source->Rect(), expected.Rect(), MVImageUtils::Tent);
    EXPECT_TRUE(Same(*pyramid.Level(1), expected));

    // With the last level finished, advancing must neither raise the finished count nor signal
    // completion again.
    pyramid.advancePyramid();
    pyramid.advancePyramid();
    EXPECT_EQ(pyramid.FinishedLevels(), pyramid.LevelCount());
    EXPECT_EQ(completed.count(), 1);
    IntRect tiny(0, 0, 10, 10);
    // A request smaller than all the levels gets the last and smallest one.
    EXPECT_EQ(pyramid.getImage(tiny), pyramid.Level(pyramid.LevelCount() - 1));
    pyramid.clear();
}

TEST(ImagePyramid, FailedInitializeLeavesItEmptyAndUsable)
{
    TestHostMemory::Scope memory;
    auto source = Source(IntRect(0, 0, 400, 300), 4);
    auto mask = NoMask();
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    // Armed after the source has been made, right before the call that is meant to fail. The
    // failure is spent by then: the second initialize succeeds with no further setup.
    TestHostMemory::FailOnCall(2);
    EXPECT_EQ(pyramid.initialize(source, mask), -108);
    // Levels set up before the failing step must not remain, or a later read could return an
    // unfinished one.
    EXPECT_EQ(pyramid.LevelCount(), 0);
    IntRect r(0, 0, 100, 100);
    EXPECT_EQ(pyramid.getImage(r), nullptr);
    ASSERT_EQ(pyramid.initialize(source, mask), 0);
    ASSERT_TRUE(Completed(completed, 20000));
    EXPECT_EQ(pyramid.FinishedLevels(), pyramid.LevelCount());
    pyramid.clear();
}

TEST(ImagePyramid, TwoFinishedLevelsServeReadsByTheirSize)
{
    // 100 x 80: level 0 and one half-size level of 50 x 40.
    auto source = Source(IntRect(0, 0, 100, 80), 6);
    auto mask = NoMask();
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    ASSERT_EQ(pyramid.initialize(source, mask), 0);
    ASSERT_TRUE(Completed(completed, 20000));
    ASSERT_EQ(pyramid.LevelCount(), 2);
    ASSERT_EQ(pyramid.FinishedLevels(), 2);
    struct Pick { IntRect request; int level; };
    // An exact fit of 50 x 40 still uses level 1, and one pixel more in both directions falls back
    // to level 0. The last request is 50 x 20, but it ends at column 110, past the source's 100,
    // and is expected from level 0.
    for (Pick p : {Pick{IntRect(0, 0, 10, 8), 1}, Pick{IntRect(0, 0, 50, 40), 1}, Pick{IntRect(0, 0, 49, 39), 1},
                   Pick{IntRect(0, 0, 51, 41), 0}, Pick{IntRect(0, 0, 100, 80), 0}, Pick{IntRect(60, 50, 110, 70), 0}}) {
        IntRect r = p.request;
        EXPECT_EQ(pyramid.getImage(r), pyramid.Level(p.level)) << testing::PrintToString(p.request);
    }
    pyramid.clear();
}
