#include "standalone/TiffImageFile.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "standalone/ImageIOException.h"
#include "standalone/ReplacementFile.h"

namespace {

// libtiff's messages go nowhere: every failure is reported through results.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

TIFFOpenOptions* QuietOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
    }
    return options;
}

const QString kDecodeFailure = QStringLiteral("Error loading image (CreateCGImageFromFile).");

enum class Opacity { None, Ignored, Straight, Premultiplied };

template <typename T> struct SampleTraits;
template <> struct SampleTraits<uint8_t>
{
    static constexpr uint32_t kMax = 255;
    static uint8_t ToEngine(uint32_t v) { return uint8_t(v); }
};
template <> struct SampleTraits<uint16_t>
{
    static constexpr uint32_t kMax = 65535;
    static uint16_t ToEngine(uint32_t v) { return FileSampleToEngine(v); }
};

// A colour sample composited by a straight opacity onto black, rounded.
template <typename T> inline uint32_t OverBlack(uint32_t c, uint32_t a)
{
    return (c * a + SampleTraits<T>::kMax / 2) / SampleTraits<T>::kMax;
}

class TiffDecoder final : public ImageDecoder
{
public:
    explicit TiffDecoder(TIFF* tif) : tif(tif) {}
    ~TiffDecoder() override { TIFFClose(tif); }

    void ReadLayout()
    {
        uint32_t w = 0, h = 0;
        uint16_t photometric = 0, compression = 1, format = SAMPLEFORMAT_UINT;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = 0xFFFF;

        layout.width = w <= uint32_t(INT_MAX) ? int(w) : 0;
        layout.height = h <= uint32_t(INT_MAX) ? int(h) : 0;
        layout.bitsPerSample = bitsPerSample;
        layout.samplesPerPixel = samplesPerPixel;
        layout.unsignedIntegerSamples = format == SAMPLEFORMAT_UINT;
        if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && samplesPerPixel == 3 &&
            planar == PLANARCONFIG_CONTIG) {
            // JPEG data in a TIFF file: libjpeg converts it to RGB.
            layout.rgb = TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
        } else {
            layout.rgb = photometric == PHOTOMETRIC_RGB && samplesPerPixel >= 3;
        }

        opacity = Opacity::None;
        if (samplesPerPixel > 3) {
            uint16_t count = 0;
            uint16_t* kinds = nullptr;
            opacity = Opacity::Ignored;
            if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds) {
                if (kinds[0] == EXTRASAMPLE_UNASSALPHA)
                    opacity = Opacity::Straight;
                else if (kinds[0] == EXTRASAMPLE_ASSOCALPHA)
                    opacity = Opacity::Premultiplied;
            }
        }
    }

    SourceImageLayout Layout() const override { return layout; }

    void Decode(PixelRows const& rows) override
    {
        if (rows.width != layout.width || rows.height != layout.height || !layout.rgb ||
            !(bitsPerSample == 8 || bitsPerSample == 16) || rows.bytesPerChannel != bitsPerSample / 8)
            throw ImageIOException(kDecodeFailure);
        const bool ok = bitsPerSample == 8 ? DecodeSamples<uint8_t>(rows) : DecodeSamples<uint16_t>(rows);
        if (!ok)
            throw ImageIOException(kDecodeFailure);
    }

