#pragma once
// TIFF files through libtiff: decoding RGB pixels from strips or tiles,
// contiguous or in separate planes, 8 or 16 bits, with or without one opacity
// sample, JPEG-compressed data as RGB; encoding them again with the file's
// own compression where it can be written, else LZW.
#include <memory>
#include <string>

#include "standalone/ImageDecoder.h"
#include "standalone/ImageProperties.h"

class ReplacementFile;

// Opens the file and reads its properties into properties (kind, ICC profile,
// directory entries, compression). Null when the file cannot be opened or is
// not a TIFF file.
std::unique_ptr<ImageDecoder> OpenTiffImage(std::string const& path, ImageProperties& properties);

// Writes rows as an RGB TIFF with the properties read from the original;
// false on any failure of libtiff or of the file.
bool WriteTiffImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties);

// Whether this libtiff can write the compression; others are written as LZW.
uint16_t TiffCompressionForWriting(uint16_t compression);
