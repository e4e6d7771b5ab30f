/*
 * Renders one resolution of the preview: reads the visible part of the host image, usually at a
 * reduced size, runs the filter's 8-bit stages over it on the thread pool, and makes a pixmap for
 * the screen. A geometry comes first and marks everything stale; then the source is read, and
 * StartProcessing() sets up a run. The watcher's finished signal drives the run through
 * advanceStage(), stage after stage, until FinishRun() lays the output over the source and emits
 * processDone(). The generation counter ties a run to its geometry: once it has moved on, the run
 * is dropped or its result discarded.
 */
#include "ui/preview/PreviewTile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <QImage>
#include <QThread>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/base/ThreadHandOff.h"
#include "image/color/MVColorUtil.h"
#include "image/scaling/Resampling.h"
#include "image/system/ProcessorSpeed.h"
#include "ui/preview/OnlyOnce.h"
#include "ui/preview/PooledPreviewStage.h"

namespace PreviewTileTasks {

MVResult ProcessTask::operator()(boost::shared_ptr<RenderStageTask<unsigned char>> task) const
{
    ThreadHandOff::Receive();
    MVResult result;
    try {
        task->Process();
        result = MVResult(MVResult::Success);
    } catch (std::bad_alloc const&) {
        result = MVResult(MVResult::OutOfMemory);
    } catch (RenderAbortException const&) {
        result = MVResult(MVResult::Cancelled);
    } catch (...) {
        result = MVResult(MVResult::Error);
    }
    ThreadHandOff::Publish();
    return result;
}

// Folds one task's result into the stage's. The worst outcome wins in whatever order the tasks
// end: out of memory over error, error over cancelled, cancelled over success. So Success, Error,
// Cancelled gives Error, and a later OutOfMemory replaces it.
void ReduceTaskResults(MVResult& result, MVResult const& taskResult)
{
    switch (taskResult.code) {
    case MVResult::OutOfMemory:
        result.code = MVResult::OutOfMemory;
        break;
    case MVResult::Error:
        if (result.code == MVResult::Success || result.code == MVResult::Cancelled)
            result.code = MVResult::Error;
        break;
    case MVResult::Cancelled:
        if (result.code == MVResult::Success)
            result.code = MVResult::Cancelled;
        break;
    default:
        break;
    }
}

} // namespace PreviewTileTasks

namespace {

IHostAdapter* Host()
{
    return pGenFilter ? pGenFilter->host : nullptr;
}

IntRect LayerArea()
{
    IHostAdapter* host = Host();
    return host ? host->GetLayerArea() : IntRect();
}

// Row copy of the overlap of two images of one organisation.
void CopyPixels(Image<unsigned char> const& from, Image<unsigned char>& to)
{
    const IntRect r = from.Rect().Intersection(to.Rect());
    if (r.IsEmpty())
        return;
    const size_t bytes = size_t(r.Width()) * size_t(to.buffer.pixelBytes);
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(to.buffer.PixelAddress(r.left, y), from.buffer.PixelAddress(r.left, y), bytes);
}

// Rounds to the nearest byte and clamps: 0.5 gives floor(127.5 + 0.5) = 128, 1.2 gives 255 and
// -0.1 gives 0.
uint8_t ToByte(double v)
{
    return uint8_t(std::clamp(std::floor(255.0 * v + 0.5), 0.0, 255.0));
}

// The image as RGB for display: RGB as it is; gray (and single channels,
// duotones) spread into red, green and blue; CMYK (1 full ink) and Lab
// (L 0..255 for 0..100, a and b around 128) converted to sRGB. Opacity is kept
// as the last channel.
boost::shared_ptr<Image<unsigned char>> AsRGB(boost::shared_ptr<Image<unsigned char>> const& image)
{
    PixelOrganization const& o = image->organization;
    // RGB comes back as the same shared image, not a copy, so a caller that changes pixels must
    // copy them first, as GetPixmapForDisplay() does.
    if (o.colorSpace == ColorSpace_RGB && o.colorChannels == 3)
        return image;
    const PixelOrganization rgbOrganization = PixelOrganization::Make(ColorSpace_RGB, 3, o.hasOpacity, true);
    boost::shared_ptr<Image<unsigned char>> rgb(new Image<unsigned char>(rgbOrganization, image->Rect()));
    const int first = o.FirstColorIndex();
    const int opacity = o.OpacityIndex();
    IntRect const& r = image->Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char const* in = image->PixelAt(r.left, y);
        unsigned char* out = rgb->PixelAt(r.left, y);
        for (int x = r.left; x < r.right; ++x, in += image->pixelStep, out += rgb->pixelStep) {
            unsigned char const* c = in + first;
            if (o.colorSpace == ColorSpace_CMYK && o.colorChannels >= 4) {
                const double cmyk[4] = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
                double v[3];
                MVColorUtil::CMYKtoRGB(cmyk, v);
                out[0] = ToByte(v[0]);
                out[1] = ToByte(v[1]);
                out[2] = ToByte(v[2]);
            } else if (o.colorSpace == ColorSpace_Lab && o.colorChannels >= 3) {
                const double lab[3] = {c[0] * 100.0 / 255.0, c[1] - 128.0, c[2] - 128.0};
                double v[3];
                MVColorUtil::LabtoRGB(lab, v);
                out[0] = ToByte(v[0]);
                out[1] = ToByte(v[1]);
                out[2] = ToByte(v[2]);
            } else {
                out[0] = out[1] = out[2] = c[0];
            }
            if (o.hasOpacity)
                out[3] = in[opacity];
        }
    }
    return rgb;
}

