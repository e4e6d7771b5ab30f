// The standalone host adapter over real files: loading, full-size and scaled
// pixel exchange at 8 and 16 bits, the mask, writing back, the batch render
// with its error log, colour services and the preview's 8-bit source.
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "standalone/ImageIO.h"
#include "standalone/StandaloneHostAdapter.h"
#include "support/ImageFileFixtures.h"
#include "support/ScriptedPrompts.h"
#include "vorlen/Vorlen.h"

using namespace ImageFileFixtures;

namespace {

// Exercises StandaloneHostAdapter on small images written to a temporary folder, whose samples
// come from formulas, so that each expected value can be computed again from x, y and channel. The
// tests queue paths with setFileNameList, load one with SetCurrentImage or MoveToNextFile, then
// exchange pixels or run the batch through a filter made on the adapter. The filter factory, the
// render function and the display profile preference outlive a test, so the fixture installs the
// first and clears them all afterwards. ScriptedPrompts answers the dialogs and records the
// messages.
uint32_t Pattern8(int x, int y, int c)
{
    return uint32_t(x * 37 + y * 11 + c * 71 + 13) % 256u;
}

// The 16-bit counterpart of Pattern8. The last sample of a 9 x 7 image, (8, 6, 2), is 32792 + 1542
// + 19946 + 5 = 54285; larger images wrap at 65536.
uint32_t Pattern16(int x, int y, int c)
{
    return uint32_t(x * 4099 + y * 257 + c * 9973 + 5) % 65536u;
}

// A gentle slope that JPEG keeps closely, unlike the jumps of Pattern8. On the default 9 x 7 image
// it peaks at 40 + 24 + 12 + 60 = 136, so the mask never wraps it there.
uint32_t Smooth(int x, int y, int c)
{
    return uint32_t(40 + x * 3 + y * 2 + c * 30) & 0xFFu;
}

// Takes x and y in the coordinates of the buffer's rect, which may be negative, not as offsets
// from its first pixel. A depth other than one byte is read as two.
uint32_t Sample(MVImageBuffer const& b, int x, int y, int c)
{
    uint8_t const* p = b.PixelAddress(x, y);
    if (b.bytesPerChannel == 1)
        return p[c];
    uint16_t v;
    // Copying the bytes reads the sample without asking for an aligned address.
    std::memcpy(&v, p + 2 * c, 2);
    return v;
}

// The inverse of Sample. The value is cut to the buffer's depth, so callers must pass one that
// fits.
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

// The engine's 16-bit value of a file's 16-bit sample.
uint32_t ToEngine16(uint32_t v)
{
    // Scales 0..65535 to 0..32768, the added 32768 rounding to the nearest step: 65535 gives
    // 32768, 32767 gives 16384 and 40000 gives 20000.
    return uint32_t((uint64_t(v) * 32768u + 32768u) / 65535u);
}

// Picks the format, the depth and the formula together: Pattern8 and Pattern16 for the TIFFs,
// Smooth for the JPEG. Tests must compare with the matching one.
enum class Kind { Tiff8, Tiff16, Jpeg8 };

// Returns the path even when writing failed; the failure is then recorded against the test. EXPECT
// is used because ASSERT cannot return from a function with a result.
QString MakeFile(QTemporaryDir const& dir, QString const& name, Kind kind, int w = 9, int h = 7)
{
    const QString path = dir.filePath(name);
    bool ok = false;
    if (kind == Kind::Jpeg8) {
        JpegSpec layout;
        layout.width = w;
        layout.height = h;
        layout.quality = 100;
        // Full sampling in both directions stores colour for each pixel, which together with
        // quality 100 keeps the JPEG within the small tolerances used below.
        layout.horizontalSampling = layout.verticalSampling = 1;
        ok = WriteJpeg(path, layout, Smooth);
    } else {
        TiffSpec layout;
        layout.width = w;
        layout.height = h;
        layout.bitsPerSample = kind == Kind::Tiff8 ? 8 : 16;
        ok = WriteTiff(path, layout, kind == Kind::Tiff8 ? Pattern8 : Pattern16);
    }
    EXPECT_TRUE(ok) << path.toStdString();
    return path;
}

// Renders by inverting the image through the adapter, with a scripted code
// per file index (0 when not given).
struct InvertingRender
{
    std::map<int, int> codes;
    // The file indices in the order the batch called the render, including those whose scripted
    // code makes them fail.
    std::vector<int> rendered;
    MVResult operator()(IHostAdapter* host, GeneralFilter*)
    {
        const int file = host->GetCurrentFile();
        rendered.push_back(file);
        const auto code = codes.find(file);
        // A scripted code returns before a pixel is read or written, so such a file has no output
        // of its own to save.
        if (code != codes.end() && code->second != 0)
            return MVResult(code->second);
        const IntRect r = host->GetLayerArea();
        const int b = host->GetBytesPerChannel();
        MVImageBuffer buf(r, b, 3);
        host->ReadInputPixels(buf);
        // Full scale is 32768, not 65535, at two bytes per channel. Samples do not exceed it, so
        // the unsigned subtraction below cannot wrap.
        const uint32_t full = b == 1 ? 255 : 32768;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = 0; c < 3; ++c)
                    SetSample(buf, x, y, c, full - Sample(buf, x, y, c));
        return host->WriteOutputPixels(buf);
    }
};

