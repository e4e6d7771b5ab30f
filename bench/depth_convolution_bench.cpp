// One blur tile of a 3000 x 2000 render (a sixteenth of it, 750 x 500,
// with its input margin) through the depth-level convolution with focus
// levels from a radial focus map, for three parameter sets, on the calling
// thread. Reported beside the wall time: the CPU time inside FFTW's executes,
// the CPU time outside them as a fraction of it ("outside_ratio", the
// overhead to remove), the number of transforms and their mean size, and a
// baseline of one forward and backward transform pair of the tile's input
// size measured in the same run ("per_pair": the tile's time in such pairs).
#include <sys/resource.h>

#include <algorithm>
#include <cmath>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "bench/support/BenchParameterSets.h"
#include "bench/support/BenchTiming.h"
#include "filter/base/FilterParameters.h"
#include "vorlen/blur/BlurInputArea.h"
#include "vorlen/fft/FourierTransformStatistics.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/kernel/KernelGenerator.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/VorlenSimulator.h"

namespace {

using BenchTiming::Clock;
using BenchTiming::Seconds;

double ThreadCpuSeconds()
{
    return double(FourierTransformStatistics::ThreadCpuNanoseconds()) * 1e-9;
}

using BenchParameterSets::kSets;
using BenchParameterSets::ParameterSet;

void BM_DepthConvolutionTile(benchmark::State& state)
{
    ParameterSet const& set = kSets[state.range(0)];
    FilterParametersMap parameters;
    {
        Vorlen filter;
        filter.InitializeParameters(parameters);
    }
    BenchParameterSets::Apply(set, parameters);

    const IntRect layer(0, 0, 3000, 2000);
    const float diagonal = std::sqrt(3000.0f * 3000.0f + 2000.0f * 2000.0f);
    const int amount = parameters.GetParameter<int>(VorlenKeys::Amount);
    const int zoom = parameters.GetParameter<int>(VorlenKeys::Zoom);
    const int creamy = parameters.GetParameter<int>(VorlenKeys::Creamy);
    const float stretch = KernelGenerator::ComputeMaxStretchFactorFromSliderValue(float(zoom));
    const float blurRadius = diagonal * float(amount) * 0.01f * 0.05f * (1.0f / std::sqrt(stretch));

    // The tile left of and above the centre, where the focus falls off.
    const IntRect tile(750, 500, 1500, 1000);
    const IntRect input =
        ComputeBlurInputAreaDesired(diagonal, float(amount), float(creamy), float(zoom), tile);
    SingleChannelImage<float> depth(layer);
    for (int y = 0; y < layer.bottom; ++y)
        for (int x = 0; x < layer.right; ++x) {
            const float d = std::hypot(float(x) - 1500.0f, float(y) - 1000.0f) / 600.0f;
            *depth.PixelAt(x, y) = std::clamp(1.2f - d, 0.0f, 1.0f);
        }
    KernelGenerator generator;
    GenerateKernelsConvenience(parameters, blurRadius, depth, generator);

    VorlenPlaneList in, out;
    for (int c = 0; c < 4; ++c) {
        auto plane = boost::make_shared<SingleChannelImage<float>>(input);
        for (int y = input.top; y < input.bottom; ++y)
            for (int x = input.left; x < input.right; ++x)
                *plane->PixelAt(x, y) = 0.2f + 0.6f * float((x * 7 + y * 13 + c) % 17) / 16.0f;
        in.push_back(plane);
        out.push_back(boost::make_shared<SingleChannelImage<float>>(tile));
    }

    // The baseline pair at the tile's input size.
    FourierTransformWrapper pair;
    pair.Initialize(input, input);
    auto plane = FourierTransformWrapper::CreatePlane(input);
    plane->Fill(0.5f, input);

    const Vector2<float> centre(1500.0f, 1000.0f);
    double wall = 0, cpu = 0, inside = 0, baseline = 0, transforms = 0, samples = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pair.ForwardTransformInPlace(*plane);
        pair.BackwardTransformInPlace(*plane);
        baseline += Seconds(Clock::now() - t0);

        FourierTransformStatistics::Reset();
        FourierTransformStatistics::Enable(true);
        const double c0 = ThreadCpuSeconds();
        t0 = Clock::now();
        VorlenSimulator::ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(in, out, generator, depth, centre, 0.0f,
                                                                       nullptr, nullptr);
        wall += Seconds(Clock::now() - t0);
        cpu += ThreadCpuSeconds() - c0;
        FourierTransformStatistics::Enable(false);
        const FourierTransformCounts counts = FourierTransformStatistics::Snapshot();
        inside += counts.executeCpuSeconds;
        transforms += double(counts.Transforms());
        for (auto const& [size, n] : counts.sizes)
            samples += double(size.first) * double(size.second) * double(n);
    }
    const double n = double(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["fftw_cpu_s"] = inside / n;
    state.counters["outside_ratio"] = inside > 0 ? (cpu - inside) / inside : 0;
    state.counters["transforms"] = transforms / n;
    state.counters["mean_mpix"] = transforms > 0 ? samples / transforms * 1e-6 : 0;
    state.counters["levels"] = double(generator.focusArray.size());
    state.counters["per_pair"] = baseline > 0 ? wall / baseline : 0;
    state.SetLabel(set.name);
}

} // namespace

BENCHMARK(BM_DepthConvolutionTile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
