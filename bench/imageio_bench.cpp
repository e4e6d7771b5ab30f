// Reading a 24-megapixel photograph and rewriting it in place, against the
// same copy done by libtiff's tiffcp and by libjpeg's djpeg | cjpeg in the
// same run. Reports wall time and peak memory; the ratios compare with the
// tools' copy (time) and with the input and output pixel buffers (memory).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <QString>

#include "standalone/ImageIO.h"

// Source images are synthesised on first use in a temporary folder, and each benchmark pair works
// from the same one. The tool benchmark runs the external programs and stores its mean seconds
// under its own name; the ImageIO benchmark then looks up that name to form its time ratio, so the
// tool has to be registered, and run, first. ImageIO runs in this process, so its memory is read
// from the process's own status, while the tools' memory comes from their exit records. The folder
// is emptied once all benchmarks have run.
extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photograph-like surface: smooth gradients with a little noise.
uint32_t Surface(int x, int y, int c, uint32_t& noise)
{
    // The generator's state is carried by the caller from sample to sample, so a fixed seed and a
    // fixed x, y, c order give the same picture on each run. Its top bits add 0 to 63. The
    // gradient runs from 0.25 (15,000) at the top left in channel 0 to just under 0.85 (51,000) at
    // the bottom right in channel 2, so the sum stays below 65,535 and fits 16 bits.
    noise = noise * 1664525u + 1013904223u;
    const double v = 0.5 + 0.3 * (double(x) / kWidth - 0.5) + 0.2 * (double(y) / kHeight - 0.5) + 0.05 * c;
    return uint32_t(v * 60000.0) + ((noise >> 24) & 0x3Fu);
}

std::string Folder()
{
    static std::string folder = [] {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array. The static initialiser runs once, which gives all callers the same
        // folder; /tmp itself is the fallback.
        char pattern[] = "/tmp/vorlen-imageio-bench-XXXXXX";
        char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::string MakeTiff(uint16_t compression)
{
    // The compression code is part of the name, so each scheme keeps its own file, and later calls
    // return the one already there. RemoveFolder lists these names literally (codes 1, 5 and 8).
    const std::string path = Folder() + "/source-" + std::to_string(compression) + ".tif";
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return path;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The default strip size is worked out from the row size, so width, sample size and channel
    // count must be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint16_t> line(size_t(kWidth) * 3);
    uint32_t noise = 1;
    bool ok = true;
    for (int y = 0; ok && y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                line[size_t(x) * 3 + c] = uint16_t(Surface(x, y, c, noise));
        ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) == 1;
    }
    // TIFFClose returns nothing, so the directory is written explicitly to let a failure here
    // reach the result.
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok ? path : std::string();
}

std::string MakeJpeg()
{
    const std::string path = Folder() + "/source.jpg";
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    // jpeg_set_defaults chooses its settings from the input colour space, so this comes before it,
    // and the quality, which changes those defaults, comes after.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> line(size_t(kWidth) * 3);
    uint32_t noise = 1;
    // jpeg_write_scanlines advances next_scanline, which serves as both the loop counter and the y
    // of the surface.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                line[size_t(x) * 3 + c] = JSAMPLE(Surface(x, int(cinfo.next_scanline), c, noise) >> 8);
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0 ? path : std::string();
}

bool CopyFile(std::string const& from, std::string const& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Flushing before the test makes a write error, such as a full disk, count as a failed copy.
    return bool(in) && bool(out.flush());
}

int64_t StatusKilobytes(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    // A line looks like "VmRSS:", a tab, padding, the number and "kB". Skipping the field name and
    // one more character leaves text from which atoll reads the number, ignoring blanks before it
    // and the unit after it. A field that is not found gives -1.
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::atoll(line.c_str() + n + 1);
    return -1;
}

// Starts counting the peak resident size afresh; false where the kernel
// does not allow it.
bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 sets the kernel's high-water mark (VmHWM) back to the current resident size.
    clear << "5";
    return bool(clear.flush());
}