class StandaloneAdapter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        InstallVorlenFilterFactory();
    }
    void TearDown() override
    {
        // The render function may refer to an object local to a test, and the preference is kept
        // in persistent settings, so either would reach into later tests if left.
        GeneralFilter::SetRenderFunction(nullptr);
        GeneralFilter::SetFilterFactory(nullptr);
        QSettings().remove(QString::fromLatin1(DISPLAY_PROFILE_STR));
    }

    // Runs the batch with the inverting render through a live filter object.
    int RunBatch(InvertingRender& render)
    {
        // Passes a reference, so that the calls fill the caller's own rendered list, which the
        // tests read after the batch. A copy would leave it empty.
        GeneralFilter::SetRenderFunction(std::ref(render));
        IGeneralFilter* filter = CreateGeneralFilter(&adapter, 0);
        EXPECT_NE(filter, nullptr);
        const int result = adapter.Render(filter);
        DeleteGeneralFilter(filter);
        GeneralFilter::SetRenderFunction(nullptr);
        return result;
    }

    // Members are destroyed in reverse order: the adapter goes before the folder that holds its
    // files.
    QTemporaryDir dir;
    StandaloneHostAdapter adapter;
    ScriptedPrompts prompts;
};

TEST_F(StandaloneAdapter, ReadsAndWritesEachDepthAndFormat)
{
    struct Case { Kind kind; const char* name; int bytes; };
    const Case cases[] = {{Kind::Tiff8, "a.tif", 1}, {Kind::Tiff16, "b.tiff", 2}, {Kind::Jpeg8, "c.jpg", 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = MakeFile(dir, QString::fromLatin1(c.name), c.kind);
        // A fresh host for each case, since setFileNameList adds to the queue and index 0 would
        // otherwise stay the first case's file.
        StandaloneHostAdapter host;
        host.setFileNameList({path});
        ASSERT_TRUE(host.SetCurrentImage(0, false));
        EXPECT_EQ(host.GetBytesPerChannel(), c.bytes);
        EXPECT_EQ(host.GetLayerArea(), IntRect(0, 0, 9, 7));
        EXPECT_EQ(host.GetSelectionBoundingBox(), IntRect(0, 0, 9, 7));
        EXPECT_EQ(host.GetDocumentName(), QString::fromLatin1(c.name));
        EXPECT_FALSE(host.MaskExists());
        EXPECT_FALSE(host.GetInputOrganization().hasOpacity);
        EXPECT_EQ(host.GetInputOrganization().channelsPerPixel, 3);

        // A read partly outside the image fills the overlap only.
        MVImageBuffer part(IntRect(-2, 5, 3, 9), c.bytes, 3);
        // Fills the four rows, 5 to 8, with a known byte, so that samples the read leaves alone
        // can be told from written ones. A 16-bit sample then holds the byte twice, 0x5A5A.
        std::memset(part.data, 0x5A, size_t(part.rowBytes) * 4);
        ASSERT_EQ(int(host.ReadInputPixels(part)), 0);
        const uint32_t sentinel = c.bytes == 1 ? 0x5Au : 0x5A5Au;
        for (int y = 5; y < 9; ++y)
            for (int x = -2; x < 3; ++x) {
                // The other two bounds hold by the choice of rect. Inside are columns 0 to 2 of
                // rows 5 and 6, 6 of the 20 pixels.
                const bool inside = x >= 0 && y < 7;
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t v = Sample(part, x, y, ch);
                    if (!inside)
                        ASSERT_EQ(v, sentinel) << x << "," << y;
                    else if (c.kind == Kind::Tiff8)
                        ASSERT_EQ(v, Pattern8(x, y, ch));
                    else if (c.kind == Kind::Tiff16)
                        ASSERT_EQ(v, ToEngine16(Pattern16(x, y, ch)));
                    else
                        ASSERT_NEAR(int(v), int(Smooth(x, y, ch)), 3);
                }
            }

        // The selection is full at either depth; other depths are refused.
        for (int bytes : {1, 2}) {
            MVImageBuffer mask(IntRect(1, 1, 4, 3), bytes, 1);
            // The rect passed here, a single pixel at the origin, does not even touch the
            // buffer's, yet all six buffer pixels come back full: the buffer's own rect decides
            // what is filled.
            ASSERT_EQ(int(host.ReadMaskPixels(IntRect(0, 0, 1, 1), mask)), 0);
            for (int y = 1; y < 3; ++y)
                for (int x = 1; x < 4; ++x)
                    ASSERT_EQ(Sample(mask, x, y, 0), bytes == 1 ? 255u : 32768u);
        }
        MVImageBuffer floats(IntRect(0, 0, 2, 2), 4, 1);
        EXPECT_EQ(int(host.ReadMaskPixels(IntRect(0, 0, 2, 2), floats)), -1);

        // Written in two clipped pieces, saved over the file, read back.
        const IntRect whole(0, 0, 9, 7);
        // The two pieces meet between rows 3 and 4 and hang over the image on every side between
        // them, so each image row is written once and the overhang must be clipped.
        MVImageBuffer out(IntRect(-3, -3, 12, 4), c.bytes, 3);
        MVImageBuffer out2(IntRect(0, 4, 9, 10), c.bytes, 3);
        const uint32_t full = c.bytes == 1 ? 255 : 32768;
        for (MVImageBuffer* b : {&out, &out2})
            for (int y = b->rect.top; y < b->rect.bottom; ++y)
                for (int x = b->rect.left; x < b->rect.right; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        uint32_t v = 0;
                        if (whole.Contains(Vector2<int>(x, y))) {
                            // Reads the input back one pixel at a time. Both pieces are completed
                            // this way before the first write, so the inversion does not depend on
                            // whether writing changes what a read returns.
                            MVImageBuffer one(IntRect(x, y, x + 1, y + 1), c.bytes, 3);
                            host.ReadInputPixels(one);
                            v = full - Sample(one, x, y, ch);
                        }
                        SetSample(*b, x, y, ch, v);
                    }
        ASSERT_EQ(int(host.WriteOutputPixels(out)), 0);
        ASSERT_EQ(int(host.WriteOutputPixels(out2)), 0);
        host.SaveCurrentImage();
        EXPECT_TRUE(host.errorLog.isEmpty()) << host.errorLog.toStdString();

        // A second adapter has nothing in memory from the first, so what it reads must have come
        // from the saved file.
        StandaloneHostAdapter again;
        again.setFileNameList({path});
        ASSERT_TRUE(again.SetCurrentImage(0, false));
        MVImageBuffer back(whole, c.bytes, 3);
        again.ReadInputPixels(back);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t v = Sample(back, x, y, ch);
                    // TIFF at 8 bits is lossless and must match exactly. The JPEG has been encoded
                    // twice by now, hence twice the tolerance of the first read.
                    if (c.kind == Kind::Tiff8)
                        ASSERT_EQ(v, 255 - Pattern8(x, y, ch));
                    else if (c.kind == Kind::Tiff16)
                        // Rounding of the two scales: within one engine step.
                        ASSERT_NEAR(double(v), double(32768 - ToEngine16(Pattern16(x, y, ch))), 1.0);
                    else
                        ASSERT_NEAR(int(v), 255 - int(Smooth(x, y, ch)), 6);
                }
    }
}

