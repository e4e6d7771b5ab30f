/*
 * Carries one image from disk to the engine and back. ReadImage chooses the format by suffix,
 * opens a decoder, settles the colour profile, fills inputBuffer and then parses the XMP packet.
 * The rendered result belongs in the buffer from GetoutputMVImageBuffer, which WriteImage encodes
 * together with the properties, extra samples and metadata kept from the read. Those members are
 * the shared state, and WriteImage throws while colorSpace is still null, so a read comes first.
 * Image failures travel as exceptions, whereas metadata failures are false returns that reading
 * and writing ignore.
 */
#include "standalone/ImageIO.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <unistd.h>

#include "filter/PreferenceKeys.h"
#include "image/system/PlatformUtilities.h"
#include "image/system/RegularFile.h"

#include "standalone/ImageDecoder.h"
#include "standalone/JpegImageFile.h"
#include "standalone/ReplacementFile.h"
#include "standalone/TiffImageFile.h"
#include "standalone/XmpToolkit.h"

namespace {

// Indexed by ImageIOExceptionType, so the order must follow the enum's numbers. The macro only
// marks each text for translation; the lookup happens when an exception is constructed, in the
// same context QObject.
char const* const kTypeMessages[] = {
    QT_TRANSLATE_NOOP("QObject", "Unsupported image format."),
    QT_TRANSLATE_NOOP("QObject", "Error reading image. Another process may be working on the image."),
    QT_TRANSLATE_NOOP("QObject", "Image IO Error."),
    QT_TRANSLATE_NOOP("QObject", "The image may be corrupt."),
    QT_TRANSLATE_NOOP("QObject", "Only 3 channel RGB images are supported."),
    QT_TRANSLATE_NOOP("QObject", "Unsupported bit depth."),
    QT_TRANSLATE_NOOP("QObject",
                      "Image Compression not supported on this version of Windows. Please update WIC library"),
    QT_TRANSLATE_NOOP("QObject", "Unable to write image. Please make sure it is not open in another application."),
};
char const* const kGeneralMessage = QT_TRANSLATE_NOOP("QObject", "General Image IO error.");

constexpr char const* kCreatorTool = "Morvane Vorlen 2";

} // namespace

ImageIOException::ImageIOException(ImageIOExceptionType type) : ImageIOException(int(type))
{
}

// A number outside the table gets the general message. With eight entries, 7 is the last known
// type, and both -1 and 8 fall back.
ImageIOException::ImageIOException(int type)
{
    const bool known = type >= 0 && type < int(sizeof kTypeMessages / sizeof kTypeMessages[0]);
    message = QCoreApplication::translate("QObject", known ? kTypeMessages[type] : kGeneralMessage);
}

QString DamagedImageMessage(QString const& detail)
{
    return QCoreApplication::translate("QObject", "The image file is damaged: %1. It was not opened, so that it "
                                                  "cannot be saved with missing pixels.")
        .arg(detail);
}

QString ImageOverPixelLimitMessage(int64_t width, int64_t height, int megapixelLimit)
{
    // Each arg call fills the lowest numbered place still open, so the calls must stay in the
    // order width, height, limit, even where a translation arranges the places differently.
    return QCoreApplication::translate("QObject", "The image is too large to open: %1 x %2 pixels is more than "
                                                  "the limit of %3 megapixels set in the preferences.")
        .arg(width)
        .arg(height)
        .arg(megapixelLimit);
}

QString ImageOverMemoryMessage(int64_t width, int64_t height)
{
    return QCoreApplication::translate("QObject", "The image is too large to open: %1 x %2 pixels need more "
                                                  "memory than this computer has.")
        .arg(width)
        .arg(height);
}

