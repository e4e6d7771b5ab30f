/*
 * Sets up blocks of pixel values, either allocated here or viewed in memory held elsewhere, and
 * copies pixels between them. An owning block sizes its padded rows, checks the sizes, allocates,
 * and only then fills in its fields. Views carry the same fields with ownership off, so addressing
 * and copying treat both kinds alike, and the ownership flag decides whether destruction frees the
 * memory. The compatibility test works on pixel descriptions alone, and the byte copy does not
 * call it.
 */
#include "image/pixels/PixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

bool PixelOrganization::Compatible(PixelOrganization const& source, PixelOrganization const& destination)
{
    const bool spacesAgree = source.colorSpace == ColorSpace_SingleChannel
        || destination.colorSpace == ColorSpace_SingleChannel || source.colorSpace == destination.colorSpace;
    if (!spacesAgree || source.colorChannels != destination.colorChannels || source.hasOpacity != destination.hasOpacity)
        return false;
    // Both sides agree on having opacity by now, so its kind matters only when there is some.
    return !source.hasOpacity || source.opacityKind == destination.opacityKind;
}

int64_t MVImageBuffer::RowBytesFor(int64_t width, int bytesPerChannel, int channels)
{
    int64_t bytes = width * bytesPerChannel * channels;
    // Five pixels of three one-byte channels take 15 bytes; the remainder 3 adds 1, giving 16.
    if (bytes > 0 && bytes % 4 != 0)
        bytes += 4 - bytes % 4;
    return bytes;
}

MVImageBuffer::MVImageBuffer(IntRect r, int b, int c)
{
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    // Every size is computed in 64 bits; rows, steps and byte offsets are
    // int32 throughout, so a block that does not fit is refused as memory
    // that cannot be had rather than allocated with a wrapped size.
    const int64_t w = std::max<int64_t>(0, int64_t(r.right) - r.left);
    const int64_t h = std::max<int64_t>(0, int64_t(r.bottom) - r.top);
    // Dividing the limit instead of multiplying the width keeps the test itself from overflowing,
    // and the sign checks come first so the divisor is never zero.
    if (b <= 0 || c <= 0 || int64_t(b) * c > limit || w > limit / (int64_t(b) * c))
        throw std::bad_alloc();
    const int64_t rowBytes64 = RowBytesFor(w, b, c);
    // Padding can push a row that passed the first check over the limit: 2147483647 bytes round up
    // to 2147483648.
    if (rowBytes64 > limit || (h != 0 && rowBytes64 > limit / h))
        throw std::bad_alloc();
    const int64_t total = rowBytes64 * h;

    // An empty rectangle holds no pixels and asks for no memory: the hosts'
    // memory gives no block of 0 bytes (the plug-in's answers null for it).
    void* memory = nullptr;
    if (total > 0) {
        memory = host_malloc(static_cast<size_t>(total));
        if (!memory)
            throw std::bad_alloc();
    }

    data = static_cast<uint8_t*>(memory);
    rowBytes = static_cast<int32_t>(rowBytes64);
    pixelBytes = b * c;
    bytesPerChannel = b;
    channels = c;
    rect = r;
    ownsData = true;
    pixelStep = c;
    // Taken from the padded row, so it can exceed width times channels.
    rowStep = rowBytes / b;
    diagonalStep = rowStep + pixelStep;
}

MVImageBuffer::MVImageBuffer(uint8_t* d, int rb, int pb, int b, int c, IntRect const& r)
    : data(d), rowBytes(rb), pixelBytes(pb), bytesPerChannel(b), channels(c), rect(r), ownsData(false),
      pixelStep(c), rowStep(b > 0 ? rb / b : 0), diagonalStep(pixelStep + rowStep)
{
}

// Keeping the owner's row size makes each step down skip the pixels outside area, and a coordinate
// gives the same address in both.
MVImageBuffer::MVImageBuffer(MVImageBuffer const& owner, IntRect const& area)
    : data(owner.PixelAddress(area.left, area.top)), rowBytes(owner.rowBytes),
      pixelBytes(owner.bytesPerChannel * owner.channels), bytesPerChannel(owner.bytesPerChannel),
      channels(owner.channels), rect(area), ownsData(false), pixelStep(owner.pixelStep), rowStep(owner.rowStep),
      diagonalStep(owner.diagonalStep)
{
}

// Clearing the source's flag leaves one object to free the block.
MVImageBuffer::MVImageBuffer(MVImageBuffer&& o) noexcept
    : data(o.data), rowBytes(o.rowBytes), pixelBytes(o.pixelBytes), bytesPerChannel(o.bytesPerChannel),
      channels(o.channels), rect(o.rect), ownsData(std::exchange(o.ownsData, false)), pixelStep(o.pixelStep),
      rowStep(o.rowStep), diagonalStep(o.diagonalStep)
{
}

MVImageBuffer::~MVImageBuffer()
{
    if (ownsData)
        host_free(data);
}

void CopyOverlappingBytes(MVImageBuffer const& source, MVImageBuffer& destination)
{
    const IntRect r = source.rect.Intersection(destination.rect);
    if (r.IsEmpty())
        return;
    // Row padding is left out, so the destination's padding bytes stay untouched.
    const size_t bytes = size_t(r.Width()) * size_t(source.pixelBytes);
    // Each row is addressed separately because the two buffers may differ in row size and origin.
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(destination.PixelAddress(r.left, y), source.PixelAddress(r.left, y), bytes);
}
