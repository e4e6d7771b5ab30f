#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "filter/PreferenceKeys.h"

namespace Fuzz {

namespace {

// Made once; removed when the process ends normally, kept when a broken
// property ends it, so that the input that broke it can be looked at.
struct Scratch
{
    Scratch()
        : dir((QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
              QStringLiteral("/vorlen-fuzz-XXXXXX"))
    {
        // In memory where the system has such a folder: the writers flush
        // every file to disk, which on a disk costs most of a run's time.
        if (!dir.isValid()) {
            std::fprintf(stderr, "no scratch folder\n");
            std::abort();
        }
        QDir(dir.path()).mkpath("config");
        QDir(dir.path()).mkpath("data");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        // Small pictures only: a header may ask for anything, and each input
        // must stay quick.
        QSettings(QStringLiteral("Morvane"), QStringLiteral("vorlen2")).setValue(MAXIMUM_IMAGE_MEGAPIXELS_STR, 4);
    }

    QTemporaryDir dir;
};

} // namespace

QString ScratchFolder()
{
    static Scratch scratch;
    return scratch.dir.path();
}

QString WriteInput(QString const& name, uint8_t const* data, size_t size)
{
    const QString path = ScratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<char const*>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write the input\n");
        std::abort();
    }
    return path;
}

void Require(bool condition, char const* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s (the input is kept in %s)\n", what,
                     QFile::encodeName(ScratchFolder()).constData());
        std::abort();
    }
}

} // namespace Fuzz