// The switch only selects a marked text, which is translated once at the end. It has no default
// label, so a compiler that warns about unhandled enumerators will point out a new
// ReplacementFailure value.
QString WriteFailureMessage(ReplacementFailure failure)
{
    char const* text = nullptr;
    switch (failure) {
    case ReplacementFailure::NoSpace:
        text = QT_TRANSLATE_NOOP("QObject", "Unable to write image: there is not enough space on the disk. The "
                                            "original file is unchanged.");
        break;
    case ReplacementFailure::NoPermission:
        text = QT_TRANSLATE_NOOP("QObject", "Unable to write image: you have no permission to change the file or "
                                            "its folder. The original file is unchanged.");
        break;
    case ReplacementFailure::ReadOnlyFileSystem:
        text = QT_TRANSLATE_NOOP("QObject", "Unable to write image: the disk is read-only. The original file is "
                                            "unchanged.");
        break;
    case ReplacementFailure::NameTooLong:
        text = QT_TRANSLATE_NOOP("QObject", "Unable to write image: the file name or its path is too long for "
                                            "the disk. The original file is unchanged.");
        break;
    case ReplacementFailure::ReadOnlyFile:
        text = QT_TRANSLATE_NOOP("QObject", "Unable to write image: the file is read-only. The original file is "
                                            "unchanged.");
        break;
    case ReplacementFailure::NotRegularFile:
        text = QT_TRANSLATE_NOOP("QObject", "Unable to write image: the path does not name an image file.");
        break;
    case ReplacementFailure::None:
    case ReplacementFailure::Other:
        break;
    }
    if (!text)
        return ImageIOException(kImageIOWriteError).message;
    return QCoreApplication::translate("QObject", text);
}

QString NotARegularFileMessage()
{
    return QCoreApplication::translate("QObject", "This is not an image file: only regular files can be opened.");
}

ImageIO::ImageIO()
{
    XmpToolkit::AddUser();
}

ImageIO::~ImageIO()
{
    // The metadata is freed before RemoveUser, while this object still counts as a user of the
    // toolkit.
    if (metadata)
        xmp_free(metadata);
    metadata = nullptr;
    XmpToolkit::RemoveUser();
    if (colorSpace)
        cmsCloseProfile(colorSpace);
}

// Only the part after the last dot counts, in either case: scan.v2.TIF is a TIFF. The file's
// contents are not looked at, and a name without a suffix is unsupported.
ImageFileKind ImageIO::FileKind(QString const& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return ImageFileKind::Jpeg;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return ImageFileKind::Tiff;
    throw ImageIOException(kImageIOUnsupportedFormat);
}

std::string ImageIO::LocalPath(QString const& path)
{
    return QFile::encodeName(path).toStdString();
}

int ImageIO::MegapixelLimit()
{
    // The preference is read again on each call, not kept in the object. A missing or non-numeric
    // value is reported through ok.
    QSettings preferences(QStringLiteral("Morvane"), QStringLiteral("vorlen2"));
    bool ok = false;
    const qlonglong value = preferences.value(MAXIMUM_IMAGE_MEGAPIXELS_STR).toLongLong(&ok);
    if (!ok)
        return kDefaultMegapixelLimit;
    // The value is clamped while it still has 64 bits, so the cast to int cannot overflow: -5
    // becomes 1 and 5000000000 becomes 100000.
    return int(std::clamp<qlonglong>(value, 1, kLargestMegapixelLimit));
}

void ImageIO::CheckImageSize(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    // Width and height come from the file (at most 2^32 each): the products
    // are taken in floating point, where they cannot wrap.
    const int limit = MegapixelLimit();
    const double pixels = double(width) * double(height);
    // The limit itself is allowed. At 200 megapixels, 20000 x 10000 passes and 20001 x 10000 is
    // refused.
    if (pixels > double(limit) * 1e6)
        throw ImageIOException(ImageOverPixelLimitMessage(width, height, limit));
    const int64_t installed = GetPhysicalMemoryBytesInstalled();
    // The factor 2 stands for the input and output buffers. A picture of 10000 x 10000 at 6 bytes
    // per pixel needs 1.2e9 bytes: more than half of 2 GiB, so it is refused there, but less than
    // half of 4 GiB. An installed size of 0 or below skips the test.
    if (installed > 0 && 2.0 * pixels * double(bytesPerPixel) > double(installed) / 2)
        throw ImageIOException(ImageOverMemoryMessage(width, height));
}

std::unique_ptr<ImageDecoder> ImageIO::OpenImageSource(QString const& path, ImageFileKind kind,
                                                       std::unique_ptr<ImageProperties>& out)
{
    // Only a regular file: a FIFO or a device would block or never end.
    const RegularFileOpening opening = OpenRegularFileForReading(QFile::encodeName(path));
    if (opening.notRegular)
        throw ImageIOException(NotARegularFileMessage());
    if (opening.descriptor < 0)
        throw ImageIOException(QStringLiteral("Error reading image properties."));
    auto read = std::make_unique<ImageProperties>();
    std::unique_ptr<ImageDecoder> source = kind == ImageFileKind::Tiff
                                               ? OpenTiffImage(opening.descriptor, LocalPath(path), *read)
                                               : OpenJpegImage(opening.descriptor, *read);
    if (!source)
        throw ImageIOException(QStringLiteral("Error reading image properties."));
    // The caller's pointer is replaced only here, so a failed opening leaves its earlier
    // properties in place.
    out = std::move(read);
    return source;
}

