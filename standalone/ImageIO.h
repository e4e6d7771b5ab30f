#pragma once
// Reads one TIFF or JPEG file into a pixel buffer for the engine and writes
// the rendered result back over the same file, in its own format, with its
// image properties and ICC profile carried over and its XMP packet rewritten
// with this program as the creator tool.
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <lcms2.h>

#include <QString>

#include "image/pixels/PixelBuffer.h"
#include "standalone/ImageDecoder.h"
#include "standalone/ImageIOException.h"
#include "standalone/ImageProperties.h"

class ImageDecoder;

class ImageIO
{
public:
    ImageIO();
    ~ImageIO();
    ImageIO(ImageIO const&) = delete;
    ImageIO& operator=(ImageIO const&) = delete;

    // Decodes the file into inputBuffer and reads its metadata. Throws
    // ImageIOException or std::bad_alloc.
    void ReadImage(QString const& path);

    // Encodes outputBuffer into the file at path, which is replaced only once
    // the new file is complete: a failure leaves it as it was and throws
    // ImageIOException (type 7 for every write failure).
    void WriteImage(QString const& path);

    // The output buffer, made with the input's geometry on first request
    // (contents not initialised); empty when nothing was read. Throws
    // std::bad_alloc.
    boost::shared_ptr<MVImageBuffer>& GetoutputMVImageBuffer();

    // The largest picture ReadImage decodes, in megapixels: the preference
    // MAXIMUM_IMAGE_MEGAPIXELS_STR, clamped into 1..kLargestMegapixelLimit,
    // kDefaultMegapixelLimit when it is missing or no number.
    static constexpr int kDefaultMegapixelLimit = 200;
    static constexpr int kLargestMegapixelLimit = 100000;
    static int MegapixelLimit();
    // Whether a picture of this size may be decoded: within the megapixel
    // limit, and its input and output buffers (and kept extra samples)
    // together within half the installed memory. Throws ImageIOException
    // with the reason otherwise.
    static void CheckImageSize(int64_t width, int64_t height, int64_t bytesPerPixel);

    // Parses the XMP packet among the file's properties into meta (a new
    // metadata object; empty when the file has none) and sets the creator
    // tool. Failures are silent: false, and meta is left null when the
    // file's packet cannot be parsed, so that its own bytes are kept.
    bool ReadMetadata(ImageProperties const& source, XmpPtr& meta);
    // Serialises meta into the properties of the file about to be written,
    // in place of the packet read. Failures are silent: false, and the
    // properties keep the packet they had.
    bool WriteMetadata(XmpPtr const& meta, ImageProperties& target);

    boost::shared_ptr<MVImageBuffer> inputBuffer;
    boost::shared_ptr<MVImageBuffer> outputBuffer;
    // The loaded file's name without its folder.
    QString fileName;
    // The file's XMP packet as read, with the creator tool replaced; null
    // until it was read.
    XmpPtr metadata = nullptr;
    // The file's image properties as read.
    std::unique_ptr<ImageProperties> properties;
    // The image's colour profile (sRGB when the file has none), owned.
    cmsHPROFILE colorSpace = nullptr;
    // The rendering intent of the file's profile (0, perceptual, without one).
    int renderingIntent = 0;
    // The file's samples beyond red, green and blue (its opacity), as
    // stored: a TIFF is written back with them unchanged.
    ExtraSamples extraSamples;

private:
    // The kind by the lower-cased suffix; throws type 0 for any other suffix.
    static ImageFileKind FileKind(QString const& path);
    static std::string LocalPath(QString const& path);
    // Opens the file for decoding and reads its properties; throws
    // "Error reading image properties." when the file cannot be opened or read.
    static std::unique_ptr<ImageDecoder> OpenImageSource(QString const& path, ImageFileKind kind,
                                                         std::unique_ptr<ImageProperties>& properties);
    // Checks the layout against what the engine takes and decodes the pixels
    // into a new buffer.
    static void CreateMVImageBufferFromSource(boost::shared_ptr<MVImageBuffer>& out, ExtraSamples& extras,
                                              ImageDecoder& source, cmsHPROFILE space);
};