TEST_F(StandaloneAdapter, WriteWithoutALoadedFileIsOutOfMemory)
{
    // The adapter has no image loaded at this point, so the write has no destination and must
    // report an error code instead.
    MVImageBuffer buf(IntRect(0, 0, 2, 2), 1, 3);
    EXPECT_EQ(int(adapter.WriteOutputPixels(buf)), -108);
}

TEST_F(StandaloneAdapter, ScaledReadsAtBothDepths)
{
    for (Kind kind : {Kind::Tiff8, Kind::Tiff16}) {
        const int bytes = kind == Kind::Tiff8 ? 1 : 2;
        const QString path = dir.filePath(bytes == 1 ? "flat8.tif" : "flat16.tif");
        TiffSpec layout;
        layout.width = 40;
        layout.height = 30;
        layout.bitsPerSample = 8 * bytes;
        // Each channel is one flat value, so averaging neighbours gives that value back whatever
        // the weights, and the result can be compared exactly. The channels differ so that a
        // mix-up shows.
        ASSERT_TRUE(WriteTiff(path, layout, [bytes](int, int, int c) { return uint32_t(bytes == 1 ? 100 + c : 40000 + c * 1000); }));
        StandaloneHostAdapter host;
        host.setFileNameList({path});
        ASSERT_TRUE(host.SetCurrentImage(0, false));
        MVImageBuffer buf(IntRect(0, 0, 20, 15), bytes, 3);
        // Halves the image in both directions, 40 x 30 to 20 x 15. At 16 bits the first channel,
        // 40000 in the file, must read as 20000.
        ASSERT_EQ(int(host.ReadScaledInputPixels(buf, Vector2<int>(20, 15), IHostAdapter::Fast)), 0);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(Sample(buf, x, y, c), bytes == 1 ? uint32_t(100 + c) : ToEngine16(40000 + c * 1000));
    }
}

