// The live preview after a parameter change, as the dialog runs it: a 16-bit
// RGB image of 6, 24 or 50 megapixels in the standalone program's host, whose
// scaled reads come from an 8-bit image pyramid, the preview scene in
// a 1200 x 800 view at fit and at 1:1, the product's defaults with the Amount
// changed by one before each pass.
//
// Reported per pass: the time from the pass request until the first
// low-resolution pixmap is made ("low_s") and until the full-resolution one
// is ("full_s"), their ratio, each over one 8-bit final render of the visible
// area at the full-resolution render size ("baseline_s", a host of just that
// size, measured in the same run); the time from a cancel in the middle of
// the full-resolution tile until both tiles are idle ("abort_ms"); and the
// longest gap between two ticks of a 10 ms GUI-thread timer over the timed
// passes and the aborts ("gui_gap_ms"), also as the GUI thread's CPU time
// within a gap ("gui_gap_cpu_ms"); the same over the first pass, the one
// that first touches the tiles' images ("first_gap_ms", "first_gap_cpu_ms"),
// and while the scene and its view are set up and first painted
// ("setup_gap_ms").
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/QtWidgetsBenchmarkMain.h"
#include "filter/GeneralFilter.h"
#include "image/scaling/ImagePyramid.h"
#include "standalone/StandaloneHostAdapter.h"
#include "ui/preview/Preview.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using BenchTiming::Clock;
using BenchTiming::Seconds;

struct Size { int width, height; };
constexpr Size kSizes[] = {{3000, 2000}, {6000, 4000}, {8688, 5792}};
constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 800;

// A slow wave under fine grain, with a bright point every 97 pixels; 0..1.
double Texture(int x, int y, int c)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    if ((x % 97) < 3 && (y % 97) < 3)
        return 1.0;
    const double wave = double((x / 7 + y / 5 + c * 40) % 256) / 255.0;
    return std::clamp(0.2 + 0.4 * wave + 0.15 * double(h & 255u) / 255.0, 0.0, 1.0);
}

// The standalone program's host over a 16-bit RGB image of its own: its
// scaled reads come from the 8-bit pyramid of the image, built in full
// before the scenario.
class PyramidHost : public StandaloneHostAdapter
{
public:
    explicit PyramidHost(Size size)
    {
        inputBuffer.reset(new MVImageBuffer(IntRect(0, 0, size.width, size.height), 2, 3));
        for (int y = 0; y < size.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(inputBuffer->PixelAddress(0, y));
            for (int x = 0; x < size.width; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = uint16_t(Texture(x, y, c) * 32768.0);
        }
        bool complete = false;
        const QMetaObject::Connection done =
            QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&complete] { complete = true; });
        LaunchImagePyramidBuilding();
        while (!complete && pyramid.FinishedLevels() < pyramid.LevelCount())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QObject::disconnect(done);
    }
};

// One host at a time: a 50 megapixel one takes half a gigabyte.
PyramidHost& HostOfSize(int index)
{
    static std::unique_ptr<PyramidHost> host;
    static int current = -1;
    if (current != index) {
        host.reset();
        host = std::make_unique<PyramidHost>(kSizes[index]);
        current = index;
    }
    return *host;
}

// The longest gap between two ticks of a 10 ms timer on the GUI thread, in
// wall time and in the GUI thread's own CPU time (on a loaded machine the
// wall gap also holds the time the thread waited for a processor).
class GapMeter
{
public:
    GapMeter()
    {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, clock.restart());
            const double cpu = BenchTiming::CpuSeconds(RUSAGE_THREAD);
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            lastCpu = cpu;
        });
        clock.start();
        lastCpu = BenchTiming::CpuSeconds(RUSAGE_THREAD);
        timer.start();
    }
    qint64 Longest() const { return longest; }
    double LongestCpuMilliseconds() const { return longestCpu * 1000.0; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    double lastCpu = 0.0;
    double longestCpu = 0.0;
};

