// One radial focus region rasterised into a 24-megapixel float mask on all
// cores (one horizontal strip per thread, as the depth-map stage does), timed
// side by side in the same run with a full scan that evaluates the same
// per-pixel formula on every pixel. "ratio" is the rasteriser's time over the
// full scan's: the rasteriser visits only the region's bounding box, so the
// ratio follows the region's share of the image.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include "bench/support/BenchTiming.h"
#include "image/regions/FocusRegions.h"
#include "image/pixels/Image.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;

const IntRect kArea(0, 0, 6000, 4000);

// The per-pixel formula over every pixel of the mask, no bounding box.
void FullScan(SingleChannelImage<float>& mask, RadialRegion const& r)
{
    const float w = float(kArea.Width()), h = float(kArea.Height());
    const float d = std::sqrt(w * w + h * h);
    const float cx = d * float(r.centerX) + w * 0.5f, cy = d * float(r.centerY) + h * 0.5f;
    const float s = std::sin(r.angle), k = std::cos(r.angle);
    const float gx = 1.0f / (d * r.radiusX), gy = 1.0f / (d * r.radiusY);
    const float o = std::max(r.feather, 1e-7f);
    const IntRect rect = mask.Rect();
    for (int y = rect.top; y < rect.bottom; ++y) {
        float* m = mask.PixelAt(rect.left, y);
        const float dy = float(y) - cy;
        for (int x = rect.left; x < rect.right; ++x, ++m) {
            const float dx = float(x) - cx;
            const float u = (dx * k + dy * s) * gx, v = (dy * k - dx * s) * gy;
            const float dist = std::sqrt(u * u + v * v);
            float a;
            if (dist < 1 - o)
                a = 1;
            else if (dist > 1 + o)
                a = 0;
            else {
                float t = (dist - (1 - o)) / ((1 + o) - (1 - o));
                t = t * t * (3 - 2 * t);
                a = t < 0 ? 1 : 1 - std::min(1.0f, t);
            }
            *m = a + *m - a * *m;
        }
    }
}

template <typename Fn>
double OnAllCores(std::vector<IntRect> const& strips, SingleChannelImage<float>& mask, Fn fn)
{
    const auto t0 = Clock::now();
    QtConcurrent::blockingMap(strips, [&](IntRect const& strip) {
        SingleChannelImage<float> view(mask, strip);
        fn(view);
    });
    benchmark::ClobberMemory();
    return Seconds(Clock::now() - t0);
}

// range(0): the region's radius in thousandths of the diagonal (200 is the
// default region).
void BM_RadialRegionOverFullScan(benchmark::State& state)
{
    SingleChannelImage<float> regionMask(kArea), scanMask(kArea);
    regionMask.Fill(0, kArea);
    scanMask.Fill(0, kArea);
    MultipleRegions list;
    auto* region = dynamic_cast<RadialRegion*>(list.AddRegion(kRegionTypeRadial).get());
    region->radiusX = region->radiusY = float(state.range(0)) / 1000.0f;
    region->angle = 0.3f;
    const std::vector<IntRect> strips = kArea.DivideIntoHorizontalStrips(unsigned(QThread::idealThreadCount()));

    double regionTime = 0, scanTime = 0;
    bool regionFirst = true;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            if (regionFirst == (pass == 0)) {
                const double s = OnAllCores(strips, regionMask,
                                            [&](SingleChannelImage<float>& m) { list.AddToMask(m, kArea); });
                regionTime += s;
                state.SetIterationTime(s);
            } else {
                scanTime += OnAllCores(strips, scanMask, [&](SingleChannelImage<float>& m) { FullScan(m, *region); });
            }
        }
        regionFirst = !regionFirst;
    }
    state.counters["ratio"] = scanTime > 0 ? regionTime / scanTime : 0;
    state.counters["full_scan_ms"] = scanTime * 1e3 / double(state.iterations());
    state.counters["threads"] = double(strips.size());
}

} // namespace

BENCHMARK(BM_RadialRegionOverFullScan)->Arg(200)->Arg(50)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
