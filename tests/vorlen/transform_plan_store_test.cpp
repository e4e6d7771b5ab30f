/*
 * Tests that FFTW's plan wisdom is saved to and loaded from disk without changing rendered pixels.
 * Small transforms create plans, a save writes them behind a header, and loading accepts only text
 * that carries it. Wisdom and the store's remembered answers last as long as the process, so the
 * tests plan fresh sizes and use distinct paths. The last test therefore compares renders from
 * child processes, each a new run of this same program started with a different wisdom file or
 * none.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "tests/support/FakeHostAdapter.h"
#include "vorlen/fft/FourierTransformWrapper.h"
#include "vorlen/fft/TransformPlanStore.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

#include <fftw3.h>

namespace {

// A file that cannot be opened reads as empty, so callers that look for a prefix or a size fail on
// it too.
QByteArray ReadAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT leaves only this helper: the test is marked as failed, but its caller runs on.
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
    // FFTW does not normalise: a bare forward and backward pair would return each value times
    // width * height, 3840 for 48 x 80. The comparison holds only if the wrapper scales that away.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_NEAR(*plane->PixelAt(x, y), float((x * 7 + y * 3) % 11) * 0.1f, 1e-5f) << x << "," << y;
}

TEST(TransformPlanStore, SavesTheProcessPlansAndRewritesOnlyAfterNewOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither folder exists yet, so Save has to create both.
    const QString path = dir.filePath(QStringLiteral("nested/folder/fftwf-wisdom"));

    TransformRoundTrip(48, 80);
    ASSERT_TRUE(TransformPlanStore::Save(path));
    const QByteArray saved = ReadAll(path);
    const QByteArray header(TransformPlanStore::kFileHeader);
    EXPECT_TRUE(saved.startsWith(header + "(fftw-3")) << saved.left(80).constData();
    // FFTW itself knows nothing of the header, so it is cut off before the import.
    EXPECT_TRUE(FourierTransformWrapper::ImportPlanWisdom(saved.mid(header.size()).toStdString()));

    // No plans since: the file is not written again.
    WriteAll(path, "kept");
    EXPECT_TRUE(TransformPlanStore::Save(path));
    EXPECT_EQ(ReadAll(path), QByteArray("kept"));

    // A new size makes it write again.
    TransformRoundTrip(112, 36);
    EXPECT_TRUE(TransformPlanStore::Save(path));
    EXPECT_TRUE(ReadAll(path).startsWith(header + "(fftw-3"));
}

TEST(TransformPlanStore, LoadsOnlyFftwWisdomAndPlansAsBeforeAfterABadFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string wisdom = FourierTransformWrapper::ExportPlanWisdom();

    struct Case
    {
        // Also serves as the file name. Load remembers its answer for a path, so two cases must
        // not share a name.
        const char* name;
        QByteArray bytes;
        bool write;
        bool loads;
    };
    const QByteArray header(TransformPlanStore::kFileHeader);
    const QByteArray ours = header + QByteArray::fromStdString(wisdom);
    // One byte over the limit, with a valid file at its start and spaces after it, so that size is
    // the reason to refuse it.
    QByteArray oversized(int(TransformPlanStore::kMaximumBytes + 1), ' ');
    oversized.replace(0, ours.size(), ours);
    // The zero byte case passes the length 8 explicitly, since a QByteArray made from a plain C
    // string would stop before the zero.
    const std::vector<Case> cases = {
        { "missing", {}, false, false },
        { "empty", {}, true, false },
        { "garbage", "(not wisdom at all", true, false },
        { "truncated", QByteArray::fromStdString(wisdom.substr(0, wisdom.size() / 2)), true, false },
        { "with a zero byte", header + QByteArray("(fftw-3\0", 8), true, false },
        { "oversized", oversized, true, false },
        // FFTW's own wisdom without our header: another program's (perhaps
        // a measuring planner's), whose plans would round differently.
        { "bare FFTW wisdom", QByteArray::fromStdString(wisdom), true, false },
        { "our header over garbage", header + "(not wisdom", true, false },
        { "our file", ours, true, true },
    };
    for (Case const& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.write)
            WriteAll(path, c.bytes);
        EXPECT_EQ(TransformPlanStore::Load(path), c.loads) << c.name;
        // The answer is kept for the process: the file is read once.
        QFile::remove(path);
        // Only the accepted file proves the remembering: a refused one would give false here
        // anyway, being gone.
        EXPECT_EQ(TransformPlanStore::Load(path), c.loads) << c.name;
    }
    // A size not planned before, so the planner has to work after the refused files instead of
    // reusing a plan.
    TransformRoundTrip(144, 60);
}

TEST(TransformPlanStore, AFailedWriteReportsFalseAndLeavesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteAll(dir.filePath(QStringLiteral("file")), "x");
    // Gives Save something new to write; with no new plans it can return true without touching the
    // disk.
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
    // Removed first, so that what is read below was written by this block. The plans are made
    // while the filter lives, and the file is read after its destructor has run.
    QFile::remove(path);
    {
        Vorlen filter;
        TransformRoundTrip(80, 52);
    }
    EXPECT_TRUE(ReadAll(path).startsWith(QByteArray(TransformPlanStore::kFileHeader) + "(fftw-3"));
}

// One render of a small scene through the filter object, its 16-bit output
// as bytes.
QByteArray RenderScene()
{
    InstallVorlenFilterFactory();
    FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 2, IntRect(0, 0, 160, 120));
    // Values stay between 4384 and 28384, clear of both ends of the 16-bit range, and the phase c
    // makes the channels differ.
    host.FillInput([](int x, int y, int c) { return 16384.0 + 12000.0 * std::sin(0.37 * x + c) * std::cos(0.23 * y); });
    IGeneralFilter* object = CreateGeneralFilter(&host, 0);
    FilterParametersMap parameters = static_cast<GeneralFilter*>(object)->currentParameters;
    parameters.SetParameter(VorlenKeys::Amount, 60);
    parameters.SetParameter(VorlenKeys::GrainStrength, 0);
    object->UseTheseParameters(parameters);
    EXPECT_EQ(int(object->Render()), 0);
    QByteArray bytes;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c) {
                // Low byte first: 16384 is 0x4000 and gives 00 40. The whole scene takes 160 * 120
                // * 3 * 2 = 115200 bytes.
                const auto v = static_cast<uint16_t>(host.OutputValue(x, y, c));
                bytes.append(char(v & 0xff)).append(char(v >> 8));
            }
    DeleteGeneralFilter(object);
    GeneralFilter::SetFilterFactory(nullptr);
    return bytes;
}

// The scene rendered by a fresh process of this program (plans are made once
// per process), after loading the wisdom file given, if any.
QByteArray RenderInAFreshProcess(QString const& wisdom, QString const& output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These two variables are the only input the child test gets; an empty wisdom path tells it to
    // load nothing.
    environment.insert(QStringLiteral("VORLEN_TEST_RENDER_OUTPUT"), output);
    environment.insert(QStringLiteral("VORLEN_TEST_RENDER_WISDOM"), wisdom);
    child.setProcessEnvironment(environment);
    // Linux's link to the running binary, resolved to its real path. The filter must match the
    // name of the child test below, or nothing is rendered.
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {QStringLiteral("--gtest_filter=TransformPlanStoreChild.RendersTheScene")});
    EXPECT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    return ReadAll(output);
}

} // namespace

// Run by RenderInAFreshProcess only.
TEST(TransformPlanStoreChild, RendersTheScene)
{
    const QString output = qEnvironmentVariable("VORLEN_TEST_RENDER_OUTPUT");
    if (output.isEmpty())
        GTEST_SKIP() << "runs in a process of its own";
    // Loading has to come before the render, which makes the plans. The result is ignored because
    // a refused file is one of the situations compared.
    const QString wisdom = qEnvironmentVariable("VORLEN_TEST_RENDER_WISDOM");
    if (!wisdom.isEmpty())
        TransformPlanStore::Load(wisdom);
    WriteAll(output, RenderScene());
}

TEST(TransformPlanStore, ForeignWisdomLeavesThePixelsAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This process's plans for the scene's sizes, saved as this program does.
    const QByteArray here = RenderScene();
    const QString ours = dir.filePath(QStringLiteral("ours"));
    // Saved before the loop below, because FFTW gathers wisdom for the whole process and a later
    // export would include the measured plans.
    ASSERT_TRUE(TransformPlanStore::Save(ours));
    // A measuring planner's wisdom for the same sizes and layouts, as another
    // program (or a plug-in's host) would hold it.
    for (auto const& [width, height] : FourierTransformWrapper::PlannedSizes()) {
        const int64_t floats = FourierTransformWrapper::PlaneFloatCount(width, height);
        // Four spare floats leave room to round the start up to a multiple of 16 bytes. An address
        // ending in 4 moves by 12 bytes, or three floats.
        std::vector<float> memory(size_t(floats) + 4);
        float* plane = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
        auto* spectrum = reinterpret_cast<fftwf_complex*>(plane);
        // FFTW takes the slowest varying dimension first, hence height before width. Input and
        // output share memory, as in the wrapper's in-place transforms. Measuring overwrites the
        // arrays, so they hold nothing of value.
        fftwf_plan forward = fftwf_plan_dft_r2c_2d(height, width, plane, spectrum, FFTW_MEASURE);
        fftwf_plan backward = fftwf_plan_dft_c2r_2d(height, width, spectrum, plane, FFTW_MEASURE);
        ASSERT_TRUE(forward && backward) << width << "x" << height;
        // Destroying a plan does not remove its wisdom, which the export below relies on.
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(backward);
    }
    const QString measured = dir.filePath(QStringLiteral("measured"));
    // Written without the header, which is what makes Load refuse it.
    WriteAll(measured, QByteArray::fromStdString(FourierTransformWrapper::ExportPlanWisdom()));
    // Keeps the measured plans from steering later planning in this process. The children have
    // memory of their own and are not affected.
    fftwf_forget_wisdom();

    const QByteArray plain = RenderInAFreshProcess(QString(), dir.filePath(QStringLiteral("plain.out")));
    // Rules out an empty result from a child that wrote nothing before the bytes are compared.
    ASSERT_EQ(plain.size(), here.size());
    EXPECT_TRUE(plain == here);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both images.
    EXPECT_TRUE(RenderInAFreshProcess(ours, dir.filePath(QStringLiteral("ours.out"))) == plain);
    EXPECT_TRUE(RenderInAFreshProcess(measured, dir.filePath(QStringLiteral("measured.out"))) == plain);
}

