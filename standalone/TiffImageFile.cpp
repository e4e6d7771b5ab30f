/*
 * Reads and rewrites RGB TIFF files of 8 or 16 bits per sample through libtiff. OpenTiffImage
 * collects compression, predictor, profile and metadata and returns a TiffDecoder, whose Decode
 * fills the caller's RGB rows and hands over further samples separately. WriteTiffImage merges
 * such rows and samples into a new file, with libtiff writing through callbacks on a
 * ReplacementFile, and appends the metadata last. While decoding, libtiff's message handler and
 * the decoder share one TiffReadMessages, tested after every line or tile. Colour samples of 16
 * bits are converted in both directions; extra samples stay as they are.
 */
#include "standalone/TiffImageFile.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "standalone/ImageIOException.h"
#include "standalone/ReplacementFile.h"

namespace {

// libtiff's messages go nowhere: every failure is reported through results.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    // A nonzero result tells libtiff that the message is dealt with, so its global handlers are
    // not called either.
    return 1;
}

// The caller frees the result once the file is open. It may be null, which libtiff takes as its
// default options.
TIFFOpenOptions* QuietOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
    }
    return options;
}

// Used where libtiff gave no message; a recorded damage text takes precedence in Decode.
const QString kDecodeFailure = QStringLiteral("Error loading image (CreateCGImageFromFile).");

// libtiff's messages while a file is read. Those of the header (unknown tags
// and the like) go nowhere; the first one while pixels are decoded, warning
// or error, marks the data as damaged: codecs warn of data that ends early
// and fill the rest with invented pixels.
struct TiffReadMessages
{
    // True only while Decode reads pixels.
    bool decoding = false;
    // Empty means undamaged, so a recorded message must never be empty.
    std::string damage;
};

int NoteReadMessage(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffReadMessages*>(user);
    // Only the first message is kept: later ones tend to be consequences of it, and the decoding
    // stops at it anyway.
    if (!messages || !messages->decoding || !messages->damage.empty())
        return 1;
    // Longer messages are cut to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // Module "Codec" with the text "data ends early" gives "Codec: data ends early"; without a
    // module the text stands alone.
    messages->damage = module && *module ? std::string(module) + ": " + text : std::string(text);
    if (messages->damage.empty())
        messages->damage = "unreadable data";
    return 1;
}

// Picks the conversion of a colour sample by its type, so that one set of templates serves both
// depths: 8-bit values pass unchanged, 16-bit ones go through FileSampleToEngine.
template <typename T> struct SampleTraits;
template <> struct SampleTraits<uint8_t>
{
    static uint8_t ToEngine(uint32_t v) { return uint8_t(v); }
};
template <> struct SampleTraits<uint16_t>
{
    static uint16_t ToEngine(uint32_t v) { return FileSampleToEngine(v); }
};

class TiffDecoder final : public ImageDecoder
{
public:
    // Takes over the open handle and the message record to which libtiff's handlers point.
    TiffDecoder(TIFF* tif, std::unique_ptr<TiffReadMessages> messages) : tif(tif), messages(std::move(messages)) {}
    // The handle is closed before the members are destroyed, so messages still exists if libtiff
    // reports something while closing.
    ~TiffDecoder() override { TIFFClose(tif); }

    // Must run before Layout or Decode is used; OpenTiffImage calls it as its last step.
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
        // This tag has no default in libtiff. The substitute matches neither test below, so a file
        // without the tag counts as not RGB.
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = 0xFFFF;

