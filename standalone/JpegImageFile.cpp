#include "standalone/JpegImageFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "standalone/ImageIOException.h"
#include "standalone/ReplacementFile.h"

// libjpeg reports fatal errors through error_exit, which must not return: it
// jumps back to the setjmp of the function that called into libjpeg. Those
// functions and every callback libjpeg makes hold no objects with
// destructors, so the jump skips nothing that needs cleaning up.

namespace {

// What a warning of the decoder means at the step it comes in.
enum class JpegPhase {
    // Reading the header: a warning concerns a marker segment, never pixels.
    Header,
    // Decoding the scans: every warning (data that ends early, a bad Huffman
    // code, a marker inside the data, lost restart markers, a broken
    // progression) means pixels that are lost or invented.
    Pixels,
    // After the last row: only a file that ends early is damaged.
    Trailer,
};

struct JpegErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    JpegPhase phase = JpegPhase::Header;
    // The decoder's text of the warning that marked the data as damaged.
    char damage[JMSG_LENGTH_MAX] = {};
};

void ExitOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// A warning that means damaged pixels ends the decoding at once, through the
// same jump as an error: the first damaged row is the last one decoded.
// Nothing is printed.
void NoteMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    manager->base.num_warnings++;
    const bool damaged = manager->phase == JpegPhase::Pixels || manager->base.msg_code == JWRN_JPEG_EOF;
    if (damaged && manager->phase != JpegPhase::Header) {
        manager->base.format_message(cinfo, manager->damage);
        std::longjmp(manager->jump, 1);
    }
}

void PrintNothing(j_common_ptr)
{
}

void InstallErrorManager(JpegErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = ExitOnError;
    manager.base.emit_message = NoteMessage;
    manager.base.output_message = PrintNothing;
}

bool StartsWith(jpeg_saved_marker_ptr m, char const* id, size_t n)
{
    return m->data_length >= n && std::memcmp(m->data, id, n) == 0;
}

const QString kDecodeFailure = QStringLiteral("Error loading image (CreateCGImageFromFile).");

// A file that ends early during its header is not a readable image either.
bool EndedEarly(JpegErrorManager const& manager)
{
    return manager.base.num_warnings > 0 && manager.base.msg_code == JWRN_JPEG_EOF;
}

class JpegDecoder final : public ImageDecoder
{
public:
    JpegDecoder()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        InstallErrorManager(error);
        cinfo.err = &error.base;
    }

    ~JpegDecoder() override
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file)
            std::fclose(file);
        std::free(icc);
    }

    // Reads the header and the saved segments; false when it cannot.
    bool ReadHeader(std::FILE* f)
    {
        file = f;
        if (setjmp(error.jump))
            return false;
        jpeg_create_decompress(&cinfo);
        created = true;
        jpeg_stdio_src(&cinfo, file);
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        for (int i = 0; i < 16; ++i)
            jpeg_save_markers(&cinfo, JPEG_APP0 + i, 0xFFFF);
        if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || EndedEarly(error))
            return false;
        if (!jpeg_read_icc_profile(&cinfo, &icc, &iccLength)) {
            icc = nullptr;
            iccLength = 0;
        }
        return true;
    }

    void TakeProperties(ImageProperties& properties) const
    {
        properties = ImageProperties();
        properties.kind = ImageFileKind::Jpeg;
        if (icc && iccLength > 0)
            properties.iccProfile.assign(icc, icc + iccLength);
        JpegProperties& p = properties.jpeg;
        p.jfif = cinfo.saw_JFIF_marker;
        p.jfifMajorVersion = cinfo.JFIF_major_version;
        p.jfifMinorVersion = cinfo.JFIF_minor_version;
        p.densityUnit = cinfo.density_unit;
        p.xDensity = cinfo.X_density;
        p.yDensity = cinfo.Y_density;
        bool iccSeen = false;
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 && StartsWith(m, "JFIF\0", 5))
                continue;
            if (m->marker == JPEG_APP0 + 2 && StartsWith(m, "ICC_PROFILE\0", 12)) {
                if (!iccSeen)
                    p.iccProfileIndex = p.markers.size();
                iccSeen = true;
                continue;
            }
            if (m->marker == JPEG_APP0 + 2 && StartsWith(m, "MPF\0", 4))
                continue;
            if (m->marker == JPEG_APP0 + 14 && StartsWith(m, "Adobe", 5))
                continue;
            p.markers.push_back(JpegMarker{int(m->marker), std::vector<uint8_t>(m->data, m->data + m->data_length)});
        }
        if (!iccSeen)
            p.iccProfileIndex = p.markers.size();
    }

    SourceImageLayout Layout() const override
    {
        SourceImageLayout layout;
        layout.width = int(cinfo.image_width);
        layout.height = int(cinfo.image_height);
        layout.rgb = cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB;
        layout.bitsPerSample = cinfo.data_precision;
        layout.samplesPerPixel = layout.rgb ? 3 : cinfo.num_components;
        return layout;
    }

    void Decode(PixelRows const& rows, ExtraSamples& extras) override
    {
        extras = ExtraSamples();
        if (rows.bytesPerChannel != 1 || rows.width != int(cinfo.image_width) ||
            rows.height != int(cinfo.image_height))
            throw ImageIOException(kDecodeFailure);
        if (!DecodeRows(rows)) {
            if (error.damage[0])
                throw ImageIOException(DamagedImageMessage(QString::fromLatin1(error.damage)));
            throw ImageIOException(kDecodeFailure);
        }
    }

