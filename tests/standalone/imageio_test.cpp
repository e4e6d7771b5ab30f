/*
 * Drives ImageIO through real TIFF and JPEG files in a temporary directory. The usual path is to
 * write a file from a pattern function, read it with ImageIO, copy the input buffer to the output
 * buffer, write it back, and reopen the result with a reader other than ImageIO. The copy has to
 * come after ReadImage and before WriteImage. Sixteen-bit samples run from 0 to 65535 in a file
 * and from 0 to 32768 in the buffers, so expected values at that depth pass through the same
 * mapping. The metadata tests at the end are built only where Exiv2 is present.
 */
#include <cstring>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include "support/ImageFileFixtures.h"
#include "support/TestHostMemory.h"
#include "standalone/ImageDecoder.h"
#include "standalone/ImageIO.h"
#include "standalone/ReplacementFile.h"
#include "standalone/TiffImageFile.h"
#include "standalone/XmpToolkit.h"

using namespace ImageFileFixtures;

namespace {

// A pattern that reaches every value, for the lossless formats.
uint32_t Pattern8(int x, int y, int c)
{
    // The factors are odd, so stepping along any one axis runs through all 256 values before
    // repeating. Neighbouring pixels and channels differ, which makes a shifted row or swapped
    // channel show. Pixel (11, 0) channel 2 gives 407 + 142 + 13 = 562, which wraps to 50.
    return uint32_t(x * 37 + y * 11 + c * 71 + 13) % 256u;
}

// The 16-bit pattern starts with the values whose mapping matters.
uint32_t Pattern16(int x, int y, int c)
{
    // Indexed by x, then by channel, for the first two pixels of row 0. The top pair 65535 and
    // 65534 share one engine value, and 32767 lies next to the middle of the range. Channels here
    // must stay below 3.
    static const uint32_t first[2][3] = {{65535, 65534, 32767}, {0, 1, 65533}};
    if (y == 0 && x < 2)
        return first[x][c];
    return uint32_t(x * 4099 + y * 257 + c * 9973) % 65536u;
}

// A smooth pattern, for the lossy formats.
uint32_t Smooth(int x, int y, int c)
{
    // The mask wraps values above 255, and such a jump would be a hard edge that JPEG blurs. The
    // largest picture compared sample by sample is 48 by 32, where the maximum is 94 + 62 + 60 =
    // 216, so no wrap occurs there.
    return uint32_t(x * 2 + y * 2 + c * 30) & 0xFFu;
}

// Reads one sample as a number whatever the depth, in the buffer's own scale: 16-bit results are
// engine values, not file values.
uint32_t Sample(MVImageBuffer const& b, int x, int y, int c)
{
    uint8_t const* p = b.PixelAddress(x, y);
    if (b.bytesPerChannel == 1)
        return p[c];
    // The copy through memcpy makes no assumption about the alignment of the pixel address. The
    // offset is in bytes, so channel 2 of a 16-bit pixel starts at byte 4.
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
}

// The counterpart of Sample. The value must already be in the buffer's scale, since nothing is
// converted here and higher bits are simply cut off.
void SetSample(MVImageBuffer& b, int x, int y, int c, uint32_t v)
{
    uint8_t* p = b.PixelAddress(x, y);
    if (b.bytesPerChannel == 1) {
        p[c] = uint8_t(v);
    } else {
        const uint16_t s = uint16_t(v);
        std::memcpy(p + 2 * c, &s, 2);
    }
}

// Stands in for a rendering step that changes nothing. An image must have been read first, because
// the input buffer is dereferenced and the output buffer is made to match it.
void CopyInputToOutput(ImageIO& io)
{
    MVImageBuffer const& in = *io.inputBuffer;
    MVImageBuffer& out = *io.GetoutputMVImageBuffer();
    // Each row is addressed through its own buffer and only the pixel bytes are copied, so padding
    // at the row ends is neither relied on nor carried over.
    for (int y = 0; y < in.rect.Height(); ++y)
        std::memcpy(out.PixelAddress(0, y), in.PixelAddress(0, y), size_t(in.rect.Width()) * in.pixelBytes);
}

// Turns the outcome of a read into text, so that success and refusal can be compared in one line.
// A fresh ImageIO is used each time. Only ImageIOException is caught; another exception type
// leaves this function and fails the test.
QString MessageOfRead(QString const& path)
{
    ImageIO io;
    try {
        io.ReadImage(path);
    } catch (ImageIOException const& e) {
        return e.message;
    }
    return QStringLiteral("(read)");
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory,
// which is deleted with the fixture.
class ImageIOTest : public ::testing::Test
{
protected:
    // An injected fault is not tied to one ImageIO object. A failed ASSERT returns from the test
    // early and skips its own clearing, so this call keeps the fault from reaching the next test.
    void TearDown() override { ReplacementFileFaults::Clear(); }
    QString Path(QString const& name) const { return dir.filePath(name); }
    // Hidden and system entries are listed as well, so a temporary file left behind by a write
    // shows up even if its name starts with a dot. The default order is by name, which the
    // comparisons rely on.
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir;
};

} // namespace

// The file scale has 65536 values and the engine scale 32769, so only the way from engine to file
// and back can be exact. The other way loses detail: 65534 becomes 32768 and returns as 65535, and
// 32767 becomes 16384 and returns as 32768.
TEST(ImageIOSampleScale, SixteenBitMappingBothWays)
{
    EXPECT_EQ(FileSampleToEngine(0), 0);
    EXPECT_EQ(FileSampleToEngine(32767), 16384);
    EXPECT_EQ(FileSampleToEngine(65534), 32768);
    EXPECT_EQ(FileSampleToEngine(65535), 32768);
    EXPECT_EQ(EngineSampleToFile(0), 0);
    EXPECT_EQ(EngineSampleToFile(16384), 32768);
    EXPECT_EQ(EngineSampleToFile(32768), 65535);
    // Every engine value survives a round trip through the file's scale.
    for (uint32_t v = 0; v <= 32768; ++v)
        ASSERT_EQ(FileSampleToEngine(EngineSampleToFile(v)), v) << v;
}

TEST_F(ImageIOTest, FileKindComesFromTheLowerCasedSuffix)
{
    // Mixed case in both suffixes shows that the comparison ignores case.
    ASSERT_TRUE(WriteTiff(Path("photo.TIF"), TiffSpec(), Pattern8));
    ASSERT_TRUE(WriteJpeg(Path("photo.Jpeg"), JpegSpec(), Smooth));
    EXPECT_EQ(MessageOfRead(Path("photo.TIF")), "(read)");
    EXPECT_EQ(MessageOfRead(Path("photo.Jpeg")), "(read)");
    // Refused before the file is opened: it does not even exist.
    EXPECT_EQ(MessageOfRead(Path("photo.png")), "Unsupported image format.");
    // A name with no suffix at all gets the same refusal as an unknown one.
    EXPECT_EQ(MessageOfRead(Path("photo")), "Unsupported image format.");

    ImageIO io;
    io.ReadImage(Path("photo.TIF"));
    EXPECT_EQ(io.fileName, "photo.TIF");
    // The output buffer is filled first, so that the suffix is the one thing left for the write to
    // refuse.
    CopyInputToOutput(io);
    try {
        io.WriteImage(Path("photo.png"));
        // Reached only if the write did not throw. Without it, a write that wrongly succeeded
        // would pass the try block unnoticed.
        ADD_FAILURE() << "written";
    } catch (ImageIOException const& e) {
        EXPECT_EQ(e.message, "Unsupported image format.");
    }
    EXPECT_FALSE(QFile::exists(Path("photo.png")));
}

TEST_F(ImageIOTest, EveryStorageLayoutReadsLikeContiguousStrips)
{
    // One way of laying out the same picture in a file. A tile size of 0 marks the strip cases,
    // and predictor 1 means none while 2 means horizontal differencing, in which each sample is
    // stored as the difference from its left neighbour.
    struct Case
    {
        char const* name;
        int bits;
        uint16_t planar;
        int tile;
        uint16_t compression;
        uint16_t predictor;
        int rowsPerStrip;
        bool bigEndian;
    };
    const Case cases[] = {
        {"8-bit strips", 8, PLANARCONFIG_CONTIG, 0, COMPRESSION_NONE, 1, 0, false},
        {"8-bit three-row strips", 8, PLANARCONFIG_CONTIG, 0, COMPRESSION_NONE, 1, 3, false},
        {"8-bit planes", 8, PLANARCONFIG_SEPARATE, 0, COMPRESSION_NONE, 1, 4, false},
        {"8-bit tiles", 8, PLANARCONFIG_CONTIG, 16, COMPRESSION_NONE, 1, 0, false},
        {"8-bit tiled planes", 8, PLANARCONFIG_SEPARATE, 16, COMPRESSION_LZW, 1, 0, false},
        {"8-bit LZW with predictor", 8, PLANARCONFIG_CONTIG, 0, COMPRESSION_LZW, 2, 5, false},
        {"8-bit Deflate", 8, PLANARCONFIG_CONTIG, 0, COMPRESSION_ADOBE_DEFLATE, 1, 0, false},
        {"8-bit PackBits", 8, PLANARCONFIG_CONTIG, 0, COMPRESSION_PACKBITS, 1, 0, false},
        {"8-bit big-endian", 8, PLANARCONFIG_CONTIG, 0, COMPRESSION_NONE, 1, 0, true},
        {"16-bit strips", 16, PLANARCONFIG_CONTIG, 0, COMPRESSION_NONE, 1, 0, false},
        {"16-bit planes", 16, PLANARCONFIG_SEPARATE, 0, COMPRESSION_LZW, 1, 2, false},
        {"16-bit tiles", 16, PLANARCONFIG_CONTIG, 16, COMPRESSION_ADOBE_DEFLATE, 2, 0, false},
        {"16-bit tiled planes", 16, PLANARCONFIG_SEPARATE, 16, COMPRESSION_NONE, 1, 0, false},
        {"16-bit big-endian", 16, PLANARCONFIG_CONTIG, 0, COMPRESSION_LZW, 2, 0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec layout;
        // Neither side is a multiple of 16, so the tiled cases end in partial tiles: 37 columns
        // leave 5 in the third tile and 21 rows leave 5 in the second. Strips of 2, 4 or 5 rows
        // likewise leave a last strip of a single row.
        layout.width = 37;
        layout.height = 21;
        layout.bitsPerSample = c.bits;
        layout.planar = c.planar;
        layout.tileSize = c.tile;
        layout.compression = c.compression;
        layout.predictor = c.predictor;
        layout.rowsPerStrip = c.rowsPerStrip;
        layout.bigEndian = c.bigEndian;
        auto pattern = c.bits == 8 ? Pattern8 : Pattern16;
        const QString path = Path("layout.tif");
        ASSERT_TRUE(WriteTiff(path, layout, pattern));
        ImageIO io;
        io.ReadImage(path);
        ASSERT_TRUE(io.inputBuffer);
        MVImageBuffer const& b = *io.inputBuffer;
        EXPECT_EQ(b.rect, IntRect(0, 0, 37, 21));
        EXPECT_EQ(b.channels, 3);
        EXPECT_EQ(b.bytesPerChannel, c.bits / 8);
        // Rows are padded to a multiple of 4 bytes. At 8 bits a row has 37 * 3 = 111 bytes of
        // pixels and needs at least 112; at 16 bits it has 222 and needs at least 224.
        EXPECT_EQ(b.rowBytes % 4, 0);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t v = pattern(x, y, ch);
                    // Eight-bit samples must arrive unchanged, 16-bit ones in the engine's scale.
                    // The first mismatch stops the test, so a wrong layout gives one message and
                    // not thousands.
                    ASSERT_EQ(Sample(b, x, y, ch), c.bits == 8 ? v : FileSampleToEngine(v)) << x << "," << y;
                }
    }
}

// JPEG inside TIFF holds luminance and colour difference samples, so the read has to convert them
// to RGB. The comparison allows a difference of 8 per sample because the compression is lossy.
TEST_F(ImageIOTest, JpegDataInATiffFileReadsAsRgb)
{
    TiffSpec layout;
    layout.width = 40;
    layout.height = 32;
    layout.photometric = PHOTOMETRIC_YCBCR;
    layout.compression = COMPRESSION_JPEG;
    ASSERT_TRUE(WriteTiff(Path("jpeg.tif"), layout, Smooth));
    ImageIO io;
    io.ReadImage(Path("jpeg.tif"));
    MVImageBuffer const& b = *io.inputBuffer;
    // Stops here on a wrong size, since the loops below address pixels by the expected width and
    // height.
    ASSERT_EQ(b.rect, IntRect(0, 0, 40, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(int(Sample(b, x, y, c)), int(Smooth(x, y, c)), 8) << x << "," << y << "," << c;

    // Written back losslessly: JPEG is not a compression this program writes.
    CopyInputToOutput(io);
    io.WriteImage(Path("jpeg.tif"));
    // The colour description has to change along with the compression: what is written now are RGB
    // samples, and a tag still naming YCbCr would make readers convert them again.
    const TiffContents t = ReadTiff(Path("jpeg.tif"));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.compression, COMPRESSION_LZW);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(t.samplesPerPixel, 3);
}

// The colour is read as stored and the opacity kept aside: an unchanged
// rewrite gives the file back with its opacity bit for bit, a rendered one
// with the new colour under the same opacity.
TEST_F(ImageIOTest, OpacityIsKeptAsItCame)
{
    struct Case
    {
        char const* name;
        int bits;
        uint16_t planar;
        // The kinds of the samples beyond the three colours, in file order. The length also sets
        // the number of samples per pixel, so two entries make a five-sample file.
        std::vector<uint16_t> extra;
    };
    const Case cases[] = {
        {"straight", 8, PLANARCONFIG_CONTIG, {EXTRASAMPLE_UNASSALPHA}},
        {"straight planes", 8, PLANARCONFIG_SEPARATE, {EXTRASAMPLE_UNASSALPHA}},
        {"premultiplied", 8, PLANARCONFIG_CONTIG, {EXTRASAMPLE_ASSOCALPHA}},
        {"unspecified", 8, PLANARCONFIG_CONTIG, {EXTRASAMPLE_UNSPECIFIED}},
        {"opacity and one more", 8, PLANARCONFIG_CONTIG, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}},
        {"straight 16-bit", 16, PLANARCONFIG_CONTIG, {EXTRASAMPLE_UNASSALPHA}},
        {"straight 16-bit planes", 16, PLANARCONFIG_SEPARATE, {EXTRASAMPLE_UNASSALPHA}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec layout;
        layout.bitsPerSample = c.bits;
        layout.samplesPerPixel = 3 + int(c.extra.size());
        layout.planar = c.planar;
        layout.extraSamples = c.extra;
        // Multiplying by 257 stretches 0..255 exactly over 0..65535, as 255 * 257 = 65535. The
        // colour 200 becomes 51400 at 16 bits.
        const uint32_t scale = c.bits == 8 ? 1 : 257;
        // Every opacity value differs, so that a shifted or rescaled channel shows.
        auto sample = [&](int x, int y, int ch) -> uint32_t {
            // The channel number enters the formula, so two extra samples hold different data and
            // an exchange between them is noticed.
            if (ch >= 3)
                return c.bits == 8 ? uint32_t(x * 13 + y * 50 + ch * 7) % 256u : uint32_t(x * 3001 + y * 12007 + ch) % 65536u;
            // A flat colour under varying opacity exposes any multiplying or dividing by it. In
            // the 8-bit cases the opacity at (0, 0) is 3 * 7 = 21, which would move 200 far away.
            return 200 * scale;
        };
        // Colour goes through the engine's scale (not bit for bit at 16 bits).
        auto viaEngine = [&](uint32_t v) { return c.bits == 8 ? v : uint32_t(EngineSampleToFile(FileSampleToEngine(v))); };
        const QString path = Path("alpha.tif");
        ASSERT_TRUE(WriteTiff(path, layout, sample));
        ImageIO io;
        io.ReadImage(path);
        MVImageBuffer const& b = *io.inputBuffer;
        EXPECT_EQ(b.channels, 3);
        // Colour as stored, whatever the opacity.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(Sample(b, 0, 0, ch), c.bits == 8 ? 200u : FileSampleToEngine(200 * 257));
        // Counts only the samples after the colours, while the input buffer itself stays at three
        // channels.
        EXPECT_EQ(io.extraSamples.count, int(c.extra.size()));

        // Unchanged rewrite: every sample as it was, the kinds too.
        CopyInputToOutput(io);
        io.WriteImage(path);
        TiffContents t = ReadTiff(path);
        ASSERT_TRUE(t.ok);
        // The loops below use the layout's sample count as an index, so a file that lost its extra
        // samples has to stop the test here.
        ASSERT_EQ(t.samplesPerPixel, layout.samplesPerPixel);
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                for (int ch = 0; ch < layout.samplesPerPixel; ++ch)
                    ASSERT_EQ(t.At(x, y, ch), ch < 3 ? viaEngine(sample(x, y, ch)) : sample(x, y, ch))
                        << x << "," << y << "," << ch;
        uint16_t extraCount = 0;
        uint16_t* extra = nullptr;
        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_TRUE(tif);
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra));
        // The array returned by TIFFGetField belongs to the open handle, so its values are
        // compared before TIFFClose releases it.
        EXPECT_EQ(std::vector<uint16_t>(extra, extra + extraCount), c.extra);
        TIFFClose(tif);

        // A rendered colour goes under the original opacity.
        ImageIO again;
        // This reads the file just rewritten, so its colour has been through the engine's scale
        // once and goes through it a second time with the next write.
        again.ReadImage(path);
        CopyInputToOutput(again);
        // One red sample changes. At 8 bits the 7 is stored as it is; at 16 bits the engine value
        // 16384 comes out as 32768 in the file.
        SetSample(*again.GetoutputMVImageBuffer(), 1, 2, 0, c.bits == 8 ? 7 : 16384);
        again.WriteImage(path);
        t = ReadTiff(path);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.At(1, 2, 0), c.bits == 8 ? 7u : 32768u);
        // The opacity of the very pixel whose colour changed must still be the first file's: 13 +
        // 100 + 21 = 134 at 8 bits, or 3001 + 24014 + 3 = 27018 at 16.
        EXPECT_EQ(t.At(1, 2, 3), sample(1, 2, 3));
        // An untouched neighbour channel, mapped twice because two writes have happened since the
        // source file was made.
        EXPECT_EQ(t.At(1, 2, 1), viaEngine(viaEngine(200 * scale)));
    }
}

