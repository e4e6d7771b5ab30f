// The wizard for real (offscreen): the licence question, the choice of host
// or custom folders, the whole installation into a temporary root for each
// kind of host, the result page, and the installed standalone program
// finding its support files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include "InstallerFixtures.h"
#include "installer/install/InstallFilesController.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/HostsController.h"
#include "installer/wizard/LicenseStep.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/StepIndicator.h"
#include "installer/wizard/WizardViews.h"

using namespace InstallerTest;

namespace {
// Drives the setup wizard by clicking its real widgets, lets it install into a temporary root, and
// then inspects files, modes, times, prompts and launched commands. A test fills the Wizard's root
// with hosts, payload and planned failures, calls Start to build the window, and uses ToHosts to
// get past the licence. Forward from the host list runs the installation to its end before it
// returns, so results can be checked on the next line. Payload entries carry the fixed time
// kBuilt, which lets ExpectInstalled tell whether the copy kept the time of its source.
const QDateTime kBuilt = QDateTime::fromSecsSinceEpoch(1650000000);

// Fetches expected texts by key, so rewording a text leaves the tests passing while showing the
// text of a different key fails them.
QString T(const char* key)
{
    return StringTable::Text(QString::fromLatin1(key));
}

// The root is declared before the window, so the window is destroyed first and the environment it
// was built from outlives it. The window is null until Start; C, Forward and Backward dereference
// it and must not be called earlier.
struct Wizard {
    TestRoot root;
    std::unique_ptr<SetupWindow> window;

    // The licence is put in place on construction, so a test that wants it missing can delete it
    // before Start.
    Wizard() { QFile::copy(QStringLiteral(VORLEN_INSTALLER_LICENSE), root.Env().resourcesFolder + QStringLiteral("/license.txt")); }

    SetupController& C() { return window->Controller(); }
    void Start()
    {
        window = std::make_unique<SetupWindow>(root.Context());
        window->show();
    }
    void Forward() { QTest::mouseClick(window->ForwardButton(), Qt::LeftButton); }
    void Backward() { QTest::mouseClick(window->BackwardButton(), Qt::LeftButton); }
    // Agrees to the licence and arrives at step 1.
    void ToHosts()
    {
        // Queued before the click, because the question is asked and answered while Forward runs.
        // Index 0 is the agree button.
        root.prompts.alertAnswers = {0};
        Forward();
        // A failing ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(C().CurrentStep(), 1);
    }
    // May be null as long as the custom view has not been made, so tests assert it before they use
    // its widgets.
    CustomInstallView* Custom() { return C().Hosts().CustomView(); }

    QString PlugIns() const { return root.Env().systemRoot + QStringLiteral("/opt/photoshop/Plug-ins"); }
    QString Share() const { return root.Env().systemRoot + QStringLiteral("/usr/local/share/Morvane/Vorlen 2"); }
    QString Bin() const { return root.Env().systemRoot + QStringLiteral("/usr/local/bin"); }

