// The whole lens blur as a host runs it: a synthetic 6000 x 4000 RGB 16-bit
// image (bright points on a textured background, one focus region in the
// middle) through CreateGeneralFilter and Render, with the product's
// defaults, with Amount 100 and Zoom 100, with the 6-blade aperture at
// Creamy 50, and with Amount 55 and 100; the defaults also on 1, 2, 4 and 8
// pool threads.
//
// Each iteration first renders the same image with Amount 0 (the pipeline
// without the blur: unpacking, copying, output conversion) as the baseline,
// and times one forward and backward 6144 x 4096 transform pair on the
// calling thread as the unit the render is measured in. Reported: the
// render's wall time, all threads' CPU time, the CPU time inside FFTW's
// executes and the CPU time outside them as a fraction of it
// ("outside_ratio"), the wall time over the ideal (CPU time / threads), also
// with the CPU time the host's hypervisor took from this machine counted in
// ("steal_s", all threads only), the system's share of the CPU time and the
// page faults, the CPU time spent planning transforms, the
// number of transforms, their distinct sizes and mean size, the wall and CPU
// time in transform pairs, the peak pixel memory and the peak resident
// memory of the process.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/BenchHostMemory.h"
#include "bench/support/BenchImage16.h"
#include "bench/support/BenchParameterSets.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/QtBenchmarkMain.h"
#include "filter/GeneralFilter.h"
#include "vorlen/fft/FourierTransformStatistics.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/Vorlen.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;
using BenchTiming::PeakResidentMegabytes;

} // namespace

namespace {

BenchImage16::Host& Host()
{
    return BenchImage16::Shared();
}

// CPU time the hypervisor gave to other guests while this one wanted it, on
// all processors together (the "steal" column of /proc/stat); 0 where the
// kernel does not count it.
double SystemStealSeconds()
{
    FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat)
        return 0.0;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    const int read = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                                 &iowait, &irq, &softirq, &steal);
    std::fclose(stat);
    const long ticks = sysconf(_SC_CLK_TCK);
    return read == 8 && ticks > 0 ? double(steal) / double(ticks) : 0.0;
}

using BenchParameterSets::kSets;
using BenchParameterSets::ParameterSet;

MVResult RenderWith(IGeneralFilter* filter, FilterParametersMap parameters, ParameterSet const& set)
{
    BenchParameterSets::Apply(set, parameters);
    filter->UseTheseParameters(parameters);
    return filter->Render();
}

// One forward and backward transform pair of 6144 x 4096 samples.
double TransformPairSeconds()
{
    const IntRect area(0, 0, 6144, 4096);
    FourierTransformWrapper fft;
    fft.Initialize(area, area);
    auto plane = FourierTransformWrapper::CreatePlane(area);
    plane->Fill(0.5f, area);
    fft.ForwardTransformInPlace(*plane); // first touch of the memory
    fft.BackwardTransformInPlace(*plane);
    const auto t0 = Clock::now();
    fft.ForwardTransformInPlace(*plane);
    fft.BackwardTransformInPlace(*plane);
    return Seconds(Clock::now() - t0);
}

