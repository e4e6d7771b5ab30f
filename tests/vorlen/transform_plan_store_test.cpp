#include <cmath>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "tests/support/FakeHostAdapter.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/fft/TransformPlanStore.h"
#include "vorlen/Vorlen.h"

namespace {

QByteArray ReadAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Plans a size no other test uses and checks that a forward and backward
// transform gives the plane back.
void TransformRoundTrip(int width, int height)
{
    const IntRect area(0, 0, width, height);
    FourierTransformWrapper fft;
    fft.Initialize(area, area);
    auto plane = FourierTransformWrapper::CreatePlane(area);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *plane->PixelAt(x, y) = float((x * 7 + y * 3) % 11) * 0.1f;
    fft.ForwardTransformInPlace(*plane);
    fft.BackwardTransformInPlace(*plane);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_NEAR(*plane->PixelAt(x, y), float((x * 7 + y * 3) % 11) * 0.1f, 1e-5f) << x << "," << y;
}

TEST(TransformPlanStore, SavesTheProcessPlansAndRewritesOnlyAfterNewOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nested/folder/fftwf-wisdom"));

    TransformRoundTrip(48, 80);
    ASSERT_TRUE(TransformPlanStore::Save(path));
    const QByteArray saved = ReadAll(path);
    EXPECT_TRUE(saved.startsWith("(fftw-3")) << saved.left(40).constData();
    EXPECT_TRUE(FourierTransformWrapper::ImportPlanWisdom(saved.toStdString()));

    // No plans since: the file is not written again.
    WriteAll(path, "kept");
    EXPECT_TRUE(TransformPlanStore::Save(path));
    EXPECT_EQ(ReadAll(path), QByteArray("kept"));

    // A new size makes it write again.
    TransformRoundTrip(112, 36);
    EXPECT_TRUE(TransformPlanStore::Save(path));
    EXPECT_TRUE(ReadAll(path).startsWith("(fftw-3"));
}

TEST(TransformPlanStore, LoadsOnlyFftwWisdomAndPlansAsBeforeAfterABadFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string wisdom = FourierTransformWrapper::ExportPlanWisdom();

    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool write;
        bool loads;
    };
    QByteArray oversized(int(TransformPlanStore::kMaximumBytes + 1), ' ');
    oversized.replace(0, qsizetype(wisdom.size()), QByteArray::fromStdString(wisdom));
    const std::vector<Case> cases = {
        { "missing", {}, false, false },
        { "empty", {}, true, false },
        { "garbage", "(not wisdom at all", true, false },
        { "truncated", QByteArray::fromStdString(wisdom.substr(0, wisdom.size() / 2)), true, false },
        { "with a zero byte", QByteArray("(fftw-3\0", 8), true, false },
        { "oversized", oversized, true, false },
        { "this FFTW's wisdom", QByteArray::fromStdString(wisdom), true, true },
    };
    for (Case const& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.write)
            WriteAll(path, c.bytes);
        EXPECT_EQ(TransformPlanStore::Load(path), c.loads) << c.name;
        // The answer is kept for the process: the file is read once.
        QFile::remove(path);
        EXPECT_EQ(TransformPlanStore::Load(path), c.loads) << c.name;
    }
    TransformRoundTrip(144, 60);
}

TEST(TransformPlanStore, AFailedWriteReportsFalseAndLeavesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteAll(dir.filePath(QStringLiteral("file")), "x");
    TransformRoundTrip(96, 28);
    // A folder that cannot be made (a file stands in its place).
    const QString path = dir.filePath(QStringLiteral("file/fftwf-wisdom"));
    EXPECT_FALSE(TransformPlanStore::Save(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(TransformPlanStore::Save(QString()));
    EXPECT_FALSE(TransformPlanStore::Load(QString()));
}

TEST(TransformPlanStore, TheFilterKeepsItsPlansInTheUserCacheFolder)
{
    const QString path = TransformPlanStore::DefaultPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")))) << path.toStdString();
    QFile::remove(path);
    {
        Vorlen filter;
        TransformRoundTrip(80, 52);
    }
    EXPECT_TRUE(ReadAll(path).startsWith("(fftw-3"));
}

} // namespace
