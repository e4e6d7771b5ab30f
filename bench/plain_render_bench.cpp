// The lens blur's pipeline without the blur (Amount 0) over a 6000 x 4000
// RGB layer, 16-bit and 8-bit, on all pool threads: what the render costs
// around its convolutions (reading, copying, unpacking, depth map, output
// conversion). The baseline, timed in the same iteration, is one row-by-row
// copy of the layer from the host's input into its output, the least any
// render must do. Reported: the render's wall time, all threads' CPU time,
// the calling thread's CPU time, the copy's wall time and the render's wall
// and CPU time as multiples of it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/QtBenchmarkMain.h"
#include "filter/GeneralFilter.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;
using BenchTiming::CpuSeconds;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// An RGB host without a selection over a textured image with bright points.
class BenchHost : public BenchHostAdapter
{
public:
    explicit BenchHost(int bytesPerChannel) : BenchHostAdapter(IntRect(0, 0, kWidth, kHeight), bytesPerChannel, true)
    {
        const double full = bytesPerChannel == 2 ? 32768.0 : 255.0;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = input.PixelAddress(0, y);
            for (int x = 0; x < kWidth; ++x) {
                const bool point = (x % 97) < 3 && (y % 97) < 3;
                for (int c = 0; c < 3; ++c) {
                    const double v = point ? 1.0 : 0.3 + 0.2 * std::sin(x * 0.01 + c) * std::cos(y * 0.013);
                    const double code = std::floor(std::clamp(v, 0.0, 1.0) * full);
                    if (bytesPerChannel == 2)
                        reinterpret_cast<uint16_t*>(row)[3 * x + c] = uint16_t(code);
                    else
                        row[3 * x + c] = uint8_t(code);
                }
            }
        }
    }
};

// range(0): bytes per channel.
void BM_RenderWithoutBlur(benchmark::State& state)
{
    const int bytesPerChannel = int(state.range(0));
    const int threads = QThread::idealThreadCount();
    BenchHost host(bytesPerChannel);
    InstallVorlenFilterFactory();
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    if (!filter) {
        state.SkipWithError("no filter object");
        return;
    }
    FilterParametersMap parameters = static_cast<GeneralFilter*>(filter)->currentParameters;
    parameters.SetParameter(VorlenKeys::Amount, 0);
    filter->UseTheseParameters(parameters);

    double render = 0, cpu = 0, caller = 0, copy = 0;
    for (auto _ : state) {
        const double c0 = CpuSeconds(RUSAGE_SELF);
        const double t0 = CpuSeconds(RUSAGE_THREAD);
        const auto w0 = Clock::now();
        const MVResult r = filter->Render();
        const auto w1 = Clock::now();
        caller += CpuSeconds(RUSAGE_THREAD) - t0;
        cpu += CpuSeconds(RUSAGE_SELF) - c0;
        if (r.code != 0)
            state.SkipWithError("render failed");
        render += Seconds(w1 - w0);

        MVImageBuffer fresh(host.input.rect, bytesPerChannel, 3);
        const auto w2 = Clock::now();
        CopyOverlappingBytes(host.input, fresh);
        copy += Seconds(Clock::now() - w2);
        benchmark::DoNotOptimize(fresh.data);
    }
    DeleteGeneralFilter(filter);
    const double n = double(state.iterations());
    state.counters["render_s"] = render / n;
    state.counters["cpu_s"] = cpu / n;
    state.counters["caller_cpu_s"] = caller / n;
    state.counters["copy_s"] = copy / n;
    state.counters["render_copies"] = copy > 0 ? render / copy : 0;
    state.counters["cpu_copies"] = copy > 0 ? cpu / copy : 0;
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_RenderWithoutBlur)
    ->ArgNames({"bytes"})
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

VORLEN_QT_BENCHMARK_MAIN()
