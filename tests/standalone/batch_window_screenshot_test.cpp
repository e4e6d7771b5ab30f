// The batch window as a user sees it, idle with three files and while the
// second of them renders, grabbed and compared with the reference pictures
// kept beside this test. ctest runs it under Xvfb when Xvfb is installed
// (offscreen otherwise). On a mismatch the new picture is written next to the
// build so that both can be opened side by side.
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"

namespace {

void Settle(QWidget* root, QStyle* style, QFont const& font)
{
    root->setStyle(style);
    root->setFont(font);
    root->setPalette(style->standardPalette());
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->setStyle(style);
        w->setFont(font);
    }
}

// Mean channel difference and the share of pixels far apart.
void Compare(QImage const& a, QImage const& b, double& mean, double& farShare)
{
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
    const double pixels = double(a.width()) * a.height();
    mean = sum / (3.0 * pixels);
    farShare = double(far) / pixels;
}

void ExpectLikeReference(QImage const& actual, char const* name)
{
    const QString referencePath = QStringLiteral(VORLEN_TEST_SOURCE_DIR "/standalone/%1.png").arg(QLatin1String(name));
    const QString actualPath = QStringLiteral(VORLEN_BUILD_DIR "/%1_actual.png").arg(QLatin1String(name));
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    bool matches = !reference.isNull() && reference.size() == actual.size();
    double mean = 0, farShare = 0;
    if (matches) {
        Compare(reference, actual, mean, farShare);
        matches = mean < 1.5 && farShare < 0.005;
    }
    if (!matches)
        actual.save(actualPath);
    EXPECT_TRUE(matches) << "reference " << referencePath.toStdString() << ", picture " << actualPath.toStdString()
                         << " (" << actual.width() << "x" << actual.height() << "): mean difference " << mean
                         << ", far pixels " << farShare * 100 << " %";
}

class BatchWindowScreenshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        style.reset(QStyleFactory::create(QStringLiteral("Fusion")));
        ASSERT_TRUE(style);
        font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        window.reset(CreateMainWindow(&adapter));
        adapter.mainWindow = window.get();
        for (char const* name : {"/photos/2024-05-01 Street at dusk.tif", "/photos/2024-05-01 Lantern.jpg",
                                 "/photos/2024-05-02 Portrait of Ana.tiff"})
            window->fileAdded(QString::fromLatin1(name));
        Settle(window.get(), style.get(), font);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The window's states are entered from the event loop.
        ASSERT_TRUE(InState(window->idleState));
    }

    bool InState(QAbstractState* state)
    {
        return QTest::qWaitFor([&] { return window->stateMachine.configuration().contains(state); }, 10000);
    }

    // The window at its smallest size, once its layout has taken in the rows
    // that the state shows or hides. The layouts do so through a chain of
    // posted requests (the inner layout's, then the window's); until the
    // chain has run, the window keeps its older, larger minimum.
    QImage Grab()
    {
        for (int round = 0; round < 10; ++round)
            QCoreApplication::sendPostedEvents();
        const bool settled = QTest::qWaitFor(
            [&] {
                const QSize smallest = window->minimumSizeHint();
                window->resize(smallest);
                return window->size() == smallest && window->minimumSize() == smallest;
            },
            10000);
        EXPECT_TRUE(settled) << window->width() << "x" << window->height();
        QCoreApplication::processEvents();
        window->centralWidget()->setFocus();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<QStyle> style;
    QFont font;
    StandaloneHostAdapter adapter;
    std::unique_ptr<MainWindow> window;
};

TEST_F(BatchWindowScreenshot, Idle)
{
    ExpectLikeReference(Grab(), "batch_window_idle");
}

TEST_F(BatchWindowScreenshot, Rendering)
{
    // What the window shows while the second of three files renders.
    emit window->filterDialogInvoked();
    ASSERT_TRUE(InState(window->dialogState));
    emit window->filterDialogAccepted();
    ASSERT_TRUE(InState(window->processingState));
    window->filesBar->setRange(0, 3);
    window->filesBar->setValue(1);
    window->filesBar->show();
    window->filesLabel->setText(QStringLiteral("1 of 3 files processed"));
    window->filesLabel->show();
    window->currentFileName = QStringLiteral("2024-05-01 Lantern.jpg");
    adapter.UpdateProgress(0.42);
    ExpectLikeReference(Grab(), "batch_window_rendering");
}

} // namespace
