/*
 * Writes small TIFF and JPEG files from a layout and a function that gives each sample, and
 * decodes files into plain structs for comparison. The profile makers return bytes that can go
 * straight into a layout's iccProfile. TIFF samples are handled in the machine's own byte order,
 * and libtiff swaps them when the file's order differs. A failure to open or write comes back as
 * false or an unset ok, while a fatal libjpeg error ends the process through its standard handler.
 */
#include "ImageFileFixtures.h"

#include <cstdio>
#include <cstring>

#include <QFile>

#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

namespace ImageFileFixtures {

namespace {

std::string Local(QString const& path)
{
    return QFile::encodeName(path).toStdString();
}

// index counts samples, not bytes. Floats are scaled so that 65535 becomes 1.0; a depth without a
// branch here leaves the buffer as it was.
void Store(std::vector<uint8_t>& line, size_t index, int bits, uint16_t format, uint32_t v)
{
    if (bits == 8) {
        line[index] = uint8_t(v);
    } else if (bits == 16) {
        const uint16_t s = uint16_t(v);
        std::memcpy(line.data() + index * 2, &s, 2);
    } else if (bits == 32 && format == SAMPLEFORMAT_IEEEFP) {
        const float f = float(v) / 65535.0f;
        std::memcpy(line.data() + index * 4, &f, 4);
    } else if (bits == 32) {
        std::memcpy(line.data() + index * 4, &v, 4);
    }
}

} // namespace

bool WriteTiff(QString const& path, TiffSpec const& layout, SampleFunction const& sample)
{
    // In libtiff's mode string b and l choose big or little endian, so this b does not mean
    // binary.
    TIFF* tif = TIFFOpen(Local(path).c_str(), layout.bigEndian ? "wb" : "wl");
    if (!tif)
        return false;
    const int spp = layout.samplesPerPixel;
    // TIFFSetField takes variable arguments and reads each by the tag's own type, so the casts
    // must match that type.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    // The predictor tag belongs to the codec, so it can be set only after the compression.
    if (layout.predictor != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
    if (!layout.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(layout.extraSamples.size()), layout.extraSamples.data());
    // A grey ramp shared by all three colours: at 8 bits entry 255 becomes 255 * 257 = 65535.
    // libtiff takes the table length from the bits per sample, so that tag must be set first.
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(size_t(1) << layout.bitsPerSample);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = uint16_t(i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (layout.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    // With JPEGCOLORMODE_RGB the caller hands over RGB and the codec converts it to YCbCr. This
    // can change the line and tile sizes libtiff reports, so it must come before the buffers are
    // sized.
    if (layout.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        if (layout.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (!layout.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(layout.iccProfile.size()), layout.iccProfile.data());
    if (layout.resolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(layout.resolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(layout.resolution));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
    if (layout.orientation > 0)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(layout.orientation));

    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? spp : 1;
    const int perPixel = separate ? 1 : spp;
    // Depths such as 1 or 4 bits are not packed here: sample is never called and the buffers
    // handed to libtiff stay zero.
    const bool storable = layout.bitsPerSample % 8 == 0;
    bool ok = true;
    if (layout.tileSize > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(layout.tileSize));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(layout.tileSize));
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
        for (int s = 0; s < planes && ok; ++s)
            for (int ty = 0; ty < layout.height && ok; ty += layout.tileSize)
                for (int tx = 0; tx < layout.width && ok; tx += layout.tileSize) {
                    // Tiles at the right and bottom edge are full size too, so the part past the
                    // image stays zero: with width 20 and tiles of 16, the second tile uses only 4
                    // columns.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < layout.tileSize && storable; ++y)
                        for (int x = 0; x < layout.tileSize; ++x) {
                            if (tx + x >= layout.width || ty + y >= layout.height)
                                continue;
                            for (int c = 0; c < perPixel; ++c)
                                Store(tile, (size_t(y) * layout.tileSize + x) * perPixel + c, layout.bitsPerSample,
                                      layout.sampleFormat, sample(tx + x, ty + y, separate ? s : c));
                        }
                    ok = TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(s)) >= 0;
                }
    } else {
        // The rows of a JPEG strip must be a multiple of 8, or of 16 when chroma is halved
        // vertically, so 16 suits both.
        const uint32_t rows = layout.rowsPerStrip > 0 ? uint32_t(layout.rowsPerStrip)
                              : layout.compression == COMPRESSION_JPEG ? 16u
                                                                      : TIFFDefaultStripSize(tif, 0);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)) + 16);
        for (int s = 0; s < planes && ok; ++s)
            for (int y = 0; y < layout.height && ok; ++y) {
                // Cleared for each row because libtiff may alter the buffer while encoding it.
                std::fill(line.begin(), line.end(), 0);
                for (int x = 0; x < layout.width && storable; ++x)
                    for (int c = 0; c < perPixel; ++c)
                        Store(line, size_t(x) * perPixel + c, layout.bitsPerSample, layout.sampleFormat,
                              sample(x, y, separate ? s : c));
                ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), uint16_t(s)) == 1;
            }
    }
    // Written explicitly because TIFFClose returns nothing and could not report a failure.
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok;
}

