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

// Reads the header and properties of the file open for reading at
// descriptor, which the decoder takes over (it is closed also on failure);
// null when the header cannot be read.
std::unique_ptr<ImageDecoder> OpenJpegImage(int descriptor, ImageProperties& properties);

// Writes rows (8-bit, or 16-bit brought down to 8) as a JPEG file with the
// properties read from the original; false on any failure.
bool WriteJpegImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties);