#if defined(__x86_64__) || defined(__i386__)
// Packed RGB to 0xffRRGGBB words, four pixels (12 bytes, read as 16) at a
// time while 16 bytes remain; returns the pixels done.
__attribute__((target("ssse3"))) int RGBToWordsSsse3(unsigned char const* in, uint32_t* out, int count)
{
    // Reverses each RGB triple to blue, green, red, the little-endian byte order of the word; -1
    // writes a zero byte, which opaque then fills with 255.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    // Each load reads 16 bytes but uses 12, so at least 6 pixels (18 bytes) must remain. For 10
    // pixels the loop runs at 0 and 4, the second load covering bytes 12 to 27 of 30, and returns
    // 8; the caller does the last 2.
    for (; x + 6 <= count; x += 4) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + ptrdiff_t(x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(rgb, order), opaque));
    }
    return x;
}
#endif

// A display pixmap is enlarged in up to this many bands side by side, each
// of this many rows or more.
constexpr int kMostEnlargedBands = 4;
constexpr int kLeastEnlargedBandRows = 64;

// count RGB pixels (8 bits a channel, pixelStep bytes apart) as 0xffRRGGBB
// words.
void RGBToWords(unsigned char const* in, int pixelStep, uint32_t* out, int count)
{
    int x = 0;
#if defined(__x86_64__) || defined(__i386__)
    // A processor with AVX2 also has SSSE3, which the four-pixel routine needs; it also needs
    // packed pixels of 3 bytes. The scalar loop finishes the rest, or does everything.
    if (pixelStep == 3 && ProcessorHasAvx2())
        x = RGBToWordsSsse3(in, out, count);
#endif
    for (in += ptrdiff_t(x) * pixelStep; x < count; ++x, in += pixelStep)
        out[x] = 0xff000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | uint32_t(in[2]);
}