// Compresses into memory first, so that the file can be cut off at an exact byte.
bool WriteJpeg(QString const& path, JpegSpec const& layout, SampleFunction const& sample)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &memory, &size);
    cinfo.image_width = JDIMENSION(layout.width);
    cinfo.image_height = JDIMENSION(layout.height);
    cinfo.input_components = layout.components;
    // jpeg_set_defaults derives the stored colour space from this, so it must be set first. The
    // sampling factors and header fields must come after that call, or the defaults would
    // overwrite them.
    cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, layout.quality, TRUE);
    // The other two components keep a factor of 1, so 2 by 2 here halves the chroma in both
    // directions and 1 by 1 keeps it at full size.
    if (layout.components == 3) {
        cinfo.comp_info[0].h_samp_factor = layout.horizontalSampling;
        cinfo.comp_info[0].v_samp_factor = layout.verticalSampling;
    }
    cinfo.write_JFIF_header = layout.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(layout.densityUnit);
    cinfo.X_density = UINT16(layout.xDensity);
    cinfo.Y_density = UINT16(layout.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers must go between the start of compression and the first scanline.
    if (!layout.iccProfile.empty())
        jpeg_write_icc_profile(&cinfo, layout.iccProfile.data(), unsigned(layout.iccProfile.size()));
    if (!layout.comment.empty())
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<JOCTET const*>(layout.comment.data()),
                          unsigned(layout.comment.size()));
    std::vector<JSAMPLE> line(size_t(layout.width) * layout.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < layout.components; ++c)
                line[size_t(x) * layout.components + c] = JSAMPLE(sample(x, y, c));
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    const size_t keep = layout.truncateAt > 0 && layout.truncateAt < size ? layout.truncateAt : size_t(size);
    std::FILE* f = std::fopen(Local(path).c_str(), "wb");
    bool ok = f && std::fwrite(memory, 1, keep, f) == keep;
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and an error on the last flush counts too.
    if (f)
        ok = std::fclose(f) == 0 && ok;
    std::free(memory);
    return ok;
}

