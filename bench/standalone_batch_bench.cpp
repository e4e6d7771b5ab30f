// The standalone program's batch against the engine alone: four 24-megapixel
// 16-bit RGB TIFF files taken through "Apply to Rest" (the first file loaded
// with its preview source and pyramid, the rest stepped through, then the
// batch render loading, rendering and rewriting every file) by the program's
// host adapter, as wall time, against the sum of the same four final renders
// through the engine over images already in memory, measured in the same run.
// Counters: batch_s, engine_s and their ratio (the target is at most 1.3).
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/QtBenchmarkMain.h"
#include "filter/GeneralFilter.h"
#include "standalone/ImageIO.h"
#include "standalone/StandaloneHostAdapter.h"
#include "vorlen/Vorlen.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kFiles = 4;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A photograph-like 16-bit RGB TIFF (slow waves, fine grain, bright points),
// different for every file.
bool WriteSource(QString const& path, int seed)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    std::vector<uint16_t> row(size_t(kWidth) * 3);
    bool ok = true;
    for (int y = 0; y < kHeight && ok; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const bool point = ((x + seed * 11) % 97) < 3 && (y % 97) < 3;
            for (int c = 0; c < 3; ++c) {
                const double v = 0.25 + 0.12 * std::sin(x * 0.01 + c + seed) * std::cos(y * 0.013) +
                                 0.08 * double((h >> (4 * c)) & 255u) / 255.0;
                row[size_t(x) * 3 + size_t(c)] = point ? 65535 : uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0);
            }
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The engine's host over one decoded file.
class MemoryHost : public BenchHostAdapter
{
public:
    explicit MemoryHost(MVImageBuffer const& decoded) : BenchHostAdapter(decoded.rect, decoded.bytesPerChannel, true)
    {
        for (int y = decoded.rect.top; y < decoded.rect.bottom; ++y)
            std::memcpy(input.PixelAddress(decoded.rect.left, y), decoded.PixelAddress(decoded.rect.left, y),
                        size_t(decoded.rect.Width()) * size_t(decoded.pixelBytes));
    }
};

double EngineRender(MemoryHost& host)
{
    IGeneralFilter* filter = CreateGeneralFilter(&host, 0);
    if (!filter)
        return -1;
    const auto t0 = Clock::now();
    const MVResult r = filter->Render();
    const double s = Seconds(Clock::now() - t0);
    DeleteGeneralFilter(filter);
    return r == 0 ? s : -1;
}

// "Apply to Rest" on the first file, then the batch render.
double Batch(QStringList const& files, int& result)
{
    StandaloneHostAdapter adapter;
    const auto t0 = Clock::now();
    adapter.setFileNameList(files);
    if (!adapter.SetCurrentImage(0, false))
        return -1;
    adapter.LaunchImagePyramidBuilding();
    IGeneralFilter* filter = CreateGeneralFilter(&adapter, 0);
    if (!filter)
        return -1;
    FilterParametersMap current;
    filter->GetCurrentParameters(current);
    for (int i = adapter.GetCurrentFile(); i < adapter.NumberOfFiles(); ++i) {
        adapter.TakeSnapshot(current);
        adapter.MoveToNextFile(false);
    }
    result = adapter.Render(filter);
    DeleteGeneralFilter(filter);
    adapter.DestroyImagePyramid();
    return Seconds(Clock::now() - t0);
}

void BM_StandaloneBatch(benchmark::State& state)
{
    InstallVorlenFilterFactory();
    QTemporaryDir dir;
    QStringList files;
    for (int k = 0; k < kFiles; ++k) {
        const QString path = dir.filePath(QStringLiteral("photo%1.tif").arg(k + 1));
        if (!WriteSource(path, k)) {
            state.SkipWithError("cannot write the source files");
            return;
        }
        files << path;
    }
    double batch = 0, engine = 0;
    int n = 0;
    for (auto _ : state) {
        // The engine alone over the files as they are now (each batch
        // rewrites them); decoding is outside its time.
        double engineNow = 0;
        for (QString const& path : files) {
            ImageIO io;
            io.ReadImage(path);
            MemoryHost host(*io.inputBuffer);
            const double s = EngineRender(host);
            if (s < 0) {
                state.SkipWithError("engine render failed");
                return;
            }
            engineNow += s;
        }
        int result = -1;
        const double b = Batch(files, result);
        if (b < 0 || result != 0) {
            state.SkipWithError("batch failed");
            return;
        }
        state.SetIterationTime(b);
        batch += b;
        engine += engineNow;
        ++n;
    }
    state.counters["batch_s"] = batch / n;
    state.counters["engine_s"] = engine / n;
    state.counters["ratio"] = engine > 0 ? batch / engine : 0;
}

} // namespace

BENCHMARK(BM_StandaloneBatch)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

VORLEN_QT_BENCHMARK_MAIN();