TEST_F(StandaloneAdapter, SourceByteImageSharesEightBitsAndConvertsSixteen)
{
    const QString path8 = MakeFile(dir, "s8.tif", Kind::Tiff8);
    const QString path16 = dir.filePath("s16.tif");
    TiffSpec layout;
    layout.width = 4;
    layout.height = 2;
    layout.bitsPerSample = 16;
    // 65535 and 32767 in the file are 32768 and 16384 in the engine.
    ASSERT_TRUE(WriteTiff(path16, layout, [](int x, int, int) { return x < 2 ? 65535u : 32767u; }));
    adapter.setFileNameList({path8, path16});

    ASSERT_TRUE(adapter.SetCurrentImage(0, true));
    ASSERT_TRUE(adapter.sourceByteImage);
    // The same address means that the 8-bit source is a view of the input buffer, not a copy, and
    // so depends on that buffer staying alive.
    EXPECT_EQ(adapter.sourceByteImage->buffer.data, adapter.inputBuffer->data);

    ASSERT_TRUE(adapter.SetCurrentImage(1, true));
    ASSERT_TRUE(adapter.sourceByteImage);
    EXPECT_NE(adapter.sourceByteImage->buffer.data, adapter.inputBuffer->data);
    EXPECT_EQ(adapter.sourceByteImage->PixelAt(0, 0)[0], 255);
    // The engine's 16384 is 127.5 on the 8-bit scale and rounds up to 128. Pixel (3, 1) lies in
    // the right half, which holds the lower file value.
    EXPECT_EQ(adapter.sourceByteImage->PixelAt(3, 1)[2], 128);
}

// After "Apply to Rest" has loaded the rest without the preview, the preview's
// source still reads the last interactively loaded pixels (the buffers of the
// files in between are gone; AddressSanitizer watches this read).
TEST_F(StandaloneAdapter, PreviewSourceOutlivesTheNonInteractiveLoads)
{
    // Each of the three has another depth or format, and the size is large enough for a pyramid of
    // at least two levels.
    const QString first = MakeFile(dir, "p1.tif", Kind::Tiff8, 128, 96);
    const QString second = MakeFile(dir, "p2.tif", Kind::Tiff16, 128, 96);
    const QString third = MakeFile(dir, "p3.jpg", Kind::Jpeg8, 128, 96);
    adapter.setFileNameList({first, second, third});
    ASSERT_TRUE(adapter.SetCurrentImage(0, false));
    adapter.LaunchImagePyramidBuilding();
    ASSERT_GE(adapter.pyramid.LevelCount(), 2);

    // What "Apply to Rest" does for the two further files.
    FilterParametersMap parameters;
    parameters.SetParameter(ParameterKeys::SettingName, QStringLiteral("x"));
    // A snapshot goes to the current queue entry, so it has to be taken before each move.
    adapter.TakeSnapshot(parameters);
    EXPECT_TRUE(adapter.MoveToNextFile(false));
    adapter.TakeSnapshot(parameters);
    EXPECT_TRUE(adapter.MoveToNextFile(false));
    // Moving past the last entry fails and leaves the index where it was, at 2.
    EXPECT_FALSE(adapter.MoveToNextFile(false));
    EXPECT_EQ(adapter.GetCurrentFile(), 2);
    // The levels built from the first file are gone after the moves, so the read below cannot be
    // served from them.
    EXPECT_EQ(adapter.pyramid.FinishedLevels(), 0);

    Image<unsigned char> preview(adapter.GetInputOrganization(), IntRect(0, 0, 128, 96));
    preview.Fill(0, preview.Rect());
    // Asks for the source at its own size, so the scaled read must return the first file's pixels
    // unchanged.
    ASSERT_EQ(int(adapter.ReadScaledInputPixels(preview, Vector2<int>(128, 96), IHostAdapter::Fast)), 0);
    // Steps of 7 and 5 spread the checks over the whole image without testing each pixel.
    for (int y = 0; y < 96; y += 7)
        for (int x = 0; x < 128; x += 5)
            ASSERT_EQ(preview.PixelAt(x, y)[1], Pattern8(x, y, 1)) << x << "," << y;

    // The preview's pyramid is rebuilt from it and serves smaller reads.
    adapter.BuildImagePyramid();
    // Drops the pyramid straight after asking for it, whether or not its levels are finished. The
    // quarter-size read that follows must still succeed.
    adapter.DestroyImagePyramid();
    Image<unsigned char> small(adapter.GetInputOrganization(), IntRect(0, 0, 32, 24));
    EXPECT_EQ(int(adapter.ReadScaledInputPixels(small, Vector2<int>(32, 24), IHostAdapter::HigherQuality)), 0);
    // Another interpolation leaves the image as it was.
    small.Fill(7, small.Rect());
    adapter.ReadScaledInputPixels(small, Vector2<int>(32, 24), IHostAdapter::Interpolation(0));
    EXPECT_EQ(small.PixelAt(5, 5)[0], 7);
}

