#pragma once
// What the values of a pixel mean (PixelOrganization) and where they lie in
// memory (MVImageBuffer). Owning buffers take their memory from host_malloc.
#include <cstdint>

#include "image/pixels/HostMemory.h"
#include "image/geometry/IntRect.h"

// Colour space of an organisation or colour; 666 marks planes without colour
// meaning (masks, depth maps) and matches any space in the compatibility test.
enum ColorSpace : int32_t {
    ColorSpace_RGB = 0,
    ColorSpace_HSB = 1,
    ColorSpace_CMYK = 2,
    ColorSpace_Lab = 3,
    ColorSpace_Gray = 4,
    ColorSpace_Duotone = 500,
    ColorSpace_SingleChannel = 666
};

// The meaning of one pixel's values. A plain value; aggregate initialisation
// follows the field order: {space, colour channels, opacity, kind, last, per pixel}.
struct PixelOrganization
{
    ColorSpace colorSpace = ColorSpace_RGB;
    int32_t colorChannels = 0;  // colour values per pixel, opacity not counted
    bool hasOpacity = false;
    int32_t opacityKind = 1;    // always 1 in organisations the system builds
    int32_t opacityLast = 1;    // non-zero: opacity after the colours; zero: opacity at index 0
    int32_t channelsPerPixel = 0;

    // A consistent organisation (channelsPerPixel = colour channels + opacity).
    static PixelOrganization Make(ColorSpace space, int colorChannels, bool hasOpacity, bool opacityLast = true)
    {
        return PixelOrganization{space, colorChannels, hasOpacity, 1, opacityLast ? 1 : 0,
                                 colorChannels + (hasOpacity ? 1 : 0)};
    }
    // The organisation of every single-channel image and mask.
    static PixelOrganization SingleChannel() { return Make(ColorSpace_SingleChannel, 1, false); }

    // Colour channels plus one when there is opacity.
    int32_t ComputedChannelsPerPixel() const { return colorChannels + (hasOpacity ? 1 : 0); }
    // Index of the opacity value within a pixel (meaningful only with opacity).
    int32_t OpacityIndex() const { return opacityLast ? colorChannels : 0; }
    // Index of the first colour value: 1 when opacity comes first, else 0.
    int32_t FirstColorIndex() const { return (hasOpacity && !opacityLast) ? 1 : 0; }

    // True when pixels of source can be copied into destination value for value
    // (opacity may sit at different ends; the copy moves it).
    static bool Compatible(PixelOrganization const& source, PixelOrganization const& destination);

    bool operator==(PixelOrganization const&) const = default;
};

// A block of interleaved pixel values covering rect, rows top to bottom.
// Either owns its memory (from host_malloc, freed once on destruction) or is
// a view into memory someone else owns; a view must not outlive that owner.
class MVImageBuffer
{
public:
    // An empty view over nothing.
    MVImageBuffer() = default;
    // An owning buffer over rect; rows padded to a multiple of 4 bytes, memory
    // not cleared. Throws std::bad_alloc when the memory cannot be had or when
    // a row or the whole block would not fit in int32 bytes. A buffer without
    // pixels (an empty rectangle) asks for no memory: its data is null.
    MVImageBuffer(IntRect rect, int bytesPerChannel, int channels);
    // A view over foreign memory: data is the first value of rect's top-left pixel.
    MVImageBuffer(uint8_t* data, int rowBytes, int pixelBytes, int bytesPerChannel, int channels, IntRect const& rect);
    // A view of owner's memory over area, which must lie inside owner's rect.
    MVImageBuffer(MVImageBuffer const& owner, IntRect const& area);
    // Moving hands the ownership over; the source becomes a view.
    MVImageBuffer(MVImageBuffer&& other) noexcept;
    MVImageBuffer(MVImageBuffer const&) = delete;
    MVImageBuffer& operator=(MVImageBuffer const&) = delete;
    virtual ~MVImageBuffer();

    // Address of the first value of pixel (x, y); (x, y) must lie inside rect.
    uint8_t* PixelAddress(int x, int y) const
    {
        return data + ptrdiff_t(y - rect.top) * rowBytes + ptrdiff_t(x - rect.left) * pixelBytes;
    }

    // Row bytes for a width: width x bytes x channels rounded up to a multiple
    // of 4 (64 bits, unchecked).
    static int64_t RowBytesFor(int64_t width, int bytesPerChannel, int channels);

    uint8_t* data = nullptr;
    int32_t rowBytes = 0;
    int32_t pixelBytes = 0;
    int32_t bytesPerChannel = 0;
    int32_t channels = 0;
    IntRect rect;
    bool ownsData = false;
    int32_t pixelStep = 0;     // values from one pixel to the next
    int32_t rowStep = 0;       // values from one row to the next
    int32_t diagonalStep = 0;  // pixelStep + rowStep
};

// Copies the bytes of source's pixels into destination over the overlap of
// their rectangles, row by row; both have the same pixel layout.
void CopyOverlappingBytes(MVImageBuffer const& source, MVImageBuffer& destination);
