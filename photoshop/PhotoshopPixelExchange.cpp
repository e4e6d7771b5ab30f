// The pixel operations of the plug-in's host adapter: blocks of the layer,
// output blocks, mask blocks, reads scaled to a preview size through the
// host's sampling rate, progress and cancel, and the background pyramid.
//
// Every exchange goes through the host's advance-state protocol: the request
// is stated in the filter record, the host is advanced, what it delivered is
// copied, and the request is cleared and the host advanced once more so that
// it releases its buffers. A large block is exchanged in strips of rows, one
// advance a strip (which also releases the strip before it). All of it runs
// on the host's main thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "filter/MapOnPool.h"
#include "filter/RowBands.h"
#include "image/scaling/ImageResize.h"
#include "image/scaling/Resampling.h"
#include "image/utils/MVImageUtilsCopy.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopHostAdapter.h"

namespace {

MVResult Advance()
{
    return MVPhotoshopUtil::AdvanceStateResult(MVPhotoshopUtil::SafeAdvanceState());
}

// The block the host delivered, wrapped without copying; valid until the
// next advance.
MVImageBuffer HostView(void* data, int32_t rowBytes, int channels, int bytesPerChannel, IntRect const& rect)
{
    return MVImageBuffer(static_cast<uint8_t*>(data), rowBytes, channels * bytesPerChannel, bytesPerChannel,
                         channels, rect);
}

// Copies count bytes of every pixel of the overlap of the two buffers' rectangles,
// rows top to bottom, pixels left to right; the rest of to stays as it was.
void CopyPixels(MVImageBuffer const& from, MVImageBuffer& to, int count)
{
    const IntRect r = from.rect.Intersection(to.rect);
    if (r.IsEmpty() || !from.data || !to.data || count <= 0)
        return;
    const int bytes = std::min({count, from.pixelBytes, to.pixelBytes});
    const bool packed = from.pixelBytes == bytes && to.pixelBytes == bytes;
    const size_t rowBytes = size_t(r.Width()) * size_t(bytes);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t const* src = from.PixelAddress(r.left, y);
        uint8_t* dst = to.PixelAddress(r.left, y);
        if (packed) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (int x = 0; x < r.Width(); ++x)
            std::memcpy(dst + ptrdiff_t(x) * to.pixelBytes, src + ptrdiff_t(x) * from.pixelBytes, size_t(bytes));
    }
}

// The strips of rect, top to bottom, at pixelBytes a pixel: whole rows, at
// least one a strip.
std::vector<IntRect> ExchangeStrips(IntRect const& rect, int pixelBytes)
{
    std::vector<IntRect> strips;
    if (rect.IsEmpty())
        return strips;
    const int64_t rowBytes = std::max<int64_t>(int64_t(rect.Width()) * std::max(pixelBytes, 1), 1);
    const int rows =
        int(std::clamp<int64_t>(PhotoshopHostAdapter::kExchangeStripBytes / rowBytes, 1, rect.Height()));
    for (int top = rect.top; top < rect.bottom;) {
        const int bottom = rect.bottom - top > rows ? top + rows : rect.bottom;
        strips.emplace_back(rect.left, top, rect.right, bottom);
        top = bottom;
    }
    return strips;
}

// The input request for rect at rate, all input planes.
void RequestInput(IntRect const& rect, int rate)
{
    FilterRecord* const record = gFilterRecord;
    MVPhotoshopUtil::ClearImageRequests();
    record->inLoPlane = 0;
    record->inHiPlane = int16_t(MVPhotoshopUtil::InputChannels() - 1);
    record->inputRate = Fixed(rate) << 16;
    MVPhotoshopUtil::SetInRect(rect);
}

// The part of rect that the host holds at rate: the layer in the host's
// sampled coordinates. Asking beyond it gains nothing.
IntRect DeliverableArea(IntRect const& rect, int rate)
{
    IntRect layer = MVPhotoshopUtil::LayerArea();
    if (rate > 1)
        layer.ZoomOutSafe(rate);
    return rect.Intersection(layer);
}

