// The preview tile against a fake host: render sizes and rectangles, the
// stage-by-stage run with its ends (done, failed, cancelled, dropped), the
// re-entrancy guard, display pixmaps, and the pixels of a full-resolution
// tile against the final render.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include <QImage>
#include <QSignalSpy>

#include "filter/FinalRender.h"
#include "image/scaling/Resampling.h"
#include "support/PreviewFixture.h"
#include "support/TestHostMemory.h"
#include "ui/preview/OnlyOnce.h"
#include "ui/preview/PreviewTile.h"
#include "vorlen/Vorlen.h"

using namespace PreviewTest;

namespace {

using Failure = StageScript::Failure;

// The whole image visible, as the renderer hands it to a tile.
void ShowWhole(PreviewTile& tile, IntRect const& layer, double zoom)
{
    // The size is computed without being given the layer, so a LiveFilter has to be alive when
    // this is called. The first rectangle below is in layer pixels, the second in preview pixels
    // at the given zoom.
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(zoom, 3.0);
    tile.SetGeometryParameters(QRectF(0, 0, layer.Width(), layer.Height()), QRectF(0, 0, size.x, size.y), size, zoom);
}

// Starts a pass as the renderer does and waits until the tile is idle.
void RunPass(PreviewTile& tile)
{
    // Fetching the source pixmap reads the source if it is stale. Without it StartProcessing would
    // drop the run and only ask for a rerun. The wait runs the event loop, which the tile needs to
    // learn that a stage has finished.
    tile.GetUnprocessedPixmap();
    tile.StartProcessing();
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
}

// A stage that adds a fixed amount to its input, so the shown value tells which stages took
// effect. With 0 the filter leaves the picture as it is.
StageScript Plain(int add = 0)
{
    StageScript s;
    s.add = add;
    return s;
}

// A stage that waits at the script's gate. The test has to close the gate before the start if it
// wants to catch the stage at work.
StageScript Gated()
{
    StageScript s;
    s.gated = true;
    return s;
}

StageScript Failing(Failure f)
{
    StageScript s;
    s.failure = f;
    return s;
}

} // namespace

TEST(PreviewTile, PreviewAndRenderSizes)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 1000, 600), {Plain()});
    struct Case { double zoom; int previewW, previewH, lowW, lowH, fullW, fullH; };
    // Preview sizes are rounded down to multiples of 3, so 1000 * 0.5 = 500 becomes 498 and the
    // low tile gets exactly 166. Above zoom 1 the full tile stays at the layer's size. At 2.5 the
    // low tile no longer takes a third, which would be 833, but renders the whole 1000 x 600.
    const Case cases[] = {
        {0.5, 498, 300, 166, 100, 498, 300},
        {1.0, 999, 600, 333, 200, 999, 600},
        {1.5, 1500, 900, 500, 300, 1000, 600},
        {2.5, 2500, 1500, 1000, 600, 1000, 600},
        {3.0, 3000, 1800, 1000, 600, 1000, 600},
    };
    PreviewTile low(3.0), full(1.0);
    for (Case const& c : cases) {
        const Vector2<int> size = PreviewTile::CalculatePreviewSize(c.zoom, 3.0);
        EXPECT_EQ(size.x, c.previewW) << c.zoom;
        EXPECT_EQ(size.y, c.previewH) << c.zoom;
        ShowWhole(low, live.host.GetLayerArea(), c.zoom);
        ShowWhole(full, live.host.GetLayerArea(), c.zoom);
        EXPECT_EQ(low.RenderRect(), IntRect(0, 0, c.lowW, c.lowH)) << c.zoom;
        EXPECT_EQ(full.RenderRect(), IntRect(0, 0, c.fullW, c.fullH)) << c.zoom;
        EXPECT_EQ(full.TargetRect(), IntRect(0, 0, c.previewW, c.previewH)) << c.zoom;
    }
    // A tiny preview never measures less than one pixel.
    const Vector2<int> tiny = PreviewTile::CalculatePreviewSize(0.001, 3.0);
    // At this zoom the sides come to 1 and 0.6 pixels. Rounding down to a multiple of 3 would
    // leave 0, so the size is held at 1.
    EXPECT_EQ(tiny.x, 1);
    EXPECT_EQ(tiny.y, 1);
}