// Waits between events as the dialog's event loop does, woken at least
// every millisecond for conditions no event announces. (The overload of
// processEvents with a time limit does not wait for events: it spun, took
// a processor from the pool and made the GUI thread's CPU time that of the
// spin.)
void WaitUntil(std::function<bool()> const& done)
{
    QTimer wake;
    wake.start(1);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One 8-bit final render of an image of the given size with the parameters.
double BaselineSeconds(int width, int height, FilterParametersMap const& parameters)
{
    BenchHostAdapter host(IntRect(0, 0, width, height), 1, true);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = host.input.PixelAddress(0, y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uint8_t(std::lround(Texture(x * 3, y * 3, c) * 255.0));
    }
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    if (!filter)
        return 0.0;
    filter->UseTheseParameters(parameters);
    filter->Render(); // first touch of the memory and the transform plans
    const auto t0 = Clock::now();
    filter->Render();
    const double seconds = Seconds(Clock::now() - t0);
    DeleteGeneralFilter(filter);
    return seconds;
}

// range(0): host size index; range(1): 0 fit, 1 one to one.
void BM_PreviewAfterParameterChange(benchmark::State& state)
{
    InstallVorlenFilterFactory();
    PyramidHost& host = HostOfSize(int(state.range(0)));
    const bool oneToOne = state.range(1) != 0;
    const IntRect layer = host.GetLayerArea();

    const double fit = std::min({double(kViewWidth - 20) / layer.Width(), double(kViewHeight - 45) / layer.Height(), 1.0});
    const double zoom = oneToOne ? 1.0 : fit;
    const Vector2<int> previewSize = [&] {
        IGeneralFilter* probe = CreateGeneralFilter(&host, 0);
        const Vector2<int> s = PreviewTile::CalculatePreviewSize(zoom, 3.0);
        DeleteGeneralFilter(probe);
        return s;
    }();
    const int visibleWidth = std::min(previewSize.x, kViewWidth);
    const int visibleHeight = std::min(previewSize.y, kViewHeight);

    FilterParametersMap parameters;
    {
        IGeneralFilter* probe = CreateGeneralFilter(&host, 0);
        parameters = static_cast<GeneralFilter*>(probe)->currentParameters;
        DeleteGeneralFilter(probe);
    }
    const int amount = parameters.GetParameter<int>(VorlenKeys::Amount);
    const double baseline = BaselineSeconds(visibleWidth, visibleHeight, parameters);

    // The set-up (the scene, the view and its first paint, with the first
    // source read) is timed on its own; the passes from then on are the
    // scenario.
    auto setupGaps = std::make_unique<GapMeter>();
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    auto* object = static_cast<GeneralFilter*>(filter);
    std::unique_ptr<Preview> scene = std::make_unique<Preview>(nullptr, &host);
    std::string failure;
    scene->SetErrorPresenter([&failure](QString const&, QString const& text) { failure = text.toStdString(); });
    QGraphicsView view;
    view.setFrameStyle(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view.setScene(scene.get());
    view.resize(kViewWidth, kViewHeight);
    view.show();
    scene->setZoomFactor(zoom);
    view.setTransform(QTransform::fromScale(scene->ZoomFactor(), scene->ZoomFactor()));
    view.centerOn(layer.Width() / 2.0, layer.Height() / 2.0);
    view.viewport()->grab();
    QCoreApplication::processEvents();
    const qint64 setupGap = setupGaps->Longest();
    setupGaps.reset();
    auto firstGaps = std::make_unique<GapMeter>();

    // A pass's pixmaps are timed when they are made, not when the event
    // loop comes back: the events that follow (the paint, the first slice
    // of the full-resolution tile's start) are no part of the low time.
    int lowDone = 0;
    int fullDone = 0;
    Clock::time_point lowAt, fullAt;
    QObject::connect(&scene->Renderer().LowResTile(), &PreviewTile::processDone, [&] {
        ++lowDone;
        lowAt = Clock::now();
    });
    QObject::connect(&scene->Renderer(), &TileRenderer::FullResCompleted, [&] {
        ++fullDone;
        fullAt = Clock::now();
    });

    double low = 0, full = 0, abortMs = 0;
    int step = 0;
    auto pass = [&](bool timed) {
        object->currentParameters.SetParameter(VorlenKeys::Amount, amount + (++step % 2));
        const int lowBefore = lowDone, fullBefore = fullDone;
        const auto t0 = Clock::now();
        scene->RunFilterStep1();
        WaitUntil([&] { return lowDone > lowBefore; });
        const auto t1 = lowAt;
        WaitUntil([&] { return fullDone > fullBefore; });
        const auto t2 = fullAt;
        if (timed) {
            low += Seconds(t1 - t0);
            full += Seconds(t2 - t0);
        }
        return Seconds(t2 - t1);
    };
    pass(false); // first touch of the tiles' images and the transform plans
    QCoreApplication::processEvents();
    const qint64 firstGap = firstGaps->Longest();
    const double firstGapCpu = firstGaps->LongestCpuMilliseconds();
    firstGaps.reset();
    GapMeter gaps;
    for (auto _ : state) {
        const double fullOnly = pass(true);
        // A cancel half way through the full-resolution tile.
        object->currentParameters.SetParameter(VorlenKeys::Amount, amount + (++step % 2));
        const int lowBefore = lowDone;
        scene->RunFilterStep1();
        WaitUntil([&] { return lowDone > lowBefore && scene->Renderer().FullResTile().isRunning(); });
        QElapsedTimer half;
        half.start();
        WaitUntil([&] { return half.elapsed() * 2000 >= qint64(fullOnly * 1e6); });
        const auto t0 = Clock::now();
        scene->Renderer().CancelAndWait();
        abortMs += Seconds(Clock::now() - t0) * 1000.0;
    }
    scene->Renderer().CancelAndWait();
    view.setScene(nullptr);
    scene.reset();
    DeleteGeneralFilter(filter);

    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    const double n = double(state.iterations());
    state.counters["low_s"] = low / n;
    state.counters["full_s"] = full / n;
    state.counters["low_over_full"] = full > 0 ? low / full : 0;
    state.counters["baseline_s"] = baseline;
    state.counters["low_over_baseline"] = baseline > 0 ? low / n / baseline : 0;
    state.counters["full_over_baseline"] = baseline > 0 ? full / n / baseline : 0;
    state.counters["abort_ms"] = abortMs / n;
    state.counters["gui_gap_ms"] = double(gaps.Longest());
    state.counters["gui_gap_cpu_ms"] = gaps.LongestCpuMilliseconds();
    state.counters["setup_gap_ms"] = double(setupGap);
    state.counters["first_gap_ms"] = double(firstGap);
    state.counters["first_gap_cpu_ms"] = firstGapCpu;
    state.counters["render_w"] = visibleWidth;
    state.counters["render_h"] = visibleHeight;
}

} // namespace

BENCHMARK(BM_PreviewAfterParameterChange)
    ->ArgNames({"size", "one_to_one"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

VORLEN_QT_WIDGETS_BENCHMARK_MAIN()