TEST_F(StandaloneAdapter, QueueMovesForwardAndKeepsSnapshots)
{
    const QString a = MakeFile(dir, "q1.tif", Kind::Tiff8);
    const QString broken = dir.filePath("q2.tif");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts with the mark of a little-endian TIFF, so both the name and the first bytes look
    // right and the load fails further in. The length is given because the text contains a zero
    // byte.
    f.write("II*\0garbage", 11);
    f.close();
    const QString c = MakeFile(dir, "q3.tif", Kind::Tiff8);
    adapter.setFileNameList({a, broken});
    // A second call appends to the queue, which makes three entries with the broken file in the
    // middle.
    adapter.setFileNameList({c});
    EXPECT_EQ(adapter.NumberOfFiles(), 3);
    EXPECT_TRUE(adapter.MultipleFiles());
    // An index outside 0..2 is refused without a log line, as the empty log below confirms.
    EXPECT_FALSE(adapter.SetCurrentImage(-1, false));
    EXPECT_FALSE(adapter.SetCurrentImage(3, false));
    EXPECT_TRUE(adapter.errorLog.isEmpty());

    // Entries start empty: handed to the filter they change nothing.
    for (ImageInQueue const& entry : adapter.queue)
        EXPECT_TRUE(entry.parameters.map.isEmpty());

    ASSERT_TRUE(adapter.SetCurrentImage(0, false));
    // A failed load is logged and leaves the loaded file; the index stays
    // on the failed entry so that the next move passes it.
    EXPECT_FALSE(adapter.MoveToNextFile(false));
    // Index and loaded image disagree from here on: the index is on the broken entry while the
    // document name is still that of the first file.
    EXPECT_EQ(adapter.GetCurrentFile(), 1);
    EXPECT_TRUE(adapter.errorLog.startsWith(QStringLiteral("Unable to load '%1': ").arg(broken)));
    EXPECT_TRUE(adapter.errorLog.endsWith(u'\n'));
    EXPECT_EQ(adapter.GetDocumentName(), QStringLiteral("q1.tif"));
    EXPECT_TRUE(adapter.MoveToNextFile(false));
    EXPECT_EQ(adapter.GetCurrentFile(), 2);
    EXPECT_FALSE(adapter.MoveToPreviousFile());

    FilterParametersMap one, two;
    one.SetParameter(ParameterKeys::SettingName, QStringLiteral("one"));
    two.SetParameter(ParameterKeys::SettingName, QStringLiteral("two"));
    adapter.TakeSnapshot(one);
    // The index is 2, so both snapshots go to the same entry and the later one replaces the
    // earlier.
    adapter.TakeSnapshot(two);
    EXPECT_EQ(adapter.queue[2].parameters.GetParameter<QString>(ParameterKeys::SettingName), QStringLiteral("two"));

    // An interactive load failure is a warning box, not a log line.
    adapter.errorLog.clear();
    EXPECT_FALSE(adapter.SetCurrentImage(1, true));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Warning);
    EXPECT_TRUE(prompts.messages[0].title.isEmpty());
    EXPECT_TRUE(adapter.errorLog.isEmpty());

    const QString png = dir.filePath("x.png");
    // Appended as entry 3. The path was never written, yet the message speaks of the format, not
    // of a missing file.
    adapter.setFileNameList({png});
    EXPECT_FALSE(adapter.SetCurrentImage(3, false));
    EXPECT_EQ(adapter.errorLog, QStringLiteral("Unable to load '%1': Unsupported image format.\n").arg(png));
}

