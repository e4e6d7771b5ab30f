// What the filter window remembers and how a run ends: opening with the
// last used setting, the factory default or the host's scripted parameters;
// the neutral, last-used and save commands; the one-time import of the
// earlier release's settings; OK, Cancel, "Apply && Next" and "Apply to
// Rest" and what each leaves in the preferences.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "filter/settings/XMLSettingReader.h"
#include "support/DialogFixture.h"
#include "support/ScriptedPrompts.h"
#include "support/SettingsTreeTesting.h"
#include "support/TestSupport.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/SliderControl.h"
#include "ui/preview/Preview.h"

using namespace DialogTest;

namespace {

// Reads the filter's parameters, not the slider, so tests that also care about the control compare
// the slider's value separately.
int Amount(DialogFixture const& f)
{
    return f.Parameters().GetParameter<int>(amountKey);
}

// The flag is an ordinary entry of the parameter map, so it is stored with the last used setting
// and can be handed over by a host like any other parameter.
bool Modified(DialogFixture const& f)
{
    return f.Parameters().GetParameter<bool>(ParameterKeys::Modified);
}

// A key that was never stored gives an invalid QVariant: isValid() tells absent from stored, while
// toBool() reads an absent key as false.
QVariant Preference(char const* key)
{
    return QSettings().value(QStringLiteral("FilterDialog/Vorlen/") + QLatin1String(key));
}

// No tree or no current item gives an empty text, so a comparison fails instead of dereferencing
// null. The current item is not the selection; tests that care about highlighting ask
// selectedItems() as well.
QString CurrentTreeText(QTreeWidget const* tree)
{
    return tree && tree->currentItem() ? tree->currentItem()->text(0) : QString();
}

// An edit as a control makes it, completed.
void Edit(TestDialog& d, int amount)
{
    d.OnUIParameterChanged(amountKey, amount);
    // Comes after the change, since a step added before it could not hold the new amount.
    d.AddStepToUndoStack();
}

TEST(DialogSettingsFirstRun, OpensOnTheFactoryDefaultAndImportsTheEarlierSettingsOnce)
{
    const QString earlier = VorlenTest::TemporaryRoot() + QStringLiteral("/earlier");
    // Clears what an earlier run may have left, so that Old.f1s is the only file the import can
    // find here.
    QDir(earlier).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(earlier));
    {
        QFile file(earlier + QStringLiteral("/Old.f1s"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The key id is filled in from amountKey. The amount 12 differs from the factory default's
        // 40 below, so an import that also loaded its setting would show up in the amount.
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<setting name=\"Old\" category=\"\"><parameters>"
                                  "<param keyid=\"%1\">12</param></parameters></setting>")
                       .arg(amountKey)
                       .toUtf8());
    }
    Options options;
    options.previousFolder = earlier;
    options.imported = false;
    ScriptedPrompts prompts; // the import's report is answered at once
    {
        DialogFixture f(options);
        // Written between the fixture's construction, which empties the folders, and Open, which
        // has to find the file.
        DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
        TestDialog& d = f.Open();
        // The import waits for the event loop.
        EXPECT_FALSE(Preference("User Settings Imported").toBool());
        EXPECT_EQ(d.size(), QSize(800, 600));
        EXPECT_EQ(d.pos(), QPoint(100, 100));
        EXPECT_EQ(d.GetCurrentTab(), 0);
        EXPECT_EQ(d.SplitModeCombo()->currentIndex(), 0);
        EXPECT_EQ(d.PreviewScene()->SplitMode(), 0);
        // Size, tab and split are expected right after Open, but the factory default is checked
        // only once the trees have had their turn in the event loop.
        DialogFixture::LetTreesSettle();
        EXPECT_EQ(Amount(f), 40);
        EXPECT_EQ(CurrentTreeText(d.FactoryTree()), QStringLiteral("Factory Default"));
        // Opening leaves exactly one snapshot, so loading the factory default must not add a
        // second one.
        EXPECT_EQ(d.UndoList().size(), 1);
        // The file and its tree entry are checked straight after this wait, so the flag may turn
        // true only when both are already in place.
        ASSERT_TRUE(QTest::qWaitFor([] { return Preference("User Settings Imported").toBool(); }, 10000));
        EXPECT_TRUE(QFileInfo::exists(DialogFixture::UserFolder() + QStringLiteral("/Old.f1s")));
        EXPECT_TRUE(d.UserTree()->DoesSettingExist(QString(), QStringLiteral("Old")));
    }
    // Never again once it ran (the new fixture empties the folders and the
    // preferences: the flag is set again).
    {
        DialogFixture f(options);
        // Set after the fixture is built, because its constructor would wipe it, and before Open,
        // which is where the import is arranged.
        QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/User Settings Imported"), true);
        f.Open();
        VorlenTest::LetTimersRun(200, 2); // the import would have run by now
        EXPECT_FALSE(QFileInfo::exists(DialogFixture::UserFolder() + QStringLiteral("/Old.f1s")));
    }
}

