/*
 * Builds the run's selection mask in a buffer of its own, from one of three sources. CopyWholeMask
 * tries the layer's opacity first, then the host's selection, then falls back to a constant full
 * mask. The first two fetch a temporary view of the host's buffer and hand it to a template chosen
 * by the channel depth, which copies the samples out before the view is deleted. The builders
 * return 0 with a mask, or with null for an empty rectangle, and turn a failed allocation into
 * -108. Both copying builders fall back to the constant mask when they find no nonzero sample to
 * crop to.
 */
#include "photoshop/MVCopyMask.h"

#include <cstring>
#include <memory>
#include <new>

#include "filter/RowBands.h"
#include "image/utils/MVImageUtilsCopy.h"
#include "image/utils/MVImageUtilsMeasure.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop/PluginHostInterface.h"

namespace MVCopyMask {

namespace {

// A new mask over rect: one channel of T, rows padded to 4 bytes, memory
// from host_malloc; throws std::bad_alloc when the memory cannot be had.
// Over an empty rectangle nothing is selected and there is no mask to
// build: null, rather than a request for a block of 0 bytes, which no host
// can give.
template <typename T>
MVImageBuffer* NewMask(IntRect const& rect)
{
    if (rect.IsEmpty())
        return nullptr;
    return new MVImageBuffer(rect, int(sizeof(T)), 1);
}

// Every sample of the mask is the full selection; the scan stops at the
// first one that is not.
template <typename T>
bool AllFull(MVImageBuffer const& mask)
{
    // The comparison is exact, so one 8-bit sample of 254 or a float just below 1.0 makes the
    // answer false.
    const SingleChannelImage<T> plane(mask);
    IntRect const& r = plane.Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        // The row pointer is fetched anew for each y because rows are padded: five 8-bit samples
        // take 8 bytes, and the 3 bytes of padding must not be compared.
        T const* row = plane.PixelAt(r.left, y);
        for (int x = 0; x < r.Width(); ++x)
            if (row[x] != SampleFullScale<T>())
                return false;
    }
    return true;
}

// The host's buffer wrapper (never its data) is dropped on every path.
using HostWrapper = std::unique_ptr<MVImageBuffer>;

} // namespace

int CopyWholeMask(MVImageBuffer*& mask, bool supportsAutoSelecting, bool& autoSelecting, bool& coversWhole)
{
    MVPhotoshopUtil::ClearImageRequests();
    MVPhotoshopUtil::ClearImageRequests();
    autoSelecting = false;
    // The opacity source is considered before haveMask and needs both conditions: a filter that
    // does not select automatically goes on to the tests below even on a transparent layer.
    if (MVPhotoshopUtil::LayerWithoutSelection() && supportsAutoSelecting) {
        autoSelecting = true;
        // autoSelecting goes along by reference because a fully transparent layer turns it back to
        // false.
        return WholeMaskFromOpacityChannel(mask, coversWhole, autoSelecting);
    }
    if (gFilterRecord->haveMask)
        return WholeMaskFromExplicitSelection(mask, coversWhole);
    // A constant full mask needs no scan, so the answer is set here and the builder takes no
    // coversWhole argument.
    coversWhole = true;
    mask = nullptr;
    return WholeMaskFromImplicitSelection(mask);
}

int WholeMaskFromExplicitSelection(MVImageBuffer*& mask, bool& coversWhole)
{
    // On success host is a new view that this function must delete, while its samples stay in the
    // host's buffer. They have to be copied before the next advance, which the builders do before
    // returning.
    MVImageBuffer* host = nullptr;
    if (const int r = MVPhotoshopUtil::RequestMask(host, MVPhotoshopUtil::GetFilterRect()); r != 0)
        return r;
    const HostWrapper wrapper(host);
    const SingleChannelImage<unsigned char> view(*host);
    // The host's selection is read as 8-bit whatever the image depth; the depth only picks the
    // sample type of the new mask. A depth without a case gives -1 and no mask.
    switch (MVPhotoshopUtil::BytesPerChannel()) {
    case 1:
        return WholeMaskImageFromHostMaskData<unsigned char>(mask, view, coversWhole);
    case 2:
        return WholeMaskImageFromHostMaskData<unsigned short>(mask, view, coversWhole);
    case 4:
        return WholeMaskImageFromHostMaskData<float>(mask, view, coversWhole);
    default:
        return -1;
    }
}

