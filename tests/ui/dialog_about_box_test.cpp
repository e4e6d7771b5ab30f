// The about box: its lines (version by the host's bundle identifier, the Qt
// version, credits from the installed file or the built-in one, cut at a zero
// byte), its frame without title bar, and which clicks close it.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "VorlenBuildConstants.h"
#include "support/ControlHarness.h"
#include "support/TestSupport.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/DialogWidgets.h"
#include "ui/dialog/AboutBox.h"

namespace {

// Builds real about boxes without a parent, finds their labels by object name and compares text,
// frame and reaction to clicks. The credits path lies under the tests' temporary root;
// InstallCredits writes there and the fixture's destructor removes the file, so a test that
// installs nothing sees the built-in credits. The host's bundle identifier is set through the
// harness before a box is built. LabelText reads the labels back for most text checks.
QString InstalledCreditsPath()
{
    return VorlenTest::TemporaryRoot() + QStringLiteral("/common/Morvane/Vorlen 2/AboutBox/Credits.txt");
}

// A failed ASSERT here leaves only this helper, not the calling test. Truncating matters when a
// test installs twice, as a shorter text would otherwise keep the tail of the longer one. The file
// is closed when the helper returns, so the next box reads it complete.
void InstallCredits(QByteArray const& bytes)
{
    const QString path = InstalledCreditsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing label yields a marker with its name, so the comparison fails with a readable text
// instead of dereferencing null.
QString LabelText(AboutBox const& box, char const* name)
{
    auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

class AboutBoxTest : public ::testing::Test
{
protected:
    // A file left behind would replace the built-in credits in the tests that follow; removing one
    // that was never installed does no harm.
    ~AboutBoxTest() override { QFile::remove(InstalledCreditsPath()); }
    ControlHarness harness;
};

TEST_F(AboutBoxTest, VersionLineFollowsTheHostBundleIdentifier)
{
    ASSERT_TRUE(harness.Live());
    struct Case
    {
        QString identifier;
        QString version;
    };
    // The product's own identifier and its Photoshop variant give the version; an empty or foreign
    // identifier gives an empty one.
    const Case cases[] = {
        {QStringLiteral("com.morvane.vorlen2"), QStringLiteral(VORLEN_VERSION_STRING)},
        {QStringLiteral("com.morvane.vorlen2.photoshop"), QStringLiteral(VORLEN_VERSION_STRING)},
        {QString(), QString()},
        {QStringLiteral("com.example.other"), QString()},
    };
    for (Case const& c : cases) {
        harness.host.bundleIdentifier = c.identifier;
        EXPECT_EQ(AboutBox::GetVersion(), c.version) << c.identifier.toStdString();
        AboutBox box(nullptr);
        // The line keeps its other parts when the version is empty: on x86_64 it then reads
        // "Product Version: <b> x64 Release</b>".
        EXPECT_EQ(LabelText(box, "versionLine"),
                  QStringLiteral("Product Version: <b>") + c.version + AboutBox::GetArchitectureText() +
                      QStringLiteral(" Release</b>"))
            << c.identifier.toStdString();
    }
}

TEST_F(AboutBoxTest, QtLineLogosNoticeAndFrame)
{
#if defined(__x86_64__)
    // The leading space belongs to the text, because the version line joins it to the version
    // without a separator.
    EXPECT_EQ(AboutBox::GetArchitectureText(), QStringLiteral(" x64"));
#endif
    ASSERT_TRUE(harness.Live());
    AboutBox box(nullptr);
    EXPECT_EQ(LabelText(box, "qtLine"), QStringLiteral("Qt Version: <b>" QT_VERSION_STR "</b>"));
    EXPECT_EQ(LabelText(box, "legalNotice"), BaseGraphicsApplication::Instance()->GetCopyrightText());
    auto* notice = box.findChild<QLabel*>(QStringLiteral("legalNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->wordWrap());
    EXPECT_EQ(notice->margin(), 20);
    for (char const* name : {"productLogo", "makerLogo"}) {
        auto* logo = box.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(logo, nullptr) << name;
        EXPECT_FALSE(logo->pixmap().isNull()) << name;
        EXPECT_EQ(logo->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed) << name;
    }
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutBox"));
    const Qt::WindowFlags flags = box.windowFlags();
    // With this hint Qt adds no default title bar parts, so the title and close button stay away
    // unless they are asked for.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_FALSE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    // This constraint ties the dialog to its layout's size hint, which is why minimum and maximum
    // size agree once it is shown.
    EXPECT_EQ(box.layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_FALSE(box.isSizeGripEnabled());
    box.show();
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
}

TEST_F(AboutBoxTest, CreditsComeFromTheInstalledFileUpToItsFirstZeroByte)
{
    ASSERT_TRUE(harness.Live());
    // Without an installed file: the built-in credits.
    QFile builtIn(QStringLiteral(":/credits.txt"));
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly | QIODevice::Text));
    // Read as Latin-1 in text mode, to give the same string the label is expected to show.
    const QString builtInText = QString::fromLatin1(builtIn.readAll());
    ASSERT_FALSE(builtInText.isEmpty());
    {
        AboutBox box(nullptr);
        EXPECT_EQ(LabelText(box, "credits"), builtInText);
    }

    // The explicit length carries bytes beyond the zero into the file; a plain C string would end
    // there. The 24 bytes before it must survive, and the lone byte 0xE9 becomes an accented e
    // only when read as Latin-1.
    InstallCredits(QByteArray("Caf\xe9 credits\nsecond line\0hidden after the zero", 45));
    AboutBox box(nullptr);
    EXPECT_EQ(LabelText(box, "credits"), QStringLiteral("Caf\u00e9 credits\nsecond line"));
    // Shown as text, never as markup from the file.
    InstallCredits("<b>bold?</b> <img src=\"/etc/passwd\">");
    AboutBox markup(nullptr);
    auto* credits = markup.findChild<QLabel*>(QStringLiteral("credits"));
    ASSERT_NE(credits, nullptr);
    // QLabel's default format guesses from the content and would render these tags.
    EXPECT_EQ(credits->textFormat(), Qt::PlainText);

    // A zero in first place leaves nothing, just as empty input does.
    EXPECT_EQ(AboutBox::CreditsFromBytes(QByteArray("\0abc", 4)), QString());
    EXPECT_EQ(AboutBox::CreditsFromBytes(QByteArray()), QString());
}

TEST_F(AboutBoxTest, LeftClicksOnLabelsOrBackgroundCloseIt)
{
    ASSERT_TRUE(harness.Live());
    for (char const* name : {"productLogo", "versionLine", "qtLine", "credits", "makerLogo", "legalNotice"}) {
        // A new box for each label, since the left click closes it.
        AboutBox box(nullptr);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        auto* label = box.findChild<AboutBoxLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        QTest::mouseClick(label, Qt::RightButton);
        EXPECT_TRUE(box.isVisible()) << name;
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_FALSE(box.isVisible()) << name;
        EXPECT_EQ(box.result(), QDialog::Accepted) << name;
    }

    AboutBox box(nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // A point of the background: the layout's margin at the top left.
    const QPoint background(1, 1);
    // Makes sure that no label covers the point, so the clicks below test the box's own handling.
    ASSERT_EQ(box.childAt(background), nullptr);
    QTest::mouseClick(&box, Qt::RightButton, {}, background);
    EXPECT_TRUE(box.isVisible());
    // A release without a press on the box (the press was elsewhere).
    QTest::mouseRelease(&box, Qt::LeftButton, {}, background);
    EXPECT_TRUE(box.isVisible());
    QTest::mousePress(&box, Qt::LeftButton, {}, background);
    // Releasing another button neither closes the box nor cancels the left press: the left release
    // below closes it without a second press.
    QTest::mouseRelease(&box, Qt::RightButton, {}, background);
    EXPECT_TRUE(box.isVisible());
    QTest::mouseRelease(&box, Qt::LeftButton, {}, background);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

} // namespace