TEST(PreviewTile, SelectionAtTheRenderScale)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 1000, 600), {Plain()});
    live.host.SetMask(IntRect(100, 50, 400, 300), [](int, int) { return 255.0; });
    PreviewTile low(3.0), full(1.0);
    for (PreviewTile* tile : {&low, &full}) {
        ShowWhole(*tile, live.host.GetLayerArea(), 0.5);
        RunPass(*tile);
    }
    // The low tile renders 166 x 100, so the left edge 100 becomes 100 * 0.166 = 16.6, cut to 16.
    // The full tile's edges are three times the low tile's less one: 16 * 3 - 1 = 47 and 66 * 3 -
    // 1 = 197. Both tiles thus work from the same rounded selection.
    EXPECT_EQ(low.ScaledSelection(), IntRect(16, 8, 66, 50));
    EXPECT_EQ(full.ScaledSelection(), IntRect(47, 23, 197, 149));
    // The mask is read over the selection at the render scale, at the render size.
    const auto masks = live.host.CallsOf(QStringLiteral("ReadScaledMaskPixels"));
    // One mask read for each pass, in the order in which the tiles ran.
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0].rect, IntRect(16, 8, 66, 50));
    EXPECT_EQ(masks[1].rect, IntRect(47, 23, 197, 149));
}

TEST(PreviewTile, SourceReadIsSkippedInsideAnotherGuardedSection)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain()});
    PreviewTile tile(1.0);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    {
        // The outer guard marks a section as already entered, so the tile must not start a host
        // read inside it. It returns null and keeps the source stale, which lets a later call do
        // the read. The count of 1 shows that the refused attempt left nothing behind.
        OnlyOnce outer;
        EXPECT_EQ(tile.GetUnprocessedPixmap(), nullptr);
        EXPECT_TRUE(tile.SourceStale());
        EXPECT_EQ(OnlyOnce::count, 1);
    }
    QPixmap* pixmap = tile.GetUnprocessedPixmap();
    ASSERT_NE(pixmap, nullptr);
    EXPECT_FALSE(tile.SourceStale());
    EXPECT_EQ(pixmap->size(), QSize(90, 60));
    {
        OnlyOnce outer;
        EXPECT_EQ(tile.GetUnprocessedPixmap(), pixmap); // not stale: served in any case
    }
    // With both blocks left the count is back at 0. A guard that stayed counted would block each
    // later read.
    EXPECT_EQ(OnlyOnce::count, 0);
}

// A host read that runs an event loop of its own, in which the view moves
// on: the pixels read are of the old geometry, so the source stays stale and
// a start drops the run with a rerun request; the next read serves the new
// geometry.
TEST(PreviewTile, GeometryChangeDuringTheSourceReadLeavesTheSourceStale)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain()});
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    // The script changes the geometry from within the first read and then returns 0, which is
    // success. The source is therefore refused for its outdated geometry and not because of a host
    // error.
    live.host.ScriptResult(QStringLiteral("ReadScaledInputPixels8"), [&](int call) {
        if (call == 1)
            ShowWhole(tile, live.host.GetLayerArea(), 0.5);
        return 0;
    });
    EXPECT_EQ(tile.GetUnprocessedPixmap(), nullptr);
    EXPECT_TRUE(tile.SourceStale());
    tile.StartProcessing();
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(rerun.count(), 1);
    // The dropped run didn't reach the stage at all, so the rerun request is its whole effect.
    EXPECT_EQ(live.Scripted()->processed[0].load(), 0);

    QPixmap* pixmap = tile.GetUnprocessedPixmap();
    ASSERT_NE(pixmap, nullptr);
    // The new geometry halves the layer, 90 x 60 to 45 x 30. The second start then runs to its end
    // without a further rerun request.
    EXPECT_EQ(pixmap->size(), QSize(45, 30));
    tile.StartProcessing();
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(rerun.count(), 1);
}

TEST(PreviewTile, SourceReadFailureLeavesTheSourceStale)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain()});
    live.host.FailFrom(QStringLiteral("ReadScaledInputPixels8"), -108, 1);
    PreviewTile tile(1.0);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    // The host's -108 comes out as std::bad_alloc. The guard has to be released while the
    // exception passes, or the retry below would be refused as a nested read.
    EXPECT_THROW(tile.GetUnprocessedPixmap(), std::bad_alloc);
    EXPECT_TRUE(tile.SourceStale());
    EXPECT_EQ(OnlyOnce::count, 0);
    live.host.FailFrom(QStringLiteral("ReadScaledInputPixels8"), 0, 1);
    EXPECT_NE(tile.GetUnprocessedPixmap(), nullptr);
}