int WholeMaskFromOpacityChannel(MVImageBuffer*& mask, bool& coversWhole, bool& autoSelecting)
{
    MVImageBuffer* host = nullptr;
    if (const int r = MVPhotoshopUtil::RequestInputOpacityChannel(host, MVPhotoshopUtil::LayerArea()); r != 0)
        return r;
    // Takes over the view before the switch, so that the -1 return for an unhandled depth deletes
    // it as well.
    const HostWrapper wrapper(host);
    // Unlike the host's selection, the opacity plane arrives at the image's own depth, so source
    // and mask share one sample type and no scaling is needed.
    switch (MVPhotoshopUtil::BytesPerChannel()) {
    case 1:
        return WholeMaskImageFromInputOpacityChannel<unsigned char>(mask, SingleChannelImage<unsigned char>(*host),
                                                                    coversWhole, autoSelecting);
    case 2:
        return WholeMaskImageFromInputOpacityChannel<unsigned short>(
            mask, SingleChannelImage<unsigned short>(*host), coversWhole, autoSelecting);
    case 4:
        return WholeMaskImageFromInputOpacityChannel<float>(mask, SingleChannelImage<float>(*host), coversWhole,
                                                            autoSelecting);
    default:
        return -1;
    }
}

int WholeMaskFromImplicitSelection(MVImageBuffer*& mask)
{
    switch (MVPhotoshopUtil::BytesPerChannel()) {
    case 1:
        // The literals must equal SampleFullScale for their type, since that is what the other
        // builders compare and fill with. Photoshop's 16-bit samples run from 0 to 32768, not
        // 65535.
        return WholeMaskImageFromConstantArea<unsigned char>(mask, MVPhotoshopUtil::GetFilterRect(), 255);
    case 2:
        return WholeMaskImageFromConstantArea<unsigned short>(mask, MVPhotoshopUtil::GetFilterRect(), 32768);
    case 4:
        return WholeMaskImageFromConstantArea<float>(mask, MVPhotoshopUtil::GetFilterRect(), 1.0f);
    default:
        return -1;
    }
}

template <typename T>
int WholeMaskImageFromHostMaskData(MVImageBuffer*& mask, SingleChannelImage<unsigned char> const& hostMask,
                                   bool& coversWhole)
{
    try {
        IntRect rect = hostMask.Rect();
        // Only a selection requested over the whole layer is cropped. With a 4000 x 3000 layer and
        // selected samples only within (100, 200, 300, 500), the mask becomes 200 x 300. A smaller
        // request keeps its rectangle, unselected borders included.
        if (rect == MVPhotoshopUtil::LayerArea()) {
            rect = MVImageUtils::NonzeroArea(hostMask);
            if (rect.IsEmpty()) {
                // A selection of the whole layer in which no pixel is
                // selected: nothing is selected, which the filter treats as
                // no selection at all.
                coversWhole = true;
                return WholeMaskImageFromConstantArea<T>(mask, MVPhotoshopUtil::GetFilterRect(),
                                                         SampleFullScale<T>());
            }
        }
        // The unique_ptr frees the new mask if a later step throws; mask receives it only once it
        // is completely filled.
        std::unique_ptr<MVImageBuffer> built(NewMask<T>(rect));
        if (!built) {
            // A selection over nothing.
            coversWhole = false;
            mask = nullptr;
            return 0;
        }
        SingleChannelImage<T> destination(*built);
        const IntRect overlap = hostMask.Rect().Intersection(rect);
        // The memory is fresh and the copy writes only the overlap, so samples beyond the host's
        // rectangle must be set to unselected first.
        if (overlap != rect)
            destination.Fill(T(0), rect);
        if (!overlap.IsEmpty())
            MVImageUtils::CopyFromByteImage<T>(hostMask, destination, overlap);
        // This speaks of the mask's own rectangle, not of the layer: a hard-edged rectangular
        // selection cropped to its box gives true although it covers only part of the layer.
        coversWhole = AllFull<T>(*built);
        mask = built.release();
        return 0;
    } catch (std::bad_alloc const&) {
        mask = nullptr;
        return -108;
    }
}

