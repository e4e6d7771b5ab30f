#pragma once
// The decoders' common face: what a file holds, learnt before any pixel is
// decoded, and the decoding of its pixels row by row into interleaved RGB.
#include <cstdint>
#include <vector>

// Rows of three interleaved channels, top row first.
struct PixelRows
{
    uint8_t* data = nullptr;
    int64_t rowBytes = 0;
    int width = 0;
    int height = 0;
    int bytesPerChannel = 1;

    uint8_t* Row(int y) const { return data + int64_t(y) * rowBytes; }
};

struct ConstPixelRows
{
    uint8_t const* data = nullptr;
    int64_t rowBytes = 0;
    int width = 0;
    int height = 0;
    int bytesPerChannel = 1;

    uint8_t const* Row(int y) const { return data + int64_t(y) * rowBytes; }
};

struct SourceImageLayout
{
    int width = 0;
    int height = 0;
    // True when the file's colours are RGB (or decoded to RGB, as JPEG data is).
    bool rgb = false;
    int bitsPerSample = 0;
    // Stored samples per pixel, an opacity sample included.
    int samplesPerPixel = 0;
    // False for signed and floating-point samples.
    bool unsignedIntegerSamples = true;
};

// The samples a file holds beyond red, green and blue (an opacity sample
// first, as TIFF puts it), kept exactly as stored, so that a rewrite gives
// them back bit for bit.
struct ExtraSamples
{
    // Samples per pixel; 0 when the file has none.
    int count = 0;
    int bytesPerSample = 1;
    // The TIFF kind of each (unspecified, associated or unassociated opacity).
    std::vector<uint16_t> kinds;
    // count samples per pixel, pixels row by row from the top, in the
    // machine's byte order.
    std::vector<uint8_t> data;
};

class ImageDecoder
{
public:
    virtual ~ImageDecoder() = default;
    virtual SourceImageLayout Layout() const = 0;
    // Fills rows (width x height, 8-bit or 16-bit as the file holds) with red,
    // green and blue as stored (an opacity sample neither applied nor
    // composited), 16-bit samples on the engine's scale 0..32768; the samples
    // beyond them go to extras. Throws ImageIOException when the data cannot
    // be decoded.
    virtual void Decode(PixelRows const& rows, ExtraSamples& extras) = 0;
};

// The engine's 16-bit scale and the file's: 65535 <-> 32768.
inline uint16_t FileSampleToEngine(uint32_t v)
{
    return uint16_t((v * 32768u + 32768u) / 65535u);
}

inline uint16_t EngineSampleToFile(uint32_t v)
{
    const uint32_t s = (v * 65535u + 16384u) >> 15;
    return uint16_t(s > 65535u ? 65535u : s);
}