// The render pixels of src enlarged over area (within dstRect, which srcRect
// covers) as 0xffRRGGBB words: the pixels MVImageUtils::ScaleImage picks
// with NearestNeighborShift (a plain copy where src and area are the same
// rectangle), in the format an opaque pixmap keeps. src is RGB, 8 bits a
// channel, without opacity. Each source row is converted once, a repeated
// output row is a copy of the one before.
void EnlargeIntoRGB32(Image<unsigned char> const& src, IntRect const& srcRect, IntRect const& dstRect,
                      IntRect const& area, QImage& out)
{
    IntRect const& sr = src.Rect();
    const int w = area.Width();
    if (sr.IsEmpty() || area.IsEmpty()) {
        out.fill(Qt::black);
        return;
    }
    const bool same = sr == area;
    // Output column i takes source column floor(ratio * i + 0.5). From 100 to 300 columns the
    // ratio is 1/3: columns 0 and 1 take source 0, 2 to 4 take source 1, and column 299 would take
    // 100, which the clamp pulls back to 99.
    const double ratioX = double(srcRect.Width()) / double(dstRect.Width());
    const double ratioY = double(srcRect.Height()) / double(dstRect.Height());
    std::vector<int> columns(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[size_t(i)] = same ? i
                                  : std::clamp(int(std::floor(ratioX * (area.left + i) + 0.5)) - sr.left, 0,
                                               sr.Width() - 1);
    // When the columns run on without gap or repeat, as at scale 1, a row is converted straight
    // into the output; otherwise it goes through the band's converted row and is picked from
    // there.
    bool consecutive = true;
    for (int i = 1; i < w && consecutive; ++i)
        consecutive = columns[size_t(i)] == columns[0] + i;

    const int step = src.pixelStep;
    const int first = src.organization.FirstColorIndex();
    // The bands share nothing they write but their own rows and their own
    // converted source row: row addresses come from one detached image.
    const int height = area.Height();
    // One band for each 64 full rows, from 1 to 4: 50 rows give 1, 200 give 3, 1000 give 4.
    const int bands = std::clamp(height / kLeastEnlargedBandRows, 1, kMostEnlargedBands);
    std::vector<std::vector<uint32_t>> convertedRows(static_cast<size_t>(bands));
    if (!consecutive)
        for (auto& converted : convertedRows)
            converted.resize(static_cast<size_t>(sr.Width()));
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    auto rows = [&](int band, int top, int bottom) {
        std::vector<uint32_t>& converted = convertedRows[size_t(band)];
        // Starts at -1 in each band, so a band converts its own first row and never copies one
        // that another band may still be writing.
        int previous = -1;
        uint32_t const* previousRow = nullptr;
        for (int y = top; y < bottom; ++y) {
            const int cy = same ? y - sr.top
                                : std::clamp(int(std::floor(ratioY * y + 0.5)) - sr.top, 0, sr.Height() - 1);
            auto* row = reinterpret_cast<uint32_t*>(bits + stride * (y - area.top));
            if (cy == previous) {
                std::memcpy(row, previousRow, size_t(w) * sizeof(uint32_t));
                continue;
            }
            unsigned char const* in = src.PixelAt(sr.left, sr.top + cy) + first;
            if (consecutive) {
                RGBToWords(in + ptrdiff_t(columns[0]) * step, step, row, w);
            } else {
                RGBToWords(in, step, converted.data(), sr.Width());
                for (int i = 0; i < w; ++i)
                    row[i] = converted[size_t(columns[size_t(i)])];
            }
            previous = cy;
            previousRow = row;
        }
    };
    // The rows in bands side by side: writing the pixmap of a whole view is
    // bound by one core's memory bandwidth.
    if (bands == 1) {
        rows(0, area.top, area.bottom);
        return;
    }
    // A band's end uses the same formula as the next one's start, so the bands meet without gap or
    // overlap: 200 rows in 3 bands split at 66 and 133. The product is 64-bit, so it does not
    // overflow.
    PooledPreviewStage::RunSideBySide(bands, [&](int band) {
        rows(band, area.top + int(int64_t(height) * band / bands),
             area.top + int(int64_t(height) * (band + 1) / bands));
    });
}

} // namespace

// Cancelling a running stage brings two signals: canceled moves currentStage past the last stage,
// then finished calls advanceStage(), which therefore goes to FinishRun() and starts nothing more.
PreviewTile::PreviewTile(double tileScale) : tileScale(tileScale)
{
    connect(&watcher, &QFutureWatcher<MVResult>::finished, this, &PreviewTile::advanceStage);
    connect(&watcher, &QFutureWatcher<MVResult>::canceled, this, &PreviewTile::OnFutureCanceled);
}

PreviewTile::~PreviewTile() = default;

// Below zoom 2 each side is rounded down to a multiple of the whole tile scale, so that the render
// size divides it evenly: 1000 x 700 at zoom 0.5 and scale 4 gives 500 x 350, then 500 x 348. A
// side is at least 1.
Vector2<int> PreviewTile::CalculatePreviewSize(double zoom, double tileScale)
{
    const IntRect layer = LayerArea();
    const int m = zoom >= 2.0 ? 1 : std::max(int(tileScale), 1);
    const int w = m * (int(std::floor(layer.Width() * zoom + 0.5)) / m);
    const int h = m * (int(std::floor(layer.Height() * zoom + 0.5)) / m);
    return Vector2<int>(std::max(w, 1), std::max(h, 1));
}