// Every check on the layout runs before the buffer is allocated. out and extras are assigned only
// after Decode has returned, so an exception leaves both as they were.
void ImageIO::CreateMVImageBufferFromSource(boost::shared_ptr<MVImageBuffer>& out, ExtraSamples& extras,
                                            ImageDecoder& source, cmsHPROFILE space)
{
    const SourceImageLayout layout = source.Layout();
    // The profile must match the pixels in channel count: a grey profile has one channel and a
    // CMYK profile four, so either one refuses an image even when its layout is RGB.
    if (!layout.rgb || cmsChannelsOf(cmsGetColorSpace(space)) != 3)
        throw ImageIOException(kImageIOUnsupportedFormat);
    const int bitsPerPixel = layout.bitsPerSample * layout.samplesPerPixel;
    // Refuses zero counts and pixels that do not fill whole bytes, such as 3 samples of 1 bit.
    // Four samples of 12 bits make 48 and pass here, to be refused by the next check with the
    // depth in its message.
    if (bitsPerPixel <= 0 || bitsPerPixel % 8 != 0)
        throw ImageIOException(kImageIOUnsupportedFormat);
    if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16)
        throw ImageIOException(
            QStringLiteral("Unsupported bit depth: %1 bits per sample").arg(layout.bitsPerSample));
    if (!layout.unsignedIntegerSamples)
        throw ImageIOException(kImageIOUnsupportedFormat);
    if (layout.width <= 0 || layout.height <= 0)
        throw ImageIOException(QStringLiteral("Error loading image (CreateCGImageFromFile)."));

    const int bytesPerChannel = layout.bitsPerSample / 8;
    // The size check counts all stored samples: 16-bit RGB with opacity is 2 x 4 = 8 bytes per
    // pixel, although the buffer made next has only three channels.
    CheckImageSize(layout.width, layout.height, int64_t(bytesPerChannel) * layout.samplesPerPixel);
    auto buffer = boost::shared_ptr<MVImageBuffer>(
        new MVImageBuffer(IntRect(0, 0, layout.width, layout.height), bytesPerChannel, 3));
    // A view that borrows the buffer's memory. The row length is taken from the buffer, not
    // computed from the width, so any padding between rows is respected.
    PixelRows rows;
    rows.data = buffer->data;
    rows.rowBytes = buffer->rowBytes;
    rows.width = layout.width;
    rows.height = layout.height;
    rows.bytesPerChannel = bytesPerChannel;
    ExtraSamples decodedExtras;
    source.Decode(rows, decodedExtras);
    out = buffer;
    extras = std::move(decodedExtras);
}

// The order is a chain of needs: opening fills properties, their ICC profile gives colorSpace, and
// the layout check before decoding needs that profile.
void ImageIO::ReadImage(QString const& path)
{
    const ImageFileKind kind = FileKind(path);
    fileName = QFileInfo(path).fileName();

    std::unique_ptr<ImageDecoder> source = OpenImageSource(path, kind, properties);

    if (colorSpace)
        cmsCloseProfile(colorSpace);
    // Cleared at once, so that an exception further down cannot leave the destructor a handle that
    // is already closed.
    colorSpace = nullptr;
    renderingIntent = 0;
    std::vector<uint8_t> const& icc = properties->iccProfile;
    if (!icc.empty())
        colorSpace = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    // A profile that cannot be opened yields null and is treated like a missing one: sRGB, with
    // the intent left at 0.
    if (colorSpace)
        renderingIntent = int(cmsGetHeaderRenderingIntent(colorSpace));
    else
        colorSpace = cmsCreate_sRGBProfile();
    if (!colorSpace)
        throw std::bad_alloc();

    CreateMVImageBufferFromSource(inputBuffer, extraSamples, *source, colorSpace);
    // What follows needs only the properties, so the decoder is released first. The metadata
    // result is not checked, because an image without usable XMP still opens.
    source.reset();
    ReadMetadata(*properties, metadata);
}