private:
    bool DecodeRows(PixelRows const& rows)
    {
        if (setjmp(error.jump))
            return false;
        cinfo.out_color_space = JCS_RGB;
        // A multi-scan file is read whole by the start: its warnings concern
        // pixels as well.
        error.phase = JpegPhase::Pixels;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_components != 3 || cinfo.output_width != JDIMENSION(rows.width) ||
            cinfo.output_height != JDIMENSION(rows.height))
            return false;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = rows.Row(int(cinfo.output_scanline));
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
                return false;
        }
        error.phase = JpegPhase::Trailer;
        jpeg_finish_decompress(&cinfo);
        return true;
    }

    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    std::FILE* file = nullptr;
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
};

// The compressed data goes to the replacement file through a 64 KB buffer.
struct JpegDestination
{
    jpeg_destination_mgr base;
    ReplacementFile* file;
    JOCTET buffer[65536];
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = sizeof d->buffer;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (!d->file->Write(d->buffer, sizeof d->buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
    const size_t used = sizeof d->buffer - d->base.free_in_buffer;
    if (used > 0 && !d->file->Write(d->buffer, used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct JpegEncoding
{
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    JpegDestination destination;
    ConstPixelRows rows;
    ImageProperties const* properties;
    JSAMPLE* line; // 8-bit scratch line for 16-bit rows
};

void WriteIccProfile(JpegEncoding& e)
{
    std::vector<uint8_t> const& icc = e.properties->iccProfile;
    if (!icc.empty())
        jpeg_write_icc_profile(&e.cinfo, icc.data(), unsigned(icc.size()));
}

bool Compress(JpegEncoding& e)
{
    jpeg_compress_struct& cinfo = e.cinfo;
    if (setjmp(e.error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    e.destination.base.init_destination = InitDestination;
    e.destination.base.empty_output_buffer = EmptyOutputBuffer;
    e.destination.base.term_destination = TermDestination;
    cinfo.dest = &e.destination.base;

    cinfo.image_width = JDIMENSION(e.rows.width);
    cinfo.image_height = JDIMENSION(e.rows.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    ImageProperties const& p = *e.properties;
    if (p.kind == ImageFileKind::Jpeg) {
        cinfo.write_JFIF_header = p.jpeg.jfif ? TRUE : FALSE;
        cinfo.JFIF_major_version = p.jpeg.jfifMajorVersion;
        cinfo.JFIF_minor_version = p.jpeg.jfifMinorVersion;
        cinfo.density_unit = p.jpeg.densityUnit;
        cinfo.X_density = p.jpeg.xDensity;
        cinfo.Y_density = p.jpeg.yDensity;
    }
    jpeg_start_compress(&cinfo, TRUE);

    if (p.kind == ImageFileKind::Jpeg) {
        std::vector<JpegMarker> const& markers = p.jpeg.markers;
        for (size_t i = 0; i <= markers.size(); ++i) {
            if (i == p.jpeg.iccProfileIndex)
                WriteIccProfile(e);
            if (i < markers.size())
                jpeg_write_marker(&cinfo, markers[i].code, markers[i].data.data(), unsigned(markers[i].data.size()));
        }
    } else {
        WriteIccProfile(e);
    }

    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        JSAMPROW row;
        if (e.rows.bytesPerChannel == 1) {
            // libjpeg reads the rows it is given and never changes them.
            row = const_cast<JSAMPLE*>(e.rows.Row(y));
        } else {
            uint16_t const* s = reinterpret_cast<uint16_t const*>(e.rows.Row(y));
            for (int i = 0; i < e.rows.width * 3; ++i)
                e.line[i] = JSAMPLE((uint32_t(s[i]) * 255u + 16384u) >> 15);
            row = e.line;
        }
        if (jpeg_write_scanlines(&cinfo, &row, 1) != 1)
            longjmp(e.error.jump, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::unique_ptr<ImageDecoder> OpenJpegImage(int descriptor, ImageProperties& properties)
{
    std::FILE* f = ::fdopen(descriptor, "rb");
    if (!f) {
        ::close(descriptor);
        return nullptr;
    }
    auto decoder = std::make_unique<JpegDecoder>();
    if (!decoder->ReadHeader(f))
        return nullptr;
    decoder->TakeProperties(properties);
    return decoder;
}

bool WriteJpegImage(ReplacementFile& file, ConstPixelRows const& rows, ImageProperties const& properties)
{
    if (rows.width <= 0 || rows.height <= 0 || rows.width > JPEG_MAX_DIMENSION || rows.height > JPEG_MAX_DIMENSION ||
        !(rows.bytesPerChannel == 1 || rows.bytesPerChannel == 2))
        return false;
    std::vector<JSAMPLE> line(rows.bytesPerChannel == 2 ? size_t(rows.width) * 3 : 0);
    auto encoding = std::make_unique<JpegEncoding>();
    JpegEncoding& e = *encoding;
    std::memset(&e.cinfo, 0, sizeof e.cinfo);
    InstallErrorManager(e.error);
    e.cinfo.err = &e.error.base;
    e.destination.file = &file;
    e.rows = rows;
    e.properties = &properties;
    e.line = line.data();
    return Compress(e) && !file.Failed();
}