// Takes over a new view: a run still going belongs to the old generation, so its stage is asked to
// stop and its result will not be shown. Until a new run succeeds GetProcessedPixmap() returns
// null.
void PreviewTile::SetGeometryParameters(QRectF const& visibleImage, QRectF const& visiblePreview,
                                        Vector2<int> const& size, double newZoom)
{
    ++generation;
    visibleImageRect = visibleImage;
    visiblePreviewRect = visiblePreview;
    previewSize = size;
    zoom = newZoom;
    SetTargetPreviewSize(size, newZoom);
    sourceStale = true;
    sourcePixmapStale = true;
    resultStale = true;
    if (watcher.isRunning()) {
        abortTester.abortRequested.store(1, std::memory_order_release);
        future.cancel();
    }
}

// renderRect is the size the filter works at, targetRect the size shown. From zoom 2, or above
// zoom 1 at tile scale 1, the filter runs on the layer's own pixels and the display enlarges them;
// otherwise the preview size is divided by the scale, 500 x 348 at 4 giving 125 x 87.
void PreviewTile::SetTargetPreviewSize(Vector2<int> const& size, double newZoom)
{
    const IntRect layer = LayerArea();
    const int d = std::max(int(tileScale), 1);
    if (newZoom >= 2.0 || (d == 1 && newZoom > 1.0))
        renderRect = IntRect(0, 0, layer.Width(), layer.Height());
    else
        renderRect = IntRect(0, 0, std::max(size.x / d, 1), std::max(size.y / d, 1));
    targetRect = IntRect(0, 0, std::max(size.x, 1), std::max(size.y, 1));
}

// Reads the source if it is stale and builds its pixmap if that is. Null means the pixels cannot
// be had now; an empty pixmap means nothing is visible.
QPixmap* PreviewTile::GetUnprocessedPixmap()
{
    if (!sourceStale && !sourcePixmapStale)
        return &unprocessedPixmap;
    OnlyOnce guard;
    if (!guard.First())
        return nullptr;
    if (sourceStale && !ReadSourceGuarded())
        return nullptr;
    if (sourceImage)
        GetPixmapForDisplay(sourceImage, unprocessedPixmap, displayRect);
    else
        unprocessedPixmap = QPixmap();
    sourcePixmapStale = false;
    return &unprocessedPixmap;
}

bool PreviewTile::ReadSource()
{
    if (!sourceStale)
        return true;
    OnlyOnce guard;
    if (!guard.First())
        return false;
    return ReadSourceGuarded();
}

// Callers hold an OnlyOnce guard. Returns false, with the source still stale, if there is no host
// or the view changed during the read; a failed read throws.
bool PreviewTile::ReadSourceGuarded()
{
    IHostAdapter* host = Host();
    if (!host)
        return false;

    const IntRect layer = host->GetLayerArea();
    const int d = zoom < 2.0 ? std::max(int(tileScale), 1) : 1;
    // Kept before visiblePreviewRect may be replaced below: the pixmap is cut out in preview
    // pixels even when the source is read in layer pixels.
    displayRect = visiblePreviewRect;
    if (int64_t(targetRect.Width()) >= int64_t(d) * layer.Width() ||
        int64_t(targetRect.Height()) >= int64_t(d) * layer.Height())
        visiblePreviewRect = visibleImageRect;

    const double x = visiblePreviewRect.x(), y = visiblePreviewRect.y();
    const double w = visiblePreviewRect.width(), h = visiblePreviewRect.height();
    // Display pixels to render pixels, rounded, with one more at the far edge: at d = 4, x = 101
    // and w = 200 the columns run from 25 up to but not including 76. The clip keeps the read
    // inside the render area, and an empty result leaves sourceImage null.
    IntRect read(int(std::floor(x / d + 0.5)), int(std::floor(y / d + 0.5)), int(std::floor((x + w) / d + 0.5)) + 1,
                 int(std::floor((y + h) / d + 0.5)) + 1);
    read = read.Intersection(renderRect);

    AllocateImageIfNecessary(sourceImage, host->GetInputOrganization(), read);
    const uint32_t readGeneration = ++generation;
    if (sourceImage) {
        const MVResult r = host->ReadScaledInputPixels(*sourceImage, Vector2<int>(renderRect.Width(), renderRect.Height()),
                                                       IHostAdapter::Fast);
        r.ThrowIfNotSucceeded();
        // The read may have run a nested event loop in which the view moved
        // on: the pixels are of the old geometry, the source stays stale.
        if (generation != readGeneration)
            return false;
    }
    sourceStale = false;
    sourcePixmapStale = true;
    return true;
}

