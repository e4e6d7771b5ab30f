// The progressive tile renderer: which tile runs when, the retries while the
// other tile runs, the origin and visible part, the best pixmap, progress,
// cancel-and-wait and failures reported from its timers.
#include <algorithm>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include "filter/PreferenceKeys.h"
#include "support/PreviewFixture.h"
#include "ui/preview/TileRenderer.h"

using namespace PreviewTest;

namespace {

const IntRect kLayer(0, 0, 1000, 600);

StageScript Gated()
{
    StageScript s;
    s.gated = true;
    return s;
}

class ProgressivePreference
{
public:
    explicit ProgressivePreference(QVariant const& value)
    {
        QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/Use Progressive Preview"), value);
    }
    ~ProgressivePreference() { QSettings().remove(QStringLiteral("FilterDialog/Vorlen/Use Progressive Preview")); }
};

// The geometry of the whole layer in a viewport large enough to show it.
Vector2<int> ShowWhole(TileRenderer& renderer, double zoom, QSizeF viewport = QSizeF(4000, 3000))
{
    return renderer.GeometryChanged(QRectF(0, 0, 1000, 600), QRectF(0, 0, 1000, 600), QRectF(QPointF(), viewport),
                                    zoom);
}

struct Signals
{
    explicit Signals(TileRenderer& r)
        : pixmap(&r, &TileRenderer::newPixmapAvailable), full(&r, &TileRenderer::FullResCompleted),
          error(&r, &TileRenderer::renderingError), rerun(&r, &TileRenderer::forcePipelineRerun)
    {
    }
    QSignalSpy pixmap, full, error, rerun;
};

// A renderer over a filter whose stages wait at a closed gate, showing the
// whole layer at zoom 0.5.
class GatedTileRenderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gate.Close();
        ShowWhole(renderer, 0.5);
    }

    LiveFilter live{RGB(), 1, kLayer, {Gated()}};
    Gate& gate = live.Scripted()->gate;
    TileRenderer renderer;
    Signals s{renderer};
};

} // namespace

TEST_F(GatedTileRenderer, ProgressivePassRunsLowThenFull)
{
    EXPECT_TRUE(renderer.Progressive());
    renderer.Step1();
    // The low-resolution tile starts at once, its source shown at once.
    EXPECT_TRUE(renderer.LowResTile().isRunning());
    EXPECT_FALSE(renderer.FullResTile().isRunning());
    EXPECT_EQ(s.pixmap.count(), 1);
    EXPECT_TRUE(renderer.ShouldDisplayProgress());
    EXPECT_EQ(renderer.Progress(), 0.0); // only the full-resolution tile's progress counts
    EXPECT_EQ(renderer.GetBestPixmapAvailable()->size(), QSize(498, 300)); // the low-resolution source

    // What the low-resolution result brings, seen when it is announced (the
    // full-resolution pass may follow within the same turn of the loop).
    bool fullStaleAtLowResult = false;
    bool lowBestAtLowResult = false;
    bool fullRunningAtLowResult = true;
    int pixmapsAtLowResult = 0;
    bool seen = false;
    QObject::connect(&renderer, &TileRenderer::newPixmapAvailable, [&] {
        if (seen)
            return;
        seen = true;
        fullStaleAtLowResult = renderer.FullResTile().ResultStale();
        lowBestAtLowResult = renderer.GetBestPixmapAvailable() == renderer.LowResTile().GetProcessedPixmap();
        fullRunningAtLowResult = renderer.FullResTile().isRunning();
        pixmapsAtLowResult = s.pixmap.count();
    });
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return s.full.count() == 1; }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(pixmapsAtLowResult, 2);
    EXPECT_TRUE(fullStaleAtLowResult);
    EXPECT_TRUE(lowBestAtLowResult);
    EXPECT_FALSE(fullRunningAtLowResult); // started after a 0 ms delay
    EXPECT_EQ(s.pixmap.count(), 3);
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), renderer.FullResTile().GetProcessedPixmap());
    EXPECT_EQ(renderer.FullResTile().GetProcessedPixmap()->size(), QSize(498, 300));
    EXPECT_EQ(s.error.count(), 0);

    // A geometry change: back to the low-resolution source.
    ShowWhole(renderer, 0.5);
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), renderer.LowResTile().GetUnprocessedPixmap());
}