TEST_F(ImageIOTest, SixteenBitFilesGoThroughTheEngineScale)
{
    TiffSpec layout;
    layout.bitsPerSample = 16;
    const QString path = Path("deep.tif");
    ASSERT_TRUE(WriteTiff(path, layout, Pattern16));
    ImageIO io;
    io.ReadImage(path);
    MVImageBuffer const& in = *io.inputBuffer;
    // The four checks follow the fixed values of Pattern16: 65535 and 65534 both give 32768, 32767
    // gives 16384, and 0 stays 0.
    EXPECT_EQ(Sample(in, 0, 0, 0), 32768u);
    EXPECT_EQ(Sample(in, 0, 0, 1), 32768u);
    EXPECT_EQ(Sample(in, 0, 0, 2), 16384u);
    EXPECT_EQ(Sample(in, 1, 0, 0), 0u);

    CopyInputToOutput(io);
    MVImageBuffer& out = *io.GetoutputMVImageBuffer();
    // Replaces the source value 1, so the 32768 found in the file later can only come from this
    // edit.
    SetSample(out, 1, 0, 1, 16384);
    io.WriteImage(path);
    const TiffContents t = ReadTiff(path);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bitsPerSample, 16);
    EXPECT_EQ(t.At(0, 0, 0), 65535u);
    EXPECT_EQ(t.At(0, 0, 1), 65535u); // 65534 in the source
    EXPECT_EQ(t.At(0, 0, 2), 32768u);
    EXPECT_EQ(t.At(1, 0, 0), 0u);
    EXPECT_EQ(t.At(1, 0, 1), 32768u);
    // Starts at row 1 because row 0 holds the edited sample, which no longer follows the pattern.
    for (int y = 1; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(t.At(x, y, c), EngineSampleToFile(FileSampleToEngine(Pattern16(x, y, c))));
}

