// Pictures of every step of the wizard, grabbed from a real X server (the
// test runs on Xvfb) and compared with the references kept beside
// this test; on a mismatch the new picture is written next to the build.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "InstallerFixtures.h"
#include "installer/wizard/HostsController.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/WizardViews.h"

using namespace InstallerTest;

namespace {
// Walks a real SetupWindow through its steps and compares a grab of each with a stored PNG.
// Screens holds the temporary root, the log and the window; a test fills the root, calls Start,
// queues the prompt answers and then clicks forward. ExpectScreen does the grabbing and leaves the
// judgement to Close. The copying step passes within a single click, so its picture is taken from
// inside the log, which is why GrabbingLog needs a pointer to the window.
const QString kReferences = QStringLiteral(VORLEN_TEST_SOURCE_DIR "/installer/screens");
const QString kOutput = QStringLiteral(VORLEN_BUILD_DIR "/installer-screens");

// At most this share of pixels may differ by more than a few levels.
bool Close(QImage const& a, QImage const& b, QString* why)
{
    // Sizes must match first, because the loop below uses the dimensions of one image to read
    // both.
    if (a.size() != b.size()) {
        *why = QStringLiteral("size %1x%2, reference %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
        return false;
    }
    // RGB32 stores one QRgb per pixel, which makes the casts of the scan lines below valid.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        auto const* p = reinterpret_cast<QRgb const*>(x.constScanLine(row));
        auto const* q = reinterpret_cast<QRgb const*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            // The largest channel difference decides: differences of 3, 25 and 0 give d = 25 and
            // count as one pixel, while a largest difference of 24 does not.
            differing += d > 24;
        }
    }
    const double share = double(differing) / double(x.width() * x.height());
    *why = QStringLiteral("%1% of the pixels differ").arg(share * 100, 0, 'f', 2);
    // For a picture of 200 by 100 pixels, up to 100 of the 20000 may differ.
    return share <= 0.005;
}

void ExpectScreen(QWidget& window, QString const& name)
{
    // Lets pending layout and paint events run, so that the grab shows the current state.
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    // A missing file loads as a null image. The check below then skips Close, and the text "no
    // reference" stays as the reason.
    const QImage reference(kReferences + u'/' + name + QStringLiteral(".png"));
    QString why = QStringLiteral("no reference");
    const bool same = !reference.isNull() && Close(shot, reference, &why);
    if (!same) {
        // QImage::save does not create folders, so the output folder has to exist first.
        QDir().mkpath(kOutput);
        shot.save(kOutput + u'/' + name + QStringLiteral(".png"));
    }
    EXPECT_TRUE(same) << name.toStdString() << ": " << why.toStdString() << "; new picture in "
                      << kOutput.toStdString();
}

// Grabs the window once, while the first item is being installed (its
// status line is shown when the second one is logged).
class GrabbingLog : public MemoryLog {
public:
    void Write(QString const& line) override
    {
        MemoryLog::Write(line);
        // The counter rises only for "Installing " lines that arrive after window is set and
        // before the grab.
        if (window && !grabbed && line.startsWith(QStringLiteral("Installing ")) && ++installing == 2) {
            // Set before the grab, because ExpectScreen processes events and a nested Write must
            // not start a second one.
            grabbed = true;
            ExpectScreen(*window, QStringLiteral("step2_copying"));
        }
    }
    // Not owned; null until Start has shown the window, and lines logged before then are not
    // counted.
    QWidget* window = nullptr;
    bool grabbed = false;
    int installing = 0;
};

// The window is declared last and so destroyed first, while the log and the root it was given
// still exist.
struct Screens {
    TestRoot root;
    GrabbingLog log;
    std::unique_ptr<SetupWindow> window;
    Screens()
    {
        QFile::copy(QStringLiteral(VORLEN_INSTALLER_LICENSE), root.Env().resourcesFolder + QStringLiteral("/license.txt"));
        const QString app = root.Env().systemRoot + QStringLiteral("/opt/photoshop");
        for (const char* host : {"Adobe Photoshop CC 2017", "Adobe Photoshop CS6"})
            root.PathsFile(QString::fromLatin1(host), TestRoot::PathsBytes(app, app + QStringLiteral("/Plug-ins")));
    }
    void Start()
    {
        InstallerContext context = root.Context();
        // Has to be replaced before the window is built from the context.
        context.log = &log;
        window = std::make_unique<SetupWindow>(context);
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        log.window = window.get();
    }
    void Forward() { QTest::mouseClick(window->ForwardButton(), Qt::LeftButton); }
};
} // namespace

TEST(SetupWizardScreens, EveryStepAsTheUserSeesIt)
{
    Screens s;
    s.root.PayloadBundle(QStringLiteral("PlugIn64/Vorlen 2.plugin"), QStringLiteral("2.0.0"));
    s.root.Payload(QStringLiteral("Manual/Vorlen 2 Manual.pdf"), "pdf");
    s.Start();
    ExpectScreen(*s.window, QStringLiteral("step0_licence"));
    // Answer 0 picks the first button, which agrees to the licence; it must be queued before the
    // click that asks.
    s.root.prompts.alertAnswers = {0};
    s.Forward();
    ExpectScreen(*s.window, QStringLiteral("step1_hosts"));
    // This click returns after the whole installation, so step 3 is already current on the next
    // line.
    s.Forward();
    ASSERT_EQ(s.window->Controller().CurrentStep(), 3);
    // Guards against a run that logs fewer than two items and would silently skip the copying
    // picture.
    EXPECT_TRUE(s.log.grabbed);
    ExpectScreen(*s.window, QStringLiteral("step3_success"));
}

TEST(SetupWizardScreens, CustomFoldersAndAFailedInstallation)
{
    Screens s;
    s.Start();
    s.root.prompts.alertAnswers = {0};
    s.Forward();
    QTest::mouseClick(s.window->CustomInstallButton(), Qt::LeftButton);
    // The 32-bit folder names ".." and is refused before anything is made.
    s.root.prompts.folderAnswers = {QStringLiteral("/opt/photoshop/../Plug-ins"), QStringLiteral("/opt/photoshop64/Plug-ins")};
    auto& hosts = s.window->Controller().Hosts();
    hosts.BrowseButtonPressed();
    hosts.SetInstallPlugin64ForCustomInstall(true);
    hosts.BrowseButton64Pressed();
    ExpectScreen(*s.window, QStringLiteral("step1_custom_folders"));
    s.Forward();
    // A failed installation also ends on step 3; only the content of the page differs.
    ASSERT_EQ(s.window->Controller().CurrentStep(), 3);
    ExpectScreen(*s.window, QStringLiteral("step3_failure"));
}
