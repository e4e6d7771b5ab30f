// The final render of an 8000 x 6000 RGB 8-bit layer through a two-stage
// copy pipeline on all cores, against the same copies done on the calling
// thread alone, timed in the same iteration ("ratio" = render / baseline).
// It also reports the calling thread's CPU time (getrusage RUSAGE_THREAD),
// over the whole render and over the spans in which it only waits for a
// stage's tasks ("wait_core_fraction": CPU seconds per wall second there,
// which must stay under 0.1), and the peak resident memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <QThread>

#include <benchmark/benchmark.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/QtBenchmarkMain.h"
#include "filter/Filter.h"
#include "filter/FinalRender.h"
#include "filter/IHostAdapter.h"
#include "image/utils/MVImageUtilsCopy.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;
using BenchTiming::PeakResidentMegabytes;

double ThreadCpuSeconds()
{
    return BenchTiming::CpuSeconds(RUSAGE_THREAD);
}

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

// What the calling thread spends between two polling passes of one stage.
// The thread's CPU time from getrusage is brought up to date when the thread
// stops running, so a pass that follows a wait reads it fresh, while the
// first pass of a stage, after the reading and copying before it, may read
// it up to a clock tick late: the spans start at a stage's second pass.
struct WaitMeter
{
    void StageStarts() { passesInStage = 0; }
    void Pass()
    {
        const Clock::time_point now = Clock::now();
        const double cpu = ThreadCpuSeconds();
        if (++passesInStage > 2) {
            waitWall += Seconds(now - lastWall);
            waitCpu += cpu - lastCpu;
        }
        lastWall = now;
        lastCpu = cpu;
        ++passes;
    }

    int passesInStage = 0;
    Clock::time_point lastWall;
    double lastCpu = 0;
    double waitWall = 0;
    double waitCpu = 0;
    long passes = 0;
};

// An 8-bit RGB host over two images of its own.
class BenchHost : public BenchHostAdapter
{
public:
    explicit BenchHost(WaitMeter& meter)
        : BenchHostAdapter(IntRect(0, 0, kWidth, kHeight), 1, false), meter(meter)
    {
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = input.PixelAddress(0, y);
            for (int x = 0; x < kWidth * 3; ++x)
                row[x] = uint8_t((x * 7 + y * 13) & 255);
        }
    }

    bool CheckAbort() override
    {
        meter.Pass();
        return false;
    }

    WaitMeter& meter;
};

class CopyTask : public TileRenderStageTask<unsigned char>
{
public:
    using TileRenderStageTask<unsigned char>::TileRenderStageTask;
    void Process() override
    {
        MVImageUtils::CopyRegion(*params->input, *tile, tile->Rect());
        progress->Update(1.0);
    }
};

// Copies its input over its block, one strip a thread.
class CopyStage : public RenderStage<unsigned char>
{
public:
    CopyStage(RenderPipeline<unsigned char>* pipeline, WaitMeter& meter) : RenderStage(pipeline), meter(meter) {}
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> DivideIntoTasks(
        int threadCount, RenderParameters<unsigned char>* params) override
    {
        meter.StageStarts();
        return DivideIntoHorizontalStrips<unsigned char, CopyStage, CopyTask>(threadCount, params, this);
    }
    void InputAreaDesired(IntRect const& outputArea, IntRect const&, RenderParameters<unsigned char> const*,
                          Vector2<int>&, IntRect& inputArea) override
    {
        inputArea = outputArea;
    }
    WaitMeter& meter;
};

// Blocks sized as the product sizes them.
class BenchPipeline : public RenderPipeline<unsigned char>
{
public:
    using RenderPipeline::RenderPipeline;
    std::vector<IntRect> DivideIntoBlocks(IntRect const& area) const override
    {
        return area.DivideIntoBlocks(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f));
    }
};

class BenchFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "bench"; }
    void RegisterParameterTypes() override {}
    QString GetInternalFilterName() const override { return QStringLiteral("Bench"); }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return &pipeline; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return {}; }
    BenchPipeline pipeline{this};
};

// The same copies on the calling thread: per block, for each stage, read the
// input, copy it into the block, copy it again as the stage does; then write.
void CopyOnTheCallingThread(BenchHost& host, std::vector<IntRect> const& blocks, int stages)
{
    const PixelOrganization rgb = host.GetInputOrganization();
    for (IntRect const& block : blocks) {
        Image<unsigned char> out(rgb, block);
        for (int s = 0; s < stages; ++s) {
            Image<unsigned char> in(rgb, block);
            host.ReadInputPixels(in.buffer);
            MVImageUtils::CopyRegion(in, out, block);
            MVImageUtils::CopyRegion(in, out, block);
        }
        host.WriteOutputPixels(out.buffer);
    }
}

void BM_FinalRenderTwoCopyStages(benchmark::State& state)
{
    WaitMeter meter;
    BenchHost host(meter);
    boost::shared_ptr<BenchFilter> filter(new BenchFilter);
    filter->pipeline.stages.emplace_back(new CopyStage(&filter->pipeline, meter));
    filter->pipeline.stages.emplace_back(new CopyStage(&filter->pipeline, meter));
    const std::vector<IntRect> blocks = filter->pipeline.DivideIntoBlocks(host.input.rect);
    FilterParametersMap parameters;

    double render = 0, baseline = 0, renderCpu = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double cpu0 = ThreadCpuSeconds();
        const MVResult r = MVProcess::RenderLayer<unsigned char>(&host, filter, parameters, filter->pipeline);
        const double cpu1 = ThreadCpuSeconds();
        const auto t1 = Clock::now();
        CopyOnTheCallingThread(host, blocks, 2);
        const auto t2 = Clock::now();
        if (r.code != 0)
            state.SkipWithError("render failed");
        render += Seconds(t1 - t0);
        baseline += Seconds(t2 - t1);
        renderCpu += cpu1 - cpu0;
    }
    const double n = double(state.iterations());
    state.counters["render_ms"] = 1000 * render / n;
    state.counters["baseline_ms"] = 1000 * baseline / n;
    state.counters["ratio"] = render / baseline;
    state.counters["caller_cpu_ms"] = 1000 * renderCpu / n;
    state.counters["wait_core_fraction"] = meter.waitWall > 0 ? meter.waitCpu / meter.waitWall : 0;
    state.counters["wait_ms"] = 1000 * meter.waitWall / n;
    state.counters["polls"] = double(meter.passes) / n;
    state.counters["blocks"] = double(blocks.size());
    state.counters["threads"] = QThread::idealThreadCount();
    state.counters["peak_MiB"] = PeakResidentMegabytes();
}

} // namespace

BENCHMARK(BM_FinalRenderTwoCopyStages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

VORLEN_QT_BENCHMARK_MAIN()