QPixmap* PreviewTile::GetProcessedPixmap()
{
    return resultStale ? nullptr : &processedPixmap;
}

// Prepares a run for the current geometry and starts its first stage. If a stage is still at work
// it is only asked to stop, and a new run needs another call once it has ended. A failed mask read
// throws to the caller.
void PreviewTile::StartProcessing()
{
    IHostAdapter* host = Host();
    if (!host || !pGenFilter->filter)
        return;
    const IntRect layer = host->GetLayerArea();
    const double hf = std::max(1.0, double(layer.Width()) / double(std::max(renderRect.Width(), 1)));
    const double vf = std::max(1.0, double(layer.Height()) / double(std::max(renderRect.Height(), 1)));

    if (watcher.isRunning()) {
        abortTester.abortRequested.store(1, std::memory_order_release);
        future.cancel();
        return;
    }

    const IntRect selection = host->GetSelectionBoundingBox();
    // The run works on this copy, to which renderParameters points, so that settings changed
    // meanwhile do not reach its later stages.
    parameters = pGenFilter->currentParameters;
    abortTester.abortRequested.store(0, std::memory_order_release);

    // The selection at the render scale.
    const double zx = double(targetRect.Width()) / double(std::max(layer.Width(), 1));
    const double zy = double(targetRect.Height()) / double(std::max(layer.Height(), 1));
    // Below double size the selection edges are first put on a grid of 3 preview pixels. With zx =
    // 0.5 a left edge of 300 becomes 150 / 3 = 50 for a coarse tile, and 50 * 3 - 1 = 149 for the
    // tile at scale 1; above zoom 1 that tile goes back to layer pixels.
    const int D = (zx < 2.0 && zy < 2.0) ? 3 : 1;
    auto scaled = [D](int edge, double z) { return int(std::floor(edge * z + 0.5)) / D; };
    const int el = scaled(selection.left, zx), et = scaled(selection.top, zy);
    const int er = scaled(selection.right, zx), eb = scaled(selection.bottom, zy);
    IntRect scaledSelection;
    if (int(tileScale) != 1) {
        scaledSelection = IntRect(el, et, er, eb);
    } else if (zx > 1.0 && zy > 1.0) {
        auto back = [D](int e, double z) { return int(std::floor(e * D / z + 0.5)) - 1; };
        scaledSelection = IntRect(back(el, zx), back(et, zy), back(er, zx), back(eb, zy));
    } else {
        scaledSelection = IntRect(el * D - 1, et * D - 1, er * D - 1, eb * D - 1);
    }
    scaledSelection = scaledSelection.Intersection(renderRect);

    if (host->MaskExists()) {
        if (!selectionMask || selectionMask->Rect() != scaledSelection) {
            IntRect maskRect = scaledSelection;
            // A selection can shrink to nothing at this scale, but the mask needs a rectangle: one
            // pixel at the reduced corner, or the whole render area if that pixel lies outside it.
            if (maskRect.IsEmpty()) {
                const int l = selection.left / int(hf), t = selection.top / int(vf);
                maskRect = IntRect(l, t, l + 1, t + 1).Intersection(renderRect);
                if (maskRect.IsEmpty())
                    maskRect = renderRect;
            }
            selectionMask.reset();
            boost::shared_ptr<SingleChannelImage<unsigned char>> mask(new SingleChannelImage<unsigned char>(maskRect));
            const MVResult r = host->ReadScaledMaskPixels(*mask, Vector2<int>(renderRect.Width(), renderRect.Height()));
            r.ThrowIfNotSucceeded();
            selectionMask = mask;
        }
    } else {
        selectionMask.reset();
    }

    renderParameters.autoSelecting = host->AutoSelecting();
    renderParameters.preview = true;
    renderParameters.coarsePreview = int(tileScale) != 1;
    renderParameters.layerArea = layer;
    renderParameters.selectionArea = selection;
    renderParameters.scaledLayerArea = renderRect;
    renderParameters.scaledSelectionArea = scaledSelection;
    renderParameters.mask = selectionMask.get();
    renderParameters.fullMask = nullptr;
    renderParameters.scale = std::max(hf, vf);
    renderParameters.parameters = &parameters;
    renderParameters.abortTester = &abortTester;
    renderParameters.blockIndex = 0;
    renderParameters.blockCount = 1;
    renderParameters.input.reset();

    // A filter without a pipeline gives a run of no stages, which FinishRun() ends without a
    // pixmap or a signal. The run holds its own pointers to the stages.
    RenderPipeline<unsigned char>* pipeline = pGenFilter->filter->Get8BitRenderPipeline();
    stages = pipeline ? pipeline->stages : std::vector<boost::shared_ptr<RenderStage<unsigned char>>>();

    completedStageWeight = currentStageWeight = 0.0;
    totalStageWeight = 0.0;
    for (auto const& stage : stages)
        totalStageWeight += stage->StageProgress(&renderParameters);

    currentStage = 0;
    running = true;
    errorShown = false;
    stageFailure = 0;
    stageStarted = false;
    stageRun.reset();
    startedGeneration = generation;
    advanceStage();
}