TEST(PreviewTile, DoneRunPastesTheOutputAndShowsIt)
{
    // The amounts differ so that the outcome is clear: 5 if only the last stage shows, 15 if the
    // stages were added up.
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain(10), Plain(5)});
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    EXPECT_EQ(tile.GetProcessedPixmap(), nullptr);
    RunPass(tile);
    EXPECT_EQ(done.count(), 1);
    ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
    EXPECT_DOUBLE_EQ(tile.Progress(), 1.0);
    // Each stage reads the source again (its input is the source's area):
    // only the last stage's change shows. The full-resolution tile's
    // selection is shifted one pixel up and left, so this filter (whose
    // output is its selection) leaves the last column and row unfiltered.
    const QImage shown = tile.GetProcessedPixmap()->toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(45, 30), QPoint(88, 58), QPoint(89, 30), QPoint(45, 59)}) {
        // The selection of 90 x 60 ends one pixel early, so column 89 and row 59 keep the source
        // value. The expected value is also held at 255, where the addition would overflow a byte.
        const int add = p.x() == 89 || p.y() == 59 ? 0 : 5;
        const QRgb px = shown.pixel(p);
        EXPECT_EQ(qRed(px), std::min(255, int(live.host.InputValue(p.x(), p.y(), 0)) + add)) << p.x();
        EXPECT_EQ(qBlue(px), std::min(255, int(live.host.InputValue(p.x(), p.y(), 2)) + add)) << p.x();
    }
}

// Both pixmaps hold the render pixels enlarged over the visible part as the
// nearest-neighbour scaler (NearestNeighborShift) picks them, for either
// tile, at whole and fractional enlargements, whole and partial views.
TEST(PreviewTile, PixmapsEnlargeTheRenderPixelsAsTheNearestNeighbourScaler)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 1000, 600), {Plain(7)});
    struct Case { double tileScale, zoom; QRectF visible; };
    const QRectF whole(0, 0, 1000, 600), part(101, 47, 433, 287);
    const Case cases[] = {{3.0, 0.5, whole}, {1.0, 0.5, whole}, {3.0, 0.37, whole}, {3.0, 1.0, part},
                          {1.0, 1.0, part},  {3.0, 1.5, part},   {1.0, 1.5, part},  {1.0, 2.5, part}};
    for (Case const& c : cases) {
        PreviewTile tile(c.tileScale);
        const Vector2<int> size = PreviewTile::CalculatePreviewSize(c.zoom, 3.0);
        // Positions are rounded and sizes cut, each on its own. At zoom 1.5 the part starts at
        // 151.5, rounded to 152, and is 649.5 wide, cut to 649.
        const QRectF shown(std::floor(c.visible.x() * c.zoom + 0.5), std::floor(c.visible.y() * c.zoom + 0.5),
                           int(c.visible.width() * c.zoom), int(c.visible.height() * c.zoom));
        // For the whole view the computed size is used, since layer times zoom can be larger: at
        // 0.5 the width is 498 and not 500.
        tile.SetGeometryParameters(c.visible, c.visible == whole ? QRectF(0, 0, size.x, size.y) : shown, size,
                                   c.zoom);
        RunPass(tile);
        ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
        QRectF const& d = tile.DisplayRect();
        const IntRect area =
            IntRect(int(d.x()), int(d.y()), int(d.x() + d.width()), int(d.y() + d.height())).Intersection(tile.TargetRect());
        const std::pair<boost::shared_ptr<Image<unsigned char>>, QPixmap*> pairs[] = {
            {tile.SourceImage(), tile.GetUnprocessedPixmap()}, {tile.ResultImage(), tile.GetProcessedPixmap()}};
        for (auto const& [image, pixmap] : pairs) {
            Image<unsigned char> expected(image->organization, area);
            // The scaler is given the full render and target rectangles even when the area is only
            // a part of them. The choice of source pixel then depends on the place in the whole
            // preview and not on where the visible part begins.
            MVImageUtils::ScaleImage(expected, *image, tile.RenderRect(), tile.TargetRect(),
                                     MVImageUtils::NearestNeighborShift);
            const QImage got = pixmap->toImage();
            ASSERT_EQ(got.size(), QSize(area.Width(), area.Height())) << c.tileScale << " " << c.zoom;
            int differing = 0;
            for (int y = 0; y < area.Height(); ++y)
                for (int x = 0; x < area.Width(); ++x) {
                    unsigned char const* e = expected.PixelAt(area.left + x, area.top + y);
                    const QRgb px = got.pixel(x, y);
                    // RGB without opacity has to come out fully opaque, so an alpha other than 255
                    // counts as a difference too.
                    differing += qRed(px) != e[0] || qGreen(px) != e[1] || qBlue(px) != e[2] || qAlpha(px) != 255;
                }
            EXPECT_EQ(differing, 0) << c.tileScale << " " << c.zoom;
        }
    }
}