// Runs a pipeline of programs (argument lists, no shell), each one's output
// feeding the next; the last one's output goes nowhere. Returns false on any
// failure; peakKilobytes is the sum of the programs' peak resident sizes.
bool RunPipeline(std::vector<std::vector<std::string>> const& commands, int64_t& peakKilobytes)
{
    std::vector<pid_t> children;
    // The read end of the previous program's pipe; -1 for the first program, which keeps this
    // process's standard input.
    int input = -1;
    bool ok = true;
    for (size_t i = 0; i < commands.size() && ok; ++i) {
        int pipe[2] = {-1, -1};
        const bool last = i + 1 == commands.size();
        // Close-on-exec keeps stray pipe ends out of the children. The copies made by dup2 onto
        // descriptors 0 and 1 do not carry the flag, so those stay open in the program.
        if (!last && ::pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0)
            posix_spawn_file_actions_adddup2(&actions, input, 0);
        if (!last)
            posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The pointers refer to the strings in commands, which outlive the spawn call; the list
        // must end with a null pointer.
        std::vector<char*> argv;
        for (std::string const& a : commands[i])
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (ok)
            children.push_back(pid);
        if (input >= 0)
            ::close(input);
        // The parent gives up its write end, since the next program would otherwise never see the
        // end of its input, and keeps the read end for the next round.
        if (!last) {
            ::close(pipe[1]);
            input = pipe[0];
        }
    }
    if (input >= 0)
        ::close(input);
    peakKilobytes = 0;
    // Each started child is waited for even after a failure, so none is left as a zombie. The
    // programs of a pipeline run side by side, which is why their peaks are added; Linux gives
    // ru_maxrss in kilobytes.
    for (pid_t pid : children) {
        int status = 0;
        struct rusage usage;
        if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ok = false;
        peakKilobytes += usage.ru_maxrss;
    }
    return ok;
}

// Mean seconds per copy of each tool baseline, by name, for the ratios.
std::map<std::string, double>& BaselineSeconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

