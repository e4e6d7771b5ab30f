// The FFT wrapper against bare FFTW: one forward and one backward transform
// of a plane in place, the wrapper's pair (plan lookup, alignment choice and
// the 1 / (W x H) scaling included) timed side by side with a bare r2c + c2r
// pair of the same size in the same run. "ratio" is wrapper time over bare
// time. A second benchmark reports what planning a new size costs once,
// against one execution pair.
#include <chrono>
#include <cstring>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "bench/support/BenchTiming.h"
#include "image/pixels/HostMemory.h"
#include "vorlen/fft/FourierTransformWrapper.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;

struct BarePlans
{
    BarePlans(int w, int h, float* plane)
    {
        auto* spectrum = reinterpret_cast<fftwf_complex*>(plane);
        forward = fftwf_plan_dft_r2c_2d(h, w, plane, spectrum, FFTW_ESTIMATE);
        backward = fftwf_plan_dft_c2r_2d(h, w, spectrum, plane, FFTW_ESTIMATE);
    }
    ~BarePlans()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(backward);
    }
    fftwf_plan forward, backward;
};

float* NewPlane(int w, int h)
{
    const size_t floats = size_t(FourierTransformWrapper::PlaneFloatCount(w, h));
    auto* plane = static_cast<float*>(host_malloc(floats * sizeof(float)));
    for (size_t i = 0; i < floats; ++i)
        plane[i] = float(i % 97) * 0.01f;
    return plane;
}

// Both pairs in every iteration, alternating which goes first; the
// iteration time is the wrapper's.
void BM_WrapperPairOverBarePair(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    float* barePlane = NewPlane(w, h);
    float* wrapperPlane = NewPlane(w, h);
    BarePlans bare(w, h, barePlane);
    FourierTransformWrapper fft;
    fft.Initialize(IntRect(0, 0, w, h), IntRect(0, 0, w, h));
    auto* bareSpectrum = reinterpret_cast<fftwf_complex*>(barePlane);

    double bareTime = 0, wrapperTime = 0;
    bool wrapperFirst = false;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const auto t0 = Clock::now();
            if (wrapperFirst == (pass == 0)) {
                fft.ForwardTransformInPlace(wrapperPlane);
                fft.BackwardTransformInPlace(wrapperPlane);
                benchmark::DoNotOptimize(wrapperPlane[0]);
                const double s = Seconds(Clock::now() - t0);
                wrapperTime += s;
                state.SetIterationTime(s);
            } else {
                fftwf_execute_dft_r2c(bare.forward, barePlane, bareSpectrum);
                fftwf_execute_dft_c2r(bare.backward, bareSpectrum, barePlane);
                benchmark::DoNotOptimize(barePlane[0]);
                bareTime += Seconds(Clock::now() - t0);
            }
            benchmark::ClobberMemory();
        }
        wrapperFirst = !wrapperFirst;
        // Keep the unscaled bare plane from growing without bound.
        std::memcpy(barePlane, wrapperPlane, size_t(fft.PlaneFloatCount(w, h)) * sizeof(float));
    }
    state.counters["ratio"] = bareTime > 0 ? wrapperTime / bareTime : 0;
    state.counters["bare_us"] = benchmark::Counter(bareTime * 1e6 / double(state.iterations()));
    host_free(barePlane);
    host_free(wrapperPlane);
}

// Planning a size the process has not seen (one Initialize with a cold
// cache), then a cached Initialize and an execution pair of that size.
void BM_PlanningOnceVersusExecution(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    float* plane = NewPlane(w, h);
    double planTime = 0, cachedTime = 0, executeTime = 0;
    for (auto _ : state) {
        FourierTransformWrapper cold;
        auto t0 = Clock::now();
        cold.Initialize(IntRect(0, 0, w, h), IntRect(0, 0, w, h));
        planTime = Seconds(Clock::now() - t0);

        const int repeats = 20;
        t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) {
            FourierTransformWrapper warm;
            warm.Initialize(IntRect(0, 0, w, h), IntRect(0, 0, w, h));
            benchmark::DoNotOptimize(warm.outputAreas.data());
        }
        cachedTime = Seconds(Clock::now() - t0) / repeats;

        t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) {
            cold.ForwardTransformInPlace(plane);
            cold.BackwardTransformInPlace(plane);
            benchmark::DoNotOptimize(plane[0]);
        }
        executeTime = Seconds(Clock::now() - t0) / repeats;
        state.SetIterationTime(planTime);
    }
    state.counters["plan_us"] = planTime * 1e6;
    state.counters["cached_init_us"] = cachedTime * 1e6;
    state.counters["pair_us"] = executeTime * 1e6;
    state.counters["plan_over_pair"] = executeTime > 0 ? planTime / executeTime : 0;
    host_free(plane);
}

} // namespace

BENCHMARK(BM_WrapperPairOverBarePair)
    ->Args({ 256, 256 })->Args({ 512, 512 })->Args({ 720, 480 })->Args({ 1008, 752 })->Args({ 1024, 1024 })
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
// Sizes used nowhere else in this program, so the first Initialize plans.
BENCHMARK(BM_PlanningOnceVersusExecution)
    ->Args({ 496, 304 })->Args({ 960, 640 })->Args({ 1296, 1008 })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