// The end of an exchange: no request, and the host releases its buffers.
MVResult ReleaseHostBuffers()
{
    MVPhotoshopUtil::ClearImageRequests();
    return Advance();
}

// Asks the host for request at rate in strips of the exchange's size, one
// advance a strip, hands each strip the host delivered to copy (a view of
// the host's buffer), then releases the host's buffers. A failed advance
// ends the exchange with its result.
template <typename Copy>
MVResult ReadInputInStrips(IntRect const& request, int rate, int channels, int depth, Copy&& copy)
{
    FilterRecord* const record = gFilterRecord;
    for (IntRect const& strip : ExchangeStrips(request, channels * depth)) {
        RequestInput(strip, rate);
        if (const MVResult r = Advance(); r.code != 0)
            return r;
        copy(HostView(record->inData, record->inRowBytes, channels, depth, MVPhotoshopUtil::GetInRect()));
    }
    return ReleaseHostBuffers();
}

template <typename T>
boost::shared_ptr<Image<T>> ViewOf(PixelOrganization const& organization, MVImageBuffer const& buffer)
{
    return boost::shared_ptr<Image<T>>(new Image<T>(organization, buffer));
}

// A temporary block of host memory freed when it goes out of scope.
template <typename T>
boost::shared_ptr<Image<T>> NewImage(PixelOrganization const& organization, IntRect const& rect)
{
    return boost::shared_ptr<Image<T>>(new Image<T>(organization, rect));
}

// Scales src (over srcRect) onto target into the whole of dst, in
// near-square tiles on the global pool, blocking until they are done. The
// tiles allocate no host memory; and this thread takes the map's work itself
// when no pool thread has started it, so the scaling ends even when every
// pool thread is a worker waiting for this thread to carry out a host call.
// The scaling's own result is not needed: what it cannot scale stays as it was.
template <typename T>
void ScaleBlocking(boost::shared_ptr<Image<T>> dst, boost::shared_ptr<Image<T>> const& src, IntRect const& srcRect,
                   IntRect const& target, MVImageUtils::Interpolation interpolation)
{
    auto tiles =
        ImageResize::GetTileDataForScaling<T>(dst, src, srcRect, target, interpolation, QThread::idealThreadCount());
    MapOnPool(tiles, [](boost::shared_ptr<ImageResize::ScaleTileData<T>> const& tile) {
        ImageResize::ScaleTile<T>()(tile);
    });
}

// The preview's scaling: the four-tap tent when the source is at least as
// wide as the target, nearest neighbour when it is narrower.
void ScalePreview(boost::shared_ptr<Image<unsigned char>> dst, boost::shared_ptr<Image<unsigned char>> const& src,
                  IntRect const& srcRect, IntRect const& target)
{
    const double ratio = double(srcRect.Width()) / double(target.Width());
    ScaleBlocking<unsigned char>(std::move(dst), src, srcRect, target,
                                 ratio >= 1.0 || std::isnan(ratio) ? MVImageUtils::Tent
                                                                   : MVImageUtils::NearestNeighbor);
}

} // namespace

// ---- blocks at full resolution or at the host's sampling rate --------------------

MVResult PhotoshopHostAdapter::ReadInputPixels(MVImageBuffer& buffer)
{
    return ReadInputPixelsAdvanceState(buffer, 1);
}

MVResult PhotoshopHostAdapter::ReadInputPixelsAdvanceState(MVImageBuffer& buffer, int rate)
{
    rate = std::max(rate, 1);
    const IntRect request = DeliverableArea(buffer.rect, rate);
    if (request.IsEmpty())
        return MVResult(0);
    return ReadInputInStrips(request, rate, MVPhotoshopUtil::InputChannels(), MVPhotoshopUtil::BytesPerChannel(),
                             [&buffer](MVImageBuffer const& host) { CopyPixels(host, buffer, buffer.pixelBytes); });
}

