// The lens blur with the default focus region against GEGL's gegl:lens-blur,
// side by side in one run, on the 6000 x 4000 16-bit image of the render
// benchmarks: Amount 11, the defaults (Amount 20), Amount 55, Amount 100, and
// Amount 100 with Zoom 100 (which GEGL has no counterpart for: stretched
// kernels); the render alone also with 6 blades and Creamy 50 (the
// whole-render benchmark's third set).
//
// Each round renders once (timed), then gives GEGL the render's own depth
// map as its blur-size map (the aux input, 1 - focus value: 0 sharp, 1 the
// full radius, read linearly) at the render's largest radius and times
// gegl:lens-blur from a buffer in memory into a buffer in memory, so that
// neither side reads or writes a file. Rounds alternate the two. Both sides
// are also timed without the blur: the render with Amount 0 and GEGL's graph
// with the blur node left out (its conversions into and out of its buffers).
//
// With VORLEN_BENCH_REFERENCE_DIR set, the first render of each set is
// compared with the output kept in that folder ("<set>.rgb16", raw 16-bit
// samples; written there when missing): "max_diff_65535" and
// "mean_diff_65535" give the largest and the mean difference in codes of
// 0 .. 65,535, outside the timing.
//
// Reported: the render's and GEGL's wall times (mean, lowest, highest), the
// ratio render / GEGL (of the means, and the lowest and highest of the
// rounds' ratios), the same ratio less the time without the blur on either
// side ("net_ratio"), the radius, and the render's peak pixel memory.
//
// With VORLEN_BENCH_EXACT=1 each set is rendered once more (not timed) with
// every focus level convolved at full scale: "exact_max_diff_65535" and
// "exact_mean_diff_65535" give how far the reduced-scale convolution moved
// the first timed render's output from it.
//
// VORLEN_BENCH_ROUNDS replaces the number of rounds of every set;
// VORLEN_BENCH_SKIP_GEGL=1 times the render alone.
//
// GEGL comes from the Debian packages gegl and libgegl-dev. Without them (at
// build time, or without gegl:lens-blur at run time) the program says so in
// one line and times the render alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#ifdef VORLEN_HAVE_GEGL
#include <gegl.h>
#endif

#include "bench/support/BenchHostMemory.h"
#include "bench/support/BenchImage16.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/QtBenchmarkMain.h"
#include "filter/GeneralFilter.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"
#include "vorlen/kernel/KernelSetup.h"
#include "vorlen/blur/ReducedScaleConvolution.h"

namespace {

using Clock = BenchTiming::Clock;
using BenchTiming::Seconds;

struct ComparedSet
{
    const char* name;
    int amount, zoom;              // -1 keeps the default
    bool gegl;                     // GEGL has a counterpart
    int creamy = -1;               // -1 keeps the default
    QString const* shape = nullptr; // the aperture; nullptr keeps the default
};

const ComparedSet kCompared[] = {
    { "amount11", 11, -1, true },
    { "defaults", -1, -1, true },
    { "amount55", 55, -1, true },
    { "amount100", 100, -1, true },
    { "amount100_zoom100", 100, 100, false },
    { "blades6_creamy50", -1, -1, false, 50, &KernelSetup::Blades6ID },
};

#ifdef VORLEN_HAVE_GEGL

// GEGL in this process: the input image once as a buffer of its own, and a
// lens blur (or a plain pass) from it into an output buffer of the same
// format, timed without building the graph.
class Gegl
{
public:
    // Null (after one line on stdout saying why) when gegl:lens-blur is
    // missing.
    static Gegl* Get()
    {
        static Gegl* instance = Make();
        return instance;
    }

    // 0..32768 samples as GEGL's 0..65535 ones, gamma-encoded like the host's.
    void SetImage(MVImageBuffer const& image)
    {
        const GeglRectangle rect = { 0, 0, image.rect.Width(), image.rect.Height() };
        const Babl* format = babl_format("R'G'B' u16");
        input = gegl_buffer_new(&rect, format);
        output = gegl_buffer_new(&rect, format);
        std::vector<uint16_t> row(static_cast<size_t>(rect.width) * 3);
        for (int y = 0; y < rect.height; ++y) {
            auto const* source = reinterpret_cast<uint16_t const*>(image.PixelAddress(image.rect.left, image.rect.top + y));
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint16_t(std::min<uint32_t>(65535u, uint32_t(source[i]) * 2u));
            const GeglRectangle line = { 0, y, rect.width, 1 };
            gegl_buffer_set(input, &line, 0, format, row.data(), GEGL_AUTO_ROWSTRIDE);
        }
        width = rect.width;
        height = rect.height;
    }