TEST_F(ImageIOTest, RefusedFilesGiveTheirMessages)
{
    // One kind of TIFF that must be refused, with the exact text expected. The two 4-bit RGB rows
    // are worth noting: the added opacity sample changes which message comes back for the same
    // depth.
    struct Case
    {
        char const* name;
        uint16_t photometric;
        int samples;
        int bits;
        uint16_t format;
        bool greyProfile;
        char const* message;
    };
    const Case cases[] = {
        {"grey", PHOTOMETRIC_MINISBLACK, 1, 8, SAMPLEFORMAT_UINT, false, "Unsupported image format."},
        {"white is zero", PHOTOMETRIC_MINISWHITE, 1, 16, SAMPLEFORMAT_UINT, false, "Unsupported image format."},
        {"palette", PHOTOMETRIC_PALETTE, 1, 8, SAMPLEFORMAT_UINT, false, "Unsupported image format."},
        {"CMYK", PHOTOMETRIC_SEPARATED, 4, 8, SAMPLEFORMAT_UINT, false, "Unsupported image format."},
        {"Lab", PHOTOMETRIC_CIELAB, 3, 8, SAMPLEFORMAT_UINT, false, "Unsupported image format."},
        {"float", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, false, "Unsupported bit depth: 32 bits per sample"},
        {"32-bit integers", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_UINT, false,
         "Unsupported bit depth: 32 bits per sample"},
        {"4-bit", PHOTOMETRIC_RGB, 3, 4, SAMPLEFORMAT_UINT, false, "Unsupported image format."},
        {"4-bit with opacity", PHOTOMETRIC_RGB, 4, 4, SAMPLEFORMAT_UINT, false,
         "Unsupported bit depth: 4 bits per sample"},
        {"signed", PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_INT, false, "Unsupported image format."},
        {"RGB with a grey profile", PHOTOMETRIC_RGB, 3, 8, SAMPLEFORMAT_UINT, true, "Unsupported image format."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec layout;
        layout.photometric = c.photometric;
        layout.samplesPerPixel = c.samples;
        layout.bitsPerSample = c.bits;
        layout.sampleFormat = c.format;
        // RGB accounts for three samples only, so a fourth has to be declared as an extra one. In
        // the CMYK case all four belong to the colour, and no such tag is set.
        if (c.samples == 4 && c.photometric == PHOTOMETRIC_RGB)
            layout.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        if (c.greyProfile)
            layout.iccProfile = MakeGreyProfile();
        const QString path = Path("refused.tif");
        ASSERT_TRUE(WriteTiff(path, layout, Pattern8));
        EXPECT_EQ(MessageOfRead(path), c.message);
    }

    for (int components : {1, 4}) {
        JpegSpec layout;
        layout.components = components;
        ASSERT_TRUE(WriteJpeg(Path("refused.jpg"), layout, Smooth));
        EXPECT_EQ(MessageOfRead(Path("refused.jpg")), "Unsupported image format.") << components;
    }

    // The suffix is accepted here, so the failure comes from the file itself. This is why the text
    // differs from the one for an absent file with an unknown suffix.
    EXPECT_EQ(MessageOfRead(Path("missing.tif")), "Error reading image properties.");
    EXPECT_EQ(MessageOfRead(Path("missing.jpg")), "Error reading image properties.");
    QFile text(Path("text.tif"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not an image\n");
    text.close();
    EXPECT_EQ(MessageOfRead(Path("text.tif")), "Error reading image properties.");
    // The same bytes under the other suffix send the text through JPEG reading, which has to fail
    // with the same message.
    ASSERT_TRUE(QFile::copy(Path("text.tif"), Path("text.jpg")));
    EXPECT_EQ(MessageOfRead(Path("text.jpg")), "Error reading image properties.");

    // Data that ends early is not taken for a picture.
    JpegSpec truncated;
    truncated.width = 64;
    truncated.height = 64;
    // The uneven Pattern8 compresses poorly, so a cut at 900 bytes falls inside the picture data
    // and not after its end.
    truncated.truncateAt = 900;
    ASSERT_TRUE(WriteJpeg(Path("short.jpg"), truncated, Pattern8));
    // libjpeg reports an early end as a mere warning and fills in the rest of the picture, so the
    // read must treat that warning as a failure for this text to appear.
    EXPECT_EQ(MessageOfRead(Path("short.jpg")), DamagedImageMessage("Premature end of JPEG file"));
    // A TIFF strip whose compressed data is damaged.
    TiffSpec damaged;
    damaged.width = 64;
    damaged.height = 64;
    damaged.compression = COMPRESSION_ADOBE_DEFLATE;
    // One row per strip gives 64 strips. Strip 10 therefore exists, and damaging it touches a
    // single row in the middle of the picture.
    damaged.rowsPerStrip = 1;
    ASSERT_TRUE(WriteTiff(Path("damaged.tif"), damaged, Pattern8));
    TIFF* tif = TIFFOpen(QFile::encodeName(Path("damaged.tif")).constData(), "r");
    ASSERT_TRUE(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
    // The offset and length are copied out before the handle is closed, because the arrays they
    // come from belong to it.
    const qint64 at = qint64(offsets[10]), count = qint64(counts[10]);
    TIFFClose(tif);
    QFile file(Path("damaged.tif"));
    // Opening for reading and writing keeps the existing contents. Opening for writing alone would
    // empty the file and leave no directory to read.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    // Exactly the compressed bytes of one strip are overwritten. File length and directory stay
    // valid, so the properties can still be read and the failure comes during decoding.
    ASSERT_EQ(file.write(QByteArray(count, char(0xFF))), count);
    file.close();
    // Only the beginning is compared, as the detail after it depends on the decoding error
    // reported.
    EXPECT_TRUE(MessageOfRead(Path("damaged.tif")).startsWith("The image file is damaged: "));
}

// Pins the text for each type number. The value -1 shows that a number outside the list gets the
// same general text as 8.
TEST_F(ImageIOTest, ExceptionTypesHaveTheirTexts)
{
    EXPECT_EQ(ImageIOException(0).message, "Unsupported image format.");
    EXPECT_EQ(ImageIOException(1).message, "Error reading image. Another process may be working on the image.");
    EXPECT_EQ(ImageIOException(2).message, "Image IO Error.");
    EXPECT_EQ(ImageIOException(3).message, "The image may be corrupt.");
    EXPECT_EQ(ImageIOException(4).message, "Only 3 channel RGB images are supported.");
    EXPECT_EQ(ImageIOException(5).message, "Unsupported bit depth.");
    EXPECT_EQ(ImageIOException(6).message,
              "Image Compression not supported on this version of Windows. Please update WIC library");
    EXPECT_EQ(ImageIOException(7).message,
              "Unable to write image. Please make sure it is not open in another application.");
    EXPECT_EQ(ImageIOException(8).message, "General Image IO error.");
    EXPECT_EQ(ImageIOException(-1).message, "General Image IO error.");
}

TEST_F(ImageIOTest, TiffKeepsItsCompressionWhereItCanBeWritten)
{
    // Compression and predictor of the source file, and the compression expected after the
    // rewrite. The two Deflate codes name the same method but are distinct tag values, and each
    // must come back as itself.
    struct Case
    {
        uint16_t source;
        uint16_t predictor;
        uint16_t written;
    };
    const Case cases[] = {
        {COMPRESSION_NONE, 1, COMPRESSION_NONE},
        {COMPRESSION_LZW, 1, COMPRESSION_LZW},
        {COMPRESSION_LZW, 2, COMPRESSION_LZW},
        {COMPRESSION_ADOBE_DEFLATE, 2, COMPRESSION_ADOBE_DEFLATE},
        {COMPRESSION_DEFLATE, 1, COMPRESSION_DEFLATE},
        {COMPRESSION_PACKBITS, 1, COMPRESSION_PACKBITS},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        TiffSpec layout;
        layout.width = 33;
        layout.height = 9;
        layout.compression = c.source;
        layout.predictor = c.predictor;
        layout.bitsPerSample = 16;
        const QString path = Path("kept.tif");
        ASSERT_TRUE(WriteTiff(path, layout, Pattern16));
        ImageIO io;
        io.ReadImage(path);
        CopyInputToOutput(io);
        io.WriteImage(path);
        // A successful write gives up the output buffer. After a failed write it is kept, as the
        // test of failed writes checks.
        EXPECT_FALSE(io.outputBuffer);
        const TiffContents t = ReadTiff(path);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.compression, c.written);
        EXPECT_EQ(t.predictor, c.predictor);
        EXPECT_EQ(t.At(5, 5, 1), EngineSampleToFile(FileSampleToEngine(Pattern16(5, 5, 1))));
    }
    // Compressions that are not kept fall back to LZW. These are asked of the function directly,
    // without making files in them.
    EXPECT_EQ(TiffCompressionForWriting(COMPRESSION_CCITTFAX4), COMPRESSION_LZW);
    EXPECT_EQ(TiffCompressionForWriting(COMPRESSION_JPEG), COMPRESSION_LZW);
}

TEST_F(ImageIOTest, TiffPropertiesAreCarriedOverByteForByte)
{
    TiffSpec layout;
    layout.width = 12;
    layout.height = 7;
    layout.iccProfile = MakeRgbProfile();
    layout.resolution = 240;
    // Orientation 6 asks viewers for a quarter turn. If the read applied it, the 12 by 7 picture
    // would become 7 by 12 and the size check below would fail.
    layout.orientation = 6;
    layout.bigEndian = true;
    layout.planar = PLANARCONFIG_SEPARATE;
    const QString path = Path("props.tif");
    ASSERT_TRUE(WriteTiff(path, layout, Pattern8));
    // The two text tags are added to the finished file by opening it for update and writing its
    // directory again; the pixel data is not touched.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r+");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_ARTIST, "A. Photographer");
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "Evening light");
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);

    ImageIO io;
    io.ReadImage(path);
    EXPECT_EQ(io.renderingIntent, INTENT_RELATIVE_COLORIMETRIC);
    // Stops on a missing profile handle, which the next call would otherwise be given.
    ASSERT_TRUE(io.colorSpace);
    EXPECT_EQ(cmsGetColorSpace(io.colorSpace), cmsSigRgbData);
    // Orientation is kept, never applied: the pixels stay as stored.
    EXPECT_EQ(io.inputBuffer->rect, IntRect(0, 0, 12, 7));
    EXPECT_EQ(Sample(*io.inputBuffer, 11, 0, 2), Pattern8(11, 0, 2));
    CopyInputToOutput(io);
    io.WriteImage(path);

    const TiffContents t = ReadTiff(path);
    ASSERT_TRUE(t.ok);
    // Byte order is carried over from the source, but the arrangement of samples is not: separate
    // planes come back as interleaved pixels.
    EXPECT_TRUE(t.bigEndian);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.iccProfile, layout.iccProfile);
    EXPECT_EQ(t.At(11, 0, 2), Pattern8(11, 0, 2));
    tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_TRUE(tif);
    uint16_t orientation = 0, unit = 0;
    float xres = 0, yres = 0;
    // Both pointers will refer to memory of the open handle, so the texts have to be compared
    // before TIFFClose.
    char* artist = nullptr;
    char* description = nullptr;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(orientation, 6);
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit));
    EXPECT_EQ(xres, 240.0f);
    EXPECT_EQ(yres, 240.0f);
    EXPECT_EQ(unit, RESUNIT_INCH);
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ARTIST, &artist));
    EXPECT_STREQ(artist, "A. Photographer");
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_STREQ(description, "Evening light");
    TIFFClose(tif);
}