TEST_F(StandaloneAdapter, BatchRendersSavesAndLogsEachFailure)
{
    const QString a = MakeFile(dir, "b1.tif", Kind::Tiff8);
    const QString missing = dir.filePath("b2.tif");
    const QString c = MakeFile(dir, "b3.tif", Kind::Tiff8);
    const QString d = MakeFile(dir, "b4.tif", Kind::Tiff8);
    // Kept to show later that a file whose render fails is not written at all, not even with the
    // same pixels encoded anew.
    const std::vector<uint8_t> dBefore = ReadFileBytes(d);
    adapter.setFileNameList({a, missing, c, d});
    adapter.errorLog = QStringLiteral("stale\n");

    InvertingRender render;
    // Makes the last file, index 3, fail in the render, while index 1 fails earlier because it
    // does not exist. The two kinds of failure thus take different paths to the log.
    render.codes[3] = -1;
    // Stands in for the user at the error log dialog, checking it while it is open; the returned
    // number serves as the dialog's result.
    prompts.dialogHandler = [](QDialog& log) {
        auto* text = log.findChild<QPlainTextEdit*>();
        EXPECT_NE(text, nullptr);
        if (text) {
            EXPECT_TRUE(text->isReadOnly());
        }
        EXPECT_EQ(log.windowFlags() & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
                  Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(RunBatch(render), -1);
    // Index 1 is absent: a file that does not load never reaches the render, and the batch goes on
    // to the next.
    EXPECT_EQ(render.rendered, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(prompts.dialogTitles, QStringList{QStringLiteral("Vorlen 2")});

    // The failed load and the failed render, in batch order; the stale log
    // is gone.
    const QStringList lines = adapter.errorLog.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << adapter.errorLog.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Unable to load '%1'").arg(missing)));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Unable to render '%1'").arg(d)));
    EXPECT_EQ(ReadFileBytes(d), dBefore);

    for (QString const& path : {a, c}) {
        const TiffContents saved = ReadTiff(path);
        ASSERT_TRUE(saved.ok);
        // Pattern8(2, 3, 1) is 74 + 33 + 71 + 13 = 191, so the saved sample is 64. Both files
        // around the missing one were rendered and saved.
        EXPECT_EQ(saved.At(2, 3, 1), 255 - Pattern8(2, 3, 1));
    }
}

TEST_F(StandaloneAdapter, CancelStopsTheBatchAndLeavesTheRest)
{
    const QString a = MakeFile(dir, "c1.tif", Kind::Tiff8);
    const QString b = MakeFile(dir, "c2.tif", Kind::Tiff8);
    const QString c = MakeFile(dir, "c3.tif", Kind::Tiff8);
    const std::vector<uint8_t> bBefore = ReadFileBytes(b), cBefore = ReadFileBytes(c);
    adapter.setFileNameList({a, b, c});
    InvertingRender render;
    // A result of 1 stops the batch, in contrast to -1 in the test above, which is logged as a
    // failure.
    render.codes[1] = 1;
    EXPECT_EQ(RunBatch(render), 1);
    EXPECT_EQ(render.rendered, (std::vector<int>{0, 1}));
    // Files finished before the cancel stay saved: the first sample was 13 and is now 242. The
    // cancelled file and the one after it keep their bytes.
    EXPECT_EQ(ReadTiff(a).At(0, 0, 0), 255 - Pattern8(0, 0, 0));
    EXPECT_EQ(ReadFileBytes(b), bBefore);
    EXPECT_EQ(ReadFileBytes(c), cBefore);
    // Cancelling is not an error, so no log dialog appears.
    EXPECT_TRUE(prompts.dialogTitles.isEmpty());
}

TEST_F(StandaloneAdapter, SnapshotsReachTheFilterFileByFile)
{
    const QString a = MakeFile(dir, "s1.tif", Kind::Tiff8);
    const QString b = MakeFile(dir, "s2.tif", Kind::Tiff8);
    adapter.setFileNameList({a, b});
    ASSERT_TRUE(adapter.SetCurrentImage(0, false));
    FilterParametersMap snapshot;
    snapshot.SetParameter(ParameterKeys::SettingDescription, QStringLiteral("first file"));
    // Stored with entry 0, the current one. Entry 1 is left with the empty parameters it was
    // queued with.
    adapter.TakeSnapshot(snapshot);

    std::vector<QString> seen;
    GeneralFilter::SetRenderFunction([&seen](IHostAdapter*, GeneralFilter* g) {
        seen.push_back(g->currentParameters.GetParameter<QString>(ParameterKeys::SettingDescription));
        // The name is pushed before this line, so the first call sees size 1 and returns 1 - 1 =
        // 0, and the second returns 1, which ends the batch.
        return MVResult(1 + int(seen.size() == 1) * -1); // 0 first, then 1
    });
    IGeneralFilter* filter = CreateGeneralFilter(&adapter, 0);
    ASSERT_NE(filter, nullptr);
    adapter.Render(filter);
    DeleteGeneralFilter(filter);
    // The second file was never snapshotted: it keeps what was current.
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("first file"), QStringLiteral("first file")}));
}