        // A size that does not fit an int becomes 0 instead of a negative number: 3000000000 gives
        // 0.
        layout.width = w <= uint32_t(INT_MAX) ? int(w) : 0;
        layout.height = h <= uint32_t(INT_MAX) ? int(h) : 0;
        layout.bitsPerSample = bitsPerSample;
        layout.samplesPerPixel = samplesPerPixel;
        layout.unsignedIntegerSamples = format == SAMPLEFORMAT_UINT;
        // The colour mode is set before DecodeSamples asks for tile and line sizes, because
        // libtiff's sizes for subsampled YCbCr data depend on it.
        if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && samplesPerPixel == 3 &&
            planar == PLANARCONFIG_CONTIG) {
            // JPEG data in a TIFF file: libjpeg converts it to RGB.
            layout.rgb = TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
        } else {
            // An RGB file with four samples per pixel passes and has one extra sample; grey,
            // palette and CMYK files do not pass, and Decode refuses them.
            layout.rgb = photometric == PHOTOMETRIC_RGB && samplesPerPixel >= 3;
        }

        // Samples beyond the colour ones are kept as they are; their kinds
        // come from the file, unspecified where it names none.
        extraCount = layout.rgb && samplesPerPixel > 3 ? samplesPerPixel - 3 : 0;
        extraKinds.assign(size_t(extraCount), uint16_t(EXTRASAMPLE_UNSPECIFIED));
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        // The list belongs to libtiff and is copied. Entries beyond extraCount are ignored, and a
        // short list leaves the remaining kinds unspecified.
        if (extraCount > 0 && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && kinds)
            for (int i = 0; i < extraCount && i < int(count); ++i)
                extraKinds[size_t(i)] = kinds[i];
    }

    SourceImageLayout Layout() const override { return layout; }

    void Decode(PixelRows const& rows, ExtraSamples& extras) override
    {
        // The caller's rows must match the layout exactly, since the copying below does no range
        // checks of its own.
        if (rows.width != layout.width || rows.height != layout.height || !layout.rgb ||
            !(bitsPerSample == 8 || bitsPerSample == 16) || rows.bytesPerChannel != bitsPerSample / 8)
            throw ImageIOException(kDecodeFailure);
        // Samples gather in the member and move to extras only at the end, so a throw leaves
        // extras untouched. The rows may be partly filled by then.
        kept = ExtraSamples();
        kept.count = extraCount;
        kept.bytesPerSample = bitsPerSample / 8;
        kept.kinds = extraKinds;
        // One 16-bit extra sample for 100 x 50 pixels takes 1 * 100 * 50 * 2 = 10000 bytes;
        // without extra samples the buffer is empty.
        kept.data.resize(size_t(extraCount) * size_t(layout.width) * size_t(layout.height) * kept.bytesPerSample);
        messages->decoding = true;
        const bool ok = bitsPerSample == 8 ? DecodeSamples<uint8_t>(rows) : DecodeSamples<uint16_t>(rows);
        messages->decoding = false;
        // Tested before ok, because damage also makes DecodeSamples return false and its text says
        // more than the general one.
        if (!messages->damage.empty())
            throw ImageIOException(DamagedImageMessage(QString::fromLocal8Bit(messages->damage.c_str())));
        if (!ok)
            throw ImageIOException(kDecodeFailure);
        extras = std::move(kept);
    }