TEST(DialogSettingsCommit, OkRemembersTheParametersAndCancelDoesNot)
{
    // The fixture empties the preferences and the folders once, here.
    auto first = std::make_unique<DialogFixture>();
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
    // A pointer rather than a reference, because the test closes and reopens the dialog and must
    // then point at what the new Open returned.
    TestDialog* d = &first->Open();
    DialogFixture::LetTreesSettle();
    Edit(*d, 66);
    d->TabWidgetOf()->setCurrentIndex(1);
    d->SplitModeCombo()->setCurrentIndex(3);
    d->reject();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    // Cancel drops the parameters but still keeps the state of the window: the tab, the split mode
    // and the splitter are stored below.
    EXPECT_FALSE(Preference("last used").isValid());
    EXPECT_EQ(Preference("last tab").toInt(), 1);
    EXPECT_EQ(Preference("split mode").toInt(), 3);
    // This key lies directly under FilterDialog, not under FilterDialog/Vorlen, so Preference()
    // cannot reach it.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("FilterDialog/SettingsTabSplitter")));
    first->Close();

    // Reopened after Cancel: the factory default again, the tab and split kept.
    d = &first->Open();
    EXPECT_EQ(d->GetCurrentTab(), 1);
    EXPECT_EQ(d->PreviewScene()->SplitMode(), 3);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(*first), 40);

    // The same edit as before Cancel, so the only difference between the two runs is how the
    // dialog ends.
    Edit(*d, 66);
    d->OnOk();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    FilterParametersMap stored;
    // The last used setting is kept as XML text in one preference, so it is parsed back into a map
    // before its values are compared.
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(Preference("last used").toString(), stored));
    EXPECT_EQ(stored.GetParameter<int>(amountKey), 66);
    // Presence is checked apart from the value, so that a key missing from the text is told from
    // one stored with the wrong value.
    EXPECT_TRUE(stored.map.contains(ParameterKeys::Modified));
    EXPECT_TRUE(stored.GetParameter<bool>(ParameterKeys::Modified));
    EXPECT_TRUE(stored.map.contains(ParameterKeys::UserSetting));
    first->Close();

    // A modified last-used setting reopens as stored, modified, with one
    // snapshot and its setting not left selected.
    d = &first->Open();
    // Read before the trees settle: the 66 has to come from the stored text while the dialog
    // opens. It is read again afterwards, since a tree that loaded its setting would bring back
    // 40.
    EXPECT_EQ(Amount(*first), 66);
    EXPECT_TRUE(Modified(*first));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen | Factory Default (modified)"));
    EXPECT_EQ(d->UndoList().size(), 1);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(*first), 66);
    EXPECT_TRUE(d->FactoryTree()->selectedItems().isEmpty());
    // Still one step after settling; finding the setting in the tree must not count as loading it.
    EXPECT_EQ(d->UndoList().size(), 1);
}