TEST_F(StandaloneAdapter, ColourConversions)
{
    // The cases cover a plain copy within one space, the mean for gray (10 + 20 + 31 over 3 is 20,
    // where a brightness-weighted sum would give 18), CMYK with 255 standing for no ink, and a
    // pair that is not converted.
    struct Case { ColorSpace from; std::vector<short> in; ColorSpace to; std::vector<short> out; };
    const Case cases[] = {
        {ColorSpace_Lab, {1, 2, 3, 4}, ColorSpace_Lab, {1, 2, 3, 4}},
        {ColorSpace_RGB, {10, 20, 31, 0}, ColorSpace_Gray, {20, 20, 20, 20}},
        {ColorSpace_CMYK, {255, 255, 255, 255}, ColorSpace_RGB, {255, 255, 255, 255}},
        {ColorSpace_CMYK, {0, 255, 255, 255}, ColorSpace_RGB, {0, 255, 255, 255}},
        {ColorSpace_Lab, {50, 0, 0, 0}, ColorSpace_RGB, {-1, -1, -1, -1}},
    };
    for (Case const& c : cases) {
        // The -1 marks entries the conversion did not write; the Lab to RGB case expects to find
        // it in all four.
        short out[4] = {-1, -1, -1, -1};
        adapter.ConvertColor(c.from, c.in.data(), c.to, out);
        EXPECT_EQ(std::vector<short>(out, out + 4), c.out) << int(c.from) << "->" << int(c.to);
    }
}

