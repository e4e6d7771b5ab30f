// The help targets: the manual looked up in the user's language, then the
// plain one, then the warning; the maker's web pages; only file, http and
// https addresses reach the desktop; the messages page through the banner;
// the about box. URLs are caught by handlers installed with
// QDesktopServices::setUrlHandler instead of a browser.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QObject>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/ControlHarness.h"
#include "support/ScriptedPrompts.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/dialog/AboutBox.h"
#include "ui/dialog/HelpTargets.h"
#include "ui/prefs/KestrinWidget.h"

namespace {

// Stands in for the desktop: keeps every URL it is handed.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Addresses that HelpTargets passes to QDesktopServices arrive here in order, while refusals
    // and failures end up as messages in the scripted prompts. The tests therefore check both
    // lists: what was opened, and what the user was warned about. The fixture connects the two
    // ends and empties the manual folder, and tests that loop over cases clear the lists between
    // them.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by its name, so the string given to setUrlHandler has to
    // change along with it.
    void open(QUrl const& url) { opened.append(url); }
};

// The schemes that must be refused are listed too: if one got through, it would be recorded here
// instead of starting a program.
const char* const kSchemes[] = {"file", "http", "https", "ftp", "mailto", "javascript", "smb"};

// URL handlers and the default locale are global to the process, so the destructor puts both back.
// Its body runs before the members are destroyed, which unregisters the recorder while it still
// exists.
class HelpTargetsTest : public ::testing::Test
{
protected:
    HelpTargetsTest()
    {
        for (char const* scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    ~HelpTargetsTest() override
    {
        for (char const* scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QLocale::setDefault(QLocale::system());
        QDir(folder).removeRecursively();
    }

    // The few bytes only make the file exist; the recorder never opens it. The name is appended
    // directly because the folder path ends with a slash.
    void Install(QString const& name)
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }

    // The one warning box, or a note that there was none.
    QString Warning() const
    {
        // Any count but one returns a text such as "0 boxes", which fails the caller's comparison
        // and keeps front() away from an empty list.
        if (prompts.messages.size() != 1)
            return QStringLiteral("%1 boxes").arg(prompts.messages.size());
        UserPrompts::Message const& m = prompts.messages.front();
        EXPECT_EQ(m.icon, UserPrompts::Icon::Warning);
        EXPECT_EQ(m.title, QStringLiteral("Vorlen 2"));
        EXPECT_EQ(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        return m.text;
    }

    ControlHarness harness;
    ScriptedPrompts prompts;
    UrlRecorder recorder;
    // Initialised after the harness and before the constructor's body, which already needs the
    // path.
    const QString folder = HelpTargets::ManualFolder();
};

TEST_F(HelpTargetsTest, ManualFolderIsTheProductFolderOfTheCommonData)
{
    EXPECT_EQ(folder, BaseGraphicsApplication::Instance()->GetCommonApplicationDataPath() +
                          QStringLiteral("/Morvane/Vorlen 2/"));
    const QString manual = QStringLiteral("Vorlen 2 Manual.pdf");
    // The language code goes before the extension and the territory is dropped, so de_DE gives
    // "_de". The C locale has no territory and gives "_C".
    EXPECT_EQ(HelpTargets::LocalizedManualFileName(manual, QLocale(QStringLiteral("de_DE"))),
              QStringLiteral("Vorlen 2 Manual_de.pdf"));
    EXPECT_EQ(HelpTargets::LocalizedManualFileName(manual, QLocale(QStringLiteral("en_US"))),
              QStringLiteral("Vorlen 2 Manual_en.pdf"));
    EXPECT_EQ(HelpTargets::LocalizedManualFileName(manual, QLocale::c()), QStringLiteral("Vorlen 2 Manual_C.pdf"));
}

TEST_F(HelpTargetsTest, ManualInTheUsersLanguageThenThePlainOneThenTheWarning)
{
    struct Case
    {
        const char* locale;
        QStringList installed;
        QString opened; // empty: the warning
    };
    const QString plain = QStringLiteral("Vorlen 2 Manual.pdf");
    // The rows cover a localized manual beside the plain one, the plain one alone, a manual in
    // another language, and none that fits. In the fr_FR row the German manual is present but must
    // not be offered.
    const Case cases[] = {
        {"de_DE", {QStringLiteral("Vorlen 2 Manual_de.pdf"), plain}, QStringLiteral("Vorlen 2 Manual_de.pdf")},
        {"de_DE", {plain}, plain},
        {"en_US", {QStringLiteral("Vorlen 2 Manual_en.pdf"), plain}, QStringLiteral("Vorlen 2 Manual_en.pdf")},
        {"en_US", {QStringLiteral("Vorlen 2 Manual_de.pdf"), plain}, plain},
        {"C", {QStringLiteral("Vorlen 2 Manual_C.pdf"), plain}, QStringLiteral("Vorlen 2 Manual_C.pdf")},
        {"de_DE", {QStringLiteral("Vorlen 2 Manual_de.pdf")}, QStringLiteral("Vorlen 2 Manual_de.pdf")},
        {"fr_FR", {QStringLiteral("Vorlen 2 Manual_de.pdf")}, QString()},
        {"en_US", {}, QString()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.installed.join(QLatin1Char(',')).toStdString());
        // Each row starts with an empty folder; a manual left from the previous row would change
        // which file is found.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (QString const& name : c.installed)
            Install(name);
        // OpenManual takes no locale argument, so the user's language is set through Qt's default
        // locale.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        recorder.opened.clear();
        prompts.messages.clear();

        HelpTargets::OpenManual(nullptr);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(recorder.opened.isEmpty());
            // The warning names the plain manual, not the localized name that was tried first.
            EXPECT_EQ(Warning(), QStringLiteral("Unable to open '%1'.").arg(folder + plain));
        } else {
            ASSERT_EQ(recorder.opened.size(), 1);
            EXPECT_EQ(recorder.opened.front(), QUrl::fromLocalFile(folder + c.opened));
            EXPECT_TRUE(prompts.messages.isEmpty());
        }
    }
}

TEST_F(HelpTargetsTest, ManualThatCannotBeOpenedFallsBackAndThenWarns)
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // Both files exist, so the lookup finds each of them and it is the opening that fails, first
    // for the German manual and then for the plain one.
    Install(QStringLiteral("Vorlen 2 Manual_de.pdf"));
    Install(QStringLiteral("Vorlen 2 Manual.pdf"));
    // A desktop that fails for every file: a handler without its method.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "noSuchSlot");
    HelpTargets::OpenManual(nullptr);
    // Two failed attempts still give a single box, since Warning() returns the text only when
    // there is exactly one message.
    EXPECT_EQ(Warning(), QStringLiteral("Unable to open '%1'.").arg(folder + QStringLiteral("Vorlen 2 Manual.pdf")));
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(HelpTargetsTest, WebPagesOpenTheirAddresses)
{
    BaseGraphicsApplication* app = BaseGraphicsApplication::Instance();
    // Matched by position with the expected addresses below; an added page needs an entry in both
    // arrays and a higher loop limit.
    const QString pages[] = {HelpTargets::SupportPageAddress(), HelpTargets::ForumAddress(),
                             HelpTargets::MakerHomePageAddress(), app->ProductUrl(), app->GetVideoTutorialLink()};
    const QString expected[] = {QStringLiteral("https://www.morvane.com/support"),
                                QStringLiteral("https://forum.morvane.com/"), QStringLiteral("https://www.morvane.com/"),
                                QStringLiteral("https://www.morvane.com/vorlen"),
                                QStringLiteral("https://www.morvane.com/vorlen/vorlen-tutorials.aspx")};
    for (int i = 0; i < 5; ++i) {
        recorder.opened.clear();
        HelpTargets::OpenWebPage(nullptr, pages[i]);
        ASSERT_EQ(recorder.opened.size(), 1) << i;
        EXPECT_EQ(recorder.opened.front(), QUrl(expected[i])) << i;
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(HelpTargetsTest, OnlyFileAndWebAddressesReachTheDesktop)
{
    const struct
    {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://www.morvane.com/support", true},
        {"HTTP://www.morvane.com/", true},
        {"file:///tmp/manual.pdf", true},
        {"ftp://files.morvane.com/", false},
        {"mailto:support@morvane.com", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"www.morvane.com/support", false}, // no scheme: a relative path
        {"", false},
    };
    // The upper-case HTTP row passes because QUrl turns the scheme into lower case. The address
    // without a scheme and the empty one have none to match and are refused.
    for (auto const& c : cases) {
        recorder.opened.clear();
        prompts.messages.clear();
        const QString address = QString::fromLatin1(c.address);
        HelpTargets::OpenWebPage(nullptr, address);
        EXPECT_EQ(recorder.opened.size(), c.opens ? 1 : 0) << c.address;
        if (!c.opens) {
            // The message shows the address as QUrl prints it after parsing, so the expected text
            // goes through the same conversion; the empty address gives "Unable to open ''."
            EXPECT_EQ(Warning(), QStringLiteral("Unable to open '%1'.").arg(QUrl(address, QUrl::TolerantMode).toString()))
                << c.address;
        }
    }
}

TEST_F(HelpTargetsTest, BrowserThatCannotStartNamesTheAddress)
{
    // Replaces the handler for https alone with a method that does not exist, so the address is
    // allowed but opening it fails.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "noSuchSlot");
    HelpTargets::OpenWebPage(nullptr, HelpTargets::SupportPageAddress());
    EXPECT_EQ(Warning(), QStringLiteral("Unable to open 'https://www.morvane.com/support'."));
}

TEST_F(HelpTargetsTest, MessagesPageOpensThroughTheBannerAndHidesIt)
{
    KestrinWidget banner;
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
    // A fixed clock lets the recorded view time be compared exactly below.
    banner.SetClock([now] { return now; });
    banner.show();
    // Fetched before the page is opened, because opening it updates the banner's last view time.
    const QString address = banner.GetShowMessagesUrl();
    HelpTargets::OpenMessagesPage(&banner);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.front(), QUrl(address));
    EXPECT_TRUE(recorder.opened.front().path().endsWith(QStringLiteral("/morvanemessaging/ShowMessages.aspx")));
    EXPECT_EQ(banner.LastMessageViewTime(), now);
    EXPECT_FALSE(banner.isVisible());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(HelpTargetsTest, AboutBoxRunsModallyOverTheParent)
{
    QWidget parent;
    QStringList shown;
    // Receives the dialog while it would be running, so parent and type are checked before it is
    // destroyed; the returned value stands for the user's answer.
    prompts.dialogHandler = [&](QDialog& dialog) {
        shown.append(dialog.objectName());
        EXPECT_EQ(dialog.parentWidget(), &parent);
        EXPECT_NE(qobject_cast<AboutBox*>(&dialog), nullptr);
        return int(QDialog::Accepted);
    };
    HelpTargets::ShowAboutBox(&parent);
    // Comparing the whole list also proves that exactly one dialog was run.
    EXPECT_EQ(shown, QStringList{QStringLiteral("AboutBox")});
    EXPECT_TRUE(parent.findChildren<AboutBox*>().isEmpty()); // gone once closed
}

} // namespace

#include "dialog_help_targets_test.moc"
