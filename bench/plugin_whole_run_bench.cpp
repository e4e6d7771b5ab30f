// The filter plug-in in the test host against the standalone program's host
// adapter: one 24-megapixel 16-bit RGB layer filtered with the defaults and
// no dialog, as a whole run of the plug-in (Parameters, Prepare, Start with
// the selection copied, Continue rendering through the host's advance-state
// exchange and buffers, Finish), against the same render through the
// standalone adapter over the same pixels, measured in the same run.
// Counters: plugin_s, standalone_s and their ratio (the target is at most
// 1.15); the plug-in's phases (setup_s for Parameters and Prepare, start_s,
// continue_s, finish_s); max_diff, the largest difference of the two
// outputs in 16-bit codes.
//
// The plug-in makes and ends its own Qt application object in every run, so
// this program makes one only around each standalone render.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// What one side of a round gives: its wall time, and its output rows
// (width * 6 bytes each, no padding) for the comparison.
struct SideResult
{
    double seconds = -1;
    std::vector<uint8_t> output;
};

// The standalone adapter over a copy of the picture, rendered once, inside
// an application object of its own that is gone before the plug-in makes its
// own (Qt's global thread pool lives and dies with the application object).
SideResult StandaloneRender()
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
    SideResult result;
    const auto t0 = Clock::now();
    IGeneralFilter* filter = CreateGeneralFilter(&adapter, 0);
    if (!filter)
        return result;
    const MVResult r = filter->Render();
    DeleteGeneralFilter(filter);
    const double s = Seconds(Clock::now() - t0);
    if (r != 0) {
        std::fprintf(stderr, "standalone render: %d\n", r.code);
        return result;
    }
    result.seconds = s;
    if (boost::shared_ptr<MVImageBuffer> const& output = adapter.imageIO->GetoutputMVImageBuffer()) {
        const size_t rowBytes = size_t(output->rect.Width()) * 6;
        result.output.resize(rowBytes * size_t(output->rect.Height()));
        for (int y = 0; y < output->rect.Height(); ++y)
            std::memcpy(result.output.data() + size_t(y) * rowBytes, output->PixelAddress(output->rect.left, y),
                        rowBytes);
    }
    return result;
}

// One run of the plug-in without the dialog: the run replays its stored
// parameters (none here, so the defaults).
SideResult PluginRun(PluginTestHost::Document const& layer, PluginTestHost::RunResults& results)
{
    SideResult result;
    PluginTestHost host;
    if (!host.Load(QStringLiteral(VORLEN_PLUGIN_PATH)))
        return result;
    host.fillBuffers = false;
    host.SetDocument(layer);
    host.SetDescriptorParameters(plugInDialogDontDisplay, {}, false);
    const auto t0 = Clock::now();
    results = host.Run();
    const double s = Seconds(Clock::now() - t0);
    if (results.Final() != 0 || host.LiveBuffers() != 0) {
        std::fprintf(stderr, "plug-in run: start %d, continues %zu, final %d, finish %d, live buffers %d\n",
                     results.start, results.continues.size(), results.Final(), results.finish, host.LiveBuffers());
        return result;
    }
    result.seconds = s;
    result.output = host.Output();
    return result;
}

// The largest difference between two 16-bit outputs, in codes; -1 when they
// differ in size.
int LargestDifference(std::vector<uint8_t> const& a, std::vector<uint8_t> const& b)
{
    if (a.size() != b.size() || a.empty())
        return -1;
    int largest = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        uint16_t x, y;
        std::memcpy(&x, &a[i], 2);
        std::memcpy(&y, &b[i], 2);
        largest = std::max(largest, std::abs(int(x) - int(y)));
    }
    return largest;
}

void BM_PluginWholeRun(benchmark::State& state)
{
    InstallVorlenFilterFactory();
    const PluginTestHost::Document layer = Layer();
    double plugin = 0, standalone = 0, setup = 0, start = 0, render = 0, finish = 0;
    int difference = 0;
    int n = 0;
    for (auto _ : state) {
        const SideResult a = StandaloneRender();
        PluginTestHost::RunResults phases;
        const SideResult b = PluginRun(layer, phases);
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("a render failed");
            return;
        }
        state.SetIterationTime(b.seconds);
        standalone += a.seconds;
        plugin += b.seconds;
        setup += phases.setupSeconds;
        start += phases.startSeconds;
        render += phases.continueSeconds;
        finish += phases.finishSeconds;
        difference = std::max(difference, LargestDifference(a.output, b.output));
        ++n;
    }
    state.counters["plugin_s"] = plugin / n;
    state.counters["standalone_s"] = standalone / n;
    state.counters["ratio"] = standalone > 0 ? plugin / standalone : 0;
    // The plug-in's phases: Parameters and Prepare, Start, the Continues, Finish.
    state.counters["setup_s"] = setup / n;
    state.counters["start_s"] = start / n;
    state.counters["continue_s"] = render / n;
    state.counters["finish_s"] = finish / n;
    // The same render on both sides: the largest difference of their outputs.
    state.counters["max_diff"] = difference;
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