TEST(PreviewTile, SecondStartWhileAStageRunsOnlyAborts)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Gated(), Plain()});
    live.Scripted()->gate.Close();
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    QSignalSpy error(&tile, &PreviewTile::renderingError);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    tile.GetUnprocessedPixmap();
    tile.StartProcessing();
    ASSERT_TRUE(WaitFor([&] { return live.Scripted()->gate.Entered() > 0; }));
    // A start during a running stage only sets the abort request; it doesn't queue a second run.
    tile.StartProcessing();
    EXPECT_TRUE(tile.AbortRequested());
    // The gate is still closed here, so the run can end only because the abort gets the waiting
    // stage out. An abort is neither a result nor an error, hence no signal at all.
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(rerun.count(), 0);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(live.Scripted()->processed[1].load(), 0); // the second stage never ran
    // The next start runs whole.
    live.Scripted()->gate.Open();
    // The geometry hasn't changed, so the source is still current and the start needs no new read.
    tile.StartProcessing();
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 1);
}

TEST(PreviewTile, GeometryChangeMidStageCancelsSilently)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Gated(), Plain()});
    live.Scripted()->gate.Close();
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    tile.GetUnprocessedPixmap();
    tile.StartProcessing();
    ASSERT_TRUE(WaitFor([&] { return live.Scripted()->gate.Entered() > 0; }));
    // Setting the geometry while a stage runs raises the abort request by itself. The tile stays
    // silent afterwards and has no processed pixmap, since a result for the old geometry would no
    // longer fit the view.
    ShowWhole(tile, live.host.GetLayerArea(), 0.5);
    EXPECT_TRUE(tile.AbortRequested());
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(rerun.count(), 0);
    EXPECT_EQ(tile.GetProcessedPixmap(), nullptr);
}

TEST(PreviewTile, GeometryChangeAfterAFinishedStageDropsTheRun)
{
    // With a further stage due: dropped with a rerun request. After the
    // last stage: dropped silently. Either way nothing is shown.
    for (int stageCount : {2, 1}) {
        LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60),
                        stageCount == 2 ? std::vector<StageScript>{Plain(), Plain()} : std::vector<StageScript>{Plain()});
        PreviewTile tile(1.0);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
        ShowWhole(tile, live.host.GetLayerArea(), 1.0);
        tile.GetUnprocessedPixmap();
        tile.StartProcessing();
        // The first stage's tasks end; its finished() is not delivered yet.
        QFuture<MVResult> first = tile.Future();
        // This waits for the tasks without running the event loop, so the tile has not yet heard
        // that the stage is finished. The geometry change then falls exactly between the end of
        // the work and its delivery.
        first.waitForFinished();
        // The values are the same as before. The call itself counts as a change, so the tile
        // doesn't compare old and new geometry to keep a run alive.
        ShowWhole(tile, live.host.GetLayerArea(), 1.0);
        ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
        EXPECT_EQ(done.count(), 0) << stageCount;
        EXPECT_EQ(rerun.count(), stageCount == 2 ? 1 : 0) << stageCount;
        // The last stage has run only when it is also the first. With two stages the drop comes
        // before the second one starts.
        EXPECT_EQ(live.Scripted()->processed[stageCount - 1].load() > 0, stageCount == 1);
    }
}