// Hands out the member itself, so a caller can also replace the buffer. An existing buffer is
// returned unchanged; WriteImage drops it on success, and the next request then makes a new one.
boost::shared_ptr<MVImageBuffer>& ImageIO::GetoutputMVImageBuffer()
{
    if (!outputBuffer && inputBuffer)
        outputBuffer = boost::shared_ptr<MVImageBuffer>(
            new MVImageBuffer(inputBuffer->rect, inputBuffer->bytesPerChannel, inputBuffer->channels));
    return outputBuffer;
}

void ImageIO::WriteImage(QString const& path)
{
    const ImageFileKind kind = FileKind(path);
    if (!colorSpace)
        throw ImageIOException(kImageIOWriteError);
    MVImageBuffer const* output = outputBuffer.get();
    if (!output || output->channels != 3 || !(output->bytesPerChannel == 1 || output->bytesPerChannel == 2) ||
        output->rect.IsEmpty() || !output->data)
        throw ImageIOException(kImageIOWriteError);

    ConstPixelRows rows;
    rows.data = output->data;
    rows.rowBytes = output->rowBytes;
    rows.width = output->rect.Width();
    rows.height = output->rect.Height();
    rows.bytesPerChannel = output->bytesPerChannel;
    // The properties of the new file: those read, with the XMP packet that
    // names this program as the creator tool.
    ImageProperties carried = properties ? *properties : ImageProperties();
    // This changes the copy, so properties keeps the packet as it was read. The result is ignored:
    // on failure the copy keeps its old packet and the image is still written.
    WriteMetadata(metadata, carried);

    ReplacementFile replacement(LocalPath(path));
    if (!replacement.Create())
        throw ImageIOException(WriteFailureMessage(replacement.Failure()));
    // The opacity goes back only into the file it came from, with the same
    // geometry.
    static const ExtraSamples kNone;
    // carried.kind is the format that was read, not the one being written. An image read from a
    // JPEG, or a result whose rectangle differs from the input's, is therefore written without
    // extra samples.
    const bool keepExtras = carried.kind == ImageFileKind::Tiff && inputBuffer && inputBuffer->rect == output->rect;
    const bool encoded = kind == ImageFileKind::Tiff
                             ? WriteTiffImage(replacement, rows, carried, keepExtras ? extraSamples : kNone)
                                                     : WriteJpegImage(replacement, rows, carried);
    // Each step runs only if the one before it succeeded, so an incomplete encoding is never
    // committed. Whichever step fails, the reason comes from replacement.
    if (!encoded || !replacement.Close() || !replacement.Commit())
        throw ImageIOException(WriteFailureMessage(replacement.Failure()));
    // Reached only on success; after an exception the rendered result is still there for another
    // attempt.
    outputBuffer.reset();
}

bool ImageIO::ReadMetadata(ImageProperties const& source, XmpPtr& meta)
{
    if (!XmpToolkit::Initialize())
        return false;
    if (meta)
        xmp_free(meta);
    meta = xmp_new_empty();
    if (!meta)
        return false;
    const std::vector<uint8_t> packet = XmpPacketOf(source);
    // Having no packet is not a failure: the object stays empty and gets the creator tool as its
    // first property. After a failed parse, the null makes WriteMetadata return before it touches
    // the target.
    if (!packet.empty() && !xmp_parse(meta, reinterpret_cast<char const*>(packet.data()), packet.size())) {
        xmp_free(meta);
        meta = nullptr;
        return false;
    }
    return xmp_set_property(meta, NS_XAP, "CreatorTool", kCreatorTool, 0);
}

bool ImageIO::WriteMetadata(XmpPtr const& meta, ImageProperties& target)
{
    if (!meta || !XmpToolkit::Initialize())
        return false;
    XmpStringPtr text = xmp_string_new();
    if (!text)
        return false;
    // A packet with room to grow, so that other tools can update it in place;
    // without the room when that would not fit a JPEG segment.
    bool ok = false;
    // The second, compact attempt matters for JPEG, where SetXmpPacket accepts at most 65504
    // bytes. A packet of 64000 bytes fails with 2048 bytes of padding, at about 66048, but can fit
    // without it.
    for (int padding : {2048, 0}) {
        ok = xmp_serialize(meta, text, padding == 0 ? XMP_SERIAL_USECOMPACTFORMAT : 0, uint32_t(padding)) &&
             SetXmpPacket(target, xmp_string_cstr(text), std::strlen(xmp_string_cstr(text)));
        if (ok)
            break;
    }
    // Freed only after the loop, because xmp_string_cstr points into this string while
    // SetXmpPacket copies from it.
    xmp_string_free(text);
    return ok;
}