TEST_F(ImageIOTest, JpegIsWrittenAtTheHighestQualityWithItsProperties)
{
    JpegSpec layout;
    layout.width = 48;
    layout.height = 32;
    layout.iccProfile = MakeRgbProfile();
    layout.xDensity = 240;
    layout.yDensity = 240;
    layout.comment = "kept comment";
    const QString path = Path("photo.jpg");
    ASSERT_TRUE(WriteJpeg(path, layout, Smooth));
    const JpegContents before = ReadJpeg(path);
    ASSERT_TRUE(before.ok);
    // The source must be of lower quality and subsampled. Otherwise the same two checks after the
    // write would hold even if the settings had just been copied.
    EXPECT_FALSE(before.allQuantisationValuesOne);
    EXPECT_FALSE(before.noSubsampling);

    ImageIO io;
    // The pixels are compared exactly with those of ReadJpeg, with no tolerance, since both decode
    // the same file.
    io.ReadImage(path);
    EXPECT_EQ(io.inputBuffer->bytesPerChannel, 1);
    EXPECT_EQ(io.inputBuffer->rect, IntRect(0, 0, 48, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(int(Sample(*io.inputBuffer, x, y, c)), before.At(x, y, c));
    CopyInputToOutput(io);
    io.WriteImage(path);

    const JpegContents after = ReadJpeg(path);
    ASSERT_TRUE(after.ok);
    // A quantisation value of 1 divides by nothing, so the coefficients lose only their fractions.
    // Together with full-resolution colour this is the least loss that baseline JPEG allows.
    EXPECT_TRUE(after.allQuantisationValuesOne);
    EXPECT_TRUE(after.noSubsampling);
    EXPECT_TRUE(after.jfif);
    // Unit 1 means dots per inch in a JFIF header. Without it the density of 240 would have no
    // defined size.
    EXPECT_EQ(after.densityUnit, 1);
    EXPECT_EQ(after.xDensity, 240);
    EXPECT_EQ(after.yDensity, 240);
    EXPECT_EQ(after.iccProfile, layout.iccProfile);
    // The count is required first because the next line takes element 0.
    ASSERT_EQ(after.comments.size(), 1u);
    EXPECT_EQ(after.comments[0], "kept comment");
    // Holds the largest difference of any sample between the two decoded pictures. A second
    // compression can't be exact, but at this quality rounding must not move a sample by more than
    // 2.
    int worst = 0;
    for (size_t i = 0; i < after.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(after.rgb[i]) - int(before.rgb[i])));
    EXPECT_LE(worst, 2);
}

TEST_F(ImageIOTest, OutputBufferFollowsTheInput)
{
    ImageIO io;
    // With no image read there is nothing to take a size from, so the pointer comes back empty and
    // nothing is thrown.
    EXPECT_FALSE(io.GetoutputMVImageBuffer());
    TiffSpec layout;
    layout.width = 7;
    layout.bitsPerSample = 16;
    ASSERT_TRUE(WriteTiff(Path("out.tif"), layout, Pattern16));
    io.ReadImage(Path("out.tif"));
    boost::shared_ptr<MVImageBuffer>& out = io.GetoutputMVImageBuffer();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rect, io.inputBuffer->rect);
    EXPECT_EQ(out->bytesPerChannel, 2);
    EXPECT_EQ(out->channels, 3);
    // Seven pixels of three 2-byte samples take 42 bytes, padded to 44 for the multiple of 4.
    EXPECT_EQ(out->rowBytes, 44);
    EXPECT_TRUE(out->ownsData);
    EXPECT_NE(out->data, io.inputBuffer->data);
    // A second call must return the same pointer object and the same buffer. The other tests
    // depend on this: they fill the output with CopyInputToOutput and then call again to edit
    // single samples.
    EXPECT_EQ(&io.GetoutputMVImageBuffer(), &out);
    EXPECT_EQ(io.GetoutputMVImageBuffer().get(), out.get());
}