// The header fields are filled for any file that opens. Samples are decoded only from stripped,
// contiguous data of 8 or 16 bits; otherwise ok stays false.
TiffContents ReadTiff(QString const& path)
{
    TiffContents out;
    TIFF* tif = TIFFOpen(Local(path).c_str(), "r");
    if (!tif)
        return out;
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, spp = 0, compression = 0, photometric = 0, planar = 0, predictor = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    out.width = int(w);
    out.height = int(h);
    out.bitsPerSample = bps;
    out.samplesPerPixel = spp;
    out.compression = compression;
    out.photometric = photometric;
    out.planar = planar;
    out.predictor = predictor;
    out.bigEndian = TIFFIsBigEndian(tif);
    uint32_t iccCount = 0;
    void* icc = nullptr;
    // The profile bytes belong to the open TIFF, so they are copied before it is closed.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccCount, &icc) && icc)
        out.iccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccCount);
    bool ok = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && (bps == 8 || bps == 16);
    std::vector<uint8_t> line(ok ? size_t(TIFFScanlineSize(tif)) : 0);
    out.samples.reserve(size_t(w) * h * spp);
    for (uint32_t y = 0; ok && y < h; ++y) {
        ok = TIFFReadScanline(tif, line.data(), y, 0) == 1;
        for (size_t i = 0; ok && i < size_t(w) * spp; ++i) {
            if (bps == 8) {
                out.samples.push_back(line[i]);
            } else {
                uint16_t v;
                std::memcpy(&v, line.data() + i * 2, 2);
                out.samples.push_back(v);
            }
        }
    }
    TIFFClose(tif);
    out.ok = ok;
    return out;
}

// ok stays false only when the file cannot be opened. libjpeg merely warns about image data that
// ends early, so ok does not tell a shortened file from a whole one.
JpegContents ReadJpeg(QString const& path)
{
    JpegContents out;
    std::FILE* f = std::fopen(Local(path).c_str(), "rb");
    if (!f)
        return out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // Markers are kept only if asked for before the header is read; the profile and comments below
    // come from these.
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    for (int i = 0; i < 16; ++i)
        jpeg_save_markers(&cinfo, JPEG_APP0 + i, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    out.width = int(cinfo.image_width);
    out.height = int(cinfo.image_height);
    out.jfif = cinfo.saw_JFIF_marker;
    out.densityUnit = cinfo.density_unit;
    out.xDensity = cinfo.X_density;
    out.yDensity = cinfo.Y_density;
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength)) {
        out.iccProfile.assign(icc, icc + iccLength);
        std::free(icc);
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_COM)
            out.comments.emplace_back(reinterpret_cast<char const*>(m->data), m->data_length);
    // Starts true and is cleared by any divisor other than 1; libjpeg writes all ones at quality
    // 100.
    out.allQuantisationValuesOne = true;
    for (int t = 0; t < NUM_QUANT_TBLS; ++t)
        if (cinfo.quant_tbl_ptrs[t])
            for (int k = 0; k < DCTSIZE2; ++k)
                if (cinfo.quant_tbl_ptrs[t]->quantval[k] != 1)
                    out.allQuantisationValuesOne = false;
    out.noSubsampling = true;
    for (int c = 0; c < cinfo.num_components; ++c)
        if (cinfo.comp_info[c].h_samp_factor != 1 || cinfo.comp_info[c].v_samp_factor != 1)
            out.noSubsampling = false;
    // Must be set between reading the header and starting. libjpeg turns YCbCr and grey into RGB
    // but not CMYK, so a CMYK file must not be passed in.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.rgb.resize(size_t(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    out.ok = true;
    return out;
}

namespace {
// Takes over the profile and closes it, also on failure; a null profile gives an empty result. The
// first save call has no buffer and only asks for the size.
std::vector<uint8_t> SaveProfile(cmsHPROFILE profile)
{
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}
} // namespace

// One curve serves all three channels and is freed once. The profile holds its own copy, so the
// curve may go before the profile is saved.
std::vector<uint8_t> MakeRgbProfile()
{
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile)
        cmsSetHeaderRenderingIntent(profile, INTENT_RELATIVE_COLORIMETRIC);
    return SaveProfile(profile);
}

std::vector<uint8_t> MakeGreyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SaveProfile(profile);
}

// An empty result means either an empty file or one that could not be opened.
std::vector<uint8_t> ReadFileBytes(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::vector<uint8_t>(b.begin(), b.end());
}

} // namespace ImageFileFixtures
