// The batch program end to end on a virtual X display: started on copies of
// a 16-bit TIFF with an ICC profile and EXIF/XMP, an 8-bit JPEG and a damaged
// file; the product dialog accepted with a real key press (xdotool); the error log
// closed the same way. Checked: the exit code, the pixels (blurred away from
// the focus region, kept within the format's rounding inside it), the
// metadata and profile (read back with exiv2) and the damaged file.
#include <cmath>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "standalone/ImageIO.h"
#include "support/ImageFileFixtures.h"

#ifdef VORLEN_HAVE_EXIV2
#include <exiv2/exiv2.hpp>
#endif

using namespace ImageFileFixtures;

namespace {

const QString kBin = QStringLiteral(VORLEN_BUILD_DIR "/bin");
// The filter dialog's title: maker, product, filter, then the setting.
const QString kDialogTitle = QStringLiteral("^Morvane Vorlen 2 \\| Vorlen");

// Fine detail everywhere, so that blur shows wherever it applies.
uint32_t Detail16(int x, int y, int c)
{
    return ((x / 2 + y / 2) % 2) ? 52000u + 3000u * uint32_t(c) : 9000u + 2000u * uint32_t(c);
}

uint32_t Detail8(int x, int y, int c)
{
    return ((x / 4 + y / 4) % 2) ? 210u - 20u * uint32_t(c) : 40u + 15u * uint32_t(c);
}

// Runs a short tool and returns its standard output (trimmed).
QString Run(QString const& program, QStringList const& arguments, int timeoutMs = 15000)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QStringList VisibleWindows(QString const& namePattern)
{
    const QString out = Run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             namePattern});
    return out.split(u'\n', Qt::SkipEmptyParts);
}

// The visible windows of a process.
QStringList ProgramWindows(qint64 pid)
{
    const QString out = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--pid"), QString::number(pid)});
    return out.split(u'\n', Qt::SkipEmptyParts);
}

// A real key press into the window: focus, then the X test extension.
void PressReturn(QString const& window)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
}

boost::shared_ptr<MVImageBuffer> Decode(QString const& path)
{
    ImageIO io;
    io.ReadImage(path);
    return io.inputBuffer;
}

double SampleAt(MVImageBuffer const& b, int x, int y, int c)
{
    uint8_t const* p = b.PixelAddress(x, y);
    if (b.bytesPerChannel == 1)
        return p[c];
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
}

// The largest and the mean difference over a square.
void Compare(MVImageBuffer const& a, MVImageBuffer const& b, int left, int top, int size, double& maxDiff,
             double& meanDiff)
{
    maxDiff = 0;
    double sum = 0;
    for (int y = top; y < top + size; ++y)
        for (int x = left; x < left + size; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = std::fabs(SampleAt(a, x, y, c) - SampleAt(b, x, y, c));
                maxDiff = std::max(maxDiff, d);
                sum += d;
            }
    meanDiff = sum / (size * size * 3);
}

#ifdef VORLEN_HAVE_EXIV2
void AddMetadata(QString const& path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:01 19:45:00";
    image->exifData()["Exif.Image.Artist"] = "A. Photographer";
    image->xmpData()["Xmp.dc.title"] = "lang=\"x-default\" Street at dusk";
    image->writeMetadata();
}

std::string Metadata(QString const& path, std::string const& key)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    if (key.rfind("Xmp.", 0) == 0) {
        auto pos = image->xmpData().findKey(Exiv2::XmpKey(key));
        return pos == image->xmpData().end() ? std::string("(none)") : pos->toString();
    }
    auto pos = image->exifData().findKey(Exiv2::ExifKey(key));
    return pos == image->exifData().end() ? std::string("(none)") : pos->toString();
}
#endif

TEST(EndToEnd, BatchOfThreeUnderX)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run on Xvfb)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiff = dir.filePath("evening.tif");
    const QString jpeg = dir.filePath("street.jpg");
    const QString damaged = dir.filePath("damaged.jpg");
    const int w = 240, h = 160;
    const std::vector<uint8_t> profile = MakeRgbProfile();
    TiffSpec tiffSpec;
    tiffSpec.width = w;
    tiffSpec.height = h;
    tiffSpec.bitsPerSample = 16;
    tiffSpec.iccProfile = profile;
    tiffSpec.resolution = 300;
    ASSERT_TRUE(WriteTiff(tiff, tiffSpec, Detail16));
    JpegSpec jpegSpec;
    jpegSpec.width = w;
    jpegSpec.height = h;
    jpegSpec.quality = 98;
    jpegSpec.horizontalSampling = jpegSpec.verticalSampling = 1;
    ASSERT_TRUE(WriteJpeg(jpeg, jpegSpec, Detail8));
    JpegSpec cut = jpegSpec;
    cut.truncateAt = 700;
    ASSERT_TRUE(WriteJpeg(damaged, cut, Detail8));