private:
    template <typename T> T* ExtrasAt(int y, int x) const
    {
        // Extra samples lie pixel by pixel without row padding. With width 10 and two extras,
        // pixel x = 3 of row 1 starts at (10 + 3) * 2 = 26. The cast is valid because kept itself
        // is not const.
        return reinterpret_cast<T*>(const_cast<uint8_t*>(kept.data.data())) +
               (int64_t(y) * layout.width + x) * extraCount;
    }

    // One run of n pixels of interleaved samples into row y from column x.
    template <typename T> void PutPixels(PixelRows const& rows, int y, int x, int n, T const* s) const
    {
        // The output has three samples per pixel whatever the file has; step counts the file's
        // samples.
        T* d = reinterpret_cast<T*>(rows.Row(y)) + int64_t(x) * 3;
        const int step = samplesPerPixel;
        if (step == 3) {
            // Plain RGB: one run of samples, which the compiler can vectorise.
            for (int i = 0; i < n * 3; ++i)
                d[i] = SampleTraits<T>::ToEngine(s[i]);
            return;
        }
        // Here extraCount is step - 3, so the inner loop takes exactly the rest of each source
        // pixel.
        T* e = ExtrasAt<T>(y, x);
        for (int i = 0; i < n; ++i, s += step, d += 3) {
            d[0] = SampleTraits<T>::ToEngine(s[0]);
            d[1] = SampleTraits<T>::ToEngine(s[1]);
            d[2] = SampleTraits<T>::ToEngine(s[2]);
            for (int k = 0; k < extraCount; ++k)
                *e++ = s[3 + k];
        }
    }

    // One run of one plane's samples.
    template <typename T> void PutPlane(PixelRows const& rows, int y, int x, int n, T const* s, int plane) const
    {
        // Planes 0 to 2 are the colours. Plane 1 fills samples 1, 4, 7 and so on of the run.
        if (plane < 3) {
            T* d = reinterpret_cast<T*>(rows.Row(y)) + int64_t(x) * 3 + plane;
            for (int i = 0; i < n; ++i)
                d[i * 3] = SampleTraits<T>::ToEngine(s[i]);
            return;
        }
        // With two extras, plane 4 starts at offset 1 and fills every second value, which gives
        // the same pixel order as PutPixels.
        T* e = ExtrasAt<T>(y, x) + (plane - 3);
        for (int i = 0; i < n; ++i)
            e[int64_t(i) * extraCount] = s[i];
    }

    // Equals samplesPerPixel for the layouts that Decode accepts.
    int PlanesNeeded() const { return 3 + extraCount; }
    // The first damaged strip or tile ends the decoding.
    bool Damaged() const { return !messages->damage.empty(); }

    // T must match bitsPerSample, as Decode ensures. False means that the rows are incomplete;
    // those before the failure are already written.
    template <typename T> bool DecodeSamples(PixelRows const& rows)
    {
        const int w = layout.width, h = layout.height;
        const bool separate = planar == PLANARCONFIG_SEPARATE;
        if (TIFFIsTiled(tif)) {
            uint32_t tw = 0, th = 0;
            if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 ||
                th == 0)
                return false;
            // libtiff decodes whole tiles even at the right and bottom edges, so the buffer has
            // the full tile size.
            const int64_t tileBytes = int64_t(TIFFTileSize64(tif));
            const int64_t tileRowBytes = int64_t(TIFFTileRowSize64(tif));
            if (tileBytes <= 0 || tileRowBytes <= 0)
                return false;
            std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
            // Interleaved tiles hold all samples at once and need a single pass.
            const int planes = separate ? PlanesNeeded() : 1;
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t ty = 0; ty < uint32_t(h); ty += th)
                    for (uint32_t tx = 0; tx < uint32_t(w); tx += tw) {
                        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0 || Damaged())
                            return false;
                        // Clips the tile to the image: with width 600 and tiles of 256, the third
                        // tile starts at 512 and gives 88 pixels.
                        const int n = int(std::min<uint32_t>(tw, uint32_t(w) - tx));
                        const int m = int(std::min<uint32_t>(th, uint32_t(h) - ty));
                        for (int r = 0; r < m; ++r) {
                            // Rows are a full tile width apart in the buffer, also where only n
                            // pixels of each are used.
                            T const* s = reinterpret_cast<T const*>(tile.data() + r * tileRowBytes);
                            if (separate)
                                PutPlane<T>(rows, int(ty) + r, int(tx), n, s, plane);
                            else
                                PutPixels<T>(rows, int(ty) + r, int(tx), n, s);
                        }
                    }
            return true;
        }
        // For separate planes this is the length of one plane's line, otherwise that of all
        // samples together.
        const int64_t lineBytes = int64_t(TIFFScanlineSize64(tif));
        if (lineBytes <= 0)
            return false;
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        T const* s = reinterpret_cast<T const*>(line.data());
        if (!separate) {
            // Lines are read in ascending order, since compressed strips can in general only be
            // decoded from their start onwards.
            for (int y = 0; y < h; ++y) {
                if (TIFFReadScanline(tif, line.data(), uint32_t(y), 0) < 0 || Damaged())
                    return false;
                PutPixels<T>(rows, y, 0, w, s);
            }
            return true;
        }
        // Plane by plane, so that each plane's strips are read in order.
        for (int plane = 0; plane < PlanesNeeded(); ++plane)
            for (int y = 0; y < h; ++y) {
                if (TIFFReadScanline(tif, line.data(), uint32_t(y), uint16_t(plane)) < 0 || Damaged())
                    return false;
                PutPlane<T>(rows, y, 0, w, s, plane);
            }
        return true;
    }

    // Owned; closing it also closes the descriptor given to OpenTiffImage.
    TIFF* tif;
    std::unique_ptr<TiffReadMessages> messages;
    SourceImageLayout layout;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    int extraCount = 0;
    std::vector<uint16_t> extraKinds;
    // Filled by PutPixels and PutPlane, emptied into the caller's object when Decode succeeds.
    ExtraSamples kept;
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
    // A read is cut at the end of the file: at position 90 of 100 bytes, a request for 20 gives
    // 10. At or past the end it gives 0, which is no error.
    const uint64_t n = at >= total ? 0 : std::min<uint64_t>(uint64_t(size), total - at);
    if (n > 0 && !file->ReadAt(at, buffer, size_t(n)))
        return -1;
    // Moves on by the bytes delivered, so that the next read continues behind them.
    file->Seek(at + n);
    return tmsize_t(n);
}