TEST(PreviewTile, SourceRebuildAfterAFinishedStageDropsTheRun)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain(), Plain()});
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    tile.GetUnprocessedPixmap();
    tile.StartProcessing();
    QFuture<MVResult> first = tile.Future();
    first.waitForFinished();
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    // After this read the source is no longer stale, so staleness alone would let the run go on.
    // It must still be dropped, because the first stage worked on the source as it was before the
    // rebuild.
    tile.GetUnprocessedPixmap(); // a rebuilt source: the run no longer counts
    ASSERT_TRUE(WaitFor([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(rerun.count(), 1);
}

TEST(PreviewTile, FailedStageBeforeTheLastIsReportedOnceAndTheResultShown)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Failing(Failure::Error), Plain(3)});
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy error(&tile, &PreviewTile::renderingError);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    RunPass(tile);
    // A failed stage doesn't stop the run unless it is the last. The second stage reads its input
    // from the source and succeeds, so there is both a result to show and one error to report.
    EXPECT_EQ(done.count(), 1);
    ASSERT_EQ(error.count(), 1);
    EXPECT_EQ(error.at(0).at(0).value<PreviewErrorException>().message,
              QStringLiteral("A general error occurred during previewing.  Restarting the application may fix the "
                             "problem."));
    EXPECT_GT(live.Scripted()->processed[1].load(), 0);
}

TEST(PreviewTile, StagesAreDividedOnThePoolAndADivisionFailureEndsTheRun)
{
    {
        LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain(), Plain(3)});
        PreviewTile tile(1.0);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        ShowWhole(tile, live.host.GetLayerArea(), 1.0);
        RunPass(tile);
        EXPECT_EQ(done.count(), 1);
        // One division for each stage, and none of them on the main thread, where it would hold up
        // the dialog.
        EXPECT_EQ(live.Scripted()->divisions.load(), 2);
        EXPECT_EQ(live.Scripted()->divisionsOnMainThread.load(), 0);
    }
    // A division that throws ends the run at once, as a failure to prepare
    // the stage: the later stages never run, nothing is shown, and each run
    // reports it.
    struct Case { Failure failure; QString message; };
    const Case cases[] = {
        {Failure::OutOfMemory, QStringLiteral("The filter ran out of available memory while rendering the preview image.")},
        {Failure::Error, QStringLiteral("A general error occurred during previewing.  Restarting the application may fix "
                                        "the problem.")},
    };
    for (Case const& c : cases) {
        StageScript failing = Plain();
        failing.divisionFailure = c.failure;
        // The failing stage stands in the middle, so the test can tell that the stage before it
        // ran and the one after it did not. This differs from a failure while processing, after
        // which the following stage still runs.
        LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain(), failing, Plain()});
        PreviewTile tile(1.0);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy error(&tile, &PreviewTile::renderingError);
        ShowWhole(tile, live.host.GetLayerArea(), 1.0);
        RunPass(tile);
        // The second run shows that a failed division leaves the tile able to start again, and
        // that the report is made anew for each run.
        RunPass(tile);
        EXPECT_EQ(done.count(), 0);
        ASSERT_EQ(error.count(), 2);
        EXPECT_EQ(error.at(0).at(0).value<PreviewErrorException>().message, c.message);
        EXPECT_GT(live.Scripted()->processed[0].load(), 0);
        EXPECT_EQ(live.Scripted()->processed[2].load(), 0);
        EXPECT_EQ(tile.GetProcessedPixmap(), nullptr);
    }
}

TEST(PreviewTile, TwoFailedRunsEachReportOnce)
{
    // Both stages fail, with different errors, yet each run reports once. The message is the one
    // for lack of memory, and because the last stage failed nothing is shown.
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Failing(Failure::Error), Failing(Failure::OutOfMemory)});
    PreviewTile tile(1.0);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy error(&tile, &PreviewTile::renderingError);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    RunPass(tile);
    RunPass(tile);
    EXPECT_EQ(done.count(), 0);
    ASSERT_EQ(error.count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(error.at(i).at(0).value<PreviewErrorException>().message,
                  QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(tile.GetProcessedPixmap(), nullptr);
}

TEST(PreviewTile, StartFailureLeavesTheTileIdle)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 90, 60), {Plain()});
    // Only a selection with a mask makes the tile read mask pixels, so without this line the
    // scripted failure would have nothing to act on.
    live.host.SetMask(IntRect(10, 10, 50, 50), [](int, int) { return 255.0; });
    live.host.FailFrom(QStringLiteral("ReadScaledMaskPixels"), -1, 1);
    PreviewTile tile(1.0);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    tile.GetUnprocessedPixmap();
    // The mask is read while the run is being started, so the failure goes to the caller as an
    // exception and not through the error signal. No run is left half started.
    EXPECT_THROW(tile.StartProcessing(), RenderException);
    EXPECT_FALSE(tile.isRunning());
}