MVResult PhotoshopHostAdapter::ReadInputPixelsAdvanceState(Image<unsigned char>& image, int rate)
{
    rate = std::max(rate, 1);
    const int depth = MVPhotoshopUtil::BytesPerChannel();
    if (depth != 1 && depth != 2)
        return MVResult(MVResult::Error);
    const IntRect request = DeliverableArea(image.Rect(), rate);
    if (request.IsEmpty())
        return MVResult(0);
    const int channels = MVPhotoshopUtil::InputChannels();
    return ReadInputInStrips(request, rate, channels, depth, [&image, depth](MVImageBuffer const& host) {
        if (depth == 1) {
            CopyPixels(host, image.buffer, image.buffer.pixelBytes);
            return;
        }
        const Image<unsigned short> samples(MVPhotoshopUtil::InputOrganization(), host);
        const IntRect overlap = samples.Rect().Intersection(image.Rect());
        // Both are stepped by the host's pixel; a different image layout
        // would be read past its pixels.
        if (!overlap.IsEmpty() && samples.buffer.channels == image.buffer.channels)
            MVImageUtils::CopyRegionToByte<unsigned short>(samples, image, overlap);
    });
}

MVResult PhotoshopHostAdapter::WriteOutputPixels(MVImageBuffer const& buffer)
{
    return WriteOutputPixelsAdvanceState(buffer);
}

MVResult PhotoshopHostAdapter::WriteOutputPixelsAdvanceState(MVImageBuffer const& buffer)
{
    const IntRect request = buffer.rect.Intersection(MVPhotoshopUtil::LayerArea());
    if (request.IsEmpty())
        return MVResult(0);
    FilterRecord* const record = gFilterRecord;
    const int channels = MVPhotoshopUtil::OutputChannels();
    const int depth = MVPhotoshopUtil::BytesPerChannel();
    for (IntRect const& strip : ExchangeStrips(request, channels * depth)) {
        MVPhotoshopUtil::ClearImageRequests();
        record->outLoPlane = 0;
        record->outHiPlane = int16_t(channels - 1);
        MVPhotoshopUtil::SetOutRect(strip);
        // The host takes the strip before this one at this advance.
        if (const MVResult r = Advance(); r.code != 0)
            return r;
        MVImageBuffer host = HostView(record->outData, record->outRowBytes, channels, depth,
                                      MVPhotoshopUtil::GetOutRect());
        CopyPixels(buffer, host, host.pixelBytes);
    }
    // The host takes the last strip at this advance.
    return ReleaseHostBuffers();
}

// ---- the selection mask ---------------------------------------------------------

MVResult PhotoshopHostAdapter::ReadMaskPixels(IntRect const& rect, MVImageBuffer& buffer)
{
    MVImageBuffer const* const whole = gFilterGlobals ? gFilterGlobals->mask : nullptr;
    const int bytes = buffer.bytesPerChannel;
    if (!whole) {
        // No mask of the run: everything is selected.
        if (bytes == 1) {
            SingleChannelImage<unsigned char> plane(buffer);
            plane.Fill(SampleFullScale<unsigned char>(), plane.Rect());
            return MVResult(0);
        }
        if (bytes == 2) {
            SingleChannelImage<unsigned short> plane(buffer);
            plane.Fill(SampleFullScale<unsigned short>(), plane.Rect());
            return MVResult(0);
        }
        return MVResult(MVResult::Error);
    }
    const int depth = MVPhotoshopUtil::BytesPerChannel();
    // A whole layer's mask is copied in bands on every core: the render's
    // buffer is fresh memory.
    if ((bytes == 1 || bytes == 2) && bytes == depth && whole->bytesPerChannel == depth) {
        const IntRect area = whole->rect.Intersection(rect).Intersection(buffer.rect);
        InRowBands(area, [whole, &buffer, bytes](IntRect const& band) {
            CopyPixels(MVImageBuffer(*whole, band), buffer, bytes);
        });
        return MVResult(0);
    }
    if (bytes == 1 && depth == 2 && whole->bytesPerChannel == 2) {
        const SingleChannelImage<unsigned short> source(*whole);
        SingleChannelImage<unsigned char> destination(buffer);
        const IntRect overlap = source.Rect().Intersection(destination.Rect()).Intersection(rect);
        InRowBands(overlap, [&source, &destination](IntRect const& band) {
            MVImageUtils::CopyRegionToByte<unsigned short>(source, destination, band);
        });
        return MVResult(0);
    }
    return MVResult(MVResult::Error);
}