TEST(TileRenderer, OnlyTheFullResolutionTileRunsAtZoom2OrWithoutProgressivePreview)
{
    struct Case { double zoom; QVariant preference; };
    const Case cases[] = {{2.0, QVariant()}, {3.0, QVariant(true)}, {0.5, QVariant(false)},
                          {0.5, QVariant(QStringLiteral("false"))}};
    for (Case const& c : cases) {
        LiveFilter live(RGB(), 1, kLayer, {StageScript()});
        std::unique_ptr<ProgressivePreference> preference;
        if (c.preference.isValid())
            preference = std::make_unique<ProgressivePreference>(c.preference);
        TileRenderer renderer;
        Signals s(renderer);
        ShowWhole(renderer, c.zoom);
        EXPECT_FALSE(renderer.Progressive()) << c.zoom;
        renderer.Step1();
        EXPECT_FALSE(renderer.LowResTile().isRunning());
        ASSERT_TRUE(WaitFor([&] { return s.full.count() == 1; }));
        EXPECT_EQ(live.Scripted()->processed[0].load() > 0, true);
        EXPECT_EQ(renderer.LowResTile().GetProcessedPixmap(), nullptr) << c.zoom;
        renderer.CancelAndWait();
    }
}

// Qt's raster engine splits the GUI thread's large fills into calls on the
// global pool and waits for them: a pass's tasks, held here, leave that pool
// free, and a large fill ends while they hold.
TEST_F(GatedTileRenderer, APassLeavesTheGlobalPoolToThePaints)
{
    renderer.Step1();
    const int tasks = std::clamp(QThread::idealThreadCount(), 1, 4);
    ASSERT_TRUE(WaitFor([&] { return gate.Entered() == tasks; }));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QImage canvas(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.fillRect(canvas.rect(), QColor(0, 0, 255, 128));
    }
    EXPECT_EQ(canvas.pixelColor(1000, 1000).red(), 127);
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return s.full.count() == 1; }));
    renderer.CancelAndWait();
}

TEST_F(GatedTileRenderer, Step1WhileTheLowResolutionTileRunsStartsOneNewPass)
{
    renderer.Step1();
    ASSERT_TRUE(WaitFor([&] { return gate.Entered() > 0; }));
    renderer.Step1();
    renderer.Step1();
    EXPECT_TRUE(renderer.LowResPending());
    Spin(60); // several 20 ms retries while the tile runs
    EXPECT_TRUE(renderer.LowResTile().isRunning());
    EXPECT_FALSE(renderer.FullResTile().isRunning());
    gate.Open();
    // The running pass ends; exactly one further low-resolution pass starts,
    // then the full-resolution one.
    ASSERT_TRUE(WaitFor([&] { return s.full.count() == 1; }));
    Spin(50);
    EXPECT_FALSE(renderer.LowResPending());
    EXPECT_EQ(s.full.count(), 1);
    // A task a core, at most four, each: low pass 1, low pass 2, the full pass.
    EXPECT_EQ(gate.Entered(), 3 * std::clamp(QThread::idealThreadCount(), 1, 4));
}

TEST_F(GatedTileRenderer, FullResolutionRetriesEvery5msWhileTheLowResolutionTileRuns)
{
    renderer.Step1();
    ASSERT_TRUE(WaitFor([&] { return gate.Entered() > 0; }));
    renderer.ProcessFullRes();
    EXPECT_TRUE(renderer.FullResRetryTimer().isActive());
    EXPECT_EQ(renderer.FullResRetryTimer().interval(), 5);
    Spin(30);
    EXPECT_TRUE(renderer.FullResRetryTimer().isActive());
    EXPECT_FALSE(renderer.FullResTile().isRunning());
    gate.Open();
    // The retry that finds both tiles idle starts the full-resolution tile
    // and stops the timer. (The low-resolution tile's own 0 ms request may
    // still come after it and restart the pass once.)
    EXPECT_TRUE(WaitFor([&] {
        return s.full.count() > 0 && !renderer.ShouldDisplayProgress() && !renderer.FullResRetryTimer().isActive();
    }));
}

TEST(TileRenderer, OriginAndVisiblePart)
{
    LiveFilter live(RGB(), 1, kLayer, {StageScript()});
    TileRenderer renderer;
    // Preview 498 x 300 in a viewport 800 x 600: centred.
    Vector2<int> origin = ShowWhole(renderer, 0.5, QSizeF(800, 600));
    EXPECT_EQ(origin.x, 151);
    EXPECT_EQ(origin.y, 150);
    QPixmap* source = renderer.GetFullResSourcePixmap();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->size(), QSize(498, 300));
    EXPECT_EQ(renderer.FullResTile().DisplayRect(), QRectF(0, 0, 498, 300));
    // A viewport 400 x 200 wide shows part of it: x and w follow the visible
    // part of the image times the zoom.
    origin = renderer.GeometryChanged(QRectF(100.4, 50, 800, 400), QRectF(0, 0, 1000, 600), QRectF(0, 0, 400, 200),
                                      0.5);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(renderer.FullResTile().GetUnprocessedPixmap(), renderer.GetFullResSourcePixmap());
    EXPECT_EQ(renderer.FullResTile().DisplayRect(), QRectF(50, 25, 400, 200));
    EXPECT_EQ(renderer.GetFullResSourcePixmap()->size(), QSize(400, 200));
}

