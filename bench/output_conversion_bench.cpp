// Converting linear samples into 16-bit and 8-bit output codes, one thread:
// one powf per sample against the exact table of code boundaries, each as a
// multiple of the plain truncation of the same samples ("ratio"), over random
// samples and over smooth rows.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "vorlen/stages/OutputSampleTable.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSamples = size_t(6000) * 4000;
constexpr float kEncoding = 1.0f / 2.2f;

// The linear values of evenly spread random codes (smooth false), or of rows
// of a slow wave with a little grain, as a photograph's rows are.
std::vector<float> MakeSamples(bool smooth)
{
    std::vector<float> v(kSamples);
    uint32_t h = 12345u;
    for (size_t i = 0; i < v.size(); ++i) {
        h = h * 1664525u + 1013904223u;
        const float u = float(h >> 8) * (1.0f / 16777216.0f);
        const float encoded = smooth ? 0.3f + 0.2f * std::sin(float(i % 6000) * 1e-3f + float(i / 6000) * 1e-3f) + 0.02f * u
                                     : u;
        v[i] = powf(encoded, 2.2f);
    }
    return v;
}

template <typename T, typename Convert>
double Seconds(std::vector<float> const& in, std::vector<T>& out, Convert convert)
{
    const auto t0 = Clock::now();
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = convert(in[i]);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same through ConvertRow, rows of 6000 samples.
template <typename T>
double RowSeconds(std::vector<float> const& in, std::vector<T>& out, OutputSampleTable<T> const& table)
{
    const auto t0 = Clock::now();
    for (size_t i = 0; i < in.size(); i += 6000)
        table.ConvertRow(in.data() + i, 6000, out.data() + i, 1);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// range(0): 0 one powf per sample, 1 the table sample by sample, 2 row by
// row; range(1): 1 smooth rows.
template <typename T>
void Convert(benchmark::State& state)
{
    auto const table = OutputSampleTable<T>::For(kEncoding);
    const std::vector<float> in = MakeSamples(state.range(1) != 0);
    std::vector<T> out(kSamples);
    double plain = 0, converted = 0;
    for (auto _ : state) {
        plain += Seconds(in, out, [](float x) { return StoredSample<T>(x); });
        if (state.range(0) == 0)
            converted += Seconds(in, out, [](float x) { return EncodeSample<T>(x, kEncoding); });
        else if (state.range(0) == 1)
            converted += Seconds(in, out, [&table](float x) { return (*table)(x); });
        else
            converted += RowSeconds(in, out, *table);
    }
    const double n = double(state.iterations());
    state.counters["plain_s"] = plain / n;
    state.counters["convert_s"] = converted / n;
    state.counters["ratio"] = plain > 0 ? converted / plain : 0;
}

void BM_Convert16(benchmark::State& state) { Convert<unsigned short>(state); }
void BM_Convert8(benchmark::State& state) { Convert<unsigned char>(state); }

} // namespace

BENCHMARK(BM_Convert16)->ArgNames({"table", "smooth"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_Convert8)->ArgNames({"table", "smooth"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kSecond)->Iterations(2);

BENCHMARK_MAIN();
