// The aperture-shape control's 60 x 60 thumbnail, drawn on the GUI thread by
// the engine's kernel code, against one forward and one backward 64 x 64 FFT
// of the engine's wrapper timed in the same run on the same thread.
// "ratio" is thumbnail time over FFT-pair time; "thumbnail_ms" the thumbnail
// alone (the target: under 3 ms on one core). The "cpu_" figures are the same
// in the thread's own CPU time, which a busy machine does not inflate.
#include <time.h>

#include <benchmark/benchmark.h>

#include "bench/support/BenchTiming.h"
#include "filter/base/FilterParameters.h"
#include "image/pixels/HostMemory.h"
#include "ui/controls/KernelControl.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/fft/FourierTransformWrapper.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Shape
{
    QString const* id;
    int curvature;
    int creamy;
};

// The circle at the default Creamy, the heart, rounded and straight blades,
// and a hollow circle.
Shape const kShapes[] = {
    {&KernelSetup::CircleID, 0, 10},    {&KernelSetup::HeartsID, 0, 10},  {&KernelSetup::Blades6ID, 50, 10},
    {&KernelSetup::Blades11ID, 0, 100}, {&KernelSetup::CircleID, 0, -50},
};

void BM_ThumbnailOverFFTPair(benchmark::State& state)
{
    Shape const& shape = kShapes[state.range(0)];
    FilterParameters parameters;
    parameters.SetParameter(VorlenKeys::ApertureCurvature, shape.curvature);
    parameters.SetParameter(VorlenKeys::Creamy, shape.creamy);
    parameters.SetParameter(VorlenKeys::ApertureRotation, 20);

    const int n = 64;
    const size_t floats = size_t(FourierTransformWrapper::PlaneFloatCount(n, n));
    auto* plane = static_cast<float*>(host_malloc(floats * sizeof(float)));
    for (size_t i = 0; i < floats; ++i)
        plane[i] = float(i % 31) * 0.03f;
    FourierTransformWrapper fft;
    fft.Initialize(IntRect(0, 0, n, n), IntRect(0, 0, n, n));

    double thumbnailTime = 0, fftTime = 0, thumbnailCpu = 0, fftCpu = 0;
    bool thumbnailFirst = true;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const auto t0 = Clock::now();
            const double c0 = ThreadCpuSeconds();
            if (thumbnailFirst == (pass == 0)) {
                auto picture = KernelControl::RenderThumbnail(*shape.id, QSize(60, 60), parameters);
                benchmark::DoNotOptimize(picture->Data()[0]);
                const double s = Seconds(Clock::now() - t0);
                thumbnailCpu += ThreadCpuSeconds() - c0;
                thumbnailTime += s;
                state.SetIterationTime(s);
            } else {
                fft.ForwardTransformInPlace(plane);
                fft.BackwardTransformInPlace(plane);
                benchmark::DoNotOptimize(plane[0]);
                fftTime += Seconds(Clock::now() - t0);
                fftCpu += ThreadCpuSeconds() - c0;
            }
            benchmark::ClobberMemory();
        }
        thumbnailFirst = !thumbnailFirst;
    }
    const double iterations = double(state.iterations());
    state.counters["ratio"] = fftTime > 0 ? thumbnailTime / fftTime : 0;
    state.counters["thumbnail_ms"] = thumbnailTime * 1e3 / iterations;
    state.counters["fft_pair_us"] = fftTime * 1e6 / iterations;
    state.counters["cpu_ratio"] = fftCpu > 0 ? thumbnailCpu / fftCpu : 0;
    state.counters["cpu_thumbnail_ms"] = thumbnailCpu * 1e3 / iterations;
    state.SetLabel(shape.id->toStdString() + " Creamy " + std::to_string(shape.creamy));
    host_free(plane);
}

} // namespace

BENCHMARK(BM_ThumbnailOverFFTPair)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