// Reports the full size or -1, never a partial write.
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
    // The offset is unsigned, so a sum that wraps ends up below base and is refused. That includes
    // a negative offset relative to the position or the end.
    const uint64_t target = base + offset;
    if (target < base || !file->Seek(target))
        return toff_t(-1);
    return target;
}

// The file belongs to WriteTiffImage's caller and is still needed after TIFFClose, when the
// metadata is appended.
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

// Zero means that mapping is not available; libtiff then reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t)
{
}

bool IsHostBigEndian()
{
    // The value 1 is stored as bytes 1, 0 on a little-endian host and as 0, 1 on a big-endian one.
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

} // namespace

// Keeps the source's compression if it is one of the lossless ones listed and falls back to LZW
// otherwise; a JPEG-compressed file is thus rewritten with LZW.
uint16_t TiffCompressionForWriting(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        // A known scheme may still be absent from the libtiff in use, such as Deflate when it was
        // built without zlib.
        if (TIFFIsCODECConfigured(compression))
            return compression;
        break;
    default:
        break;
    }
    return COMPRESSION_LZW;
}

// Takes over the descriptor in every case where it returns: closed here if libtiff rejects the
// file, otherwise by the decoder. A null result leaves properties unchanged.
std::unique_ptr<ImageDecoder> OpenTiffImage(int descriptor, std::string const& name, ImageProperties& properties)
{
    // Allocated on the heap so that the address given to the handlers stays the same when
    // ownership moves to the decoder.
    auto messages = std::make_unique<TiffReadMessages>();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, NoteReadMessage, messages.get());
        TIFFOpenOptionsSetWarningHandlerExtR(options, NoteReadMessage, messages.get());
    }
    // No memory mapping: strips are read as they are needed.
    TIFF* tif = TIFFFdOpenExt(descriptor, name.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        ::close(descriptor);
        return nullptr;
    }
    // From here on the decoder closes the handle, also if a later step throws.
    auto decoder = std::make_unique<TiffDecoder>(tif, std::move(messages));

    properties = ImageProperties();
    properties.kind = ImageFileKind::Tiff;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &properties.tiff.compression);
    uint16_t predictor = 1;
    // libtiff knows this tag only for codecs that use a predictor; for others the call fails and
    // the initial value stays.
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor))
        properties.tiff.predictor = predictor;

    const int fd = TIFFFileno(tif);
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
        // Reads at given offsets with pread, which leaves the descriptor's own position alone, so
        // libtiff's reading is not disturbed.
        const TiffByteReader read = [fd](uint64_t offset, void* bytes, size_t count) {
            char* p = static_cast<char*>(bytes);
            size_t done = 0;
            while (done < count) {
                // One call may deliver fewer bytes than asked for, hence the loop. End of file
                // before count bytes is a failure.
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

// True only if pixels, directory and, for a TIFF source, metadata are all written. After false the
// content of file is unfinished and must not be used.
bool WriteTiffImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties,
                    ExtraSamples const& extras)
{
    if (rows.width <= 0 || rows.height <= 0 || !(rows.bytesPerChannel == 1 || rows.bytesPerChannel == 2))
        return false;
    // The kept samples go back only where they fit the rows exactly.
    const int extraCount = extras.count;
    // For 100 x 50 pixels of 16 bits and one extra sample, kinds must have one entry and data
    // 10000 bytes. Anything else would make the row loop read past the buffers.
    if (extraCount < 0 || extraCount > 16 ||
        (extraCount > 0 && (extras.bytesPerSample != rows.bytesPerChannel || int(extras.kinds.size()) != extraCount ||
                            extras.data.size() != size_t(extraCount) * size_t(rows.width) * size_t(rows.height) *
                                                      size_t(extras.bytesPerSample))))
        return false;
    const int samples = 3 + extraCount;
    const bool fromTiff = properties.kind == ImageFileKind::Tiff;
    // A TIFF file has one byte order and one offset size throughout, so the header takes those of
    // the metadata that is appended at the end.
    const bool bigEndian = fromTiff ? properties.tiff.metadata.bigEndian : IsHostBigEndian();
    const bool bigTiff = fromTiff && properties.tiff.metadata.bigTiff;
    std::string mode = "w";
    // In libtiff's mode string "b" means big-endian, not binary. A big-endian BigTIFF source gives
    // "wb8".
    mode += bigEndian ? "b" : "l";
    if (bigTiff)
        mode += "8";

    TIFFOpenOptions* options = QuietOptions();
    // The path only names the file to libtiff; all data goes through the callbacks, which receive
    // &file.
    TIFF* tif = TIFFClientOpenExt(file.TemporaryPath().c_str(), mode.c_str(), &file, ReadProc, WriteProc, SeekProc,
                                  CloseProc, SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;

    const uint16_t compression = fromTiff ? TiffCompressionForWriting(properties.tiff.compression) : COMPRESSION_LZW;
    const uint16_t bits = uint16_t(rows.bytesPerChannel * 8);
    // 100 pixels with four samples of two bytes make a line of 800 bytes.
    const int64_t lineBytes = int64_t(rows.width) * samples * rows.bytesPerChannel;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rows.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rows.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Comes after the samples per pixel, against which libtiff checks the count.
    if (ok && extraCount > 0)
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(extraCount), extras.kinds.data());
    // libtiff's default strips of about 8 KB: larger ones make Deflate slower
    // without making the file smaller.
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const bool predicts =
        compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    // The tag exists in libtiff only after a codec with a predictor has been chosen, so it follows
    // the compression. Any other predictor of the source is not carried over.
    if (ok && fromTiff && predicts && properties.tiff.predictor == PREDICTOR_HORIZONTAL)
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    // A TIFF source has its profile among the metadata appended below, so only other kinds set it
    // here.
    if (ok && !fromTiff && !properties.iccProfile.empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(properties.iccProfile.size()),
                          properties.iccProfile.data());

    // Each row goes through a scratch line: libtiff may change the line it is
    // given, and the output stays as it is if the write fails.
    std::vector<uint8_t> line(ok ? size_t(lineBytes) : 0);
    for (int y = 0; ok && y < rows.height; ++y) {
        uint8_t const* source = rows.Row(y);
        // Without extra samples an 8-bit row already has the file's layout and is copied whole.
        if (rows.bytesPerChannel == 1 && extraCount == 0) {
            std::memcpy(line.data(), source, size_t(lineBytes));
        } else if (rows.bytesPerChannel == 1) {
            uint8_t const* e = extras.data.data() + size_t(y) * rows.width * extraCount;
            uint8_t* d = line.data();
            for (int x = 0; x < rows.width; ++x, source += 3) {
                *d++ = source[0];
                *d++ = source[1];
                *d++ = source[2];
                for (int k = 0; k < extraCount; ++k)
                    *d++ = *e++;
            }
        } else {
            // Every colour sample needs converting, so 16-bit rows go pixel by pixel even without
            // extras. The extra samples are copied raw, as Decode kept them.
            uint16_t const* s = reinterpret_cast<uint16_t const*>(source);
            uint16_t const* e = reinterpret_cast<uint16_t const*>(extras.data.data()) +
                                size_t(y) * rows.width * extraCount;
            uint16_t* d = reinterpret_cast<uint16_t*>(line.data());
            for (int x = 0; x < rows.width; ++x, s += 3) {
                *d++ = EngineSampleToFile(s[0]);
                *d++ = EngineSampleToFile(s[1]);
                *d++ = EngineSampleToFile(s[2]);
                for (int k = 0; k < extraCount; ++k)
                    *d++ = *e++;
            }
        }
        // Samples are passed in the host's byte order; libtiff swaps them where the file's order
        // differs.
        ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) == 1;
    }
    // Written explicitly because TIFFClose returns nothing and could not report a failure.
    ok = ok && TIFFWriteDirectory(tif) == 1;
    // Runs after a failure too, to release the handle. It may still write through WriteProc, so
    // Failed is asked afterwards.
    TIFFClose(tif);
    ok = ok && !file.Failed();
    // The append needs the finished file, with libtiff no longer writing to it.
    if (ok && fromTiff)
        ok = AppendTiffMetadataDirectory(file, properties.tiff.metadata);
    // Asked again, since the append has written to the file as well.
    return ok && !file.Failed();
}