bool PreviewTile::isRunning() const
{
    return running || watcher.isRunning();
}

void PreviewTile::Cancel()
{
    if (watcher.isRunning()) {
        abortTester.abortRequested.store(1, std::memory_order_release);
        future.cancel();
    }
}

// Weighs the stages: with weights 1 and 3, half of the second done gives (1 + 3 * 0.5) / 4 =
// 0.625. Within a stage the task that is least far along counts.
double PreviewTile::Progress() const
{
    const double f = stageRun ? stageRun->LeastTaskProgress() : 1.0;
    if (totalStageWeight <= 0.0)
        return 0.0;
    return std::clamp((completedStageWeight + currentStageWeight * f) / totalStageWeight, 0.0, 1.0);
}

void PreviewTile::OnFutureCanceled()
{
    running = false;
    currentStage = stages.size();
}

// Ends the run after a failure. A stage still at work is cancelled, and OnFutureCanceled() then
// clears running; otherwise it is cleared here.
void PreviewTile::CancelFromError()
{
    if (watcher.isRunning()) {
        abortTester.abortRequested.store(1, std::memory_order_release);
        future.cancel();
    }
    if (!watcher.isRunning())
        running = false;
    currentStage = stages.size();
}

void PreviewTile::DropRun()
{
    future.cancel();
    running = false;
    currentStage = stages.size();
    emit forcePipelineRerun();
}

// Called once by StartProcessing() and then by the watcher at the end of each stage. What the two
// steps below throw is caught here, since an exception must not leave a slot into Qt's event loop;
// memory and render failures become signals, the rest ends the run silently.
void PreviewTile::advanceStage()
{
    ThreadHandOff::Receive();
    // The stage that ended was divided into tasks on the pool: what the
    // division threw ends the run as a failure to prepare the stage does.
    if (stageStarted && stageRun && !future.isCanceled()) {
        const PooledPreviewStage::DivisionFailure failure = stageRun->Failure();
        if (failure != PooledPreviewStage::DivisionFailure::None) {
            stageRun.reset();
            CancelFromError();
            if (failure == PooledPreviewStage::DivisionFailure::OutOfMemory)
                emit renderingError(PreviewErrorException(MVResult(MVResult::OutOfMemory)));
            else if (failure == PooledPreviewStage::DivisionFailure::RenderError)
                emit renderingError(PreviewErrorException(MVResult(MVResult::Error)));
            return;
        }
    }
    try {
        if (currentStage < stages.size())
            StartNextStage();
        else
            FinishRun();
    } catch (std::bad_alloc const&) {
        CancelFromError();
        emit renderingError(PreviewErrorException(MVResult(MVResult::OutOfMemory)));
    } catch (RenderException const&) {
        CancelFromError();
        emit renderingError(PreviewErrorException(MVResult(MVResult::Error)));
    } catch (...) {
        CancelFromError();
    }
}

