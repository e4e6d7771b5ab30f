// The filter plug-in in the test host against the standalone program's host
// adapter: one 24-megapixel 16-bit RGB layer filtered with the defaults and
// no dialog, as a whole run of the plug-in (Parameters, Prepare, Start with
// the selection copied, Continue rendering through the host's advance-state
// exchange and buffers, Finish), against the same render through the
// standalone adapter over the same pixels, measured in the same run.
// Counters: plugin_s, standalone_s and their ratio (the target is at most 1.15).
//
// The plug-in makes and ends its own Qt application object in every run, so
// this program makes one only around each standalone render.
#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <boost/shared_ptr.hpp>

#include "bench/support/BenchImage16.h"
#include "bench/support/BenchTiming.h"
#include "filter/GeneralFilter.h"
#include "standalone/ImageIO.h"
#include "standalone/StandaloneHostAdapter.h"
#include "tests/support/PluginTestHost.h"
#include "vorlen/Vorlen.h"

namespace {

using BenchTiming::Clock;
using BenchTiming::Seconds;

// The shared benchmark picture as the host's layer.
PluginTestHost::Document Layer()
{
    MVImageBuffer const& image = BenchImage16::Shared().input;
    PluginTestHost::Document d;
    d.width = image.rect.Width();
    d.height = image.rect.Height();
    d.depth = 16;
    d.imageMode = plugInModeRGB48;
    d.colourPlanes = 3;
    d.samples.resize(size_t(d.width) * size_t(d.height) * 6);
    for (int y = 0; y < d.height; ++y)
        std::memcpy(d.samples.data() + size_t(y) * size_t(d.width) * 6, image.PixelAddress(0, y),
                    size_t(d.width) * 6);
    return d;
}

// The standalone adapter over a copy of the picture, rendered once, inside
// an application object of its own that is gone before the plug-in makes its
// own (Qt's global thread pool lives and dies with the application object).
double StandaloneRender()
{
    int argc = 1;
    char name[] = "plugin_whole_run_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    MVImageBuffer const& image = BenchImage16::Shared().input;
    StandaloneHostAdapter adapter;
    auto input = boost::shared_ptr<MVImageBuffer>(new MVImageBuffer(image.rect, 2, 3));
    CopyOverlappingBytes(image, *input);
    adapter.imageIO.reset(new ImageIO);
    adapter.imageIO->inputBuffer = input;
    adapter.inputBuffer = input;
    adapter.queue.append(ImageInQueue(QStringLiteral("memory.tif")));
    const auto t0 = Clock::now();
    IGeneralFilter* filter = CreateGeneralFilter(&adapter, 0);
    if (!filter)
        return -1;
    const MVResult r = filter->Render();
    DeleteGeneralFilter(filter);
    const double s = Seconds(Clock::now() - t0);
    if (r != 0)
        std::fprintf(stderr, "standalone render: %d\n", r.code);
    return r == 0 ? s : -1;
}

// One run of the plug-in without the dialog: the run replays its stored
// parameters (none here, so the defaults).
double PluginRun(PluginTestHost::Document const& layer)
{
    PluginTestHost host;
    if (!host.Load(QStringLiteral(VORLEN_PLUGIN_PATH)))
        return -1;
    host.fillBuffers = false;
    host.SetDocument(layer);
    host.SetDescriptorParameters(plugInDialogDontDisplay, {}, false);
    const auto t0 = Clock::now();
    const PluginTestHost::RunResults results = host.Run();
    const double s = Seconds(Clock::now() - t0);
    if (results.Final() != 0 || host.LiveBuffers() != 0) {
        std::fprintf(stderr, "plug-in run: start %d, continues %zu, final %d, finish %d, live buffers %d\n",
                     results.start, results.continues.size(), results.Final(), results.finish, host.LiveBuffers());
        return -1;
    }
    return s;
}

void BM_PluginWholeRun(benchmark::State& state)
{
    InstallVorlenFilterFactory();
    const PluginTestHost::Document layer = Layer();
    double plugin = 0, standalone = 0;
    int n = 0;
    for (auto _ : state) {
        const double a = StandaloneRender();
        const double b = PluginRun(layer);
        if (a < 0 || b < 0) {
            state.SkipWithError("a render failed");
            return;
        }
        state.SetIterationTime(b);
        standalone += a;
        plugin += b;
        ++n;
    }
    state.counters["plugin_s"] = plugin / n;
    state.counters["standalone_s"] = standalone / n;
    state.counters["ratio"] = standalone > 0 ? plugin / standalone : 0;
}

} // namespace

BENCHMARK(BM_PluginWholeRun)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