// Times from the first spawn to the last exit, so process start-up counts towards the tool. The
// peak is that of the worst run. A failed run returns before the mean is stored, and the ImageIO
// benchmark of the pair then reports no time ratio.
void ToolCopy(benchmark::State& state, std::string const& name, std::string const& source,
              std::vector<std::vector<std::string>> const& commands)
{
    if (source.empty()) {
        state.SkipWithError("could not make the source file");
        return;
    }
    double total = 0;
    int64_t peak = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        int64_t kilobytes = 0;
        const auto start = std::chrono::steady_clock::now();
        if (!RunPipeline(commands, kilobytes)) {
            state.SkipWithError("the tool is missing or failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, kilobytes);
        ++runs;
    }
    BaselineSeconds()[name] = total / double(runs);
    state.counters["peak_MB"] = double(peak) / 1024.0;
}

// The baseline must be the exact name its tool benchmark was registered under. Time is averaged
// over the runs, whereas memory keeps the worst run.
void ImageIOCopy(benchmark::State& state, std::string const& baseline, std::string const& source,
                 std::string const& suffix)
{
    if (source.empty()) {
        state.SkipWithError("could not make the source file");
        return;
    }
    const std::string work = Folder() + "/work" + suffix;
    double total = 0;
    double worstRatio = 0;
    int64_t peakKilobytes = 0;
    int64_t buffersKilobytes = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        // WriteImage overwrites the file it read, so each run starts from a fresh copy, made
        // outside the timing.
        state.PauseTiming();
        if (!CopyFile(source, work)) {
            state.SkipWithError("could not copy the source file");
            return;
        }
        const bool peakKnown = ResetPeakMemory();
        // Taken after the reset, so that what the process already held is subtracted from the peak
        // and only the growth during the copy counts.
        const int64_t before = StatusKilobytes("VmRSS:");
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        int64_t buffers = 0;
        try {
            // Lives inside the try block, so releasing its buffers is part of the measured time.
            ImageIO io;
            io.ReadImage(QString::fromStdString(work));
            MVImageBuffer const& in = *io.inputBuffer;
            MVImageBuffer& out = *io.GetoutputMVImageBuffer();
            // Stands in for a filter that changes nothing. It relies on the output buffer having
            // the same row length and height as the input.
            std::memcpy(out.data, in.data, size_t(in.rowBytes) * size_t(in.rect.Height()));
            // Input and output together, in kilobytes: rows of 36,000 bytes would give 2 * 36,000
            // * 4,000 / 1,024 = 281,250.
            buffers = 2 * int64_t(in.rowBytes) * in.rect.Height() / 1024;
            io.WriteImage(QString::fromStdString(work));
        } catch (ImageIOException const& e) {
            state.SkipWithError(e.message.toStdString().c_str());
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        const int64_t peak = StatusKilobytes("VmHWM:") - before;
        // Without a successful reset the mark could stem from an earlier benchmark, so the memory
        // figures then stay 0.
        if (peakKnown && peak > 0) {
            peakKilobytes = std::max(peakKilobytes, peak);
            worstRatio = std::max(worstRatio, double(peak) / double(buffers));
        }
        buffersKilobytes = buffers;
        ++runs;
        state.ResumeTiming();
    }
    const double mean = total / double(runs);
    auto found = BaselineSeconds().find(baseline);
    // Missing when the tool failed or was filtered out on the command line; the counter is then
    // left out.
    if (found != BaselineSeconds().end() && found->second > 0)
        state.counters["time_vs_tool"] = mean / found->second;
    state.counters["peak_MB"] = double(peakKilobytes) / 1024.0;
    state.counters["buffers_MB"] = double(buffersKilobytes) / 1024.0;
    state.counters["peak_vs_buffers"] = worstRatio;
}

// The same scheme under three names: in the benchmark's title, as libtiff's tag value, and as
// tiffcp's -c argument, which calls deflate "zip".
struct TiffCase
{
    char const* name;
    uint16_t compression;
    char const* tiffcpName;
};

const TiffCase kTiffCases[] = {
    {"none", COMPRESSION_NONE, "none"},
    {"lzw", COMPRESSION_LZW, "lzw"},
    {"deflate", COMPRESSION_ADOBE_DEFLATE, "zip"},
};

void RegisterAll()
{
    for (TiffCase const& c : kTiffCases) {
        const std::string tool = std::string("Tiff16/") + c.name + "/tiffcp";
        // Captured by value, because the lambda runs after the loop and this function have ended.
        // The source is made inside it, so a benchmark that is filtered out costs nothing.
        benchmark::RegisterBenchmark(tool.c_str(), [c, tool](benchmark::State& state) {
            const std::string source = MakeTiff(c.compression);
            ToolCopy(state, tool, source, {{"tiffcp", "-c", c.tiffcpName, source, Folder() + "/tool.tif"}});
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        benchmark::RegisterBenchmark((std::string("Tiff16/") + c.name + "/ImageIO").c_str(),
                                     [c, tool](benchmark::State& state) {
                                         ImageIOCopy(state, tool, MakeTiff(c.compression), ".tif");
                                     })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    const std::string tool = "Jpeg/djpeg|cjpeg";
    benchmark::RegisterBenchmark(tool.c_str(), [tool](benchmark::State& state) {
        const std::string source = MakeJpeg();
        // djpeg writes the decoded picture to the pipe and cjpeg reads it from there. Sampling 1x1
        // keeps the colour channels at full resolution.
        ToolCopy(state, tool, source,
                 {{"djpeg", "-ppm", source},
                  {"cjpeg", "-quality", "100", "-sample", "1x1", "-outfile", Folder() + "/tool.jpg"}});
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("Jpeg/ImageIO", [tool](benchmark::State& state) {
        ImageIOCopy(state, tool, MakeJpeg(), ".jpg");
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

// Leaves the shared /tmp alone when no folder of its own could be made. Names that do not exist
// are skipped without harm, but rmdir removes only an empty folder, so a new file name or
// compression code has to be added to the list.
void RemoveFolder()
{
    const std::string folder = Folder();
    if (folder == "/tmp")
        return;
    for (char const* name : {"source-1.tif", "source-5.tif", "source-8.tif", "source.jpg", "work.tif", "work.jpg",
                             "tool.tif", "tool.jpg"})
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

} // namespace

// Initialize takes the library's own options out of the arguments before anything is registered.
// The folder goes last, since the benchmarks share its source files.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFolder();
    return 0;
}
