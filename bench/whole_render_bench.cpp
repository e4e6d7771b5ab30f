// The whole lens blur as a host runs it: a synthetic 6000 x 4000 RGB 16-bit
// image (bright points on a textured background, one focus region in the
// middle) through CreateGeneralFilter and Render on all cores, with the
// product's defaults and with Amount 100 and Zoom 100.
//
// Each iteration first renders the same image with Amount 0 (the pipeline
// without the blur: unpacking, copying, output conversion) as the baseline,
// then the configuration itself. Reported: the render's wall time, the
// baseline's, their ratio, the time spent inside FFTW's transforms summed
// over all threads (and as a share of all cores' wall time), the peak pixel
// memory of the render, and the peak resident memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "bench/support/BenchHostMemory.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::atomic<int64_t> fftwNanoseconds{0};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

// The link step routes the engine's calls of FFTW's transforms through these
// (--wrap), which time them.
extern "C" {
void __real_fftwf_execute_dft_r2c(fftwf_plan plan, float* in, fftwf_complex* out);
void __real_fftwf_execute_dft_c2r(fftwf_plan plan, fftwf_complex* in, float* out);

void __wrap_fftwf_execute_dft_r2c(fftwf_plan plan, float* in, fftwf_complex* out)
{
    const auto t0 = Clock::now();
    __real_fftwf_execute_dft_r2c(plan, in, out);
    fftwNanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count(),
                              std::memory_order_relaxed);
}

void __wrap_fftwf_execute_dft_c2r(fftwf_plan plan, fftwf_complex* in, float* out)
{
    const auto t0 = Clock::now();
    __real_fftwf_execute_dft_c2r(plan, in, out);
    fftwNanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count(),
                              std::memory_order_relaxed);
}
}

namespace {

// A 16-bit RGB host over two images of its own, without a selection.
class BenchHost : public IHostAdapter
{
public:
    BenchHost() : input(IntRect(0, 0, kWidth, kHeight), 2, 3), output(IntRect(0, 0, kWidth, kHeight), 2, 3)
    {
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(input.PixelAddress(0, y));
            for (int x = 0; x < kWidth; ++x) {
                uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
                h ^= h >> 13;
                h *= 0x5bd1e995u;
                h ^= h >> 15;
                // A slow wave with fine grain, a bright 3 x 3 point every 97
                // pixels.
                const bool point = (x % 97) < 3 && (y % 97) < 3;
                for (int c = 0; c < 3; ++c) {
                    const double v = 0.25 + 0.12 * std::sin(x * 0.01 + c) * std::cos(y * 0.013) +
                                     0.08 * double((h >> (4 * c)) & 255u) / 255.0;
                    row[3 * x + c] = point ? uint16_t(32768) : uint16_t(std::clamp(v, 0.0, 1.0) * 32768.0);
                }
            }
        }
    }

    static void CopyOverlap(MVImageBuffer const& from, MVImageBuffer& to)
    {
        const IntRect r = from.rect.Intersection(to.rect);
        if (r.IsEmpty())
            return;
        const size_t bytes = size_t(r.Width()) * 6;
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(to.PixelAddress(r.left, y), from.PixelAddress(r.left, y), bytes);
    }