    // Registers a host under the given name. Every host made this way points to the same
    // application and plug-in folders, so a second installation for another host lands in the same
    // tree as the first.
    void Host(QString const& name)
    {
        root.PathsFile(name, TestRoot::PathsBytes(root.Env().systemRoot + QStringLiteral("/opt/photoshop"), PlugIns()));
    }
    // Everything the build can put in the payload, with a fixed build time.
    void FullPayload()
    {
        root.PayloadBundle(QStringLiteral("PlugIn64/Vorlen 2.plugin"), QStringLiteral("2.0.0"), kBuilt);
        root.PayloadBundle(QStringLiteral("PlugIn32/Vorlen 2 (32-bit).plugin"), QStringLiteral("2.0.0"), kBuilt);
        root.PayloadBundle(QStringLiteral("Pendrel64/Pendrel.plugin"), QStringLiteral("1.0"), kBuilt);
        root.PayloadBundle(QStringLiteral("Pendrel32/Pendrel (32-bit).plugin"), QStringLiteral("1.0"), kBuilt);
        root.PayloadBundle(QStringLiteral("Corvisk/Corvisk.app"), QStringLiteral("3.1"), kBuilt);
        root.Payload(QStringLiteral("Help/errors.html"), "<html>help</html>", kBuilt);
        root.Payload(QStringLiteral("Manual/Vorlen 2 Manual.pdf"), "%PDF-1.4 manual", kBuilt);
        root.Payload(QStringLiteral("Settings/Vorlen/Factory Default.f1s"), "setting", kBuilt);
        // Writing the file inside changes the folder's own time, so the folder is stamped after
        // it.
        TestRoot::SetTime(root.Env().payloadFolder + QStringLiteral("/Settings/Vorlen"), kBuilt);
        const QString qm = root.Env().payloadFolder + QStringLiteral("/Translations/Vorlen 2_de.qm");
        // QFile::copy does not create missing folders.
        QDir().mkpath(QFileInfo(qm).path());
        QFile::copy(QStringLiteral(VORLEN_TEST_QM_DIR "/product_de.qm"), qm);
        // The fresh copy has the current time and would fail the time check after installation.
        TestRoot::SetTime(qm, kBuilt);
        const QString app = root.Env().payloadFolder + QStringLiteral("/Standalone/vorlen2");
        QDir().mkpath(QFileInfo(app).path());
        // The support probe takes the place of the standalone program, so that the installed copy
        // can be run and asked what it finds.
        QFile::copy(QStringLiteral(VORLEN_SUPPORT_PROBE), app);
        TestRoot::SetTime(app, kBuilt);
    }
    // Checks existence, permission bits and preserved time in one go. The modes are octal: 0644
    // for plain files, 0755 for folders, bundles and programs.
    void ExpectInstalled(QString const& path, unsigned mode)
    {
        EXPECT_TRUE(QFileInfo(path).exists()) << path.toStdString();
        EXPECT_EQ(TestRoot::Mode(path), mode) << path.toStdString();
        EXPECT_EQ(TestRoot::Time(path), kBuilt) << path.toStdString();
    }
    // These items are expected for Photoshop, Lightroom and custom hosts alike, because they go to
    // /usr/local and not into a host's folder.
    void ExpectSharedSupport()
    {
        ExpectInstalled(Share() + QStringLiteral("/Vorlen 2 Manual.pdf"), 0644);
        ExpectInstalled(Share() + QStringLiteral("/Vorlen 2_de.qm"), 0644);
        ExpectInstalled(Share() + QStringLiteral("/Vorlen/Factory Default.f1s"), 0644);
        ExpectInstalled(Share() + QStringLiteral("/Vorlen"), 0755);
        ExpectInstalled(Bin() + QStringLiteral("/vorlen2"), 0755);
        ExpectInstalled(Bin() + QStringLiteral("/Morvane/Corvisk.app/Contents/BundleVersion"), 0644);
        // Only the mode is compared here: this folder has no counterpart in the payload whose time
        // it could have kept.
        EXPECT_EQ(TestRoot::Mode(Share()), 0755u);
    }
};
} // namespace

