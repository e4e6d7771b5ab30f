#include "standalone/ImageIO.h"

#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "standalone/ImageDecoder.h"
#include "standalone/JpegImageFile.h"
#include "standalone/ReplacementFile.h"
#include "standalone/TiffImageFile.h"
#include "standalone/XmpToolkit.h"

namespace {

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

ImageIOException::ImageIOException(int type)
{
    const bool known = type >= 0 && type < int(sizeof kTypeMessages / sizeof kTypeMessages[0]);
    message = QCoreApplication::translate("QObject", known ? kTypeMessages[type] : kGeneralMessage);
}

ImageIO::ImageIO()
{
    XmpToolkit::AddUser();
}

ImageIO::~ImageIO()
{
    if (metadata)
        xmp_free(metadata);
    metadata = nullptr;
    XmpToolkit::RemoveUser();
    if (colorSpace)
        cmsCloseProfile(colorSpace);
}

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

std::unique_ptr<ImageDecoder> ImageIO::OpenImageSource(QString const& path, ImageFileKind kind,
                                                       std::unique_ptr<ImageProperties>& out)
{
    auto read = std::make_unique<ImageProperties>();
    std::unique_ptr<ImageDecoder> source =
        kind == ImageFileKind::Tiff ? OpenTiffImage(LocalPath(path), *read) : OpenJpegImage(LocalPath(path), *read);
    if (!source)
        throw ImageIOException(QStringLiteral("Error reading image properties."));
    out = std::move(read);
    return source;
}

void ImageIO::CreateMVImageBufferFromSource(boost::shared_ptr<MVImageBuffer>& out, ImageDecoder& source,
                                            cmsHPROFILE space)
{
    const SourceImageLayout layout = source.Layout();
    if (!layout.rgb || cmsChannelsOf(cmsGetColorSpace(space)) != 3)
        throw ImageIOException(kImageIOUnsupportedFormat);
    const int bitsPerPixel = layout.bitsPerSample * layout.samplesPerPixel;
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
    auto buffer = boost::shared_ptr<MVImageBuffer>(
        new MVImageBuffer(IntRect(0, 0, layout.width, layout.height), bytesPerChannel, 3));
    PixelRows rows;
    rows.data = buffer->data;
    rows.rowBytes = buffer->rowBytes;
    rows.width = layout.width;
    rows.height = layout.height;
    rows.bytesPerChannel = bytesPerChannel;
    source.Decode(rows);
    out = buffer;
}

void ImageIO::ReadImage(QString const& path)
{
    const ImageFileKind kind = FileKind(path);
    fileName = QFileInfo(path).fileName();

    std::unique_ptr<ImageDecoder> source = OpenImageSource(path, kind, properties);

    if (colorSpace)
        cmsCloseProfile(colorSpace);
    colorSpace = nullptr;
    renderingIntent = 0;
    std::vector<uint8_t> const& icc = properties->iccProfile;
    if (!icc.empty())
        colorSpace = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (colorSpace)
        renderingIntent = int(cmsGetHeaderRenderingIntent(colorSpace));
    else
        colorSpace = cmsCreate_sRGBProfile();
    if (!colorSpace)
        throw std::bad_alloc();

    CreateMVImageBufferFromSource(inputBuffer, *source, colorSpace);
    source.reset();
    ReadMetadata(*properties, metadata);
}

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
    WriteMetadata(metadata, carried);

    ReplacementFile replacement(LocalPath(path));
    if (!replacement.Create())
        throw ImageIOException(kImageIOWriteError);
    const bool encoded = kind == ImageFileKind::Tiff ? WriteTiffImage(replacement, rows, carried)
                                                     : WriteJpegImage(replacement, rows, carried);
    if (!encoded || !replacement.Close() || !replacement.Commit())
        throw ImageIOException(kImageIOWriteError);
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
    for (int padding : {2048, 0}) {
        ok = xmp_serialize(meta, text, padding == 0 ? XMP_SERIAL_USECOMPACTFORMAT : 0, uint32_t(padding)) &&
             SetXmpPacket(target, xmp_string_cstr(text), std::strlen(xmp_string_cstr(text)));
        if (ok)
            break;
    }
    xmp_string_free(text);
    return ok;
}
