#pragma once
// TIFF files through libtiff: decoding RGB pixels from strips or tiles,
// contiguous or in separate planes, 8 or 16 bits, with any opacity or other extra
// samples kept as they ares kept as they are, JPEG-compressed data as RGB; encoding them again with the file's
// own compression where it can be written, else LZW.
#include <memory>
#include <string>

#include "standalone/ImageDecoder.h"
#include "standalone/ImageProperties.h"

class ReplacementFile;

// Reads the properties (kind, ICC profile, directory entries, compression)
// of the file open for reading at descriptor, which the decoder takes over
// (it is closed also on failure); name is the file's name for messages. Null
// when the file is not a TIFF file.
std::unique_ptr<ImageDecoder> OpenTiffImage(int descriptor, std::string const& name, ImageProperties& properties);

// Writes rows as an RGB TIFF with the properties read from the original and
// the extra samples (opacity) it held, unchanged; false on any failure of
// libtiff or of the file, or when the extra samples do not fit the rows.
bool WriteTiffImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties,
                    ExtraSamples const& extras);

// Whether this libtiff can write the compression; others are written as LZW.
uint16_t TiffCompressionForWriting(uint16_t compression);
