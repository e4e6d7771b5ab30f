// Image files under damaged input and awkward file systems: damaged data,
// headers that ask for too much, files that are no regular files, long
// names, hard links, read-only files, owners, and temporary files that a
// killed program would leave.
#include <cstring>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "filter/PreferenceKeys.h"
#include "image/system/PlatformUtilities.h"
#include "standalone/ImageIO.h"
#include "standalone/ReplacementFile.h"
#include "support/ImageFileFixtures.h"

using namespace ImageFileFixtures;

namespace {

uint32_t Noisy(int x, int y, int c)
{
    return uint32_t((x * 7 + y * 13 + c * 50) ^ (x * y)) & 0xFFu;
}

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

QString MessageOfWrite(ImageIO& io, QString const& path)
{
    try {
        io.WriteImage(path);
    } catch (ImageIOException const& e) {
        return e.message;
    }
    return QStringLiteral("(written)");
}

void ChangeOutput(ImageIO& io, uint8_t value)
{
    MVImageBuffer const& in = *io.inputBuffer;
    MVImageBuffer& out = *io.GetoutputMVImageBuffer();
    for (int y = 0; y < in.rect.Height(); ++y)
        std::memcpy(out.PixelAddress(0, y), in.PixelAddress(0, y), size_t(in.rect.Width()) * in.pixelBytes);
    out.PixelAddress(0, 0)[0] = value;
}

size_t FindMarker(std::vector<uint8_t> const& bytes, uint8_t code)
{
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == code)
            return i;
    return std::string::npos;
}

bool WriteBytes(QString const& path, std::vector<uint8_t> const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<char const*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

void SetPixelLimit(QVariant const& megapixels)
{
    QSettings preferences(QStringLiteral("Morvane"), QStringLiteral("vorlen2"));
    if (megapixels.isValid())
        preferences.setValue(MAXIMUM_IMAGE_MEGAPIXELS_STR, megapixels);
    else
        preferences.remove(MAXIMUM_IMAGE_MEGAPIXELS_STR);
}

class DamagedImages : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ReplacementFileFaults::Clear();
        SetPixelLimit(QVariant());
        OverridePhysicalMemoryBytesInstalled(0);
    }
    QString Path(QString const& name) const { return dir.filePath(name); }
    QStringList Entries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
};

} // namespace