    QString GetGeneralFilterDir() override { return {}; }
    QString GetSupportFilesDir() override { return {}; }
    int32_t GetBytesPerChannel() override { return 2; }
    IntRect GetDocumentArea() override { return input.rect; }
    QString GetDocumentName() override { return QStringLiteral("bench"); }
    IntRect GetLayerArea() override { return input.rect; }
    IntRect GetSelectionBoundingBox() override { return input.rect; }
    bool MaskExists() override { return false; }
    MVResult ReadMaskPixels(IntRect const&, MVImageBuffer&) override { return -1; }
    MVResult ReadInputPixels(MVImageBuffer& buf) override
    {
        CopyOverlap(input, buf);
        return 0;
    }
    MVResult ReadScaledInputPixels(MVImageBuffer&, Vector2<int> const&, Interpolation) override { return -1; }
    MVResult ReadScaledInputPixels(Image<unsigned char>&, Vector2<int> const&, Interpolation) override { return -1; }
    MVResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>&, Vector2<int> const&) override { return -1; }
    MVResult WriteOutputPixels(MVImageBuffer const& buf) override
    {
        CopyOverlap(buf, output);
        return 0;
    }
    bool CheckAbort() override { return false; }
    void UpdateProgress(double) override {}
    PixelOrganization GetInputOrganization() override { return PixelOrganization::Make(ColorSpace_RGB, 3, false); }
    WId GetHostWindowID() override { return 0; }
    QWidget* GetHostWindow() override { return nullptr; }
    void ConvertColor(ColorSpace, short const*, ColorSpace, short*) override {}
    int32_t PickColor(ColorSpace&, short*) override { return 1; }
    void GetForegroundColor(ColorSpace&, short*) override {}
    void GetBackgroundColor(ColorSpace&, short*) override {}
    bool OutputOnNewLayerAvailable() override { return false; }
    void* AllocateMemoryBlock(unsigned int) override { return nullptr; }
    void FreeMemoryBlock(void*) override {}
    bool AutoSelecting() override { return false; }
    bool ApplyingInNewLayer() override { return false; }
    void ColorCorrect(Image<unsigned char>*, unsigned char*) override {}
    bool Scripted() override { return false; }
    bool MultipleFiles() override { return false; }
    int32_t NumberOfFiles() override { return 1; }
    int32_t GetCurrentFile() override { return 0; }
    bool MoveToNextFile(bool) override { return false; }
    bool MoveToPreviousFile() override { return false; }
    void TakeSnapshot(FilterParametersMap const&) override {}
    bool isStandAlone() override { return true; }
    bool SelectionExists() override { return false; }
    QString GetHostBundleIdentifier() override { return {}; }
    void SetFilterDialog(QObject const*) override {}
    void BuildImagePyramid() override {}
    void DestroyImagePyramid() override {}

    MVImageBuffer input;
    MVImageBuffer output;
};

BenchHost& Host()
{
    static BenchHost host;
    return host;
}

MVResult RenderWith(IGeneralFilter* filter, FilterParametersMap parameters, int amount, int zoom)
{
    parameters.SetParameter(VorlenKeys::Amount, amount);
    parameters.SetParameter(VorlenKeys::Zoom, zoom);
    filter->UseTheseParameters(parameters);
    return filter->Render();
}

// range(0): Amount, range(1): Zoom.
void BM_WholeRender16Bit(benchmark::State& state)
{
    const int amount = int(state.range(0));
    const int zoom = int(state.range(1));
    BenchHost& host = Host();
    InstallVorlenFilterFactory();
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    if (!filter) {
        state.SkipWithError("no filter object");
        return;
    }
    const FilterParametersMap defaults = static_cast<GeneralFilter*>(filter)->currentParameters;

    double render = 0, baseline = 0, fftw = 0, peakPixels = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const MVResult b = RenderWith(filter, defaults, 0, 0);
        const auto t1 = Clock::now();
        BenchHostMemory::ResetPeak();
        fftwNanoseconds.store(0);
        const MVResult r = RenderWith(filter, defaults, amount, zoom);
        const auto t2 = Clock::now();
        if (b.code != 0 || r.code != 0)
            state.SkipWithError("render failed");
        baseline += Seconds(t1 - t0);
        render += Seconds(t2 - t1);
        fftw += double(fftwNanoseconds.load()) * 1e-9;
        peakPixels = std::max(peakPixels, double(BenchHostMemory::PeakBytes()) / (1024.0 * 1024.0));
    }
    DeleteGeneralFilter(filter);
    const double n = double(state.iterations());
    const int threads = QThread::idealThreadCount();
    state.counters["render_s"] = render / n;
    state.counters["baseline_s"] = baseline / n;
    state.counters["ratio"] = render / baseline;
    state.counters["fftw_thread_s"] = fftw / n;
    state.counters["fftw_core_share"] = render > 0 ? fftw / (render * threads) : 0;
    state.counters["peak_pixel_MiB"] = peakPixels;
    state.counters["peak_rss_MiB"] = PeakResidentMegabytes();
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_WholeRender16Bit)
    ->ArgNames({"amount", "zoom"})
    ->Args({20, 0})
    ->Args({100, 100})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