TEST(SetupWizard, LicenceMustBeAgreedToOncePerRun)
{
    Wizard w;
    // With a host found, step 1 opens on the list of hosts instead of the custom view.
    w.Host(QStringLiteral("Adobe Photoshop CS6"));
    w.Start();
    EXPECT_EQ(w.C().CurrentStep(), 0);
    EXPECT_EQ(w.window->BackwardButton()->text(), T("quit"));
    EXPECT_EQ(w.window->ForwardButton()->text(), T("continue"));
    EXPECT_EQ(w.window->MainLabel()->text(), T("license_instructions"));
    EXPECT_TRUE(w.window->LicenseBrowser()->toPlainText().contains(QStringLiteral("End-User Licence Agreement")));
    EXPECT_TRUE(w.window->LicenseBrowser()->isReadOnly());
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("Vorlen 2 Setup"));
    EXPECT_TRUE(w.C().GetIndicatorForStep(0)->IsCurrent());
    EXPECT_FALSE(w.C().GetIndicatorForStep(1)->IsCurrent());

    // Disagreeing keeps step 0 and announces nothing.
    QSignalSpy announced(&w.C(), &SetupController::changed);
    // Index 1 is the second button, the one that disagrees.
    w.root.prompts.alertAnswers = {1};
    w.Forward();
    EXPECT_EQ(w.C().CurrentStep(), 0);
    EXPECT_EQ(announced.count(), 0);
    // Has to be an ASSERT, since the next lines read alerts[0].
    ASSERT_EQ(w.root.prompts.alerts.size(), 1u);
    EXPECT_EQ(w.root.prompts.alerts[0].message, T("agree_message"));
    EXPECT_EQ(w.root.prompts.alerts[0].buttons, QStringList({T("agree_button"), T("disagree_button")}));

    // The question comes again; agreeing moves on, and is not asked again.
    w.root.prompts.alertAnswers = {0};
    w.Forward();
    EXPECT_EQ(w.C().CurrentStep(), 1);
    // One alert from the refusal and one from the agreement.
    EXPECT_EQ(w.root.prompts.alerts.size(), 2u);
    EXPECT_EQ(w.window->BackwardButton()->text(), T("go_back"));
    EXPECT_TRUE(w.C().GetIndicatorForStep(1)->IsCurrent());
    w.Backward();
    EXPECT_EQ(w.C().CurrentStep(), 0);
    w.Forward();
    EXPECT_EQ(w.C().CurrentStep(), 1);
    // The count stays at two although step 0 was left a second time: the agreement is remembered
    // while the window lives.
    EXPECT_EQ(w.root.prompts.alerts.size(), 2u);

    // Quit on step 0 ends the application; a step that does not exist is ignored.
    w.Backward();
    QSignalSpy ended(&w.C(), &SetupController::applicationEndRequested);
    w.Backward();
    EXPECT_EQ(ended.count(), 1);
    // There is no step 7, so the current step must stay as it was.
    w.C().SetCurrentStep(7);
    EXPECT_EQ(w.C().CurrentStep(), 0);
}

TEST(SetupWizard, MissingLicenceShowsNilAndCanStillBeAgreed)
{
    Wizard w;
    // Must happen before Start, so that the window is built without the licence text.
    QFile::remove(w.root.Env().resourcesFolder + QStringLiteral("/license.txt"));
    w.Start();
    // The fallback is the literal word "nil", not an empty page.
    EXPECT_EQ(w.C().LicenseText(), QStringLiteral("nil"));
    w.ToHosts();
}

