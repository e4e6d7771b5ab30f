#pragma once
// Images typed by their sample: Image<T> (unsigned char 0..255, unsigned short
// 0..32768, float 0..1) for colour with optional straight opacity, and
// SingleChannelImage<T> (also double) for masks, depth maps and other planes;
// Pixel<T> is the handle on one pixel's values.
//
// The value of channel c at document position (x, y) is element
// (y - top) x rowStep + (x - left) x pixelStep + c of the T array at
// buffer.data. Owning images are shared through boost::shared_ptr and never
// copied; a view (non-owning) must not outlive the image whose memory it uses.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/geometry/IntRect.h"
#include "image/pixels/PixelBuffer.h"
#include "image/pixels/SampleConversion.h"

class ProgressUpdateSink;

// The values of one pixel: its own storage for a free-standing pixel, or a
// place in an image while it belongs to an iterator.
template <typename T>
struct Pixel
{
    static constexpr int kMaxValues = 6;

    PixelOrganization organization;
    T storage[kMaxValues] = {};
    T* values = storage;

    Pixel() = default;
    explicit Pixel(PixelOrganization const& o) : organization(o) {}
    Pixel(PixelOrganization const& o, T* v) : organization(o), values(v) {}
    // A free-standing copy: the other pixel's organisation and values in own storage.
    Pixel(Pixel const& o) : organization(o.organization) { CopyValuesFrom(o); }
    // Takes the other pixel's organisation and writes its values into this
    // pixel's current values (into the image when this pixel points there).
    Pixel& operator=(Pixel const& o)
    {
        if (this != &o) {
            organization = o.organization;
            CopyValuesFrom(o);
        }
        return *this;
    }

    T& operator[](int c) { return values[c]; }
    T const& operator[](int c) const { return values[c]; }

    // This pixel becomes foreground (straight opacity) laid over background;
    // all three opacity-last with the same colour channels. 8 bits only
    // (image/MVImageUtilsComposite.cpp).
    void CompositeFramebuffer(Pixel const& foreground, Pixel const& background);

private:
    void CopyValuesFrom(Pixel const& o)
    {
        const int n = std::clamp(o.organization.channelsPerPixel, 0, int(kMaxValues));
        std::memmove(values, o.values, sizeof(T) * size_t(n));
    }
};

template <>
void Pixel<unsigned char>::CompositeFramebuffer(Pixel<unsigned char> const& foreground,
                                                Pixel<unsigned char> const& background);

template <typename T>
class Image
{
public:
    // Iterators over the pixels of a rectangle (image/ImageIterators.h).
    class IteratorInterface;
    class ConstIteratorInterface;
    class LeftToRightTopToBottomIterator;
    class LeftToRightTopToBottomConstIterator;
    class TopToBottomLeftToRightIterator;  // float images only

    // An owning image over rect (memory from host_malloc, not cleared); throws
    // std::bad_alloc when the memory cannot be had.
    Image(PixelOrganization const& organization, IntRect const& rect)
        : organization(Normalized(organization)),
          buffer(rect, int(sizeof(T)), this->organization.channelsPerPixel)
    {
        SetSteps();
    }
    // A view of owner over area (inside owner's rectangle): same organisation,
    // row bytes and steps, the owner's memory.
    Image(Image const& owner, IntRect const& area)
        : organization(owner.organization), buffer(owner.buffer, area)
    {
        SetSteps();
    }
    // A view over foreign memory (a host block, another buffer); data is the
    // first value of rect's top-left pixel. Frees nothing.
    Image(PixelOrganization const& organization, uint8_t* data, int rowBytes, int pixelBytes, int bytesPerChannel,
          int channels, IntRect const& rect)
        : organization(Normalized(organization)), buffer(data, rowBytes, pixelBytes, bytesPerChannel, channels, rect)
    {
        SetSteps();
    }
    // A view over the whole memory of a buffer holding samples of type T.
    Image(PixelOrganization const& organization, MVImageBuffer const& source)
        : Image(organization, source.data, source.rowBytes, source.pixelBytes, source.bytesPerChannel,
                source.channels, source.rect)
    {
    }
    Image(Image&&) noexcept = default;
    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;

    IntRect const& Rect() const { return buffer.rect; }
    int Width() const { return buffer.rect.Width(); }
    int Height() const { return buffer.rect.Height(); }
    T* Data() { return reinterpret_cast<T*>(buffer.data); }
    T const* Data() const { return reinterpret_cast<T const*>(buffer.data); }
    // First value of pixel (x, y), which must lie inside the rectangle.
    T* PixelAt(int x, int y) { return Data() + ElementIndex(x, y); }
    T const* PixelAt(int x, int y) const { return Data() + ElementIndex(x, y); }
    ptrdiff_t ElementIndex(int x, int y) const
    {
        return ptrdiff_t(y - buffer.rect.top) * rowStep + ptrdiff_t(x - buffer.rect.left) * pixelStep;
    }