// Checks by counting live blocks that pixel buffers come from the host's allocator, and that
// running out of memory surfaces as std::bad_alloc and not as an ImageIOException.
TEST_F(ImageIOTest, PixelMemoryComesFromTheHostAllocator)
{
    TiffSpec layout;
    ASSERT_TRUE(WriteTiff(Path("memory.tif"), layout, Pattern8));
    TestHostMemory::Scope scope;
    {
        // The ImageIO lives in an inner block so that it is destroyed before the blocks are
        // counted.
        ImageIO io;
        TestHostMemory::FailOnCall(1);
        EXPECT_THROW(io.ReadImage(Path("memory.tif")), std::bad_alloc);
        // A failed allocation leaves no half-made input buffer behind.
        EXPECT_FALSE(io.inputBuffer);
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
    {
        ImageIO io;
        io.ReadImage(Path("memory.tif"));
        // After a read exactly one block is held, the input pixels. The output buffer is not made
        // until it is asked for.
        EXPECT_EQ(TestHostMemory::LiveBlocks(), 1);
        // Counting starts at this call: the read above has already allocated once, and it is the
        // next allocation that fails.
        TestHostMemory::FailOnCall(1);
        EXPECT_THROW(io.GetoutputMVImageBuffer(), std::bad_alloc);
        EXPECT_FALSE(io.outputBuffer);
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST_F(ImageIOTest, FailedWritesLeaveTheOriginalUntouched)
{
    // The step of the write that is made to fail, and whether some data gets through first. The
    // second field matters only for the fault that counts bytes.
    struct Case
    {
        char const* name;
        ReplacementFileFaults::Point point;
        bool halfTheRows;
    };
    const Case cases[] = {
        {"device full after half the rows", ReplacementFileFaults::Point::WriteAfterBytes, true},
        {"device full at once", ReplacementFileFaults::Point::WriteAfterBytes, false},
        {"flush", ReplacementFileFaults::Point::Sync, false},
        {"close", ReplacementFileFaults::Point::Close, false},
        {"rename", ReplacementFileFaults::Point::Rename, false},
    };
    for (char const* name : {"victim.tif", "victim.jpg"}) {
        const QString path = Path(name);
        const bool tiff = QString(name).endsWith("tif");
        if (tiff) {
            TiffSpec layout;
            layout.width = 64;
            layout.height = 40;
            ASSERT_TRUE(WriteTiff(path, layout, Pattern8));
        } else {
            JpegSpec layout;
            layout.width = 64;
            layout.height = 40;
            ASSERT_TRUE(WriteJpeg(path, layout, Pattern8));
        }
        // Taken once for all faults on this file. Every case must leave these bytes in place, and
        // the following case reads them again.
        const std::vector<uint8_t> original = ReadFileBytes(path);
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            ImageIO io;
            io.ReadImage(path);
            CopyInputToOutput(io);
            MVImageBuffer& out = *io.GetoutputMVImageBuffer();
            for (int x = 0; x < 64; ++x)
                SetSample(out, x, 20, 0, 0); // a visible change, should it get through
            // Half of the 40 rows as uncompressed 8-bit RGB: 20 * 64 * 3 = 3840 bytes.
            const int64_t half = int64_t(20) * 64 * 3;
            // Set only after the read and the edit are done, so that the write is the sole
            // operation to meet the fault.
            ReplacementFileFaults::Inject(c.point, c.halfTheRows ? half : 0);
            try {
                io.WriteImage(path);
                ADD_FAILURE() << "write reported success";
            } catch (ImageIOException const& e) {
                // A full device says so; the others have no reason to give.
                EXPECT_EQ(e.message, c.point == ReplacementFileFaults::Point::WriteAfterBytes
                                         ? WriteFailureMessage(ReplacementFailure::NoSpace)
                                         : QString("Unable to write image. Please make sure it is not open in "
                                                   "another application."));
            }
            // Cleared at once and not left to TearDown, which runs only after all cases.
            ReplacementFileFaults::Clear();
            EXPECT_EQ(ReadFileBytes(path), original);
            // The picture must be the only entry, so a partly written temporary file has to be
            // removed on every failure path.
            EXPECT_EQ(Entries(), QStringList{QString(name)});
            // The rendered pixels survive a failed write, so they are not lost together with it.
            EXPECT_TRUE(io.outputBuffer);
        }
        // Without this the first picture would still be listed when the second is checked for
        // leftovers.
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST_F(ImageIOTest, RewrittenFileKeepsModeAndLinks)
{
    TiffSpec layout;
    const QString path = Path("linked.tif");
    ASSERT_TRUE(WriteTiff(path, layout, Pattern8));
    // A mode without access for others is set on purpose, so that a new file created with common
    // default permissions would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // The first argument is the existing file and the second the link to create. On Unix this
    // makes a symbolic link.
    ASSERT_TRUE(QFile::link(path, Path("link.tif")));

    ImageIO io;
    io.ReadImage(Path("link.tif"));
    CopyInputToOutput(io);
    SetSample(*io.GetoutputMVImageBuffer(), 0, 0, 0, 7);
    io.WriteImage(Path("link.tif"));

    // Renaming a new file onto the link's own name would replace the link with a plain file. The
    // write therefore has to act on the file that the link points to.
    EXPECT_TRUE(QFileInfo(Path("link.tif")).isSymLink());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    const TiffContents t = ReadTiff(path);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.At(0, 0, 0), 7u);
    QStringList expected{"link.tif", "linked.tif"};
    EXPECT_EQ(Entries(), expected);
}

// The toolkit's running state is shared by all ImageIO objects: it must last until the last of
// them is gone, and be able to start again afterwards.
TEST_F(ImageIOTest, XmpToolkitEndsAfterTheLastImageIO)
{
    TiffSpec layout;
    ASSERT_TRUE(WriteTiff(Path("xmp.tif"), layout, Pattern8));
    // Also depends on the tests run earlier in the same process having released their ImageIO
    // objects.
    EXPECT_FALSE(XmpToolkit::IsRunning());
    {
        ImageIO first;
        first.ReadImage(Path("xmp.tif"));
        EXPECT_TRUE(XmpToolkit::IsRunning());
        ASSERT_TRUE(first.metadata);
        {
            // A read that fails early, before any metadata step.
            ImageIO failed;
            // Destroying an object whose read failed must not count as a user leaving, or the
            // toolkit would stop while the first object still holds metadata.
            EXPECT_THROW(failed.ReadImage(Path("missing.tif")), ImageIOException);
        }
        {
            ImageIO second;
            // This object reads metadata successfully and then ends, so its destruction gives up
            // one use while the first object keeps another.
            second.ReadImage(Path("xmp.tif"));
        }
        EXPECT_TRUE(XmpToolkit::IsRunning());
        // The first one's metadata is still good to write.
        CopyInputToOutput(first);
        first.WriteImage(Path("xmp.tif"));
    }
    EXPECT_FALSE(XmpToolkit::IsRunning());
    // A read after the complete stop has to start the toolkit once more, and it also shows what
    // the last write stored.
    ImageIO again;
    again.ReadImage(Path("xmp.tif"));
    ASSERT_TRUE(again.metadata);
    char const* ns = NS_XAP;
    // The string is allocated here and freed below. The checks in between are EXPECT and not
    // ASSERT, so a failure still reaches the freeing call.
    XmpStringPtr value = xmp_string_new();
    EXPECT_TRUE(xmp_get_property(again.metadata, ns, "CreatorTool", value, nullptr));
    EXPECT_STREQ(xmp_string_cstr(value), "Morvane Vorlen 2");
    xmp_string_free(value);
}

#ifdef VORLEN_HAVE_EXIV2
#include <exiv2/exiv2.hpp>

namespace {

// Looks in two places: the profile Exiv2 exposes for the image as such, then the TIFF tag for it.
// The result is empty when neither exists, so a lost profile fails the comparison.
std::vector<uint8_t> IccOf(Exiv2::Image& image)
{
    if (image.iccProfileDefined())
        return std::vector<uint8_t>(image.iccProfile()->pData_, image.iccProfile()->pData_ + image.iccProfile()->size_);
    auto pos = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile"));
    if (pos == image.exifData().end())
        return {};
    std::vector<uint8_t> bytes(pos->size());
    // The profile is plain bytes, so no byte order applies to the copy.
    pos->copy(bytes.data(), Exiv2::invalidByteOrder);
    return bytes;
}

// A missing key gives a readable marker in place of dereferencing the end iterator, and the
// failing check then shows which value was lost.
std::string ExifText(Exiv2::Image& image, char const* key)
{
    auto pos = image.exifData().findKey(Exiv2::ExifKey(key));
    return pos == image.exifData().end() ? std::string("(none)") : pos->toString();
}

} // namespace

// Adds Exif, GPS, IPTC and XMP data with Exiv2, lets ImageIO read and rewrite the file, and opens
// it again with Exiv2. Everything checked must be as before except the XMP creator tool, which the
// write replaces.
TEST_F(ImageIOTest, MetadataSurvivesTheRoundTrip)
{
    const std::vector<uint8_t> profile = MakeRgbProfile();
    for (char const* name : {"trip.tif", "trip.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = Path(name);
        const bool tiff = QString(name).endsWith("tif");
        const int w = 24, h = 16;
        if (tiff) {
            TiffSpec layout;
            layout.width = w;
            layout.height = h;
            layout.iccProfile = profile;
            layout.compression = COMPRESSION_LZW;
            layout.resolution = 240; // exiv2 leaves a TIFF file's own image tags alone
            ASSERT_TRUE(WriteTiff(path, layout, Pattern8));
        } else {
            JpegSpec layout;
            layout.width = w;
            layout.height = h;
            layout.iccProfile = profile;
            layout.xDensity = 240;
            layout.yDensity = 240;
            ASSERT_TRUE(WriteJpeg(path, layout, Smooth));
        }
        {
            // The block ends the Exiv2 image object before ImageIO opens the same path.
            auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
            image->readMetadata();
            Exiv2::ExifData& exif = image->exifData();
            // Set to a quarter turn so that the width and height checks later show whether the
            // pixels were rotated.
            exif["Exif.Image.Orientation"] = uint16_t(6);
            if (!tiff) {
                exif["Exif.Image.XResolution"] = Exiv2::Rational(240, 1);
                exif["Exif.Image.YResolution"] = Exiv2::Rational(240, 1);
                exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
            }
            exif["Exif.Image.Software"] = "Camera firmware 1.0";
            exif["Exif.Photo.DateTimeOriginal"] = "2021:06:07 18:30:00";
            exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 250);
            exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            // Three fractions for degrees, minutes and seconds: 2964/100 is 29.64 seconds. They
            // are compared as text later, so the fractions must not be reduced or rounded.
            exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 2964/100";
            exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
            exif["Exif.GPSInfo.GPSLongitude"] = "2/1 21/1 801/100";
            exif["Exif.Iop.InteroperabilityIndex"] = "R98";
            Exiv2::IptcData& iptc = image->iptcData();
            // IPTC allows a key to repeat. The entries are added one by one, because assigning
            // through the key would overwrite the first keyword with the second.
            for (char const* keyword : {"lens", "blur"}) {
                Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::string);
                v->read(keyword);
                iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), v.get());
            }
            image->xmpData()["Xmp.dc.title"] = "lang=\"x-default\" Evening";
            image->xmpData()["Xmp.xmp.CreatorTool"] = "Camera firmware 1.0";
            image->writeMetadata();
        }
        // Kept to prove further down that the write changed the file. Otherwise an untouched file
        // would pass nearly all the metadata checks.
        const std::vector<uint8_t> written = ReadFileBytes(path);

        ImageIO io;
        io.ReadImage(path);
        ASSERT_EQ(io.inputBuffer->rect, IntRect(0, 0, w, h)); // not rotated
        // One row of green samples is enough to show that the picture is upright. TIFF must match
        // exactly, while JPEG may differ by 8.
        for (int x = 0; x < w; ++x)
            ASSERT_NEAR(int(Sample(*io.inputBuffer, x, 0, 1)), int((tiff ? Pattern8 : Smooth)(x, 0, 1)), tiff ? 0 : 8);
        CopyInputToOutput(io);
        io.WriteImage(path);
        EXPECT_NE(ReadFileBytes(path), written);

        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        EXPECT_EQ(image->pixelWidth(), uint32_t(w));
        EXPECT_EQ(image->pixelHeight(), uint32_t(h));
        EXPECT_EQ(IccOf(*image), profile);
        EXPECT_EQ(ExifText(*image, "Exif.Image.Orientation"), "6");
        EXPECT_EQ(ExifText(*image, "Exif.Image.XResolution"), "240/1");
        EXPECT_EQ(ExifText(*image, "Exif.Image.YResolution"), "240/1");
        EXPECT_EQ(ExifText(*image, "Exif.Image.ResolutionUnit"), "2");
        EXPECT_EQ(ExifText(*image, "Exif.Photo.DateTimeOriginal"), "2021:06:07 18:30:00");
        EXPECT_EQ(ExifText(*image, "Exif.Photo.ExposureTime"), "1/250");
        EXPECT_EQ(ExifText(*image, "Exif.GPSInfo.GPSLatitudeRef"), "N");
        EXPECT_EQ(ExifText(*image, "Exif.GPSInfo.GPSLatitude"), "48/1 51/1 2964/100");
        EXPECT_EQ(ExifText(*image, "Exif.GPSInfo.GPSLongitude"), "2/1 21/1 801/100");
        EXPECT_EQ(ExifText(*image, "Exif.Iop.InteroperabilityIndex"), "R98");
        std::vector<std::string> keywords;
        // All entries are walked because a search by key would return only the first keyword. The
        // order is compared too.
        for (auto const& d : image->iptcData())
            if (d.key() == "Iptc.Application2.Keywords")
                keywords.push_back(d.toString());
        EXPECT_EQ(keywords, (std::vector<std::string>{"lens", "blur"}));
        Exiv2::XmpData& xmp = image->xmpData();
        auto title = xmp.findKey(Exiv2::XmpKey("Xmp.dc.title"));
        // Required before the iterator is used in the next line; the same holds for the creator
        // tool.
        ASSERT_NE(title, xmp.end());
        EXPECT_EQ(dynamic_cast<Exiv2::LangAltValue const&>(title->value()).toString("x-default"), "Evening");
        auto tool = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool"));
        ASSERT_NE(tool, xmp.end());
        // The source said "Camera firmware 1.0", so this value shows that an existing entry is
        // replaced and not merely added when absent.
        EXPECT_EQ(tool->toString(), "Morvane Vorlen 2");

        if (tiff) {
            const TiffContents t = ReadTiff(path);
            ASSERT_TRUE(t.ok);
            EXPECT_EQ(t.compression, COMPRESSION_LZW);
            // The last pixel of the first row: 23 * 37 + 13 = 864, which wraps to 96.
            EXPECT_EQ(t.At(w - 1, 0, 0), Pattern8(w - 1, 0, 0));
        } else {
            const JpegContents j = ReadJpeg(path);
            ASSERT_TRUE(j.ok);
            // The JFIF header keeps its own density, separate from the Exif resolution checked
            // above, and both must survive.
            EXPECT_EQ(j.xDensity, 240);
        }
    }
}

// Covers the case where there is no packet to update: the write has to create one in either
// format, not skip the entry.
TEST_F(ImageIOTest, AFileWithoutXmpGetsThePacketWithTheCreatorTool)
{
    for (char const* name : {"plain.tif", "plain.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = Path(name);
        if (QString(name).endsWith("tif"))
            ASSERT_TRUE(WriteTiff(path, TiffSpec(), Pattern8));
        else
            ASSERT_TRUE(WriteJpeg(path, JpegSpec(), Smooth));
        ImageIO io;
        io.ReadImage(path);
        CopyInputToOutput(io);
        io.WriteImage(path);
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        auto tool = image->xmpData().findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool"));
        // Reading the entry through the end iterator would be undefined, so a missing one stops
        // the test here.
        ASSERT_NE(tool, image->xmpData().end());
        EXPECT_EQ(tool->toString(), "Morvane Vorlen 2");
    }
}
#endif