// ---- scaled reads ------------------------------------------------------------------

int PhotoshopHostAdapter::CalculateUpscaledRectangle(IntRect& sampledRequest, IntRect& sampledDocument,
                                                     IntRect const& block, Vector2<int> const& size)
{
    const IntRect document = GetDocumentArea();
    const double e = std::min(double(document.Width()) / double(size.x), double(document.Height()) / double(size.y));
    double rounded = std::floor(e - 0.5);
    // A non-finite scale (an empty size) reads at full resolution.
    int rate = std::isfinite(rounded) && rounded >= 1.0 ? int(std::min(rounded, 65535.0)) : 1;
    sampledDocument = document;
    sampledDocument.ZoomOutSafe(rate);
    const double ratio = std::isfinite(e) ? e / rate : 1.0;
    auto up = [ratio](int32_t v) {
        const double scaled = std::ceil(double(v) * ratio);
        return int32_t(std::clamp(scaled, -1.0e9, 1.0e9));
    };
    sampledRequest = IntRect(up(block.left), up(block.top), up(block.right), up(block.bottom));
    sampledRequest.Intersect(sampledDocument);
    sampledRequest.Expand(4);
    sampledRequest.Intersect(sampledDocument);
    return rate;
}

MVResult PhotoshopHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size,
                                                     Interpolation)
{
    if (image.Rect().IsEmpty() || size.x <= 0 || size.y <= 0)
        return MVResult(0);
    IntRect target(Vector2<int>(0, 0), size);
    boost::shared_ptr<Image<unsigned char>> source;
    IntRect sourceRect;
    if (pyramid.FinishedLevels() > 0)
        source = pyramid.getImage(target);
    if (source) {
        sourceRect = source->Rect();
    } else {
        IntRect sampledRequest, sampledDocument;
        const int rate = CalculateUpscaledRectangle(sampledRequest, sampledDocument, image.Rect(), size);
        if (sampledRequest.IsEmpty())
            return MVResult(0);
        source = NewImage<unsigned char>(GetInputOrganization(), sampledRequest);
        if (const MVResult r = ReadInputPixelsAdvanceState(*source, rate); r.code != 0)
            return r;
        sourceRect = sampledDocument;
    }
    ScalePreview(ViewOf<unsigned char>(image.organization, image.buffer), source, sourceRect, target);
    return MVResult(0);
}

MVResult PhotoshopHostAdapter::ReadScaledInputPixels(MVImageBuffer& buffer, Vector2<int> const& size,
                                                     Interpolation how)
{
    if (buffer.rect.IsEmpty() || size.x <= 0 || size.y <= 0)
        return MVResult(0);
    const IntRect target(Vector2<int>(0, 0), size);
    const int depth = GetBytesPerChannel();
    const PixelOrganization organization = GetInputOrganization();
    if (buffer.bytesPerChannel != depth) {
        // Samples shallower than the host's: the 8-bit form converts them.
        if (buffer.bytesPerChannel != 1 || buffer.channels != organization.channelsPerPixel)
            return MVResult(MVResult::Error);
        Image<unsigned char> image(organization, buffer);
        return ReadScaledInputPixels(image, size, how);
    }
    if (target == GetLayerArea())
        return ReadInputPixelsAdvanceState(buffer, 1);
    IntRect sampledRequest, sampledDocument;
    const int rate = CalculateUpscaledRectangle(sampledRequest, sampledDocument, buffer.rect, size);
    if (sampledRequest.IsEmpty())
        return MVResult(0);
    MVImageBuffer temporary(sampledRequest, depth, organization.channelsPerPixel);
    if (const MVResult r = ReadInputPixelsAdvanceState(temporary, rate); r.code != 0)
        return r;
    if (depth == 1)
        ScaleBlocking<unsigned char>(ViewOf<unsigned char>(organization, buffer),
                                     ViewOf<unsigned char>(organization, temporary), sampledDocument, target,
                                     MVImageUtils::Tent);
    else if (depth == 2)
        ScaleBlocking<unsigned short>(ViewOf<unsigned short>(organization, buffer),
                                      ViewOf<unsigned short>(organization, temporary), sampledDocument, target,
                                      MVImageUtils::Tent);
    return MVResult(0);
}