#ifdef VORLEN_HAVE_EXIV2
    AddMetadata(tiff);
    AddMetadata(jpeg);
#endif
    const boost::shared_ptr<MVImageBuffer> tiffBefore = Decode(tiff);
    const boost::shared_ptr<MVImageBuffer> jpegBefore = Decode(jpeg);
    const std::vector<uint8_t> damagedBefore = ReadFileBytes(damaged);

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kBin + QStringLiteral("/vorlen2"),
                  {QStringLiteral("evening.tif"), QStringLiteral("street.jpg"), QStringLiteral("damaged.jpg")});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The product dialog opens by itself; Return presses its default button
    // ("Apply && Next" with several files, then "Apply && Done" on the last).
    QElapsedTimer clock;
    clock.start();
    QStringList dialog;
    while (dialog.isEmpty() && clock.elapsed() < 60000 && program.state() == QProcess::Running) {
        dialog = VisibleWindows(kDialogTitle);
        if (dialog.isEmpty())
            QThread::msleep(200);
    }
    ASSERT_FALSE(dialog.isEmpty()) << "the filter dialog never showed";
    PressReturn(dialog.first());

    // "Apply && Next" on the JPEG reaches the damaged file: a warning box
    // (without a title of its own) that Return closes, after which the
    // dialog ends as with OK, no later file loading. The error log for the
    // damaged file comes after the batch; Return closes it too. Boxes are
    // the program's windows other than the batch window and the dialog.
    const QString batchWindow = VisibleWindows(QStringLiteral("^Vorlen 2$")).value(0);
    ASSERT_FALSE(batchWindow.isEmpty());
    bool boxOverDialog = false;
    bool boxAfterDialog = false;
    while (program.state() == QProcess::Running && clock.elapsed() < 120000) {
        const QStringList dialogs = VisibleWindows(kDialogTitle);
        QStringList boxes;
        for (QString const& w : ProgramWindows(program.processId()))
            if (w != batchWindow && !dialogs.contains(w))
                boxes.append(w);
        for (QString const& box : boxes) {
            (dialogs.isEmpty() ? boxAfterDialog : boxOverDialog) = true;
            PressReturn(box);
        }
        if (boxes.isEmpty() && !dialogs.isEmpty())
            PressReturn(dialogs.first());
        program.waitForFinished(500);
    }
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(boxOverDialog) << "the damaged file was not reported when the dialog reached it";
    EXPECT_TRUE(boxAfterDialog) << "the error log was not shown";

    // Pixels: blurred in the corners, kept in the middle of the focus region.
    const boost::shared_ptr<MVImageBuffer> tiffAfter = Decode(tiff);
    const boost::shared_ptr<MVImageBuffer> jpegAfter = Decode(jpeg);
    ASSERT_EQ(tiffAfter->bytesPerChannel, 2);
    ASSERT_EQ(tiffAfter->rect, IntRect(0, 0, w, h));
    double maxDiff = 0, meanDiff = 0;
    Compare(*tiffBefore, *tiffAfter, w / 2 - 6, h / 2 - 6, 12, maxDiff, meanDiff);
    EXPECT_LE(maxDiff, 1.0) << "16-bit TIFF, focus centre";
    Compare(*tiffBefore, *tiffAfter, 0, 0, 16, maxDiff, meanDiff);
    EXPECT_GT(meanDiff, 1000.0) << "16-bit TIFF, corner";
    Compare(*jpegBefore, *jpegAfter, w / 2 - 6, h / 2 - 6, 12, maxDiff, meanDiff);
    EXPECT_LE(meanDiff, 3.0) << "JPEG, focus centre";
    Compare(*jpegBefore, *jpegAfter, 0, 0, 16, maxDiff, meanDiff);
    EXPECT_GT(meanDiff, 10.0) << "JPEG, corner";

    EXPECT_EQ(ReadFileBytes(damaged), damagedBefore);
    EXPECT_EQ(ReadTiff(tiff).iccProfile, profile);

#ifdef VORLEN_HAVE_EXIV2
    for (QString const& path : {tiff, jpeg}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(Metadata(path, "Exif.Photo.DateTimeOriginal"), "2024:05:01 19:45:00");
        EXPECT_EQ(Metadata(path, "Exif.Image.Artist"), "A. Photographer");
        EXPECT_EQ(Metadata(path, "Xmp.dc.title"), "lang=\"x-default\" Street at dusk");
        EXPECT_EQ(Metadata(path, "Xmp.xmp.CreatorTool"), "Morvane Vorlen 2");
    }
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(tiff).toStdString());
        image->readMetadata();
        EXPECT_EQ(image->pixelWidth(), uint32_t(w));
    }
#endif
}

} // namespace