TEST(PreviewTile, StageInputOfADeeperHostIsReadAsBytes)
{
    // A stage that asks for less than the source makes the tile read its
    // input from the host: with 16-bit samples through the 8-bit image form.
    TestHostMemory::Scope memory;
    StageScript shrunk = Plain();
    shrunk.inputGrowth = -4;
    for (int bytes : {1, 2}) {
        LiveFilter live(RGB(), bytes, IntRect(0, 0, 90, 60), {shrunk});
        PreviewTile tile(1.0);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        ShowWhole(tile, live.host.GetLayerArea(), 1.0);
        // The log is cleared after the setup, so the counts below cover this one pass: one read
        // for the source and one for the stage's input.
        live.host.ClearLog();
        RunPass(tile);
        EXPECT_EQ(done.count(), 1) << bytes;
        EXPECT_EQ(live.host.CountOf(QStringLiteral("ReadScaledInputPixels")), bytes == 1 ? 1 : 0) << bytes;
        EXPECT_EQ(live.host.CountOf(QStringLiteral("ReadScaledInputPixels8")), bytes == 1 ? 1 : 2) << bytes;
        const QImage shown = tile.GetProcessedPixmap()->toImage();
        const double v = live.host.InputValue(40, 30, 1);
        // The deeper samples run up to 32768, which maps to 255. Adding 16384, half the divisor,
        // rounds to the nearest value: 16384 gives 128.
        const int expected = bytes == 1 ? int(v) : (int(v) * 255 + 16384) >> 15;
        EXPECT_EQ(qGreen(shown.pixel(40, 30)), expected) << bytes;
    }
}

TEST(PreviewTile, GrayWithOpacityIsShownAsRGB)
{
    // Both sides are multiples of 3, so the preview at zoom 1 keeps the layer's size and each
    // preview pixel is the layer pixel at the same place. Grey reaches at most 29 * 8 = 232 and
    // the opacity stays between 100 and 120, so neither overflows and the two cannot be mistaken
    // at the points checked.
    LiveFilter live(Gray(true), 1, IntRect(0, 0, 30, 21), {Plain()});
    live.host.FillInput([](int x, int y, int c) { return c == 0 ? double(x * 8) : double(100 + y); });
    PreviewTile tile(1.0);
    ShowWhole(tile, live.host.GetLayerArea(), 1.0);
    RunPass(tile);
    ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
    const QImage shown = tile.GetProcessedPixmap()->toImage().convertToFormat(QImage::Format_ARGB32);
    for (QPoint p : {QPoint(0, 0), QPoint(10, 5), QPoint(29, 20)}) {
        const QRgb px = shown.pixel(p);
        EXPECT_EQ(qRed(px), p.x() * 8);
        EXPECT_EQ(qGreen(px), p.x() * 8);
        EXPECT_EQ(qBlue(px), p.x() * 8);
        EXPECT_EQ(qAlpha(px), 100 + p.y());
    }
}

TEST(PreviewTile, SameSizedReallocationKeepsTheBuffer)
{
    boost::shared_ptr<Image<unsigned char>> image;
    PreviewTile::AllocateImageIfNecessary(image, RGB(), IntRect(0, 0, 10, 8));
    ASSERT_TRUE(image);
    image->PixelAt(0, 0)[0] = 77;
    uint8_t* data = image->buffer.data;
    Image<unsigned char>* object = image.get();
    // The rectangle has moved but is still 10 x 8, so the image is only given its new position.
    // The first byte, marked 77 above, is now found at (5, 3), which also means the old content is
    // not cleared.
    PreviewTile::AllocateImageIfNecessary(image, RGB(), IntRect(5, 3, 15, 11));
    EXPECT_EQ(image.get(), object);
    EXPECT_EQ(image->buffer.data, data);
    EXPECT_EQ(image->Rect(), IntRect(5, 3, 15, 11));
    EXPECT_EQ(image->PixelAt(5, 3)[0], 77);
    // Another size or another organisation: a new image.
    PreviewTile::AllocateImageIfNecessary(image, RGB(true), IntRect(5, 3, 15, 11));
    EXPECT_EQ(image->buffer.channels, 4);
    PreviewTile::AllocateImageIfNecessary(image, RGB(true), IntRect(0, 0, 3, 3));
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 3, 3));
    // An empty rectangle releases the image and leaves a null pointer, so callers have to expect
    // one.
    PreviewTile::AllocateImageIfNecessary(image, RGB(true), IntRect());
    EXPECT_FALSE(image);
}