TEST(SetupWizard, PhotoshopHostInstallsEverythingAndTheProgramFindsItsSupportFiles)
{
    Wizard w;
    w.FullPayload();
    // The two hosts take different payloads: the CS6 run is checked for the 64-bit bundles, the
    // CS4 run further down for the 32-bit ones.
    w.Host(QStringLiteral("Adobe Photoshop CS6"));
    w.Host(QStringLiteral("Adobe Photoshop CS4"));
    w.Start();
    // The first found host in list order is preselected.
    ASSERT_EQ(w.C().FoundHosts().size(), 2u);
    EXPECT_EQ(w.C().ChosenHost()->HostName(), QStringLiteral("Adobe Photoshop CS6"));
    // Compares the host objects themselves, so the list and the controller must refer to the same
    // one.
    EXPECT_EQ(w.window->HostList()->SelectedHosts().front(), w.C().ChosenHost());
    w.ToHosts();
    EXPECT_EQ(w.window->HostList()->count(), 2);
    w.Forward(); // straight to the copy step, which moves on to the final page
    ASSERT_EQ(w.C().CurrentStep(), 3);
    EXPECT_TRUE(w.C().SuccessfulInstall()) << w.C().Install().FailureNotes().join(u'\n').toStdString();
    EXPECT_EQ(w.window->MainLabel()->text(), T("finish_success_title"));
    EXPECT_EQ(w.window->ResultLabel()->text(), QString(QChar(0x2713)));
    EXPECT_EQ(w.window->ForwardButton()->text(), T("finish"));
    EXPECT_EQ(w.window->BackwardButton()->text(), T("install_again"));
    EXPECT_TRUE(w.window->ForwardButton()->isEnabled());

    const QString product = w.PlugIns() + QStringLiteral("/Morvane/Vorlen 2");
    w.ExpectInstalled(product + QStringLiteral("/Vorlen 2.plugin/Contents/lib/plugin.so"), 0644);
    w.ExpectInstalled(product + QStringLiteral("/Vorlen 2.plugin"), 0755);
    w.ExpectInstalled(product + QStringLiteral("/Help/errors.html"), 0644);
    // Pendrel goes directly into the Morvane folder, beside the product folder rather than inside
    // it.
    w.ExpectInstalled(w.PlugIns() + QStringLiteral("/Morvane/Pendrel.plugin/Contents/BundleVersion"), 0644);
    // The 32-bit bundles are in the payload but must not be installed for this host. Their absence
    // also proves that the later CS4 run is what puts them there.
    EXPECT_FALSE(QFileInfo::exists(product + QStringLiteral("/Vorlen 2 (32-bit).plugin")));
    EXPECT_FALSE(QFileInfo::exists(w.PlugIns() + QStringLiteral("/Morvane/Pendrel (32-bit).plugin")));
    w.ExpectSharedSupport();
    // Nothing was started through the launcher, so the installation managed without administrator
    // rights.
    EXPECT_TRUE(w.root.launcher.calls.empty());

    // The installed program, started from the temporary root, finds its
    // support files beside it in ../share.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps a value set on the test machine from influencing where the program looks.
    env.remove(QStringLiteral("VORLEN2_COMMON_DATA"));
    // LC_ALL takes precedence over LANG; both are set to German so that the installed Vorlen
    // 2_de.qm is the translation that applies.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // The program creates an application object, which would otherwise need a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(w.Bin() + QStringLiteral("/vorlen2"), {});
    // Waits up to 20 seconds. Without the ASSERT, the exit code and the output would be read from
    // a program that may still be running.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString report = QString::fromUtf8(program.readAllStandardOutput());
    // The line feed is part of the search text, so a longer path that merely begins with the share
    // folder does not match.
    EXPECT_TRUE(report.contains(QStringLiteral("appdata=") + w.Share() + u'\n')) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("factory=1\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("manual=1\n"))) << report.toStdString();
    // This German name can only appear if the translation file was found and loaded, which
    // existence checks alone would not show.
    EXPECT_TRUE(report.contains(QStringLiteral("translated=Werkseinstellung\n"))) << report.toStdString();

    // Install again: through step 0 (not asked again) to step 1 with the
    // chosen host kept; choosing CS4 installs the 32-bit payloads.
    w.Backward();
    EXPECT_EQ(w.C().CurrentStep(), 1);
    EXPECT_EQ(w.C().ChosenHost()->HostName(), QStringLiteral("Adobe Photoshop CS6"));
    // The single alert comes from ToHosts; going back has not brought the question up again.
    EXPECT_EQ(w.root.prompts.alerts.size(), 1u);
    // Row 1 is CS4, since the list has CS6 first.
    w.window->HostList()->setCurrentRow(1);
    EXPECT_EQ(w.C().ChosenHost()->HostName(), QStringLiteral("Adobe Photoshop CS4"));
    w.Forward();
    ASSERT_EQ(w.C().CurrentStep(), 3);
    EXPECT_TRUE(w.C().SuccessfulInstall());
    // The product folder is the same as in the first run, because both hosts share one plug-in
    // folder.
    w.ExpectInstalled(product + QStringLiteral("/Vorlen 2 (32-bit).plugin/Contents/BundleVersion"), 0644);
    w.ExpectInstalled(w.PlugIns() + QStringLiteral("/Morvane/Pendrel (32-bit).plugin"), 0755);
}

TEST(SetupWizard, LightroomHostGetsTheProgramPresetAndPreference)
{
    Wizard w;
    w.FullPayload();
    // An empty folder with this name among the programs is enough for Lightroom to be found.
    w.root.Folder(w.Bin() + QStringLiteral("/Adobe Photoshop Lightroom 5.app"));
    const QString presets = w.root.Env().userApplicationSupportFolder + QStringLiteral("/Adobe/Lightroom/External Editor Presets");
    w.root.Folder(presets);
    w.Start();
    // No Photoshop was registered, so the Lightroom host is the one preselected.
    ASSERT_EQ(w.C().ChosenHost()->HostKind(), HostModel::Kind::Lightroom);
    w.ToHosts();
    w.Forward();
    ASSERT_EQ(w.C().CurrentStep(), 3);
    EXPECT_TRUE(w.C().SuccessfulInstall()) << w.C().Install().FailureNotes().join(u'\n').toStdString();
    w.ExpectSharedSupport();
    // Lightroom gets no plug-in: neither its own folder nor the /opt tree used by the Photoshop
    // hosts may receive anything.
    EXPECT_FALSE(QFileInfo::exists(w.Bin() + QStringLiteral("/Adobe Photoshop Lightroom 5.app/Morvane")));
    EXPECT_TRUE(QDir(w.root.Env().systemRoot + QStringLiteral("/opt")).isEmpty());

    const QString preset = presets + QStringLiteral("/Vorlen 2.lrtemplate");
    const QString text = QString::fromUtf8(TestRoot::Read(preset));
    // The preset has eleven lines, each ended by a line feed; a different count means that its
    // text was cut short or written twice.
    EXPECT_EQ(text.count(u'\n'), 11);
    EXPECT_TRUE(text.contains(QStringLiteral("externalEditorFullPath  = \"") + w.Bin() + QStringLiteral("/vorlen2\",\n")));
    // The preset is writable for the group too, unlike the 0644 files under /usr/local.
    EXPECT_EQ(TestRoot::Mode(preset), 0664u);
    const QString prefs = w.root.Env().preferencesFolder + QStringLiteral("/com.adobe.PhotoshopLightroom.conf");
    EXPECT_EQ(QSettings(prefs, QSettings::IniFormat).value(QStringLiteral("externalEditorFullPath")).toString(),
              w.Bin() + QStringLiteral("/vorlen2"));
    // No administrator rights and no mode changes for the user's own files.
    EXPECT_TRUE(w.root.launcher.calls.empty());

    // Again, with another editor named: the preference stays, the preset is rewritten.
    QSettings(prefs, QSettings::IniFormat).setValue(QStringLiteral("externalEditorFullPath"), QStringLiteral("/other"));
    w.Backward();
    w.Forward();
    ASSERT_EQ(w.C().CurrentStep(), 3);
    EXPECT_EQ(QSettings(prefs, QSettings::IniFormat).value(QStringLiteral("externalEditorFullPath")).toString(),
              QStringLiteral("/other"));
    // The first line holds an id made anew for each preset, so a different first line proves the
    // rewrite.
    EXPECT_NE(QString::fromUtf8(TestRoot::Read(preset)).section(u'\n', 0, 0), text.section(u'\n', 0, 0));
}

TEST(SetupWizard, CustomFoldersAreChosenInstalledAndRemembered)
{
    Wizard w;
    w.FullPayload();
    // A found host makes step 1 open on the list, so the custom view has to be reached through its
    // button.
    w.Host(QStringLiteral("Adobe Photoshop CC"));
    const QString folder32 = w.root.Path(QStringLiteral("plugins32"));
    const QString folder64 = w.root.Path(QStringLiteral("plugins64"));
    w.root.Folder(folder32);
    w.root.Folder(folder64);
    w.Start();
    w.ToHosts();

    QTest::mouseClick(w.window->CustomInstallButton(), Qt::LeftButton);
    ASSERT_TRUE(w.Custom());
    EXPECT_TRUE(w.C().Hosts().ShowingCustomView());
    EXPECT_TRUE(w.Custom()->isVisible());
    EXPECT_EQ(w.C().ChosenHost()->HostKind(), HostModel::Kind::Custom);
    // The list now holds the Photoshop host and the custom one.
    EXPECT_EQ(w.C().FoundHosts().size(), 2u);
    // The 32-bit box is on with no folder: Continue waits for one.
    EXPECT_TRUE(w.Custom()->box32->isChecked());
    EXPECT_FALSE(w.Custom()->box64->isChecked());
    EXPECT_FALSE(w.window->ForwardButton()->isEnabled());

    // Exactly one answer is queued for the one click that follows.
    w.root.prompts.folderAnswers = {folder32};
    QTest::mouseClick(w.Custom()->browse32, Qt::LeftButton);
    EXPECT_EQ(w.Custom()->path32->text(), folder32);
    EXPECT_TRUE(w.window->ForwardButton()->isEnabled());
    ASSERT_EQ(w.root.prompts.folderRequests.size(), 1u);
    // With no folder chosen yet, the chooser starts in the home folder.
    EXPECT_EQ(w.root.prompts.folderRequests[0].startFolder, w.root.Env().homeFolder);
    // The chooser shows plain folders only: no files, bundles or links.
    auto const& show = w.root.prompts.folderRequests[0].shouldShow;
    // Made after the chooser was opened: the filter looks at the disk when it is called, so these
    // entries still count. The Contents folder makes Bundle.plugin look like a bundle.
    w.root.Folder(QStringLiteral("chooser/Bundle.plugin/Contents"));
    w.root.Write(QStringLiteral("chooser/file.txt"), "x");
    EXPECT_TRUE(show(w.root.Path(QStringLiteral("chooser"))));
    EXPECT_FALSE(show(w.root.Path(QStringLiteral("chooser/Bundle.plugin"))));
    EXPECT_FALSE(show(w.root.Path(QStringLiteral("chooser/file.txt"))));

    w.Custom()->box64->click();
    EXPECT_TRUE(w.C().Hosts().InstallPlugin64ForCustomInstall());
    EXPECT_FALSE(w.window->ForwardButton()->isEnabled()); // no 64-bit folder yet
    // One answer serves two clicks. The first click takes it; the second finds none left and
    // stands for a cancelled chooser.
    w.root.prompts.folderAnswers = {folder64};
    QTest::mouseClick(w.Custom()->browse64, Qt::LeftButton);
    EXPECT_TRUE(w.window->ForwardButton()->isEnabled());
    // A cancelled chooser changes nothing.
    QTest::mouseClick(w.Custom()->browse64, Qt::LeftButton);
    EXPECT_EQ(w.Custom()->path64->text(), folder64);

    // Back shows the list again, Continue on the custom host the custom view.
    w.Backward();
    // Back from the custom view changes the view but not the step.
    EXPECT_EQ(w.C().CurrentStep(), 1);
    EXPECT_FALSE(w.C().Hosts().ShowingCustomView());
    // Two clicks are needed from here: the first reopens the custom view because the custom host
    // is still chosen, the second installs.
    w.Forward();
    EXPECT_TRUE(w.C().Hosts().ShowingCustomView());
    w.Forward();
    ASSERT_EQ(w.C().CurrentStep(), 3);
    EXPECT_TRUE(w.C().SuccessfulInstall()) << w.C().Install().FailureNotes().join(u'\n').toStdString();
    // Each bundle must land in the folder of its own width: the 64-bit ones under folder64, the
    // "(32-bit)" ones under folder32.
    w.ExpectInstalled(folder64 + QStringLiteral("/Morvane/Vorlen 2/Vorlen 2.plugin/Contents/BundleVersion"), 0644);
    w.ExpectInstalled(folder32 + QStringLiteral("/Morvane/Vorlen 2/Vorlen 2 (32-bit).plugin/Contents/BundleVersion"), 0644);
    w.ExpectInstalled(folder64 + QStringLiteral("/Morvane/Pendrel.plugin"), 0755);
    w.ExpectInstalled(folder32 + QStringLiteral("/Morvane/Pendrel (32-bit).plugin"), 0755);
    w.ExpectInstalled(folder64 + QStringLiteral("/Morvane/Vorlen 2/Help/errors.html"), 0644);
    w.ExpectSharedSupport();

    // Going back from the final page keeps the boxes; the next run remembers the folders.
    w.Backward();
    EXPECT_EQ(w.C().CurrentStep(), 1);
    // Start builds the new window before it lets go of the old one, so without this reset the two
    // would exist together. The root stays, and with it whatever the first run stored.
    w.window.reset();
    w.Start();
    const std::vector<HostPtr> found = w.C().FoundHosts();
    ASSERT_EQ(found.size(), 2u);
    // The custom host comes after the detected Photoshop, hence index 1.
    EXPECT_EQ(found[1]->HostKind(), HostModel::Kind::Custom);
    EXPECT_EQ(found[1]->PlugInPath(), folder32);
    // The 64-bit path is optional; value_or turns a missing one into a failed comparison instead
    // of an exception.
    EXPECT_EQ(found[1]->PlugInPath64().value_or(QString()), folder64);
}

TEST(SetupWizard, NoHostFoundShowsTheCustomViewWithTheHomeFolder)
{
    Wizard w;
    w.Start();
    // Nothing was registered in this root, so there is no host to preselect.
    EXPECT_FALSE(w.C().ChosenHost());
    w.ToHosts();
    ASSERT_TRUE(w.Custom());
    EXPECT_TRUE(w.C().Hosts().ShowingCustomView());
    // Both paths start at the home folder and both boxes are on. In the view opened by the button,
    // only the 32-bit box is on and it has no folder yet.
    EXPECT_EQ(w.Custom()->path32->text(), w.root.Env().homeFolder);
    EXPECT_EQ(w.Custom()->path64->text(), w.root.Env().homeFolder);
    EXPECT_TRUE(w.Custom()->box32->isChecked());
    EXPECT_TRUE(w.Custom()->box64->isChecked());
    // With the 32-bit box off an empty 32-bit folder does not matter; with
    // both off Continue waits for a choice.
    w.Custom()->box32->click();
    EXPECT_TRUE(w.window->ForwardButton()->isEnabled());
    w.Custom()->box64->click();
    EXPECT_FALSE(w.window->ForwardButton()->isEnabled());
    // Choosing the scripts and panels counts as a choice of its own, so Continue is available with
    // both plug-in boxes off.
    w.C().Hosts().SetInstallScriptsAndPanelsChosen(true);
    EXPECT_TRUE(w.window->ForwardButton()->isEnabled());
}

TEST(SetupWizard, AFailingCopyIsRetriedWithAdministratorRights)
{
    Wizard w;
    w.FullPayload();
    w.Host(QStringLiteral("Adobe Photoshop CS5"));
    // Copying and attribute changes fail under /usr/local, while making folders there still works.
    // So /bin/cp and /bin/chmod are the commands expected from the launcher.
    w.root.files.FailUnder(FailingFileOps::CopyOp, w.root.Env().systemRoot + QStringLiteral("/usr/local"));
    w.root.files.FailUnder(FailingFileOps::AttributesOp, w.root.Env().systemRoot + QStringLiteral("/usr/local"));
    w.Start();
    w.ToHosts();
    w.Forward();
    ASSERT_EQ(w.C().CurrentStep(), 3);
    EXPECT_TRUE(w.C().SuccessfulInstall()) << w.C().Install().FailureNotes().join(u'\n').toStdString();
    // The direct operations failed, so these files can be right only if the launched commands
    // really did the work, including keeping the times.
    w.ExpectSharedSupport();
    // Five payload items go under /usr/local: the manual, the translation, the Vorlen settings
    // folder, vorlen2 and Corvisk.app. The lower bound leaves room for additional calls.
    EXPECT_GE(w.root.launcher.CountOf(QStringLiteral("/bin/cp")), 5);
    EXPECT_GE(w.root.launcher.CountOf(QStringLiteral("/bin/chmod")), 5);
    // The host's own folder needed no administrator rights.
    for (auto const& call : w.root.launcher.calls)
        EXPECT_FALSE(call.arguments.join(u' ').contains(w.PlugIns())) << call.arguments.join(u' ').toStdString();
}

TEST(SetupWizard, NothingInstalledOrRightsRefusedIsAFailure)
{
    {
        // A host but no plug-in in the payload.
        Wizard w;
        w.Host(QStringLiteral("Adobe Photoshop CS5"));
        // The manual can be installed, but support files alone do not make an installation
        // successful.
        w.root.Payload(QStringLiteral("Manual/Vorlen 2 Manual.pdf"), "pdf");
        w.Start();
        w.ToHosts();
        w.Forward();
        ASSERT_EQ(w.C().CurrentStep(), 3);
        EXPECT_FALSE(w.C().SuccessfulInstall());
        EXPECT_EQ(w.window->MainLabel()->text(), T("finish_failure_title"));
        // This is the cross; a successful run shows the check mark 0x2713.
        EXPECT_EQ(w.window->ResultLabel()->text(), QString(QChar(0x2717)));
        EXPECT_TRUE(w.window->InformativeLabel()->text().contains(T("no_plugin_payload")));
    }
    {
        // Administrator rights refused.
        Wizard w;
        w.FullPayload();
        w.Host(QStringLiteral("Adobe Photoshop CS5"));
        // Making the folder fails first, and the retry through /bin/mkdir is scripted to come back
        // as cancelled, as if the user had refused the rights.
        w.root.files.FailUnder(FailingFileOps::MakeFolderOp, w.root.Env().systemRoot + QStringLiteral("/usr/local"));
        w.root.launcher.scriptedCodes[QStringLiteral("/bin/mkdir")] = LaunchCode::kCanceled;
        w.Start();
        w.ToHosts();
        w.Forward();
        ASSERT_EQ(w.C().CurrentStep(), 3);
        // The refusal has a flag of its own, separate from the general failure checked next.
        EXPECT_TRUE(w.C().Install().AuthDenied());
        EXPECT_FALSE(w.C().SuccessfulInstall());
        EXPECT_FALSE(QFileInfo::exists(w.Share()));
        EXPECT_TRUE(w.window->InformativeLabel()->text().contains(QStringLiteral("scripted refusal")));
    }
    {
        // An empty custom folder is refused before anything is copied.
        Wizard w;
        w.FullPayload();
        // Uses the controller without a window, so the model that the wizard would supply is set
        // up by hand.
        InstallFilesController install(w.root.Context());
        InstallFilesModel model;
        auto custom = std::make_shared<UnknownHostModel>(QStringLiteral(""));
        model.SetChosenHost(custom);
        // The model, with its chosen host, must be in place before InstallFiles reads it.
        install.SetModel(&model);
        install.InstallFiles();
        EXPECT_FALSE(install.SuccessfulInstall());
        // Comparing the whole list shows that the refusal is the single note and that no later
        // step added another.
        EXPECT_EQ(install.FailureNotes(), QStringList{T("empty_folder_refused")});
        // The full payload was available, so a missing /usr shows that the shared support files
        // were held back as well, not just the plug-ins.
        EXPECT_FALSE(QFileInfo::exists(w.root.Env().systemRoot + QStringLiteral("/usr")));
        EXPECT_TRUE(w.root.launcher.calls.empty());
    }
}