template <typename T>
int WholeMaskImageFromConstantArea(MVImageBuffer*& mask, IntRect const& rect, T const& value)
{
    try {
        std::unique_ptr<MVImageBuffer> built(NewMask<T>(rect));
        if (built) {
            // Fresh memory (48 MB for a 24-megapixel 16-bit layer), first
            // touched in bands on every core.
            SingleChannelImage<T> plane(*built);
            InRowBands(rect, [&plane, value](IntRect const& band) { plane.Fill(value, band); });
        }
        // For an empty rectangle built is null, so mask becomes null and the result is still 0.
        mask = built.release();
        return 0;
    } catch (std::bad_alloc const&) {
        mask = nullptr;
        return -108;
    }
}

template <typename T>
int WholeMaskImageFromInputOpacityChannel(MVImageBuffer*& mask, SingleChannelImage<T> const& opacity,
                                          bool& coversWhole, bool& autoSelecting)
{
    try {
        // The crop is unconditional here, and partial opacity survives it: an 8-bit opacity of 128
        // becomes a mask sample of 128.
        const IntRect box = MVImageUtils::NonzeroArea(opacity);
        if (box.IsEmpty()) {
            // No pixel has any opacity: the whole filter rectangle, as
            // without transparency.
            autoSelecting = false;
            coversWhole = true;
            return WholeMaskImageFromConstantArea<T>(mask, MVPhotoshopUtil::GetFilterRect(), SampleFullScale<T>());
        }
        // The box is known not to be empty at this point, so NewMask cannot return null and the
        // next line may dereference it.
        std::unique_ptr<MVImageBuffer> built(NewMask<T>(box));
        SingleChannelImage<T> destination(*built);
        const IntRect overlap = box.Intersection(opacity.Rect());
        const size_t rowBytes = size_t(overlap.Width()) * sizeof(T);
        // Rows are copied one at a time because the two buffers can have different row lengths.
        // For 5 samples of 16 bits, 10 bytes are copied although the mask's row takes 12.
        for (int y = overlap.top; y < overlap.bottom; ++y)
            std::memcpy(destination.PixelAt(overlap.left, y), opacity.PixelAt(overlap.left, y), rowBytes);
        coversWhole = AllFull<T>(*built);
        mask = built.release();
        return 0;
    } catch (std::bad_alloc const&) {
        mask = nullptr;
        return -108;
    }
}

// The templates are defined in this source file, so other files can link only to the types
// instantiated here. A further depth needs a line below as well as a case in the three switches
// above.
#define VORLEN_COPY_MASK_TYPES(T)                                                                              \
    template int WholeMaskImageFromHostMaskData<T>(MVImageBuffer*&, SingleChannelImage<unsigned char> const&, \
                                                   bool&);                                                     \
    template int WholeMaskImageFromConstantArea<T>(MVImageBuffer*&, IntRect const&, T const&);                  \
    template int WholeMaskImageFromInputOpacityChannel<T>(MVImageBuffer*&, SingleChannelImage<T> const&, bool&, \
                                                          bool&);
VORLEN_COPY_MASK_TYPES(unsigned char)
VORLEN_COPY_MASK_TYPES(unsigned short)
VORLEN_COPY_MASK_TYPES(float)
#undef VORLEN_COPY_MASK_TYPES

} // namespace MVCopyMask
