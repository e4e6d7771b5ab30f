// The image iterators against a plain pointer loop over the same buffers:
// a full-image copy and a 16-bit to 8-bit conversion. Each iteration runs
// both loops back to back; the counters give their mean times, the ratio of
// the means and of the fastest runs (iterator / pointer loop), the figure the
// iterators are held to (<= 1.2).
#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>

#include "image/pixels/Image.h"
#include "image/pixels/ImageIterators.h"

namespace {

const PixelOrganization kRGBA = PixelOrganization::Make(ColorSpace_RGB, 3, true);
const IntRect kArea(0, 0, 3000, 2000);

template <typename T>
void Pattern(Image<T>& image, int modulo)
{
    IntRect const& r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        T* p = image.PixelAt(r.left, y);
        for (int i = 0; i < r.Width() * image.pixelStep; ++i)
            p[i] = static_cast<T>((i * 31 + y * 7) % modulo);
    }
}

// Each loop is a function of its own, as it would be in the engine, so that
// neither is squeezed for registers by the timing code around it.
template <typename S, typename D, typename Convert>
[[gnu::noinline]] void PointerLoop(Image<S> const& source, Image<D>& destination, Convert convert)
{
    IntRect const& r = source.Rect();
    const int width = r.Width();
    const int channels = source.organization.channelsPerPixel;
    const ptrdiff_t sourceStep = source.pixelStep, destinationStep = destination.pixelStep;
    for (int y = r.top; y < r.bottom; ++y) {
        S const* s = source.PixelAt(r.left, y);
        D* d = destination.PixelAt(r.left, y);
        for (int x = 0; x < width; ++x, s += sourceStep, d += destinationStep)
            for (int c = 0; c < channels; ++c)
                d[c] = convert(s[c]);
    }
}

template <typename S, typename D, typename Convert>
[[gnu::noinline]] void IteratorLoop(Image<S> const& source, Image<D>& destination, Convert convert)
{
    typename Image<S>::LeftToRightTopToBottomConstIterator in(source);
    typename Image<D>::LeftToRightTopToBottomIterator out(destination);
    const int channels = source.organization.channelsPerPixel;
    in.Start(nullptr, 0.0, 1.0);
    for (out.Start(nullptr, 0.0, 1.0); out.Iterating(); out++, in++)
        for (int c = 0; c < channels; ++c)
            out.pixel.values[c] = convert(in.pixel.values[c]);
}

template <typename S, typename D, typename Convert>
void SideBySide(benchmark::State& state, Convert convert, int modulo)
{
    Image<S> source(kRGBA, kArea);
    Image<D> destination(kRGBA, kArea);
    Pattern(source, modulo);
    using Clock = std::chrono::steady_clock;
    double pointerSeconds = 0.0, iteratorSeconds = 0.0;
    double pointerBest = 1e30, iteratorBest = 1e30;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PointerLoop(source, destination, convert);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        IteratorLoop(source, destination, convert);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double p = std::chrono::duration<double>(t1 - t0).count();
        const double i = std::chrono::duration<double>(t2 - t1).count();
        pointerSeconds += p;
        iteratorSeconds += i;
        pointerBest = std::min(pointerBest, p);
        iteratorBest = std::min(iteratorBest, i);
        state.SetIterationTime(i);
    }
    benchmark::DoNotOptimize(destination.Data());
    const double n = double(state.iterations());
    state.counters["pointer_ms"] = pointerSeconds / n * 1e3;
    state.counters["iterator_ms"] = iteratorSeconds / n * 1e3;
    state.counters["ratio"] = iteratorSeconds / pointerSeconds;
    // The fastest run of each, less disturbed by other load on the machine.
    state.counters["best_ratio"] = iteratorBest / pointerBest;
    state.SetBytesProcessed(int64_t(state.iterations()) * kArea.Area() * 4 * int64_t(sizeof(S)));
}

void BM_CopyRGBA8(benchmark::State& state)
{
    SideBySide<unsigned char, unsigned char>(state, [](unsigned char v) { return v; }, 256);
}

void BM_Convert16To8(benchmark::State& state)
{
    SideBySide<unsigned short, unsigned char>(state, [](unsigned short v) { return SampleShortToByte(v); }, 32769);
}

} // namespace

BENCHMARK(BM_CopyRGBA8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert16To8)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
