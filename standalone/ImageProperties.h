#pragma once
// The image properties of a file as it was read, carried over when the file
// is rewritten: the ICC profile's bytes and, by format, the TIFF directory
// entries with the compression, or the JPEG density and marker segments.
#include <cstdint>
#include <vector>

#include "standalone/TiffMetadataDirectory.h"

enum class ImageFileKind { Unknown, Tiff, Jpeg };

struct JpegMarker
{
    int code = 0;
    std::vector<uint8_t> data;
};

struct JpegProperties
{
    bool jfif = false;
    uint8_t jfifMajorVersion = 1;
    uint8_t jfifMinorVersion = 1;
    uint8_t densityUnit = 0;
    uint16_t xDensity = 1;
    uint16_t yDensity = 1;
    // The APPn and COM segments in file order, without the JFIF header, the
    // ICC profile chunks, the multi-picture index and the colour-transform
    // marker, which the encoder writes afresh or which no longer fit.
    std::vector<JpegMarker> markers;
    // Where among the markers the ICC profile stood (markers.size(): after them).
    size_t iccProfileIndex = 0;
};

struct TiffProperties
{
    TiffMetadataDirectory metadata;
    uint16_t compression = 1;
    uint16_t predictor = 1;
};

struct ImageProperties
{
    ImageFileKind kind = ImageFileKind::Unknown;
    std::vector<uint8_t> iccProfile;
    TiffProperties tiff;
    JpegProperties jpeg;
};

// The XMP packet the properties hold (TIFF tag 700, or the JPEG segment with
// the XMP signature); empty when there is none.
std::vector<uint8_t> XmpPacketOf(ImageProperties const& properties);
// Puts a serialised packet in place of the one the properties hold, or adds
// it. False when it does not fit (a JPEG segment holds at most 65504 bytes).
bool SetXmpPacket(ImageProperties& properties, char const* packet, size_t length);
