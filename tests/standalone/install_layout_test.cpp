// `cmake --install` of the build tree into a fresh prefix lays out what the
// program needs: the program, the desktop entry and icon, and the support
// files where the program looks for them (../share beside its folder).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Text(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(InstallLayout, IntoAFreshPrefix)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VORLEN_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QDir root(prefix.path());
    const QFileInfo program(root.filePath(QStringLiteral("bin/vorlen2")));
    EXPECT_TRUE(program.isFile() && program.isExecutable());

    const QString entry = Text(root.filePath(QStringLiteral("share/applications/vorlen2.desktop")));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    for (char const* line : {"Type=Application", "Name=Vorlen 2", "Exec=vorlen2 %F", "Icon=vorlen2",
                             "MimeType=image/tiff;image/jpeg;"})
        EXPECT_TRUE(entry.contains(QStringLiteral("\n%1\n").arg(QLatin1String(line)))) << line;
    EXPECT_TRUE(Text(root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/vorlen2.svg")))
                    .contains(QStringLiteral("<svg")));

    // What the application frame reads: <bin>/../share/Morvane/Vorlen 2.
    const QDir data(root.filePath(QStringLiteral("share/Morvane/Vorlen 2")));
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("Styles.txt"))).isFile());
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("AboutBox/Credits.txt"))).isFile());
    // The manual the help menu opens, set into a PDF by the build.
    QFile manual(data.filePath(QStringLiteral("Vorlen 2 Manual.pdf")));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QByteArray pdf = manual.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("Vorlen/Factory Default.f1s"))).isFile());
    EXPECT_EQ(QDir(data.filePath(QStringLiteral("Vorlen"))).entryList({QStringLiteral("*.f1s")}, QDir::Files).size(), 5);
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("Samples/sample.jpg"))).isFile());
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("Samples/LICENSE-sample-photograph.txt"))).isFile());
}

} // namespace