TEST(DialogSettingsCommit, AnUnmodifiedLastUsedSettingIsReloadedFromItsFile)
{
    DialogFixture f;
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Strong"), QStringLiteral("Looks"), 90);
    TestDialog* d = &f.Open();
    d->FactoryTree()->SelectSetting(QStringLiteral("Looks"), QStringLiteral("Strong"), true, false);
    DialogFixture::LetTreesSettle();
    // Everything after this relies on the setting having been loaded, so the test stops here if it
    // was not.
    ASSERT_EQ(Amount(f), 90);
    // No edit was made, so the stored text holds 90 without the modified flag. That flag decides
    // on reopening whether the text or the file is used.
    d->OnOk();
    f.Close();
    // The file changed since: its contents win.
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Strong"), QStringLiteral("Looks"), 95);
    d = &f.Open();
    DialogFixture::LetTreesSettle();
    // The stored text says 90 and the file now says 95, so 95 can only come from reading the file
    // again.
    EXPECT_EQ(Amount(f), 95);
    EXPECT_FALSE(Modified(f));
    EXPECT_EQ(CurrentTreeText(d->FactoryTree()), QStringLiteral("Strong"));
    EXPECT_EQ(d->UndoList().size(), 1);
    // The category stands between the filter and the setting name. The factory default is written
    // with an empty category, so its title has no such part.
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen | Looks | Strong"));
}

TEST(DialogSettingsOpening, AScriptedHostKeepsItsOwnParameters)
{
    DialogFixture f;
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
    {
        // A last-used setting that must not be taken.
        TestDialog& d = f.Open();
        DialogFixture::LetTreesSettle();
        Edit(d, 66);
        d.OnOk();
        f.Close();
    }
    // Switched on only after the first run has closed, so that run stores its 66 as an ordinary,
    // unscripted one.
    f.host.scripted = true;
    FilterParametersMap given;
    // Each source has its own amount: 12 from the host, 40 in the named setting's file and 66 in
    // the last used text. The value found after Open therefore tells which one was taken.
    given.SetParameter(amountKey, 12);
    given.SetParameter(ParameterKeys::SettingName, QStringLiteral("Factory Default"));
    given.SetParameter(ParameterKeys::SettingCategory, QString());
    given.SetParameter(ParameterKeys::UserSetting, false);
    // Marked as modified although the name belongs to an existing setting, so the dialog must keep
    // the 12 instead of reloading the file.
    given.SetParameter(ParameterKeys::Modified, true);
    // Has to come before Open, which decides then whether to keep what the filter already holds.
    f.Object().UseTheseParameters(given);
    TestDialog& d = f.Open();
    EXPECT_EQ(Amount(f), 12);
    EXPECT_EQ(d.slider->findChild<QSlider*>()->value(), 12);
    EXPECT_TRUE(Modified(f));
    EXPECT_EQ(d.UndoList().size(), 1);
    EXPECT_TRUE(d.windowTitle().endsWith(QStringLiteral(" (modified)")));
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(f), 12); // highlighted only, not loaded
    EXPECT_TRUE(d.FactoryTree()->selectedItems().isEmpty());
}

TEST(DialogSettingsCommands, NeutralLoadsTheFactoryDefaultOrLeavesTheParameters)
{
    DialogFixture f;
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
    TestDialog& d = f.Open();
    DialogFixture::LetTreesSettle();
    Edit(d, 70);
    // Counted after the edit, so the check below sees just what the neutral command adds: one
    // step, not one for each parameter.
    const qsizetype steps = d.UndoList().size();
    d.LoadNeutralSettings();
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(f), 40);
    EXPECT_FALSE(Modified(f));
    EXPECT_EQ(d.UndoList().size(), steps + 1);

    // Without the setting: the parameters stay and the controls show them.
    QFile::remove(DialogFixture::FactoryFolder() + QStringLiteral("/Factory Default.f1s"));
    // The tree was filled while the file existed; without listing again it would still offer the
    // removed setting.
    d.FactoryTree()->PopulateList();
    // Writes to the map behind the dialog's back, so the slider is out of date. It can show 33
    // only if the command hands the parameters to the controls.
    f.Parameters().SetParameter(amountKey, 33);
    d.LoadNeutralSettings();
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(f), 33);
    EXPECT_EQ(d.slider->findChild<QSlider*>()->value(), 33);

    // Last used without a stored one: the neutral path.
    f.Parameters().SetParameter(amountKey, 34);
    // No run was accepted in this test, so nothing is stored under "last used". The 34 on the
    // slider shows that the controls were refreshed here too.
    d.LoadLastSettings();
    EXPECT_EQ(d.slider->findChild<QSlider*>()->value(), 34);
}

