#pragma once
// Screenshot tests: a grabbed picture against the reference PNG kept beside
// the test. On a mismatch the new picture is written next to the build, so a
// reviewer can open both.
#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace ScreenshotReference {

struct Difference
{
    double meanAbsolute = 0; // per channel, 0..255
    double farFraction = 0;  // pixels with a channel more than 40 apart
};

inline Difference Compare(QImage const& a, QImage const& b)
{
    Difference d;
    const double pixels = double(a.width()) * a.height();
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)),
                      db = std::abs(qBlue(p) - qBlue(q));
            sum += dr + dg + db;
            far += std::max({dr, dg, db}) > 40;
        }
    d.meanAbsolute = sum / (3.0 * pixels);
    d.farFraction = double(far) / pixels;
    return d;
}

// Compares actual (RGB32) with tests/ui/<name>.png; a mismatch writes
// <build>/<name>_actual.png. Small font-rendering differences pass.
inline void ExpectMatchesReference(QImage const& actual, QString const& name)
{
    const QString referencePath = QStringLiteral(VORLEN_TEST_SOURCE_DIR "/ui/") + name + QStringLiteral(".png");
    const QString actualPath = QStringLiteral(VORLEN_BUILD_DIR "/") + name + QStringLiteral("_actual.png");
    QImage reference(referencePath);
    bool matches = !reference.isNull() && reference.size() == actual.size();
    Difference d;
    if (matches) {
        d = Compare(reference.convertToFormat(QImage::Format_RGB32), actual);
        matches = d.meanAbsolute < 1.5 && d.farFraction < 0.005;
    }
    if (!matches)
        actual.save(actualPath);
    EXPECT_TRUE(matches) << "reference " << referencePath.toStdString() << " (" << reference.width() << "x"
                         << reference.height() << "), picture " << actualPath.toStdString() << " ("
                         << actual.width() << "x" << actual.height() << "): mean difference " << d.meanAbsolute
                         << ", far pixels " << d.farFraction * 100 << " %";
}

} // namespace ScreenshotReference
