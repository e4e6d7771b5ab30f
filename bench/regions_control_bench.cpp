// The in-preview regions editor with 20 regions over a 3000 x 2000 layer in
// a 1200 x 800 preview view at fit (zoom 0.4) and at 1:1: mouse events as
// the view delivers them to the scene and the editor's item (hover moves over
// symbols, outlines and handles; a drag of the active region), against one
// paint of the whole item into a viewport-sized picture measured in the same
// run on the same thread.
//
// Reported: "event_us" the time per mouse event (the target: under 4 ms on
// one core), "paint_us" one paint of the item, and "ratio" event over paint.
// The "cpu_" figures are the same in the thread's own CPU time.
#include <time.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/QtWidgetsBenchmarkMain.h"
#include "filter/GeneralFilter.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using BenchTiming::Clock;
using BenchTiming::Seconds;

constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 800;
const IntRect kLayer(0, 0, 3000, 2000);

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Twenty regions on a 5 x 4 grid: radial, planar and half-planar in turn,
// turned by various angles; the last one (radial) is active.
QString TwentyRegions()
{
    QStringList pieces{QStringLiteral("20"), QStringLiteral("19")};
    for (int i = 0; i < 20; ++i) {
        const int type = i == 19 ? 1 : 1 + i % 3;
        const double cx = -0.4 + 0.2 * (i % 5) + 0.05, cy = -0.24 + 0.16 * (i / 5);
        const bool radial = type == 1;
        pieces << QString::number(type) << QString::number(cx) << QString::number(cy)
               << QString::number(radial ? 0.06 : 50) << QString::number(radial ? 0.04 : 0.03)
               << QString::number(0.3 * i) << QString::number(radial ? 0.4 : 1.0);
    }
    return pieces.join(u' ');
}