    // Sets every value of every pixel of rect (inside the image) to value.
    void Fill(T const& value, IntRect const& rect)
    {
        if (rect.IsEmpty())
            return;
        const int width = rect.Width();
        const int cpp = buffer.channels;
        T* first = PixelAt(rect.left, rect.top);
        for (int i = 0; i < width; ++i)
            for (int c = 0; c < cpp; ++c)
                first[ptrdiff_t(i) * pixelStep + c] = value;
        const size_t bytes = size_t(width) * size_t(buffer.pixelBytes);
        for (int y = rect.top + 1; y < rect.bottom; ++y)
            std::memcpy(PixelAt(rect.left, y), first, bytes);
    }

    PixelOrganization organization;
    MVImageBuffer buffer;
    int32_t pixelStep = 0;
    int32_t rowStep = 0;
    int32_t diagonalStep = 0;

protected:
    static PixelOrganization Normalized(PixelOrganization o)
    {
        o.channelsPerPixel = o.ComputedChannelsPerPixel();
        return o;
    }
    void SetSteps()
    {
        pixelStep = buffer.channels;
        rowStep = buffer.rowBytes / int32_t(sizeof(T));
        diagonalStep = pixelStep + rowStep;
    }
};

// A plane of one value per pixel (organisation 666, one channel, no opacity)
// with the value that sampling returns outside its rectangle.
template <typename T>
class SingleChannelImage : public Image<T>
{
public:
    class IteratorInterface;
    class ConstIteratorInterface;
    class LeftToRightTopToBottomIterator;
    class LeftToRightTopToBottomConstIterator;

    // An owning plane over rect (memory not cleared); outsideValue 0.
    explicit SingleChannelImage(IntRect const& rect) : Image<T>(PixelOrganization::SingleChannel(), rect) {}
    // A view of owner over area, with the owner's outsideValue.
    SingleChannelImage(SingleChannelImage const& owner, IntRect const& area)
        : Image<T>(owner, area), outsideValue(owner.outsideValue)
    {
    }
    // A view over the whole memory of a one-channel buffer of T samples.
    explicit SingleChannelImage(MVImageBuffer const& source) : Image<T>(PixelOrganization::SingleChannel(), source) {}
    SingleChannelImage(SingleChannelImage&&) noexcept = default;

    T* PixelAt(int x, int y) { return this->Data() + ElementIndex(x, y); }
    T const* PixelAt(int x, int y) const { return this->Data() + ElementIndex(x, y); }
    ptrdiff_t ElementIndex(int x, int y) const
    {
        return ptrdiff_t(y - this->buffer.rect.top) * this->rowStep + (x - this->buffer.rect.left);
    }

    // Copies other wherever the two rectangles overlap, row by row; values
    // outside the overlap and outsideValue stay as they were.
    void CopyFrom(SingleChannelImage const& other)
    {
        const IntRect r = this->Rect().Intersection(other.Rect());
        if (r.IsEmpty())
            return;
        const size_t bytes = size_t(r.Width()) * sizeof(T);
        for (int y = r.top; y < r.bottom; ++y)
            std::memmove(PixelAt(r.left, y), other.PixelAt(r.left, y), bytes);
    }

    T outsideValue = T(0);
};

// Copies the overlap of source and destination into destination, translating
// between their organisations: compatible organisations copy value for value
// (moving opacity between ends when needed); others copy the first colour
// values of each pixel and leave the destination's opacity alone.
template <typename T>
void CopyOverlap(Image<T> const& source, Image<T>& destination)
{
    const IntRect r = source.Rect().Intersection(destination.Rect());
    if (r.IsEmpty())
        return;
    PixelOrganization const& so = source.organization;
    PixelOrganization const& dor = destination.organization;
    const int width = r.Width();
    const ptrdiff_t sStep = source.pixelStep;
    const ptrdiff_t dStep = destination.pixelStep;

    if (PixelOrganization::Compatible(so, dor)) {
        if (so.hasOpacity && dor.hasOpacity && (so.opacityLast != 0) != (dor.opacityLast != 0)) {
            const int sColor = so.FirstColorIndex(), dColor = dor.FirstColorIndex();
            const int sOpacity = so.OpacityIndex(), dOpacity = dor.OpacityIndex();
            const int n = dor.colorChannels;
            for (int y = r.top; y < r.bottom; ++y) {
                T const* s = source.PixelAt(r.left, y);
                T* d = destination.PixelAt(r.left, y);
                for (int x = 0; x < width; ++x, s += sStep, d += dStep) {
                    for (int c = 0; c < n; ++c)
                        d[dColor + c] = s[sColor + c];
                    d[dOpacity] = s[sOpacity];
                }
            }
        } else {
            const size_t bytes = size_t(width) * size_t(dor.channelsPerPixel) * sizeof(T);
            for (int y = r.top; y < r.bottom; ++y)
                std::memmove(destination.PixelAt(r.left, y), source.PixelAt(r.left, y), bytes);
        }
        return;
    }

    // Never reads past the source pixel when it has fewer values.
    const int n = std::min(dor.colorChannels, source.buffer.channels);
    for (int y = r.top; y < r.bottom; ++y) {
        T const* s = source.PixelAt(r.left, y);
        T* d = destination.PixelAt(r.left, y);
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
            for (int c = 0; c < n; ++c)
                d[c] = s[c];
    }
}

#include "image/pixels/ImageIterators.h"