TEST(PreviewTile, ProcessTaskAndReduceRule)
{
    // The kinds cover the ways a task can end: 0 returns normally, 1 runs out of memory, 2 is
    // aborted and 3 throws something else. Null can be handed to the base because this Process
    // uses neither argument.
    struct Throwing : RenderStageTask<unsigned char>
    {
        explicit Throwing(int kind) : RenderStageTask<unsigned char>(nullptr, nullptr), kind(kind) {}
        void Process() override
        {
            if (kind == 1)
                throw std::bad_alloc();
            if (kind == 2)
                throw RenderAbortException();
            if (kind == 3)
                throw std::runtime_error("other");
        }
        int kind;
    };
    PreviewTileTasks::ProcessTask run;
    const int expected[] = {0, -108, 1, -1};
    // The functor turns each of these exceptions into a result code, so none of them leaves the
    // task.
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(run(boost::shared_ptr<RenderStageTask<unsigned char>>(new Throwing(kind))).code, expected[kind]);

    struct Case { int before, task, after; };
    // The more serious result wins: -108 over -1, -1 over the abort code 1, and 1 over 0. Cases
    // given in both orders, such as -1 with 1, show that the outcome doesn't depend on which task
    // finishes first.
    const Case cases[] = {{0, 0, 0},   {0, 1, 1},    {1, 0, 1},    {0, -1, -1},  {1, -1, -1},
                          {-1, 1, -1}, {-1, -108, -108}, {-108, -1, -108}, {-108, 0, -108}, {1, -108, -108}};
    for (Case const& c : cases) {
        MVResult r(c.before);
        PreviewTileTasks::ReduceTaskResults(r, MVResult(c.task));
        EXPECT_EQ(r.code, c.after) << c.before << " " << c.task;
    }
}

// The full-resolution tile at zoom 1 shows exactly what the final render
// writes; at zoom 0.5 it shows what the final render gives for the layer
// scaled to the preview's size.
TEST(PreviewTile, FullResolutionPixelsMatchTheFinalRender)
{
    const IntRect layer(0, 0, 120, 90);
    // Slopes that differ by channel, with blocks of 9 x 7 pixels raised by 90, give the blur both
    // edges and gradients to work on. The remainder keeps the values within a byte.
    auto texture = [](int x, int y, int c) {
        return double((x * 7 + y * 13 + c * 50 + ((x / 9 + y / 7) % 2) * 90) % 256);
    };
    QImage previewAt1, previewAtHalf;
    {
        // The factory has to be installed before the LiveFilter is built, since the filter is then
        // a Vorlen and the cast below relies on that.
        InstallVorlenFilterFactory();
        LiveFilter live(RGB(), 1, layer);
        ASSERT_NE(live.object, nullptr);
        live.host.FillInput(texture);
        // A fixed seed makes the random part of the render repeatable. The second filter below
        // gets the same one, or the two pictures could not be compared.
        static_cast<Vorlen*>(live.object->filter.get())->Get8BitRenderPipeline()->baseRandomSeed = 11;
        PreviewTile tile(1.0);
        ShowWhole(tile, layer, 1.0);
        RunPass(tile);
        ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
        // The image is taken out before the tile runs again at the other zoom and replaces its
        // pixmap.
        previewAt1 = tile.GetProcessedPixmap()->toImage();
        ShowWhole(tile, layer, 0.5);
        RunPass(tile);
        ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
        previewAtHalf = tile.GetProcessedPixmap()->toImage();

        ASSERT_EQ(live.object->Render().code, 0);
        ASSERT_EQ(previewAt1.size(), QSize(120, 90));
        int differing = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                const QRgb px = previewAt1.pixel(x, y);
                differing += qRed(px) != int(live.host.OutputValue(x, y, 0)) ||
                             qGreen(px) != int(live.host.OutputValue(x, y, 1)) ||
                             qBlue(px) != int(live.host.OutputValue(x, y, 2));
            }
        EXPECT_EQ(differing, 0);
        // The blur changed the picture.
        EXPECT_NE(qRed(previewAt1.pixel(3, 3)), int(texture(3, 3, 0)));
    }
    {
        // The layer as the fake host scales it to 60 x 45.
        const IntRect half(0, 0, 60, 45);
        InstallVorlenFilterFactory();
        LiveFilter live(RGB(), 1, half);
        // Pixel x of the smaller layer takes the source at 2x + 1, so 0 reads column 1 and 59
        // reads column 119, the last one.
        live.host.FillInput([&](int x, int y, int c) { return texture(2 * x + 1, 2 * y + 1, c); });
        static_cast<Vorlen*>(live.object->filter.get())->Get8BitRenderPipeline()->baseRandomSeed = 11;
        ASSERT_EQ(live.object->Render().code, 0);
        ASSERT_EQ(previewAtHalf.size(), QSize(60, 45));
        int worst = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 60; ++x)
                for (int c = 0; c < 3; ++c) {
                    const QRgb px = previewAtHalf.pixel(x, y);
                    const int shown = c == 0 ? qRed(px) : c == 1 ? qGreen(px) : qBlue(px);
                    worst = std::max(worst, std::abs(shown - int(live.host.OutputValue(x, y, c))));
                }
        // At half size the source is scaled first, so a difference of one level is accepted, while
        // at zoom 1 the pixels have to be equal.
        EXPECT_LE(worst, 1);
    }
}