    // The blur-size map of a depth map over the image: 1 - focus value,
    // clamped to 0..1.
    void SetDepth(SingleChannelImage<float> const& depth)
    {
        if (aux)
            g_object_unref(aux);
        const GeglRectangle rect = { 0, 0, width, height };
        const Babl* format = babl_format("Y float");
        aux = gegl_buffer_new(&rect, format);
        std::vector<float> row(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= depth.Rect().left && x < depth.Rect().right && y >= depth.Rect().top
                    && y < depth.Rect().bottom;
                const float f = inside ? *depth.PixelAt(x, y) : 1.0f;
                row[size_t(x)] = std::clamp(1.0f - f, 0.0f, 1.0f);
            }
            const GeglRectangle line = { 0, y, width, 1 };
            gegl_buffer_set(aux, &line, 0, format, row.data(), GEGL_AUTO_ROWSTRIDE);
        }
    }

    // Wall seconds of one pass through a fresh graph: with radius > 0 the
    // lens blur with the blur-size map, else the plain pass.
    double Run(double radius)
    {
        GeglNode* graph = gegl_node_new();
        GeglNode* source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, NULL);
        GeglNode* sink = gegl_node_new_child(graph, "operation", "gegl:write-buffer", "buffer", output, NULL);
        if (radius > 0.0) {
            GeglNode* map = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", aux, NULL);
            GeglNode* blur = gegl_node_new_child(graph, "operation", "gegl:lens-blur", "radius", radius,
                                                 "linear-mask", TRUE, "clip", TRUE, NULL);
            gegl_node_link_many(source, blur, sink, NULL);
            gegl_node_connect_to(map, "output", blur, "aux");
        } else {
            gegl_node_link_many(source, sink, NULL);
        }
        const auto t0 = Clock::now();
        gegl_node_process(sink);
        const double seconds = Seconds(Clock::now() - t0);
        g_object_unref(graph);
        return seconds;
    }

    bool HasImage() const { return input != nullptr; }

private:
    static Gegl* Make()
    {
        gegl_init(nullptr, nullptr);
        // All cores, in memory: no OpenCL, no swapping of tiles to disk.
        g_object_set(gegl_config(), "threads", std::min(64, QThread::idealThreadCount()), "use-opencl", FALSE,
                     "tile-cache-size", guint64(4) << 30, NULL);
        if (!gegl_has_operation("gegl:lens-blur")) {
            std::printf("gegl:lens-blur is not available (Debian package gegl): the comparison is skipped\n");
            return nullptr;
        }
        return new Gegl();
    }

    GeglBuffer* input = nullptr;
    GeglBuffer* output = nullptr;
    GeglBuffer* aux = nullptr;
    int width = 0, height = 0;
};

#else

// Built without GEGL's headers and library.
class Gegl
{
public:
    static Gegl* Get()
    {
        static const bool said =
            (std::printf("built without GEGL (Debian packages gegl, libgegl-dev): the comparison is skipped\n"), true);
        (void)said;
        return nullptr;
    }
    void SetImage(MVImageBuffer const&) {}
    void SetDepth(SingleChannelImage<float> const&) {}
    double Run(double) { return 0.0; }
    bool HasImage() const { return false; }
};

#endif

MVResult RenderWith(IGeneralFilter* filter, FilterParametersMap parameters, ComparedSet const* set)
{
    if (set) {
        if (set->amount >= 0)
            parameters.SetParameter(VorlenKeys::Amount, set->amount);
        if (set->zoom >= 0)
            parameters.SetParameter(VorlenKeys::Zoom, set->zoom);
        if (set->creamy >= 0)
            parameters.SetParameter(VorlenKeys::Creamy, set->creamy);
        if (set->shape)
            parameters.SetParameter(VorlenKeys::ApertureShape, *set->shape);
    } else {
        parameters.SetParameter(VorlenKeys::Amount, 0);
    }
    filter->UseTheseParameters(parameters);
    return filter->Render();
}

