// Resampling speed against Qt's smooth QImage scaling, and the background
// image pyramid. Each comparison times both sides in the same iteration and
// reports "ratio" = ours / Qt's, so the figure does not depend on how busy the
// machine is.
#include <chrono>
#include <cstring>
#include <random>

#include <QEventLoop>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "bench/support/BenchTiming.h"
#include "bench/support/QtBenchmarkMain.h"
#include "image/scaling/ImagePyramid.h"
#include "image/scaling/Resampling.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;

boost::shared_ptr<Image<unsigned char>> MakeSource(int w, int h)
{
    boost::shared_ptr<Image<unsigned char>> img(
        new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(0, 0, w, h)));
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        unsigned char* p = img->PixelAt(0, y);
        for (int x = 0; x < w * 4; ++x)
            p[x] = static_cast<unsigned char>((x * 7 + y * 13 + (rng() & 31)) & 255);
    }
    return img;
}

void CompareWithQt(benchmark::State& state, MVImageUtils::Interpolation interpolation)
{
    const auto src = MakeSource(6000, 4000);
    Image<unsigned char> dst(src->organization, IntRect(0, 0, 1500, 1000));
    QImage qsrc(6000, 4000, QImage::Format_ARGB32);
    for (int y = 0; y < 4000; ++y)
        std::memcpy(qsrc.scanLine(y), src->PixelAt(0, y), 6000 * 4);
    // Qt may spread its smooth scaling over the global pool: one thread here.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    double ours = 0, qt = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        MVImageUtils::ScaleImage(dst, *src, src->Rect(), dst.Rect(), interpolation);
        const auto t1 = Clock::now();
        QImage scaled = qsrc.scaled(1500, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(scaled.constBits());
        ours += Seconds(t1 - t0);
        qt += Seconds(t2 - t1);
    }
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
    state.counters["qt_ms"] = 1000 * qt / double(state.iterations());
    state.counters["ratio"] = ours / qt;
}

void BM_TentVsQtSmooth(benchmark::State& state) { CompareWithQt(state, MVImageUtils::Tent); }
void BM_LanczosVsQtSmooth(benchmark::State& state) { CompareWithQt(state, MVImageUtils::Lanczos); }

// A 24-megapixel pyramid on all cores, from initialize to PyramidCompleted.
void BM_Pyramid24Megapixels(benchmark::State& state)
{
    auto src = MakeSource(6000, 4000);
    boost::shared_ptr<SingleChannelImage<unsigned char>> noMask;
    for (auto _ : state) {
        ImagePyramid pyramid;
        QEventLoop loop;
        QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        pyramid.initialize(src, noMask);
        loop.exec();
        pyramid.clear();
    }
}

} // namespace

BENCHMARK(BM_TentVsQtSmooth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LanczosVsQtSmooth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pyramid24Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

VORLEN_QT_BENCHMARK_MAIN()
