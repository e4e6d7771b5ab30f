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

bool WriteTiff(QString const& path, TiffSpec const& spec, SampleFunction const& sample)
{
    TIFF* tif = TIFFOpen(Local(path).c_str(), spec.bigEndian ? "wb" : "wl");
    if (!tif)
        return false;
    const int spp = spec.samplesPerPixel;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(spec.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(spec.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(spec.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sampleFormat);
    if (spec.predictor != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
    if (!spec.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(spec.extraSamples.size()), spec.extraSamples.data());
    if (spec.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(size_t(1) << spec.bitsPerSample);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = uint16_t(i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (spec.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    if (spec.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        if (spec.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (!spec.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(spec.iccProfile.size()), spec.iccProfile.data());
    if (spec.resolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(spec.resolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(spec.resolution));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
    if (spec.orientation > 0)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(spec.orientation));

    const bool separate = spec.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? spp : 1;
    const int perPixel = separate ? 1 : spp;
    const bool storable = spec.bitsPerSample % 8 == 0;
    bool ok = true;
    if (spec.tileSize > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(spec.tileSize));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(spec.tileSize));
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
        for (int s = 0; s < planes && ok; ++s)
            for (int ty = 0; ty < spec.height && ok; ty += spec.tileSize)
                for (int tx = 0; tx < spec.width && ok; tx += spec.tileSize) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < spec.tileSize && storable; ++y)
                        for (int x = 0; x < spec.tileSize; ++x) {
                            if (tx + x >= spec.width || ty + y >= spec.height)
                                continue;
                            for (int c = 0; c < perPixel; ++c)
                                Store(tile, (size_t(y) * spec.tileSize + x) * perPixel + c, spec.bitsPerSample,
                                      spec.sampleFormat, sample(tx + x, ty + y, separate ? s : c));
                        }
                    ok = TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(s)) >= 0;
                }
    } else {
        const uint32_t rows = spec.rowsPerStrip > 0 ? uint32_t(spec.rowsPerStrip)
                              : spec.compression == COMPRESSION_JPEG ? 16u
                                                                      : TIFFDefaultStripSize(tif, 0);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)) + 16);
        for (int s = 0; s < planes && ok; ++s)
            for (int y = 0; y < spec.height && ok; ++y) {
                std::fill(line.begin(), line.end(), 0);
                for (int x = 0; x < spec.width && storable; ++x)
                    for (int c = 0; c < perPixel; ++c)
                        Store(line, size_t(x) * perPixel + c, spec.bitsPerSample, spec.sampleFormat,
                              sample(x, y, separate ? s : c));
                ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), uint16_t(s)) == 1;
            }
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok;
}

bool WriteJpeg(QString const& path, JpegSpec const& spec, SampleFunction const& sample)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &memory, &size);
    cinfo.image_width = JDIMENSION(spec.width);
    cinfo.image_height = JDIMENSION(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.components == 3) {
        cinfo.comp_info[0].h_samp_factor = spec.horizontalSampling;
        cinfo.comp_info[0].v_samp_factor = spec.verticalSampling;
    }
    cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(spec.densityUnit);
    cinfo.X_density = UINT16(spec.xDensity);
    cinfo.Y_density = UINT16(spec.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    if (!spec.iccProfile.empty())
        jpeg_write_icc_profile(&cinfo, spec.iccProfile.data(), unsigned(spec.iccProfile.size()));
    if (!spec.comment.empty())
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<JOCTET const*>(spec.comment.data()),
                          unsigned(spec.comment.size()));
    std::vector<JSAMPLE> line(size_t(spec.width) * spec.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < spec.components; ++c)
                line[size_t(x) * spec.components + c] = JSAMPLE(sample(x, y, c));
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    const size_t keep = spec.truncateAt > 0 && spec.truncateAt < size ? spec.truncateAt : size_t(size);
    std::FILE* f = std::fopen(Local(path).c_str(), "wb");
    bool ok = f && std::fwrite(memory, 1, keep, f) == keep;
    if (f)
        ok = std::fclose(f) == 0 && ok;
    std::free(memory);
    return ok;
}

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

std::vector<uint8_t> ReadFileBytes(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::vector<uint8_t>(b.begin(), b.end());
}

} // namespace ImageFileFixtures