// The largest and the mean difference of the output's samples against the
// reference kept in folder (written there when missing), in 16-bit codes of
// 0 .. 65,535 (the output's 0 .. 32,768 doubled); false without a reference
// to compare with.
bool CompareWithReference(MVImageBuffer const& output, char const* folder, char const* name, double& largest,
                          double& mean)
{
    const std::string path = std::string(folder) + "/" + name + ".rgb16";
    const size_t rowSamples = size_t(output.rect.Width()) * 3;
    std::vector<uint16_t> row(rowSamples);
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        double sum = 0.0;
        int most = 0;
        bool whole = true;
        for (int y = output.rect.top; y < output.rect.bottom && whole; ++y) {
            whole = std::fread(row.data(), sizeof(uint16_t), rowSamples, file) == rowSamples;
            auto const* out = reinterpret_cast<uint16_t const*>(output.PixelAddress(output.rect.left, y));
            for (size_t i = 0; i < rowSamples && whole; ++i) {
                const int d = std::abs(int(out[i]) - int(row[i]));
                most = std::max(most, d);
                sum += d;
            }
        }
        std::fclose(file);
        if (!whole)
            return false;
        const double scale = 65535.0 / 32768.0;
        largest = most * scale;
        mean = sum / (double(rowSamples) * output.rect.Height()) * scale;
        return true;
    }
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        for (int y = output.rect.top; y < output.rect.bottom; ++y)
            std::fwrite(output.PixelAddress(output.rect.left, y), sizeof(uint16_t), rowSamples, file);
        std::fclose(file);
    }
    return false;
}

// The output's samples, row after row.
std::vector<uint16_t> Samples(MVImageBuffer const& output)
{
    const size_t rowSamples = size_t(output.rect.Width()) * 3;
    std::vector<uint16_t> samples(rowSamples * size_t(output.rect.Height()));
    for (int y = output.rect.top; y < output.rect.bottom; ++y)
        std::memcpy(&samples[size_t(y - output.rect.top) * rowSamples], output.PixelAddress(output.rect.left, y),
                    rowSamples * sizeof(uint16_t));
    return samples;
}

// The largest and the mean difference of two outputs' samples, in 16-bit
// codes of 0 .. 65,535 (the output's 0 .. 32,768 doubled).
void Difference(std::vector<uint16_t> const& a, std::vector<uint16_t> const& b, double& largest, double& mean)
{
    int most = 0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        most = std::max(most, d);
        sum += d;
    }
    const double scale = 65535.0 / 32768.0;
    largest = most * scale;
    mean = a.empty() ? 0.0 : sum / double(a.size()) * scale;
}

struct Spread
{
    double sum = 0, low = 1e300, high = 0;
    int n = 0;
    void Add(double v)
    {
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
        ++n;
    }
    double Mean() const { return n > 0 ? sum / n : 0.0; }
};