TEST_F(StandaloneAdapter, HostColoursAndThePicker)
{
    // Starts as something other than RGB, so the check shows that the call sets the space itself.
    ColorSpace space = ColorSpace_Lab;
    short c[4] = {1, 2, 3, 4};
    adapter.GetForegroundColor(space, c);
    EXPECT_EQ(space, ColorSpace_RGB);
    // Three channels are written and the fourth keeps its 4, so callers must not rely on it being
    // set.
    EXPECT_EQ(std::vector<short>(c, c + 4), (std::vector<short>{170, 170, 170, 4}));
    adapter.GetBackgroundColor(space, c);
    EXPECT_EQ(std::vector<short>(c, c + 4), (std::vector<short>{85, 85, 85, 4}));

    space = ColorSpace_Lab;
    short picked[4] = {10, 20, 30, 40};
    QColor shown;
    prompts.dialogHandler = [&shown](QDialog& d) {
        // Records the colour the picker opens with. The three values are taken as red, green and
        // blue although the space passed in says Lab.
        shown = static_cast<QColorDialog&>(d).currentColor();
        return int(QDialog::Rejected);
    };
    // Rejecting returns 1 and changes neither the space nor the values.
    EXPECT_EQ(adapter.PickColor(space, picked), 1);
    EXPECT_EQ(shown, QColor(10, 20, 30));
    EXPECT_EQ(space, ColorSpace_Lab);
    EXPECT_EQ(std::vector<short>(picked, picked + 4), (std::vector<short>{10, 20, 30, 40}));

    prompts.dialogHandler = [](QDialog& d) {
        static_cast<QColorDialog&>(d).setCurrentColor(QColor(200, 100, 50));
        // Accepting the dialog itself, not just returning the code, lets QColorDialog take its
        // current colour as the selected one.
        d.accept();
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(adapter.PickColor(space, picked), 0);
    EXPECT_EQ(space, ColorSpace_RGB);
    EXPECT_EQ(std::vector<short>(picked, picked + 4), (std::vector<short>{200, 100, 50, 40}));
}

// Answers that need no loaded file: the adapter here has an empty queue and no image.
TEST_F(StandaloneAdapter, FixedAnswers)
{
    EXPECT_EQ(adapter.AllocateMemoryBlock(100), nullptr);
    adapter.FreeMemoryBlock(nullptr);
    EXPECT_TRUE(adapter.isStandAlone());
    EXPECT_FALSE(adapter.Scripted());
    EXPECT_FALSE(adapter.AutoSelecting());
    EXPECT_FALSE(adapter.ApplyingInNewLayer());
    EXPECT_FALSE(adapter.OutputOnNewLayerAvailable());
    EXPECT_FALSE(adapter.SelectionExists());
    EXPECT_FALSE(adapter.CheckAbort());
    EXPECT_EQ(adapter.GetHostWindow(), nullptr);
    EXPECT_EQ(adapter.GetHostWindowID(), WId(0));
    EXPECT_EQ(adapter.GetHostBundleIdentifier(), QStringLiteral("com.morvane.vorlen2"));
    EXPECT_EQ(adapter.GetGeneralFilterDir(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(adapter.MultipleFiles());
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 2, 2));
    // The scaled mask read reports success without touching the pixels, so the 9 survives. Callers
    // have to prepare the mask beforehand.
    mask.Fill(9, mask.Rect());
    EXPECT_EQ(int(adapter.ReadScaledMaskPixels(mask, Vector2<int>(2, 2))), 0);
    EXPECT_EQ(mask.PixelAt(1, 1)[0], 9);
}

// Display correction: nothing without a file; a file without a profile
// (sRGB) shows as it is on the sRGB display; a file with a profile of its
// own is converted; the display profile of the preferences is honoured; both
// forms give the same colours.
TEST_F(StandaloneAdapter, DisplayColourCorrection)
{
    const PixelOrganization rgb = PixelOrganization::Make(ColorSpace_RGB, 3, false);
    // Four columns by two rows that do not start at the origin, so an output index computed from
    // absolute coordinates would miss its place.
    Image<unsigned char> image(rgb, IntRect(2, 3, 6, 5));
    // The values reach at most 30 + 80 + 50 + 4 = 164, so none wraps in a byte.
    const auto fill = [&image] {
        for (int y = 3; y < 5; ++y)
            for (int x = 2; x < 6; ++x)
                for (int c = 0; c < 3; ++c)
                    image.PixelAt(x, y)[c] = uint8_t(30 + 40 * c + 10 * x + y);
    };
    fill();
    std::vector<uint32_t> argb(8, 0u);
    // No image is loaded yet, so the output must stay at its zeros.
    adapter.ColorCorrect(&image, reinterpret_cast<unsigned char*>(argb.data()));
    EXPECT_EQ(argb[0], 0u);

    const QString plain = MakeFile(dir, "plain.tif", Kind::Tiff8);
    const QString profiled = dir.filePath("profiled.tif");
    TiffSpec layout;
    // The embedded profile is the one difference that matters between the two files: the colours
    // being corrected come from the image filled above, not from the files.
    layout.iccProfile = MakeRgbProfile();
    ASSERT_TRUE(WriteTiff(profiled, layout, Pattern8));
    adapter.setFileNameList({plain, profiled});

    ASSERT_TRUE(adapter.SetCurrentImage(0, false));
    adapter.ColorCorrect(&image, reinterpret_cast<unsigned char*>(argb.data()));
    for (int i = 0; i < 8; ++i) {
        // Output pixels are packed row by row from the rect's top left corner: index 5 is x = 3, y
        // = 4.
        const int x = 2 + i % 4, y = 3 + i / 4;
        // Each output pixel is one 32-bit number with alpha in the top byte, then red, green and
        // blue. The alpha must be opaque.
        EXPECT_EQ(argb[size_t(i)] >> 24, 0xFFu);
        EXPECT_NEAR(int((argb[size_t(i)] >> 16) & 0xFF), image.PixelAt(x, y)[0], 1);
        EXPECT_NEAR(int((argb[size_t(i)] >> 8) & 0xFF), image.PixelAt(x, y)[1], 1);
        EXPECT_NEAR(int(argb[size_t(i)] & 0xFF), image.PixelAt(x, y)[2], 1);
    }

    ASSERT_TRUE(adapter.SetCurrentImage(1, false));
    // The form with an output buffer has to come first: it reads the image and leaves it alone,
    // while the null form below converts the image in place and would spoil the source.
    adapter.ColorCorrect(&image, reinterpret_cast<unsigned char*>(argb.data()));
    adapter.ColorCorrect(&image, nullptr);
    int differing = 0;
    for (int i = 0; i < 8; ++i) {
        const int x = 2 + i % 4, y = 3 + i / 4;
        EXPECT_EQ(image.PixelAt(x, y)[0], (argb[size_t(i)] >> 16) & 0xFF);
        EXPECT_EQ(image.PixelAt(x, y)[2], argb[size_t(i)] & 0xFF);
        // Counts red samples that moved away from the filled value. Without this check, two forms
        // that both did nothing to the colours would still agree.
        differing += image.PixelAt(x, y)[0] != uint8_t(30 + 10 * x + y);
    }
    EXPECT_GT(differing, 0);

    // The same file on a display with that same profile shows unchanged.
    const QString iccPath = dir.filePath("display.icc");
    QFile icc(iccPath);
    ASSERT_TRUE(icc.open(QIODevice::WriteOnly));
    // The same bytes that were embedded in the profiled image, so source and display profile are
    // equal and the conversion should cancel out.
    const std::vector<uint8_t> bytes = MakeRgbProfile();
    icc.write(reinterpret_cast<char const*>(bytes.data()), qint64(bytes.size()));
    icc.close();
    QSettings().setValue(QString::fromLatin1(DISPLAY_PROFILE_STR), iccPath);
    // Loads the image again after the preference has changed, before the next correction is asked
    // for.
    ASSERT_TRUE(adapter.SetCurrentImage(1, false));
    // The in-place correction above overwrote the samples, so they are set afresh.
    fill();
    adapter.ColorCorrect(&image, nullptr);
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_NEAR(int(image.PixelAt(x, y)[1]), 30 + 40 + 10 * x + y, 1);
}

} // namespace