TEST(DialogSettingsCommands, ASaveClearsTheModifiedFlagOnlyWhenTheFileWasWritten)
{
    using SettingsTreeTesting::Answer;
    DialogFixture f;
    TestDialog& d = f.Open();
    Edit(d, 61);
    ASSERT_TRUE(Modified(f));
    ScriptedPrompts prompts;

    // Cancelled.
    prompts.dialogHandler = [](QDialog&) { return int(QDialog::Rejected); };
    // The handler answers the save dialog with Rejected, so nothing is written and both the flag
    // and the title suffix stay.
    d.Save();
    EXPECT_TRUE(Modified(f));
    EXPECT_TRUE(d.windowTitle().endsWith(QStringLiteral(" (modified)")));

    // Failed: the file's place is taken by a folder, which no write replaces.
    ASSERT_TRUE(QDir().mkpath(DialogFixture::UserFolder() + QStringLiteral("/Blocked.f1s")));
    prompts.dialogHandler = Answer({QStringLiteral("Blocked"), QString(), true, QString()});
    prompts.messageAnswers = {QMessageBox::Yes};
    // Calls the command directly where the other two cases go through Save; the flag must depend
    // on the written file either way.
    d.onSaveCurrentSettings();
    EXPECT_TRUE(Modified(f));
    EXPECT_FALSE(prompts.messages.isEmpty());

    // Written.
    prompts.dialogHandler = Answer({QStringLiteral("Mine"), QString(), true, QString()});
    d.Save();
    EXPECT_FALSE(Modified(f));
    // isFile() rather than exists(), since the case above shows that a folder can bear such a
    // name.
    EXPECT_TRUE(QFileInfo(DialogFixture::UserFolder() + QStringLiteral("/Mine.f1s")).isFile());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen | Mine"));
}

TEST(DialogSettingsOpening, StoredIndexesOutOfRangeAreIgnored)
{
    // The first two numbers are what the preferences hold, the last two what the dialog must show.
    // An index outside its range falls back to 0: 9 and 7 give 0 and 0, as do -3 and -1, while 1
    // and 4 are kept.
    struct Case
    {
        int lastTab, splitMode;
        int tab, split;
    };
    for (Case c : {Case{9, 7, 0, 0}, Case{1, 4, 1, 4}, Case{-3, -1, 0, 0}, Case{0, 2, 0, 2}}) {
        DialogFixture f;
        // Each case gets a new fixture, and its values are written after construction and before
        // Open, which reads them.
        QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/last tab"), c.lastTab);
        QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/split mode"), c.splitMode);
        TestDialog& d = f.Open();
        EXPECT_EQ(d.GetCurrentTab(), c.tab) << c.lastTab;
        EXPECT_EQ(d.SplitModeCombo()->currentIndex(), c.split) << c.splitMode;
        // The combo box and the preview each hold the split mode, so both are compared; an index
        // rejected by one must not reach the other.
        EXPECT_EQ(d.PreviewScene()->SplitMode(), c.split) << c.splitMode;
    }
    // A damaged last-used text applies what its parse left.
    DialogFixture f;
    QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/last used"), QStringLiteral("<setting"));
    f.Open();
    // No factory default file is written in this fixture, so nothing else could supply an amount;
    // 50 is what remains when no setting gives one.
    EXPECT_EQ(Amount(f), 50);
    EXPECT_FALSE(Modified(f));
}