// range(0): compared set, range(1): rounds.
void BM_AgainstGegl(benchmark::State& state)
{
    ComparedSet const& set = kCompared[state.range(0)];
    char const* roundsText = std::getenv("VORLEN_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText && *roundsText ? std::atoi(roundsText) : int(state.range(1)));
    BenchImage16::Host& host = BenchImage16::Shared();
    InstallVorlenFilterFactory();
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    if (!filter) {
        state.SkipWithError("no filter object");
        return;
    }
    GeneralFilter* general = static_cast<GeneralFilter*>(filter);
    auto* vorlen = dynamic_cast<Vorlen*>(general->filter.get());
    if (!vorlen) {
        DeleteGeneralFilter(filter);
        state.SkipWithError("not the lens blur");
        return;
    }
    const FilterParametersMap defaults = general->currentParameters;
    char const* skip = std::getenv("VORLEN_BENCH_SKIP_GEGL");
    Gegl* gegl = set.gegl && !(skip && *skip == '1') ? Gegl::Get() : nullptr;
    if (gegl && !gegl->HasImage())
        gegl->SetImage(host.input);

    char const* exactText = std::getenv("VORLEN_BENCH_EXACT");
    const bool exact = exactText && *exactText == '1';
    std::vector<uint16_t> rendered;
    Spread render, other, ratio;
    double renderBase = 0, otherBase = 0, radius = 0, peakPixels = 0;
    double largestDiff = 0, meanDiff = 0;
    bool failed = false, compared = false;
    for (auto _ : state) {
        // Without the blur, on both sides.
        auto t0 = Clock::now();
        failed = failed || RenderWith(filter, defaults, nullptr).code != 0;
        renderBase = Seconds(Clock::now() - t0);
        if (gegl)
            otherBase = gegl->Run(0.0);
        for (int round = 0; round < rounds && !failed; ++round) {
            BenchHostMemory::ResetPeak();
            t0 = Clock::now();
            failed = RenderWith(filter, defaults, &set).code != 0;
            const double r = Seconds(Clock::now() - t0);
            render.Add(r);
            char const* referenceFolder = std::getenv("VORLEN_BENCH_REFERENCE_DIR");
            if (round == 0 && referenceFolder && *referenceFolder)
                compared = CompareWithReference(host.output, referenceFolder, set.name, largestDiff, meanDiff);
            if (round == 0 && exact)
                rendered = Samples(host.output);
            peakPixels = std::max(peakPixels, double(BenchHostMemory::PeakBytes()) / (1024.0 * 1024.0));
            SharedVorlenParameters const& shared = vorlen->Get16BitRenderPipeline()->shared;
            radius = shared.blurRadius;
            if (!gegl || !shared.depthMap)
                continue;
            if (round == 0)
                gegl->SetDepth(*shared.depthMap);
            const double g = gegl->Run(radius);
            other.Add(g);
            ratio.Add(g > 0 ? r / g : 0.0);
        }
    }
    // The same set once more with every level at full scale (not timed):
    // how far the reduced-scale convolution moves the output.
    double exactLargest = 0, exactMean = 0;
    if (exact && !failed) {
        ReducedScaleConvolution::SetEnabled(false);
        failed = RenderWith(filter, defaults, &set).code != 0;
        ReducedScaleConvolution::SetEnabled(true);
        Difference(rendered, Samples(host.output), exactLargest, exactMean);
    }
    DeleteGeneralFilter(filter);
    if (failed) {
        state.SkipWithError("render failed");
        return;
    }
    state.counters["render_s"] = render.Mean();
    state.counters["render_min_s"] = render.low;
    state.counters["render_max_s"] = render.high;
    state.counters["render_amount0_s"] = renderBase;
    state.counters["radius_px"] = radius;
    state.counters["peak_pixel_MiB"] = peakPixels;
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    if (exact) {
        state.counters["exact_max_diff_65535"] = exactLargest;
        state.counters["exact_mean_diff_65535"] = exactMean;
    }
    if (compared) {
        state.counters["max_diff_65535"] = largestDiff;
        state.counters["mean_diff_65535"] = meanDiff;
    }
    if (other.n > 0) {
        state.counters["gegl_s"] = other.Mean();
        state.counters["gegl_min_s"] = other.low;
        state.counters["gegl_max_s"] = other.high;
        state.counters["gegl_noblur_s"] = otherBase;
        state.counters["ratio"] = render.Mean() / other.Mean();
        state.counters["ratio_min"] = ratio.low;
        state.counters["ratio_max"] = ratio.high;
        const double net = other.Mean() - otherBase;
        state.counters["net_ratio"] = net > 0 ? (render.Mean() - renderBase) / net : 0.0;
    }
}

} // namespace

// Amount 100 with Zoom 100 takes minutes a render: one round.
BENCHMARK(BM_AgainstGegl)
    ->ArgNames({ "set", "rounds" })
    ->Args({ 0, 3 })
    ->Args({ 1, 3 })
    ->Args({ 2, 3 })
    ->Args({ 3, 3 })
    ->Args({ 4, 1 })
    ->Args({ 5, 1 })
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

VORLEN_QT_BENCHMARK_MAIN()