private:
    // One run of n pixels of interleaved samples into row y from column x.
    template <typename T> void PutPixels(PixelRows const& rows, int y, int x, int n, T const* s) const
    {
        T* d = reinterpret_cast<T*>(rows.Row(y)) + int64_t(x) * 3;
        const int step = samplesPerPixel;
        if (step == 3) {
            // Plain RGB: one run of samples, which the compiler can vectorise.
            for (int i = 0; i < n * 3; ++i)
                d[i] = SampleTraits<T>::ToEngine(s[i]);
            return;
        }
        for (int i = 0; i < n; ++i, s += step, d += 3) {
            uint32_t r = s[0], g = s[1], b = s[2];
            if (opacity == Opacity::Straight) {
                const uint32_t a = s[3];
                r = OverBlack<T>(r, a);
                g = OverBlack<T>(g, a);
                b = OverBlack<T>(b, a);
            }
            d[0] = SampleTraits<T>::ToEngine(r);
            d[1] = SampleTraits<T>::ToEngine(g);
            d[2] = SampleTraits<T>::ToEngine(b);
        }
    }

    // One run of one plane's samples. Colour planes are stored as they are
    // until the last plane that concerns them has arrived; then the pixels
    // are composited and put on the engine's scale.
    template <typename T> void PutPlane(PixelRows const& rows, int y, int x, int n, T const* s, int plane) const
    {
        T* d = reinterpret_cast<T*>(rows.Row(y)) + int64_t(x) * 3;
        if (plane < 3) {
            for (int i = 0; i < n; ++i)
                d[i * 3 + plane] = s[i];
            if (plane == 2 && opacity != Opacity::Straight)
                for (int i = 0; i < n * 3; ++i)
                    d[i] = SampleTraits<T>::ToEngine(d[i]);
            return;
        }
        for (int i = 0; i < n; ++i, d += 3) {
            const uint32_t a = s[i];
            d[0] = SampleTraits<T>::ToEngine(OverBlack<T>(d[0], a));
            d[1] = SampleTraits<T>::ToEngine(OverBlack<T>(d[1], a));
            d[2] = SampleTraits<T>::ToEngine(OverBlack<T>(d[2], a));
        }
    }

    int PlanesNeeded() const { return opacity == Opacity::Straight ? 4 : 3; }

    template <typename T> bool DecodeSamples(PixelRows const& rows)
    {
        const int w = layout.width, h = layout.height;
        const bool separate = planar == PLANARCONFIG_SEPARATE;
        if (TIFFIsTiled(tif)) {
            uint32_t tw = 0, th = 0;
            if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 ||
                th == 0)
                return false;
            const int64_t tileBytes = int64_t(TIFFTileSize64(tif));
            const int64_t tileRowBytes = int64_t(TIFFTileRowSize64(tif));
            if (tileBytes <= 0 || tileRowBytes <= 0)
                return false;
            std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
            const int planes = separate ? PlanesNeeded() : 1;
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t ty = 0; ty < uint32_t(h); ty += th)
                    for (uint32_t tx = 0; tx < uint32_t(w); tx += tw) {
                        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0)
                            return false;
                        const int n = int(std::min<uint32_t>(tw, uint32_t(w) - tx));
                        const int m = int(std::min<uint32_t>(th, uint32_t(h) - ty));
                        for (int r = 0; r < m; ++r) {
                            T const* s = reinterpret_cast<T const*>(tile.data() + r * tileRowBytes);
                            if (separate)
                                PutPlane<T>(rows, int(ty) + r, int(tx), n, s, plane);
                            else
                                PutPixels<T>(rows, int(ty) + r, int(tx), n, s);
                        }
                    }
            return true;
        }
        const int64_t lineBytes = int64_t(TIFFScanlineSize64(tif));
        if (lineBytes <= 0)
            return false;
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        T const* s = reinterpret_cast<T const*>(line.data());
        if (!separate) {
            for (int y = 0; y < h; ++y) {
                if (TIFFReadScanline(tif, line.data(), uint32_t(y), 0) < 0)
                    return false;
                PutPixels<T>(rows, y, 0, w, s);
            }
            return true;
        }
        // Plane by plane, so that each plane's strips are read in order.
        for (int plane = 0; plane < PlanesNeeded(); ++plane)
            for (int y = 0; y < h; ++y) {
                if (TIFFReadScanline(tif, line.data(), uint32_t(y), uint16_t(plane)) < 0)
                    return false;
                PutPlane<T>(rows, y, 0, w, s, plane);
            }
        return true;
    }

    TIFF* tif;
    SourceImageLayout layout;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    Opacity opacity = Opacity::None;
};

// libtiff's file access for writing goes through the replacement file, so
// that every failure is seen and none reaches the original.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<ReplacementFile*>(handle);
    uint64_t total = 0;
    if (size < 0 || !file->Size(total))
        return -1;
    const uint64_t at = file->Position();
    const uint64_t n = at >= total ? 0 : std::min<uint64_t>(uint64_t(size), total - at);
    if (n > 0 && !file->ReadAt(at, buffer, size_t(n)))
        return -1;
    file->Seek(at + n);
    return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<ReplacementFile*>(handle);
    if (size < 0 || !file->Write(buffer, size_t(size)))
        return -1;
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<ReplacementFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->Position();
    else if (whence == SEEK_END && !file->Size(base))
        return toff_t(-1);
    const uint64_t target = base + offset;
    if (target < base || !file->Seek(target))
        return toff_t(-1);
    return target;
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    uint64_t size = 0;
    static_cast<ReplacementFile*>(handle)->Size(size);
    return size;
}

