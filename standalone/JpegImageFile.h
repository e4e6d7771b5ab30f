#pragma once
// JPEG files through the libjpeg API of libjpeg-turbo: decoding to RGB with
// the density, ICC profile and marker segments kept; encoding at the highest
// quality (every quantisation value 1) without chroma subsampling, with the
// kept segments written back.
#include <memory>
#include <string>

#include "standalone/ImageDecoder.h"
#include "standalone/ImageProperties.h"

class ReplacementFile;

// Opens the file and reads its header and properties; null when the file
// cannot be opened or its header cannot be read.
std::unique_ptr<ImageDecoder> OpenJpegImage(std::string const& path, ImageProperties& properties);

// Writes rows (8-bit, or 16-bit brought down to 8) as a JPEG file with the
// properties read from the original; false on any failure.
bool WriteJpegImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties);