void PreviewTile::StartNextStage()
{
    ThreadHandOff::Receive();
    // A failed stage before the last does not stop the run; its failure is
    // reported once at the end.
    if (stageStarted && future.isFinished() && !future.isCanceled() && future.resultCount() > 0) {
        const int code = future.result().code;
        if ((code == MVResult::OutOfMemory || code == MVResult::Error) && stageFailure == 0)
            stageFailure = code;
    }
    if (sourceStale && !stageStarted) {
        // The source could not be read for this geometry (its read was due
        // inside another guarded section, or the view moved on during it):
        // no run on stale pixels.
        DropRun();
        return;
    }
    if (!sourceImage && !stageStarted) {
        // Nothing of the image is visible: there is nothing to render, and
        // asking for a rerun would only come back here.
        running = false;
        currentStage = stages.size();
        return;
    }
    if (!sourceImage || generation != startedGeneration) {
        DropRun();
        return;
    }
    IHostAdapter* host = Host();
    RenderStage<unsigned char>& stage = *stages[currentStage];
    const IntRect sourceRect = sourceImage->Rect();
    const Vector2<int> renderSize(renderRect.Width(), renderRect.Height());

    IntRect inputArea;
    Vector2<int> size = renderSize;
    stage.InputAreaDesired(sourceRect, renderParameters.scaledSelectionArea, &renderParameters, size, inputArea);
    inputArea = inputArea.Intersection(sourceRect);
    if (!inputArea.IsEmpty()) {
        AllocateImageIfNecessary(inputImage, sourceImage->organization, inputArea);
        // The whole source is wanted, so it is copied and the host is not asked; the copy leaves
        // sourceImage as read, which FinishRun() needs.
        if (inputArea == sourceRect) {
            CopyPixels(*sourceImage, *inputImage);
        } else {
            OnlyOnce guard;
            if (!guard.First()) {
                // Another host read is in progress further up the stack: the
                // input cannot be had now, and a stage must not run on stale
                // pixels.
                DropRun();
                return;
            }
            // The 8-bit image form of the scaled read whenever the host's
            // samples are deeper than the buffer we hand it.
            MVResult r;
            if (host->GetBytesPerChannel() == 1)
                r = host->ReadScaledInputPixels(inputImage->buffer, renderSize, IHostAdapter::Fast);
            else
                r = host->ReadScaledInputPixels(*inputImage, renderSize, IHostAdapter::Fast);
            r.ThrowIfNotSucceeded();
            // The read may have run a nested event loop in which the view
            // moved on.
            if (generation != startedGeneration) {
                DropRun();
                return;
            }
        }
        renderParameters.input = inputImage;
    }

    // An empty output area leaves no output image, and FinishRun() then shows the source alone.
    // While the size stays the same, a later stage gets the same buffer with the previous stage's
    // pixels in it.
    IntRect outputArea;
    pGenFilter->filter->OutputAreaDesired(renderParameters.scaledSelectionArea, parameters, outputArea);
    outputArea = outputArea.Intersection(sourceRect);
    AllocateImageIfNecessary(renderParameters.output, sourceImage->organization, outputArea);

    completedStageWeight += currentStageWeight;
    currentStageWeight = stage.StageProgress(&renderParameters);

    // The division and the tasks run on the pool; the GUI thread goes on
    // with its events until the watcher reports the stage's end.
    stageRun = PooledPreviewStage::Start(stage, renderParameters, QThread::idealThreadCount());
    future = stageRun->Future();
    // The watcher reports through the event loop, so stageStarted and currentStage are up to date
    // before advanceStage() runs again, even if the stage is already done.
    watcher.setFuture(future);
    stageStarted = true;
    ++currentStage;
}

// Last step of a run. A failed last stage gives an error and no pixmap; a failure noted from an
// earlier stage is reported, but the picture is still made. errorShown limits this to one report
// for each run.
void PreviewTile::FinishRun()
{
    ThreadHandOff::Receive();
    running = false;
    if (!stageStarted || future.isCanceled())
        return;
    if (future.isFinished() && future.resultCount() > 0) {
        const int code = future.result().code;
        if (code == MVResult::OutOfMemory || code == MVResult::Error) {
            if (errorShown)
                return;
            errorShown = true;
            emit renderingError(PreviewErrorException(MVResult(code)));
            return;
        }
    }
    if (generation != startedGeneration)
        return;
    if (stageFailure != 0 && !errorShown) {
        errorShown = true;
        emit renderingError(PreviewErrorException(MVResult(stageFailure)));
    }
    if (!sourceImage)
        return;

    AllocateImageIfNecessary(resultImage, sourceImage->organization, sourceImage->Rect());
    boost::shared_ptr<Image<unsigned char>> const& output = renderParameters.output;
    // Where the output covers only part of the visible area, such as a selection, the unfiltered
    // source shows around it.
    if (!output || output->Rect() != sourceImage->Rect())
        CopyPixels(*sourceImage, *resultImage);
    if (output && output->organization == resultImage->organization)
        CopyPixels(*output, *resultImage);
    GetPixmapForDisplay(resultImage, processedPixmap, displayRect);
    // Cleared before the signal, so a slot that asks for the pixmap gets the new one.
    resultStale = false;
    emit processDone();
}