TEST(TileRenderer, CancelAndWaitStartsNothingWhileItWaits)
{
    // The tasks hold at the gate through the cancel, until the timer below
    // has fired inside the wait.
    StageScript held = Gated();
    held.abortable = false;
    LiveFilter live(RGB(), 1, kLayer, {held});
    Gate& gate = live.Scripted()->gate;
    gate.Close();
    TileRenderer renderer;
    Signals s(renderer);
    ShowWhole(renderer, 0.5);
    renderer.Step1();
    ASSERT_TRUE(WaitFor([&] { return gate.Entered() > 0; }));
    // A timer fires a new pass while the wait runs: it is not started.
    bool firedWhileWaiting = false;
    QTimer::singleShot(0, &renderer, [&] {
        firedWhileWaiting = renderer.Waiting();
        renderer.Step1();
        gate.Open();
    });
    renderer.CancelAndWait();
    EXPECT_TRUE(firedWhileWaiting);
    EXPECT_FALSE(renderer.LowResTile().isRunning());
    EXPECT_FALSE(renderer.FullResTile().isRunning());
    Spin(30);
    EXPECT_FALSE(renderer.ShouldDisplayProgress());
    EXPECT_EQ(s.full.count(), 0);
}

// The full-resolution tile starts in slices, each an event of its own: the
// source read, then the start, then its source pixmap while the stages run.
// A cancel between the slices ends the pass there.
TEST(TileRenderer, FullResolutionStartComesInSlicesThatACancelEnds)
{
    LiveFilter live(RGB(), 1, kLayer, {Gated()});
    Gate& gate = live.Scripted()->gate;
    TileRenderer renderer;
    Signals s(renderer);
    ShowWhole(renderer, 0.5);
    // The second source read is the full-resolution tile's (the first is the
    // low-resolution tile's); a cancel posted from inside it comes before
    // the next slice.
    const QString read = QStringLiteral("ReadScaledInputPixels8");
    bool runningAtCancel = true;
    bool cancelled = false;
    live.host.ScriptResult(read, [&](int call) {
        if (call == 2)
            QTimer::singleShot(0, &renderer, [&] {
                runningAtCancel = renderer.FullResTile().isRunning();
                renderer.CancelNoWait();
                cancelled = true;
            });
        return 0;
    });
    renderer.Step1();
    ASSERT_TRUE(WaitFor([&] { return cancelled; }));
    EXPECT_FALSE(runningAtCancel);
    EXPECT_FALSE(renderer.FullResTile().SourceStale());
    Spin(30);
    EXPECT_FALSE(renderer.FullResTile().isRunning());
    EXPECT_EQ(s.full.count(), 0);
    EXPECT_EQ(live.host.CountOf(read), 2);

    // The next pass starts the tile from its source as read; its source
    // pixmap is made while its stages are held at the gate (closed once the
    // low-resolution result is in).
    QObject::connect(&renderer.LowResTile(), &PreviewTile::processDone, [&] { gate.Close(); });
    EXPECT_TRUE(renderer.FullResTile().SourcePixmapStale());
    renderer.Step1();
    ASSERT_TRUE(WaitFor([&] { return !renderer.FullResTile().SourcePixmapStale(); }));
    EXPECT_TRUE(renderer.FullResTile().isRunning());
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return s.full.count() == 1; }));
    EXPECT_EQ(live.host.CountOf(read), 2);
    EXPECT_EQ(s.error.count(), 0);
}

TEST(TileRenderer, FailuresInTimerDrivenStepsAreReported)
{
    LiveFilter live(RGB(), 1, kLayer, {StageScript()});
    TileRenderer renderer;
    Signals s(renderer);
    ShowWhole(renderer, 0.5);
    // The low-resolution pass succeeds; the full-resolution source read
    // (from the 0 ms single shot) fails.
    live.host.FailFrom(QStringLiteral("ReadScaledInputPixels8"), -108, 2);
    renderer.Step1();
    ASSERT_TRUE(WaitFor([&] { return s.error.count() > 0; }));
    Spin(30);
    ASSERT_EQ(s.error.count(), 1);
    EXPECT_EQ(s.error.at(0).at(0).value<PreviewErrorException>().message,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(s.full.count(), 0);
    // Step1 itself lets the failure pass to its caller.
    live.host.FailFrom(QStringLiteral("ReadScaledInputPixels8"), -1, 1);
    ShowWhole(renderer, 0.5);
    EXPECT_THROW(renderer.Step1(), RenderException);
}