// Every decoder warning that means lost or invented pixels refuses the file
// at the first damaged row; a warning about a header segment does not.
TEST_F(DamagedImages, DamagedJpegDataIsRefused)
{
    JpegSpec layout;
    layout.width = 128;
    layout.height = 96;
    ASSERT_TRUE(WriteJpeg(Path("good.jpg"), layout, Noisy));
    const std::vector<uint8_t> good = ReadFileBytes(Path("good.jpg"));
    const size_t sos = FindMarker(good, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    const size_t data = sos + 2 + (size_t(good[sos + 2]) << 8 | good[sos + 3]);
    const size_t middle = data + (good.size() - data) / 2;
    ASSERT_EQ(MessageOfRead(Path("good.jpg")), "(read)");

    struct Case
    {
        char const* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        char const* detail;
    };
    const Case cases[] = {
        {"ends early", [&](std::vector<uint8_t>& b) { b.resize(middle); }, "Premature end of JPEG file"},
        // A run of set bits is no Huffman code of any table.
        {"bad Huffman code",
         [&](std::vector<uint8_t>& b) {
             for (size_t i = 0; i < 32; i += 2) {
                 b[middle + i] = 0xFF;
                 b[middle + i + 1] = 0x00;
             }
         },
         "Corrupt JPEG data: bad Huffman code"},
        {"marker inside the data",
         [&](std::vector<uint8_t>& b) {
             b[middle] = 0xFF;
             b[middle + 1] = 0xD3;
         },
         nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(WriteBytes(Path("damaged.jpg"), bytes));
        const QString message = MessageOfRead(Path("damaged.jpg"));
        EXPECT_TRUE(message.startsWith(DamagedImageMessage("@").section('@', 0, 0))) << message.toStdString();
        if (c.detail) {
            EXPECT_EQ(message, DamagedImageMessage(c.detail));
        }
        EXPECT_EQ(ReadFileBytes(Path("damaged.jpg")), bytes);
    }

    // An unknown JFIF revision is a warning about the header only.
    std::vector<uint8_t> revision = good;
    const size_t app0 = FindMarker(revision, 0xE0);
    ASSERT_NE(app0, std::string::npos);
    ASSERT_EQ(std::memcmp(&revision[app0 + 4], "JFIF", 4), 0);
    revision[app0 + 9] = 2;
    ASSERT_TRUE(WriteBytes(Path("revision.jpg"), revision));
    EXPECT_EQ(MessageOfRead(Path("revision.jpg")), "(read)");
}

// libtiff's codecs warn of damaged data and fill in the rest: the first
// message while pixels are decoded refuses the file.
TEST_F(DamagedImages, DamagedTiffDataIsRefused)
{
    TiffSpec layout;
    layout.width = 64;
    layout.height = 48;
    layout.photometric = PHOTOMETRIC_YCBCR;
    layout.compression = COMPRESSION_JPEG;
    layout.rowsPerStrip = 16;
    const QString path = Path("jpeg.tif");
    ASSERT_TRUE(WriteTiff(path, layout, Noisy));
    ASSERT_EQ(MessageOfRead(path), "(read)");
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_TRUE(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
    const size_t at = size_t(offsets[1] + counts[1] / 2);
    TIFFClose(tif);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    for (size_t i = 0; i < 32; i += 2) {
        bytes[at + i] = 0xFF;
        bytes[at + i + 1] = 0x00;
    }
    ASSERT_TRUE(WriteBytes(path, bytes));
    const QString message = MessageOfRead(path);
    EXPECT_TRUE(message.startsWith("The image file is damaged: ")) << message.toStdString();
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(DamagedImages, HeadersAskingForTooMuchAreRefusedBeforeDecoding)
{
    // A small JPEG whose frame header claims 26000 x 26000 pixels.
    ASSERT_TRUE(WriteJpeg(Path("small.jpg"), JpegSpec(), Noisy));
    std::vector<uint8_t> huge = ReadFileBytes(Path("small.jpg"));
    const size_t sof = FindMarker(huge, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    for (size_t at : {sof + 5, sof + 7}) {
        huge[at] = uint8_t(26000 >> 8);
        huge[at + 1] = uint8_t(26000 & 0xFF);
    }
    ASSERT_TRUE(WriteBytes(Path("huge.jpg"), huge));
    EXPECT_EQ(MessageOfRead(Path("huge.jpg")), ImageOverPixelLimitMessage(26000, 26000, 200));

    // A TIFF whose directory claims 60000 x 60000 pixels.
    ASSERT_TRUE(WriteTiff(Path("small.tif"), TiffSpec(), Noisy));
    std::vector<uint8_t> tiff = ReadFileBytes(Path("small.tif"));
    ASSERT_EQ(tiff[0], 'I');
    uint32_t ifd;
    std::memcpy(&ifd, &tiff[4], 4);
    uint16_t entries;
    std::memcpy(&entries, &tiff[ifd], 2);
    int patched = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t* e = &tiff[ifd + 2 + 12 * i];
        uint16_t tag;
        std::memcpy(&tag, e, 2);
        if (tag == 256 || tag == 257) {
            const uint16_t type = 4; // LONG
            const uint32_t value = 60000;
            std::memcpy(e + 2, &type, 2);
            std::memcpy(e + 8, &value, 4);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    ASSERT_TRUE(WriteBytes(Path("huge.tif"), tiff));
    EXPECT_EQ(MessageOfRead(Path("huge.tif")), ImageOverPixelLimitMessage(60000, 60000, 200));

    // Within a larger limit of the preferences, the installed memory still
    // bounds it: 676 megapixels in two 8-bit buffers do not fit in 1 GB.
    SetPixelLimit(1000);
    OverridePhysicalMemoryBytesInstalled(int64_t(1) << 30);
    EXPECT_EQ(MessageOfRead(Path("huge.jpg")), ImageOverMemoryMessage(26000, 26000));

    // The limit counts pixels: 16 x 8 fits 0.000128 megapixels' worth of a
    // limit of 1, a 1001 x 1000 picture does not.
    SetPixelLimit(1);
    EXPECT_EQ(MessageOfRead(Path("small.jpg")), "(read)");
    JpegSpec over;
    over.width = 1001;
    over.height = 1000;
    ASSERT_TRUE(WriteJpeg(Path("over.jpg"), over, Noisy));
    EXPECT_EQ(MessageOfRead(Path("over.jpg")), ImageOverPixelLimitMessage(1001, 1000, 1));
}

TEST_F(DamagedImages, PixelLimitPreferenceIsCheckedAndClamped)
{
    struct Case
    {
        QVariant stored;
        int limit;
    };
    const Case cases[] = {
        {QVariant(), 200},           {QVariant("350"), 350},   {QVariant(0), 1},
        {QVariant("-5"), 1},         {QVariant("many"), 200},  {QVariant("2.5"), 200},
        {QVariant("99999999999"), ImageIO::kLargestMegapixelLimit},
    };
    for (Case const& c : cases) {
        SetPixelLimit(c.stored);
        EXPECT_EQ(ImageIO::MegapixelLimit(), c.limit) << c.stored.toString().toStdString();
    }
}

TEST_F(DamagedImages, OnlyRegularFilesAreOpened)
{
    for (char const* name : {"pipe.tif", "pipe.jpg"}) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0);
        // Without the check this read waits for a writer for ever.
        EXPECT_EQ(MessageOfRead(Path(name)), NotARegularFileMessage()) << name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));
    EXPECT_EQ(MessageOfRead(Path("folder.jpg")), NotARegularFileMessage());

    // Nor is a FIFO ever written to.
    ASSERT_TRUE(WriteTiff(Path("photo.tif"), TiffSpec(), Noisy));
    ImageIO io;
    io.ReadImage(Path("photo.tif"));
    ChangeOutput(io, 1);
    EXPECT_EQ(MessageOfWrite(io, Path("pipe.tif")), WriteFailureMessage(ReplacementFailure::NotRegularFile));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(Path("pipe.tif")).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(DamagedImages, TemporaryNamesFitTheNameLimit)
{
    const std::string accented = [] {
        std::string s;
        for (int i = 0; i < 125; ++i)
            s += "\xc3\xa9"; // two bytes each
        return s;
    }();
    struct Case
    {
        std::string name;
        std::string expected; // empty: only the length and form are checked
    };
    const Case cases[] = {
        {"photo.tif", ".photo-XXXXXX.tif"},
        {std::string(251, 'a') + ".tif", "." + std::string(243, 'a') + "-XXXXXX.tif"},
        {accented + "a.jpg", ""},
        // A suffix that leaves no room for a stem is dropped.
        {"a." + std::string(252, 'x'), ".a-XXXXXX"},
        {std::string(255, 'b'), "." + std::string(247, 'b') + "-XXXXXX"},
    };
    for (Case const& c : cases) {
        const std::string pattern = ReplacementFile::TemporaryNamePattern(c.name, 255);
        EXPECT_LE(pattern.size(), 255u) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(pattern, c.expected);
        }
        // Never cut inside a character.
        EXPECT_TRUE(QString::fromUtf8(pattern.c_str()).toUtf8() == QByteArray(pattern.c_str())) << pattern;
    }

    // A name beyond the file system's limit is named as the reason.
    ReplacementFile tooLong(QFile::encodeName(Path(QString(256, 'n') + ".tif")).toStdString());
    EXPECT_FALSE(tooLong.Create());
    EXPECT_EQ(tooLong.Failure(), ReplacementFailure::NameTooLong);
    EXPECT_EQ(Entries(), QStringList());

    // A file with a name of 255 bytes is written back like any other.
    for (QString name : {QString(251, 'p') + ".tif", QString::fromUtf8(accented.c_str()) + "a.jpg"}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        const QString path = Path(name);
        ASSERT_TRUE(name.endsWith(".tif") ? WriteTiff(path, TiffSpec(), Noisy) : WriteJpeg(path, JpegSpec(), Noisy));
        ImageIO io;
        io.ReadImage(path);
        ChangeOutput(io, 3);
        EXPECT_EQ(MessageOfWrite(io, path), "(written)");
        EXPECT_EQ(Entries(), QStringList{name});
        ASSERT_TRUE(QFile::remove(path));
    }
}

// A file with several names gets the result written into it: every name
// shows the new picture. Without room for it the original stays.
TEST_F(DamagedImages, HardLinksKeepSharingTheFile)
{
    const QString path = Path("a.tif"), other = Path("b.tif");
    ASSERT_TRUE(WriteTiff(path, TiffSpec(), Noisy));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const std::vector<uint8_t> original = ReadFileBytes(path);

    {
        ImageIO io;
        io.ReadImage(path);
        ChangeOutput(io, 9);
        ReplacementFileFaults::Inject(ReplacementFileFaults::Point::InPlaceRoom);
        EXPECT_EQ(MessageOfWrite(io, path), WriteFailureMessage(ReplacementFailure::NoSpace));
        ReplacementFileFaults::Clear();
        EXPECT_EQ(ReadFileBytes(path), original);
        EXPECT_EQ(ReadFileBytes(other), original);
        EXPECT_EQ(Entries(), (QStringList{"a.tif", "b.tif"}));

        EXPECT_EQ(MessageOfWrite(io, path), "(written)");
    }
    struct stat a, b;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(ReadTiff(other).At(0, 0, 0), 9u);
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(other));
    EXPECT_EQ(Entries(), (QStringList{"a.tif", "b.tif"}));
}

// Read-only by its mode, whoever runs the program (the administrator could
// write it): refused, and left as it was.
TEST_F(DamagedImages, ReadOnlyFilesAreRefused)
{
    for (char const* name : {"locked.tif", "locked.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = Path(name);
        ASSERT_TRUE(QString(name).endsWith("tif") ? WriteTiff(path, TiffSpec(), Noisy)
                                                  : WriteJpeg(path, JpegSpec(), Noisy));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const std::vector<uint8_t> original = ReadFileBytes(path);
        ImageIO io;
        io.ReadImage(path);
        ChangeOutput(io, 5);
        EXPECT_EQ(MessageOfWrite(io, path), WriteFailureMessage(ReplacementFailure::ReadOnlyFile));
        EXPECT_EQ(ReadFileBytes(path), original);
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        EXPECT_EQ(Entries(), QStringList{name});
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST_F(DamagedImages, OwnerAndGroupAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the administrator can give a file to someone else";
    const QString path = Path("theirs.jpg");
    ASSERT_TRUE(WriteJpeg(path, JpegSpec(), Noisy));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    ImageIO io;
    io.ReadImage(path);
    ChangeOutput(io, 200);
    EXPECT_EQ(MessageOfWrite(io, path), "(written)");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

// Until it is complete the temporary file has no name, where the file system
// allows: a program killed while writing leaves nothing in the folder.
TEST_F(DamagedImages, UnfinishedReplacementsLeaveNothing)
{
    const QString path = Path("target.tif");
    ASSERT_TRUE(WriteBytes(path, {1, 2, 3}));
    {
        ReplacementFile replacement(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(replacement.Create());
        ASSERT_TRUE(replacement.Write("new", 3));
        if (replacement.Unnamed())
            EXPECT_EQ(Entries(), QStringList{"target.tif"});
        else
            EXPECT_EQ(Entries().size(), 2);
    }
    EXPECT_EQ(Entries(), QStringList{"target.tif"});
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));

    ReplacementFile replacement(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(replacement.Create());
    ASSERT_TRUE(replacement.Write("new", 3));
    ASSERT_TRUE(replacement.Close());
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(Entries(), QStringList{"target.tif"});
}