struct Editor
{
    Editor() : host(kLayer, 1, true)
    {
        InstallVorlenFilterFactory();
        filter = CreateGeneralFilter(&host, 0);
        scene = new Preview(nullptr, &host);
        // The host serves no preview source; what the view paints under the
        // editor is not measured.
        scene->SetErrorPresenter([](QString const&, QString const&) {});
        view = new PreviewView(&host, scene);
        view->setFrameStyle(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(kViewWidth, kViewHeight);
        control = new InPreviewRegionsControl(VorlenKeys::BlurRegions, nullptr, QColor(255, 255, 255), nullptr,
                                              VorlenKeys::PreviewDisplayMode, VorlenValues::PreviewNormal,
                                              VorlenValues::PreviewDepthMap);
        control->setParent(&panel);
        scene->addItem(control);
        view->show();
        QCoreApplication::processEvents();
        view->useInPreviewTool();
        control->SetValueWithKey(VorlenKeys::BlurRegions, TwentyRegions());
        control->SetAnimationFrame(100);
    }
    ~Editor()
    {
        view->DetachPreview();
        delete view;
        delete scene; // deletes the editor from its panel
        DeleteGeneralFilter(filter);
        GeneralFilter::SetFilterFactory(nullptr);
    }

    void Zoom(double z)
    {
        view->setZoomLevel(z);
        view->centerOn(1500, 1000);
        QCoreApplication::processEvents();
    }
    void Send(QEvent::Type type, QPointF scenePoint, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = view->mapFromScene(scenePoint);
        QMouseEvent event(type, local, view->viewport()->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    // One paint of the whole item as the view draws it.
    void PaintItem(QImage& target)
    {
        QPainter painter(&target);
        painter.setTransform(view->viewportTransform());
        QStyleOptionGraphicsItem option;
        control->paint(&painter, &option, nullptr);
    }

    BenchHostAdapter host;
    IGeneralFilter* filter = nullptr;
    Preview* scene = nullptr;
    PreviewView* view = nullptr;
    QWidget panel;
    InPreviewRegionsControl* control = nullptr;
};

// A hover path through every region: across each region's centre and over
// the active region's outline, feather line and handles.
std::vector<QPointF> HoverPath(InPreviewRegionsControl const& control)
{
    std::vector<QPointF> path;
    MultipleRegions const& regions = control.Regions();
    for (int i = 0; i < regions.GetRegionCount(); ++i) {
        const QPointF c = regions.GetRegion(i)->GetRegionCenterInImageCoordinates(kLayer);
        for (int k = -4; k <= 4; ++k)
            path.push_back(c + QPointF(6.0 * k, 3.0 * k));
    }
    auto const& active = dynamic_cast<RadialRegion const&>(*regions.GetRegion(regions.activeRegion));
    const QPointF c = active.GetRegionCenterInImageCoordinates(kLayer);
    const double d = std::hypot(3000.0, 2000.0);
    for (int k = 0; k < 72; ++k) {
        const double a = k * M_PI / 36;
        for (double r : {active.radiusX * (1 - active.feather), active.radiusX * (1 + active.feather)})
            path.push_back(c + QPointF(std::cos(a), std::sin(a)) * (r * d));
    }
    return path;
}

void BM_MouseEventsOverPaint(benchmark::State& state)
{
    Editor editor;
    editor.Zoom(state.range(0) == 0 ? 0.4 : 1.0);
    const std::vector<QPointF> hover = HoverPath(*editor.control);
    QImage target(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    MultipleRegions const& regions = editor.control->Regions();
    const QPointF activeCentre = regions.GetRegion(regions.activeRegion)->GetRegionCenterInImageCoordinates(kLayer);

    double eventTime = 0, paintTime = 0, eventCpu = 0, paintCpu = 0;
    double events = 0, paints = 0;
    for (auto _ : state) {
        // Hover along the path.
        auto t0 = Clock::now();
        double c0 = ThreadCpuSeconds();
        for (QPointF const& p : hover)
            editor.Send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        // A drag of the active region's body there and back.
        editor.Send(QEvent::MouseButtonPress, activeCentre + QPointF(20, 0), Qt::LeftButton, Qt::LeftButton);
        for (int k = 1; k <= 40; ++k)
            editor.Send(QEvent::MouseMove, activeCentre + QPointF(20 + 2.0 * (k <= 20 ? k : 40 - k), k % 7),
                        Qt::NoButton, Qt::LeftButton);
        editor.Send(QEvent::MouseButtonRelease, activeCentre + QPointF(20, 0), Qt::LeftButton, Qt::NoButton);
        const double s = Seconds(Clock::now() - t0);
        eventTime += s;
        eventCpu += ThreadCpuSeconds() - c0;
        events += double(hover.size()) + 42;
        state.SetIterationTime(s);

        // One paint of the item, the baseline.
        t0 = Clock::now();
        c0 = ThreadCpuSeconds();
        for (int k = 0; k < 4; ++k) {
            target.fill(Qt::transparent);
            editor.PaintItem(target);
        }
        paintTime += Seconds(Clock::now() - t0);
        paintCpu += ThreadCpuSeconds() - c0;
        paints += 4;
        // The repaints the events asked for, so that none piles up.
        QCoreApplication::processEvents();
    }
    const double perEvent = eventTime / events, perPaint = paintTime / paints;
    const double cpuPerEvent = eventCpu / events, cpuPerPaint = paintCpu / paints;
    state.counters["event_us"] = perEvent * 1e6;
    state.counters["paint_us"] = perPaint * 1e6;
    state.counters["ratio"] = perPaint > 0 ? perEvent / perPaint : 0;
    state.counters["cpu_event_us"] = cpuPerEvent * 1e6;
    state.counters["cpu_ratio"] = cpuPerPaint > 0 ? cpuPerEvent / cpuPerPaint : 0;
}

} // namespace

BENCHMARK(BM_MouseEventsOverPaint)->ArgName("zoom_1to1")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

VORLEN_QT_WIDGETS_BENCHMARK_MAIN()