TEST(DialogSettingsCommit, ApplyAndNextWalksThroughTheFilesAndRelabelsOnTheLast)
{
    DialogFixture f;
    // Set before Open, because the text of the OK button is expected to fit the number of files as
    // soon as the dialog is open.
    f.host.numberOfFiles = 3;
    TestDialog& d = f.Open();
    ASSERT_EQ(d.OkButton()->text(), QStringLiteral("Apply && Next"));
    Edit(d, 21);
    d.OkButton()->click();
    EXPECT_FALSE(d.result() == QDialog::Accepted);
    // File indexes start at 0: the click stores 21 for file 0 and moves to file 1, which is not
    // yet the last of three.
    EXPECT_EQ(f.host.currentFile, 1);
    EXPECT_EQ(f.host.snapshots.value(0).GetParameter<int>(amountKey), 21);
    EXPECT_EQ(Amount(f), 21); // the parameters carry over
    EXPECT_EQ(d.OkButton()->text(), QStringLiteral("Apply && Next"));
    Edit(d, 22);
    d.OkButton()->click();
    EXPECT_EQ(f.host.currentFile, 2);
    // Index 2 is the last of three files, so the next click will end the run, and the button says
    // so beforehand.
    EXPECT_EQ(d.OkButton()->text(), QStringLiteral("Apply && Done"));
    EXPECT_EQ(d.OkButton()->toolTip(),
              QStringLiteral("Apply current setting to this last image and applies the filter to all images."));
    Edit(d, 23);
    d.OkButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // One snapshot for each file, holding 21, 22 and 23: an edit made for a later file must not
    // reach back into an earlier one.
    ASSERT_EQ(f.host.snapshots.size(), 3);
    EXPECT_EQ(f.host.snapshots.value(1).GetParameter<int>(amountKey), 22);
    EXPECT_EQ(f.host.snapshots.value(2).GetParameter<int>(amountKey), 23);
    EXPECT_TRUE(Preference("last used").isValid());
    for (bool load : f.host.moveLoads)
        EXPECT_TRUE(load);
}

TEST(DialogSettingsCommit, ApplyAndNextSkipsFilesThatFailAndAcceptsWhenNoneLoads)
{
    {
        DialogFixture f;
        f.host.numberOfFiles = 4;
        f.host.filesThatFailToLoad = {1};
        TestDialog& d = f.Open();
        d.ApplyAndNext();
        // File 1 cannot be loaded, so one call goes from 0 to 2. File 3 is still to come, so the
        // dialog stays open.
        EXPECT_EQ(f.host.currentFile, 2);
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    {
        DialogFixture f;
        f.host.numberOfFiles = 3;
        f.host.filesThatFailToLoad = {1, 2};
        TestDialog& d = f.Open();
        d.ApplyAndNext();
        // With files 1 and 2 both failing, nothing is left to move to; the dialog then ends as OK
        // would and stores the last used setting.
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(Preference("last used").isValid());
    }
}

TEST(DialogSettingsCommit, ApplyToRestGivesTheParametersToThisAndEveryLaterFile)
{
    DialogFixture f;
    f.host.numberOfFiles = 3;
    TestDialog& d = f.Open();
    ASSERT_NE(d.ApplyToRestButton(), nullptr);
    Edit(d, 44);
    d.ApplyToRestButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(f.host.snapshots.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.host.snapshots.value(i).GetParameter<int>(amountKey), 44) << i;
    // Apply to Rest moves through the files without asking for them to be loaded, unlike Apply and
    // Next, where each recorded move asks for it.
    for (bool load : f.host.moveLoads)
        EXPECT_FALSE(load);
    // (No setting was loaded, so the text has no localised names.)
    FilterParametersMap stored;
    // The result of the parse is not asserted here; only the amount it yields is compared.
    XMLSettingReader().ReadSettingsFromXMLString(Preference("last used").toString(), stored);
    EXPECT_EQ(stored.GetParameter<int>(amountKey), 44);
}

} // namespace