// Makes image fit rect, or null if rect is empty. A buffer of the same size and layout is kept and
// only moved to the new position, so its old pixels remain until the caller writes over them.
void PreviewTile::AllocateImageIfNecessary(boost::shared_ptr<Image<unsigned char>>& image,
                                           PixelOrganization const& organization, IntRect const& rect)
{
    if (rect.IsEmpty()) {
        image.reset();
        return;
    }
    PixelOrganization wanted = organization;
    wanted.channelsPerPixel = wanted.ComputedChannelsPerPixel();
    // A buffer of another organisation would be read with the wrong steps:
    // only one of the same layout is reused.
    if (image && image->Width() == rect.Width() && image->Height() == rect.Height() &&
        image->organization == wanted && image->buffer.ownsData) {
        image->buffer.rect = rect;
        return;
    }
    image.reset();
    image.reset(new Image<unsigned char>(wanted, rect));
}

// Cuts area out of the image as shown: corrects colours, scales from renderRect to targetRect by
// nearest neighbour and hands the pixels to a pixmap. With opacity the image is scaled first and
// the host fills a 32-bit buffer; otherwise a copy at render size is corrected and then enlarged.
void PreviewTile::GetPixmapForDisplay(boost::shared_ptr<Image<unsigned char>> const& image, QPixmap& pixmap,
                                      QRectF const& area)
{
    IHostAdapter* host = Host();
    const boost::shared_ptr<Image<unsigned char>> rgb = AsRGB(image);

    IntRect displayArea(int(area.x()), int(area.y()), int(area.x() + area.width()), int(area.y() + area.height()));
    displayArea = displayArea.Intersection(targetRect);
    if (displayArea.IsEmpty()) {
        displayImage.reset();
        pixmap = QPixmap();
        return;
    }
    const int w = displayArea.Width(), h = displayArea.Height();
    if (host->GetInputOrganization().hasOpacity && rgb->organization.hasOpacity) {
        AllocateImageIfNecessary(displayImage, rgb->organization, displayArea);
        MVImageUtils::ScaleImage(*displayImage, *rgb, renderRect, targetRect, MVImageUtils::NearestNeighborShift);
        const size_t bytes = size_t(w) * size_t(h) * 4;
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]());
        host->ColorCorrect(displayImage.get(), buffer.get());
        const QImage wrapped(buffer.get(), w, h, w * 4, QImage::Format_ARGB32);
        pixmap = QPixmap::fromImage(wrapped);
        return;
    }
    // The copy is needed because rgb can be the source or result image itself, and the correction
    // works in place.
    AllocateImageIfNecessary(correctedImage, rgb->organization, rgb->Rect());
    CopyPixels(*rgb, *correctedImage);
    host->ColorCorrect(correctedImage.get(), nullptr);
    if (!rgb->organization.hasOpacity) {
        // Enlarged straight into the pixmap's own format, whose memory the
        // pixmap then takes as it is: no display image, no conversion.
        displayImage.reset();
        QImage shown(w, h, QImage::Format_RGB32);
        if (shown.isNull())
            throw std::bad_alloc();
        EnlargeIntoRGB32(*correctedImage, renderRect, targetRect, displayArea, shown);
        pixmap = QPixmap::fromImage(std::move(shown));
        return;
    }
    AllocateImageIfNecessary(displayImage, rgb->organization, displayArea);
    MVImageUtils::ScaleImage(*displayImage, *correctedImage, renderRect, targetRect,
                             MVImageUtils::NearestNeighborShift);
    const QImage wrapped(displayImage->buffer.data, w, h, displayImage->buffer.rowBytes, QImage::Format_RGBA8888);
    pixmap = QPixmap::fromImage(wrapped);
}
