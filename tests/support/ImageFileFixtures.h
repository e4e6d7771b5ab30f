#pragma once
// Small TIFF and JPEG files made by the tests themselves with libtiff and
// libjpeg, and readers that decode what was written for comparison.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

namespace ImageFileFixtures {

// The value of sample c of pixel (x, y) in the file's own scale.
using SampleFunction = std::function<uint32_t(int x, int y, int c)>;

struct TiffSpec
{
    int width = 5;
    int height = 4;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    uint16_t photometric = 2;   // RGB
    uint16_t compression = 1;   // none
    uint16_t planar = 1;        // contiguous
    uint16_t sampleFormat = 1;  // unsigned integer
    uint16_t predictor = 1;
    int tileSize = 0;           // 0: strips
    int rowsPerStrip = 0;       // 0: libtiff's default
    std::vector<uint16_t> extraSamples;
    std::vector<uint8_t> iccProfile;
    double resolution = 0;      // pixels per inch in both directions; 0: none
    int orientation = 0;        // 0: no tag
    bool bigEndian = false;
};

bool WriteTiff(QString const& path, TiffSpec const& layout, SampleFunction const& sample);

struct JpegSpec
{
    int width = 16;
    int height = 8;
    int components = 3;          // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK
    int quality = 95;
    int horizontalSampling = 2;  // of the first component
    int verticalSampling = 2;
    bool jfif = true;
    int densityUnit = 1;
    int xDensity = 72;
    int yDensity = 72;
    std::vector<uint8_t> iccProfile;
    std::string comment;
    // Stop after this many bytes: a file whose data ends early.
    size_t truncateAt = 0;
};

bool WriteJpeg(QString const& path, JpegSpec const& layout, SampleFunction const& sample);

struct TiffContents
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    int compression = 0;
    int photometric = 0;
    int planar = 0;
    int predictor = 1;
    bool bigEndian = false;
    std::vector<uint8_t> iccProfile;
    // Interleaved samples, top row first.
    std::vector<uint32_t> samples;
    uint32_t At(int x, int y, int c) const { return samples[(size_t(y) * width + x) * samplesPerPixel + c]; }
};

// Reads a contiguous, stripped TIFF (what the program writes).
TiffContents ReadTiff(QString const& path);

struct JpegContents
{
    bool ok = false;
    int width = 0;
    int height = 0;
    bool jfif = false;
    int densityUnit = 0;
    int xDensity = 0;
    int yDensity = 0;
    bool allQuantisationValuesOne = false;
    bool noSubsampling = false;
    std::vector<uint8_t> iccProfile;
    std::vector<std::string> comments;
    std::vector<uint8_t> rgb;
    int At(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

JpegContents ReadJpeg(QString const& path);

// A small RGB ICC profile of its own (not sRGB), made with Little CMS.
std::vector<uint8_t> MakeRgbProfile();
std::vector<uint8_t> MakeGreyProfile();

std::vector<uint8_t> ReadFileBytes(QString const& path);

} // namespace ImageFileFixtures