MVResult PhotoshopHostAdapter::ReadScaledMaskPixels(SingleChannelImage<unsigned char>& mask, Vector2<int> const& size)
{
    if (mask.Rect().IsEmpty())
        return MVResult(0);
    IntRect target(Vector2<int>(0, 0), size);
    const IntRect layer = GetLayerArea();
    mask.Fill(0, mask.Rect());
    if (size.x <= 0 || size.y <= 0 || layer.IsEmpty())
        return MVResult(0);

    if (pyramid.FinishedLevels() != 0 && pyramid.FinishedLevels() == pyramid.LevelCount()) {
        const boost::shared_ptr<Image<unsigned char>> level = pyramid.getMask(target);
        if (level) {
            // Only the caller's part of the target is computed: straight
            // into the caller's plane.
            const IntRect part = mask.Rect().Intersection(target);
            if (!part.IsEmpty())
                ScalePreview(boost::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(mask, part)), level,
                             level->Rect(), target);
            return MVResult(0);
        }
    }

    const IntRect box = GetSelectionBoundingBox();
    if (box.IsEmpty())
        return MVResult(0);
    SingleChannelImage<unsigned char> full(box);
    if (const MVResult r = ReadMaskPixels(box, full.buffer); r.code != 0) {
        mask.Fill(0, mask.Rect());
        return r;
    }
    const double s = double(size.x) / double(layer.Width());
    const IntRect scaledBox = box.ScaledWithRounding(s).Intersection(target);
    // A selection smaller than this at the preview's scale is not shown
    // until the pyramid's mask is ready.
    if (scaledBox.Width() > 9 && scaledBox.Height() > 9) {
        const IntRect part = scaledBox.Intersection(mask.Rect());
        if (!part.IsEmpty()) {
            Image<unsigned char> view(static_cast<Image<unsigned char>&>(mask), part);
            MVImageUtils::ScaleImage<unsigned char>(view, full, layer, target, MVImageUtils::Tent);
        }
    }
    return MVResult(0);
}

// ---- progress and cancel ---------------------------------------------------------

void PhotoshopHostAdapter::UpdateProgress(double fraction)
{
    static const int32_t increment = 1000;
    FilterRecord* const record = gFilterRecord;
    if (!record || !record->progressProc)
        return;
    const double done = std::clamp(fraction, 0.0, 1.0) * increment;
    record->progressProc(int32_t(done), increment);
}

bool PhotoshopHostAdapter::CheckAbort()
{
    FilterRecord* const record = gFilterRecord;
    return record && record->abortProc && record->abortProc() != 0;
}

// ---- the background pyramid --------------------------------------------------------

void PhotoshopHostAdapter::BuildImagePyramid()
{
    try {
        const PixelOrganization organization = GetInputOrganization();
        const IntRect layer = GetLayerArea();
        boost::shared_ptr<Image<unsigned char>> image = NewImage<unsigned char>(organization, layer);
        ReadInputPixelsAdvanceState(*image, 1).ThrowIfNotSucceeded();
        boost::shared_ptr<SingleChannelImage<unsigned char>> mask;
        // A mask that selects nothing adds no levels: the scaled mask reads
        // then find no selection.
        if (MaskExists() && !GetSelectionBoundingBox().IsEmpty()) {
            const IntRect box = GetSelectionBoundingBox();
            mask.reset(new SingleChannelImage<unsigned char>(box));
            ReadMaskPixels(box, mask->buffer).ThrowIfNotSucceeded();
        }
        pyramid.initialize(image, mask);
    } catch (...) {
        // Without a pyramid the preview reads from the host.
    }
}

void PhotoshopHostAdapter::DestroyImagePyramid()
{
    // A level still being built is cancelled and its queued completion
    // delivered; clear() then waits for the tiles already running, without
    // spinning, and drops every level.
    if (pyramid.Watcher().isRunning()) {
        pyramid.Watcher().cancel();
        QCoreApplication::processEvents();
    }
    pyramid.clear();
}