// The two tiles take turns on one pipeline, each at its own render size:
// each finds its planes and depth map where it left them, and shows what it
// shows on a pipeline of its own.
TEST(PreviewTile, TilesTakingTurnsKeepTheirPlanesAndShowWhatTheyShowAlone)
{
    const IntRect layer(0, 0, 240, 150);
    auto texture = [](int x, int y, int c) { return double((x * 5 + y * 11 + c * 70 + ((x / 7) % 3) * 60) % 256); };
    QImage alone[2];
    // Each round builds its own filter and so its own pipeline, which gives the pictures the
    // shared one is measured against. Index 0 is the low tile and 1 the full one, here and in the
    // turns below.
    for (int i = 0; i < 2; ++i) {
        InstallVorlenFilterFactory();
        LiveFilter live(RGB(), 1, layer);
        ASSERT_NE(live.object, nullptr);
        live.host.FillInput(texture);
        static_cast<Vorlen*>(live.object->filter.get())->Get8BitRenderPipeline()->baseRandomSeed = 11;
        PreviewTile tile(i == 0 ? 3.0 : 1.0);
        ShowWhole(tile, layer, 1.0);
        RunPass(tile);
        ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
        alone[i] = tile.GetProcessedPixmap()->toImage();
    }
    InstallVorlenFilterFactory();
    LiveFilter live(RGB(), 1, layer);
    ASSERT_NE(live.object, nullptr);
    live.host.FillInput(texture);
    VorlenRenderPipeline<unsigned char>& pipeline =
        *static_cast<Vorlen*>(live.object->filter.get())->Get8BitRenderPipeline();
    pipeline.baseRandomSeed = 11;
    PreviewTile low(3.0), full(1.0);
    ShowWhole(low, layer, 1.0);
    ShowWhole(full, layer, 1.0);
    // Addresses of the buffers each tile used in its last turn. They are still null in the first
    // turn, so they are compared only from the second turn on.
    float const* planes[2] = {};
    float const* maps[2] = {};
    for (int turn = 0; turn < 3; ++turn)
        for (int i = 0; i < 2; ++i) {
            PreviewTile& tile = i == 0 ? low : full;
            RunPass(tile);
            ASSERT_NE(tile.GetProcessedPixmap(), nullptr);
            EXPECT_EQ(tile.GetProcessedPixmap()->toImage(), alone[i]) << turn << " " << i;
            // Read right after the tile's own run, while the pipeline still holds the planes of
            // that tile. The addresses are compared, not the contents: an equal address means the
            // buffer survived the other tile's run at a different size.
            float const* plane = pipeline.shared.planes.at(0)->Data();
            float const* map = pipeline.shared.depthMap->Data();
            if (turn > 0) {
                EXPECT_EQ(plane, planes[i]) << turn << " " << i;
                EXPECT_EQ(map, maps[i]) << turn << " " << i;
            }
            planes[i] = plane;
            maps[i] = map;
        }
    // If both tiles used one buffer, the address checks above would pass as well. This makes sure
    // that each has planes of its own.
    EXPECT_NE(planes[0], planes[1]);
}