// range(0): parameter set, range(1): pool threads (0: all).
void BM_WholeRender16Bit(benchmark::State& state)
{
    ParameterSet const& set = kSets[state.range(0)];
    const int allThreads = QThread::idealThreadCount();
    const int threads = state.range(1) > 0 ? int(state.range(1)) : allThreads;
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    BenchImage16::Host& host = Host();
    InstallVorlenFilterFactory();
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    if (!filter) {
        state.SkipWithError("no filter object");
        return;
    }
    const FilterParametersMap defaults = static_cast<GeneralFilter*>(filter)->currentParameters;
    const ParameterSet none{ "amount0", 0, 0, -1, nullptr };

    double render = 0, baseline = 0, cpu = 0, fftw = 0, pair = 0, peakPixels = 0;
    double transforms = 0, samples = 0, sizes = 0, planning = 0, steal = 0, systemTime = 0, faults = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const MVResult b = RenderWith(filter, defaults, none);
        const auto t1 = Clock::now();
        pair += TransformPairSeconds();
        BenchHostMemory::ResetPeak();
        FourierTransformStatistics::Reset();
        FourierTransformStatistics::Enable(true);
        const double planning0 = FourierTransformWrapper::PlanningCpuSeconds();
        const double s0 = SystemStealSeconds();
        const rusage before = BenchTiming::Usage(RUSAGE_SELF);
        const auto t2 = Clock::now();
        const MVResult r = RenderWith(filter, defaults, set);
        const auto t3 = Clock::now();
        const rusage after = BenchTiming::Usage(RUSAGE_SELF);
        cpu += BenchTiming::CpuSeconds(after) - BenchTiming::CpuSeconds(before);
        systemTime += BenchTiming::Seconds(after.ru_stime) - BenchTiming::Seconds(before.ru_stime);
        faults += double(after.ru_minflt - before.ru_minflt);
        steal += SystemStealSeconds() - s0;
        planning += FourierTransformWrapper::PlanningCpuSeconds() - planning0;
        FourierTransformStatistics::Enable(false);
        if (b.code != 0 || r.code != 0)
            state.SkipWithError("render failed");
        baseline += Seconds(t1 - t0);
        render += Seconds(t3 - t2);
        const FourierTransformCounts counts = FourierTransformStatistics::Snapshot();
        fftw += counts.executeCpuSeconds;
        transforms += double(counts.Transforms());
        sizes += double(counts.sizes.size());
        for (auto const& [size, n] : counts.sizes)
            samples += double(size.first) * double(size.second) * double(n);
        peakPixels = std::max(peakPixels, double(BenchHostMemory::PeakBytes()) / (1024.0 * 1024.0));
    }
    DeleteGeneralFilter(filter);
    QThreadPool::globalInstance()->setMaxThreadCount(allThreads);
    const double n = double(state.iterations());
    state.counters["render_s"] = render / n;
    state.counters["baseline_s"] = baseline / n;
    state.counters["cpu_s"] = cpu / n;
    state.counters["fftw_cpu_s"] = fftw / n;
    state.counters["outside_ratio"] = fftw > 0 ? (cpu - fftw) / fftw : 0;
    state.counters["wall_over_ideal"] = cpu > 0 ? render / (cpu / threads) : 0;
    // On a shared host the processors are not always ours: with every
    // processor in use, the time taken from them counts as theirs, not as
    // idle threads.
    state.counters["steal_s"] = steal / n;
    // The system's share of the CPU time, mostly first touches of fresh
    // memory (page faults), and the number of those faults.
    state.counters["system_s"] = systemTime / n;
    state.counters["page_faults"] = faults / n;
    if (threads == allThreads)
        state.counters["wall_over_ideal_less_steal"] = cpu > 0 ? render / ((cpu + steal) / threads) : 0;
    state.counters["transforms"] = transforms / n;
    state.counters["sizes"] = sizes / n;
    // CPU time spent making plans during the render: small once an earlier
    // run's plans were loaded from the cache folder.
    state.counters["planning_cpu_s"] = planning / n;
    state.counters["mean_transform_Mpx"] = transforms > 0 ? samples / transforms * 1e-6 : 0;
    state.counters["pair_s"] = pair / n;
    state.counters["render_pairs"] = pair > 0 ? render / pair : 0;
    state.counters["cpu_pairs"] = pair > 0 ? cpu / pair : 0;
    state.counters["peak_pixel_MiB"] = peakPixels;
    state.counters["peak_rss_MiB"] = PeakResidentMegabytes();
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_WholeRender16Bit)
    ->ArgNames({"set", "threads"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

VORLEN_QT_BENCHMARK_MAIN()
