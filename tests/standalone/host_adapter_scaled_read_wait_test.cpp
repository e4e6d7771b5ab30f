// The standalone host's scaled reads wait for their scaling work on the pool
// with the event loop running (user input excluded), except inside a paint,
// and give the pixels of the blocking scale either way: read by read at both
// depths and qualities, and in the live preview's first pass over the
// product's filter (whose paints' reads block).
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QGraphicsView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/base/NestedEventLoops.h"
#include "image/scaling/ImagePyramid.h"
#include "image/scaling/ImageResize.h"
#include "standalone/StandaloneHostAdapter.h"
#include "support/PreviewFixture.h"
#include "ui/preview/Preview.h"
#include "vorlen/Vorlen.h"

namespace {

// A 16-bit RGB image of the host's own, its pyramid built in full.
void LoadPattern(StandaloneHostAdapter& host, int w, int h)
{
    host.inputBuffer.reset(new MVImageBuffer(IntRect(0, 0, w, h), 2, 3));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(host.inputBuffer->PixelAddress(0, y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uint16_t((x * 977 + y * 331 + c * 7919 + (x / 13) * (y / 11) * 61) % 65536);
    }
    host.LaunchImagePyramidBuilding();
    ASSERT_TRUE(PreviewTest::WaitFor(
        [&] { return !host.pyramid.IsBuilding() && host.pyramid.FinishedLevels() >= host.pyramid.LevelCount(); }));
}

// Holds every thread of the global pool until released (or, should the
// release never come, for five seconds), so that work started meanwhile
// cannot end before the release.
class PoolHold
{
public:
    PoolHold()
    {
        const int n = QThreadPool::globalInstance()->maxThreadCount();
        count = n;
        for (int i = 0; i < n; ++i)
            QThreadPool::globalInstance()->start([this] {
                started.release();
                if (!gate.tryAcquire(1, 5000))
                    timedOut.store(true);
            });
        started.acquire(n);
    }
    ~PoolHold()
    {
        Release();
        QThreadPool::globalInstance()->waitForDone();
    }
    void Release()
    {
        if (!released.exchange(true))
            gate.release(count);
    }
    bool TimedOut() const { return timedOut.load(); }

private:
    int count = 0;
    QSemaphore started, gate;
    std::atomic<bool> released{false}, timedOut{false};
};

// Runs read with the pool held; an event posted before it releases the pool.
// True when that event came while read ran (the read's wait ran the event
// loop). Should no event come, the hold ends after fallbackMilliseconds.
bool ReleasedFromInsideTheRead(std::function<void()> const& read, int fallbackMilliseconds = 2000)
{
    PoolHold hold;
    bool reading = true;
    bool during = false;
    QTimer::singleShot(0, [&] {
        during = reading;
        hold.Release();
    });
    // Without events during the read only this ends the hold.
    QSemaphore readDone;
    std::thread fallback([&] {
        readDone.tryAcquire(1, fallbackMilliseconds);
        hold.Release();
    });
    read();
    reading = false;
    readDone.release();
    fallback.join();
    QCoreApplication::processEvents();
    return during && !hold.TimedOut();
}

bool SameBytes(MVImageBuffer const& a, MVImageBuffer const& b)
{
    if (a.rect != b.rect || a.pixelBytes != b.pixelBytes)
        return false;
    const size_t bytes = size_t(a.rect.Width()) * size_t(a.pixelBytes);
    for (int y = a.rect.top; y < a.rect.bottom; ++y)
        if (std::memcmp(a.PixelAddress(a.rect.left, y), b.PixelAddress(b.rect.left, y), bytes) != 0)
            return false;
    return true;
}

} // namespace

TEST(StandaloneScaledRead, WaitsWithEventsOutsidePaintsAndGivesTheBlockingPixels)
{
    StandaloneHostAdapter host;
    LoadPattern(host, 640, 480);
    const PixelOrganization rgb = host.GetInputOrganization();
    const boost::shared_ptr<Image<unsigned char>> source8 = host.sourceByteImage;
    const Vector2<int> size(300, 225);

    struct Case
    {
        const char* name;
        IntRect area;  // the part of the scaled image asked for
        int form;      // 0 fast 8-bit image, 1 higher-quality 8-bit image, 2 16-bit buffer
    };
    const Case cases[] = {
        {"fast whole", IntRect(0, 0, 300, 225), 0},
        {"fast band", IntRect(0, 90, 300, 140), 0},
        {"higher quality part", IntRect(40, 30, 200, 180), 1},
        {"16-bit buffer part", IntRect(10, 20, 290, 100), 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool inPaint : {false, true}) {
            SCOPED_TRACE(inPaint ? "inside a paint" : "outside a paint");
            // What the blocking scale gives.
            std::unique_ptr<MVImageBuffer> expected, got;
            if (c.form == 2) {
                expected.reset(new MVImageBuffer(c.area, 2, 3));
                got.reset(new MVImageBuffer(c.area, 2, 3));
                boost::shared_ptr<Image<unsigned short>> dst(new Image<unsigned short>(rgb, *expected));
                const boost::shared_ptr<Image<unsigned short>> src(new Image<unsigned short>(rgb, *host.inputBuffer));
                const auto tiles = ImageResize::GetTileDataForScaling<unsigned short>(
                    dst, src, host.GetLayerArea(), IntRect(0, 0, size.x, size.y), MVImageUtils::Tent, 4);
                ASSERT_EQ(int(ImageResize::ScaleImage_Threaded_Blocking<unsigned short>(tiles)), 0);
            } else {
                expected.reset(new MVImageBuffer(c.area, 1, 3));
                got.reset(new MVImageBuffer(c.area, 1, 3));
                boost::shared_ptr<Image<unsigned char>> dst(new Image<unsigned char>(rgb, *expected));
                IntRect request(0, 0, size.x, size.y);
                const auto level = host.pyramid.getImage(request);
                ASSERT_TRUE(level);
                if (c.form == 0) {
                    ASSERT_EQ(int(ImageResize::ScalePreviewImage(dst, level, level->Rect(), request)), 0);
                } else {
                    const auto tiles = ImageResize::GetTileDataForScaling<unsigned char>(
                        dst, level, level->Rect(), request, MVImageUtils::Lanczos, 3);
                    ASSERT_EQ(int(ImageResize::ScaleImage_Threaded_Blocking<unsigned char>(tiles)), 0);
                }
            }
            const bool during = ReleasedFromInsideTheRead([&] {
                std::unique_ptr<NestedEventLoops::Forbid> paint(inPaint ? new NestedEventLoops::Forbid : nullptr);
                if (c.form == 2) {
                    EXPECT_EQ(int(host.ReadScaledInputPixels(*got, size, IHostAdapter::Fast)), 0);
                } else {
                    Image<unsigned char> image(rgb, *got);
                    EXPECT_EQ(int(host.ReadScaledInputPixels(
                                  image, size, c.form == 0 ? IHostAdapter::Fast : IHostAdapter::HigherQuality)),
                              0);
                }
            }, inPaint ? 200 : 2000);
            EXPECT_EQ(during, !inPaint);
            EXPECT_TRUE(SameBytes(*got, *expected));
        }
    }
    EXPECT_TRUE(NestedEventLoops::Allowed());
}

namespace {

// The view whose paints the host below knows of.
bool viewPainting = false;
class PaintKnownView : public QGraphicsView
{
protected:
    void paintEvent(QPaintEvent* event) override
    {
        viewPainting = true;
        QGraphicsView::paintEvent(event);
        viewPainting = false;
    }
};

// The standalone host whose reads outside paints run with the pool held,
// released by an event posted before each: a read whose wait ran no events
// would only end with the hold's fallback.
class HeldPoolHost : public StandaloneHostAdapter
{
public:
    using StandaloneHostAdapter::ReadScaledInputPixels;
    MVResult ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size, Interpolation how) override
    {
        if (viewPainting) {
            ++paintReads;
            if (NestedEventLoops::Allowed())
                ++paintReadsWithEvents;
        }
        if (!holding || !NestedEventLoops::Allowed())
            return StandaloneHostAdapter::ReadScaledInputPixels(image, size, how);
        MVResult r;
        ++heldReads;
        if (ReleasedFromInsideTheRead([&] { r = StandaloneHostAdapter::ReadScaledInputPixels(image, size, how); }))
            ++releasedInside;
        return r;
    }
    bool holding = false;
    int heldReads = 0;
    int releasedInside = 0;
    int paintReads = 0;
    int paintReadsWithEvents = 0;
};

// The full-resolution pixmap of a first pass at 1:1 in a 300 x 200 view.
QImage FirstPass(HeldPoolHost& host, bool eventsInReads)
{
    Preview scene(nullptr, &host);
    PaintKnownView view;
    view.setFrameStyle(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view.setScene(&scene);
    view.resize(300, 200);
    view.show();
    scene.setZoomFactor(1.0);
    view.setTransform(QTransform::fromScale(1.0, 1.0));
    view.centerOn(320, 240);
    view.viewport()->grab();
    QSignalSpy full(&scene.Renderer(), &TileRenderer::FullResCompleted);
    {
        // Without events in the reads: every wait of the pass blocks.
        std::unique_ptr<NestedEventLoops::Forbid> blocking(eventsInReads ? nullptr : new NestedEventLoops::Forbid);
        host.holding = eventsInReads;
        scene.RunFilterStep1();
        EXPECT_TRUE(PreviewTest::WaitFor([&] { return full.count() > 0; }));
        host.holding = false;
    }
    QPixmap* shown = scene.Renderer().GetBestPixmapAvailable();
    const QImage image = shown ? shown->toImage() : QImage();
    scene.Renderer().CancelAndWait();
    view.setScene(nullptr);
    return image;
}

} // namespace

TEST(StandaloneScaledRead, PreviewPassRunsEventsDuringItsSourceReadAndShowsTheSamePixels)
{
    InstallVorlenFilterFactory();
    HeldPoolHost host;
    LoadPattern(host, 640, 480);
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    ASSERT_TRUE(filter);
    const QImage blocking = FirstPass(host, false);
    EXPECT_EQ(host.heldReads, 0);
    const QImage withEvents = FirstPass(host, true);
    // The full-resolution tile's source read of the first pass, at least,
    // came outside a paint; the event posted before it ran inside it.
    EXPECT_GE(host.heldReads, 1);
    EXPECT_EQ(host.releasedInside, host.heldReads);
    // The first paint reads the low-resolution source; its wait runs no events.
    EXPECT_GE(host.paintReads, 1);
    EXPECT_EQ(host.paintReadsWithEvents, 0);
    ASSERT_FALSE(blocking.isNull());
    EXPECT_EQ(withEvents.size(), blocking.size());
    EXPECT_TRUE(withEvents == blocking);
    DeleteGeneralFilter(filter);
}