int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t)
{
}

bool IsHostBigEndian()
{
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

} // namespace

uint16_t TiffCompressionForWriting(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        if (TIFFIsCODECConfigured(compression))
            return compression;
        break;
    default:
        break;
    }
    return COMPRESSION_LZW;
}

std::unique_ptr<ImageDecoder> OpenTiffImage(std::string const& path, ImageProperties& properties)
{
    TIFFOpenOptions* options = QuietOptions();
    // No memory mapping: strips are read as they are needed.
    TIFF* tif = TIFFOpenExt(path.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return nullptr;
    auto decoder = std::make_unique<TiffDecoder>(tif);

    properties = ImageProperties();
    properties.kind = ImageFileKind::Tiff;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &properties.tiff.compression);
    uint16_t predictor = 1;
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor))
        properties.tiff.predictor = predictor;

    const int fd = TIFFFileno(tif);
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
        const TiffByteReader read = [fd](uint64_t offset, void* bytes, size_t count) {
            char* p = static_cast<char*>(bytes);
            size_t done = 0;
            while (done < count) {
                const ssize_t n = ::pread(fd, p + done, count - done, off_t(offset + done));
                if (n <= 0)
                    return false;
                done += size_t(n);
            }
            return true;
        };
        ReadTiffMetadataDirectory(read, uint64_t(info.st_size), properties.tiff.metadata);
    }
    if (TiffDirectoryEntry const* icc = properties.tiff.metadata.directory.Find(TiffTag::IccProfile))
        if (icc->type == 7 || icc->type == 1)
            properties.iccProfile = icc->value;

    decoder->ReadLayout();
    return decoder;
}

bool WriteTiffImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties)
{
    if (rows.width <= 0 || rows.height <= 0 || !(rows.bytesPerChannel == 1 || rows.bytesPerChannel == 2))
        return false;
    const bool fromTiff = properties.kind == ImageFileKind::Tiff;
    const bool bigEndian = fromTiff ? properties.tiff.metadata.bigEndian : IsHostBigEndian();
    const bool bigTiff = fromTiff && properties.tiff.metadata.bigTiff;
    std::string mode = "w";
    mode += bigEndian ? "b" : "l";
    if (bigTiff)
        mode += "8";

    TIFFOpenOptions* options = QuietOptions();
    TIFF* tif = TIFFClientOpenExt(file.TemporaryPath().c_str(), mode.c_str(), &file, ReadProc, WriteProc, SeekProc,
                                  CloseProc, SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;

    const uint16_t compression = fromTiff ? TiffCompressionForWriting(properties.tiff.compression) : COMPRESSION_LZW;
    const uint16_t bits = uint16_t(rows.bytesPerChannel * 8);
    const int64_t lineBytes = int64_t(rows.width) * 3 * rows.bytesPerChannel;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rows.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rows.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // libtiff's default strips of about 8 KB: larger ones make Deflate slower
    // without making the file smaller.
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const bool predicts =
        compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    if (ok && fromTiff && predicts && properties.tiff.predictor == PREDICTOR_HORIZONTAL)
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (ok && !fromTiff && !properties.iccProfile.empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(properties.iccProfile.size()),
                          properties.iccProfile.data());

    // Each row goes through a scratch line: libtiff may change the line it is
    // given, and the output stays as it is if the write fails.
    std::vector<uint8_t> line(ok ? size_t(lineBytes) : 0);
    for (int y = 0; ok && y < rows.height; ++y) {
        uint8_t const* source = rows.Row(y);
        if (rows.bytesPerChannel == 1) {
            std::memcpy(line.data(), source, size_t(lineBytes));
        } else {
            uint16_t const* s = reinterpret_cast<uint16_t const*>(source);
            uint16_t* d = reinterpret_cast<uint16_t*>(line.data());
            for (int64_t i = 0; i < int64_t(rows.width) * 3; ++i)
                d[i] = EngineSampleToFile(s[i]);
        }
        ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    ok = ok && !file.Failed();
    if (ok && fromTiff)
        ok = AppendTiffMetadataDirectory(file, properties.tiff.metadata);
    return ok && !file.Failed();
}
