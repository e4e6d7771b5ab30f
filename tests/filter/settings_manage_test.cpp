// Managing user settings in the user tree: its context menu, saving the
// current parameters, editing, deleting and exporting a setting, the item
// operations that keep the tree in step with the folder, the checked file
// removal and the factory catalogue.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVariantMap>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/settings/XMLSettingReader.h"
#include "support/SettingsTreeTesting.h"
#include "support/TestSupport.h"

using namespace SettingsTreeTesting;

namespace {

// A failed read marks the running test as failed but does not stop it; the map comes back with
// whatever was read, so the comparisons after it still run and may fail too.
FilterParametersMap ReadSetting(QString const& path)
{
    FilterParametersMap map;
    EXPECT_TRUE(XMLSettingReader(QStringLiteral("Vorlen 2")).ReadSettingsFromFile(path, map)) << path.toStdString();
    return map;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so two equal
// results do not by themselves show that either file exists.
QByteArray Bytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the path and touches nothing on disk, so it serves both for files a test expects to
// appear and for those it expects to be absent.
QString UserFile(QString const& fileName)
{
    return SettingsFixture::UserFolder() + u'/' + fileName;
}

// A folder below the test's temporary root, made empty.
QString EmptyFolder(QString const& name)
{
    const QString path = VorlenTest::TemporaryRoot() + u'/' + name;
    // Removing comes before creating: files left by an earlier run would otherwise turn a plain
    // export into one that first asks about replacing.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The value is invalid, not merely empty, while no folder has been stored. The export test relies
// on that to tell a cancelled export from a stored one.
QVariant ExportFolderPreference()
{
    QSettings preferences;
    return preferences.value(QStringLiteral("FilterDialog/Vorlen/Export Folder"));
}

// Something that is not a file where a file is expected: it can be neither
// removed as a file nor replaced by one.
void BlockPath(QString const& path)
{
    // The inner folder keeps the blocking directory from being empty, so it cannot be swept aside
    // as an empty one could. The path still counts as taken, which is why the failing save and
    // edit below meet the replace question before the error.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
}

class ManageSettings : public TreeTest
{
protected:
    // Writes straight into the filter's current parameters and leaves the others as they are. The
    // amount works as a marker: by giving the file and the current parameters different amounts, a
    // test can tell which of them ended up on disk.
    void SetCurrent(QString const& name, QString const& category, int amount)
    {
        fixture->Filter().currentParameters.SetParameter(ParameterKeys::SettingName, name);
        fixture->Filter().currentParameters.SetParameter(ParameterKeys::SettingCategory, category);
        fixture->Filter().currentParameters.SetParameter(SettingsFixture::amountKey, amount);
    }
    // Records and answers every prompt of one test. The records add up over the test, so the
    // expected counts are running totals, and a message with no queued answer gets its default
    // button.
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(ManageSettings, ContextMenuOnlyForUserSettings)
{
    Factory("f.f1s", "Fac", "");
    User("a.f1s", "Alone", "");
    User("b.f1s", "Inner", "Cat");
    BuildTrees();
    QStringList offered;
    // The null text chooses no entry: the menu is recorded into the list and closes again, so none
    // of the handlers runs and the tree stays as built.
    prompts.menuHandler = Choose(QString(), &offered);

    RightClick(*user, TopLevel(*user, "Alone"));
    // An assertion, since the position check below takes the first element and must not run on an
    // empty list.
    ASSERT_EQ(prompts.menuPositions.size(), 1);
    EXPECT_EQ(offered, QStringList({"Delete", "Send By E-Mail", "Export", "-", "Edit Name, Category, or Comment"}));
    // Menu positions are screen coordinates, while the centre of an item is relative to the
    // viewport, so it has to be mapped before the two can be compared.
    EXPECT_EQ(prompts.menuPositions.first(),
              user->viewport()->mapToGlobal(CentreOf(*user, TopLevel(*user, "Alone"))));
    EXPECT_EQ(user->contextItem, nullptr); // cleared when the menu closes

    RightClick(*user, Child(*user, "Cat", "Inner"));
    EXPECT_EQ(prompts.menuPositions.size(), 2);

    // No menu on a category, on empty space or anywhere in the factory tree.
    RightClick(*user, TopLevel(*user, "Cat"));
    // A null item stands for a click on empty space. The total stays at 2 after this click and its
    // two neighbours, which shows that none of them opened a menu.
    RightClick(*user, nullptr);
    RightClick(*factory, TopLevel(*factory, "Fac"));
    EXPECT_EQ(prompts.menuPositions.size(), 2);
    EXPECT_EQ(factory->contextItem, nullptr);
    EXPECT_TRUE(prompts.messages.isEmpty());

    // The handlers do nothing without a context item.
    user->onDeleteSetting();
    user->onEditSetting();
    user->onExportSetting();
    user->onEmailSetting();
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.dialogTitles.isEmpty());
    EXPECT_TRUE(prompts.folderRequests.isEmpty());
}

TEST_F(ManageSettings, SavingIntoANewCategoryShowsItAfterTheUncategorisedSettings)
{
    User("a.f1s", "A", "");
    User("z.f1s", "Z", "");
    User("c.f1s", "x", "Cat");
    BuildTrees();
    SetCurrent("Start", "", 7);
    // The two spies separate three outcomes: parameters merely renamed in place, the dialog
    // reloaded, or the setting applied with an undo step. A save must cause neither signal.
    QSignalSpy reloads(&fixture->Filter(), &GeneralFilter::newSettingLoaded);
    QSignalSpy undo(user.get(), &SettingsTreeWidget::AddUndoStep);
    // The answer holds name, category, a flag and description, in that order. Throughout these
    // tests the flag is true exactly where the category is empty.
    prompts.dialogHandler = Answer({"New", "Mid", false, "Made for the test"});

    EXPECT_TRUE(user->onSaveCurrentSetting());
    EXPECT_EQ(prompts.dialogTitles.size(), 1);
    EXPECT_TRUE(prompts.messages.isEmpty());

    // The file name is made of the category, two underscores and the name, so "Mid" and "New" give
    // Mid__New.f1s. Without a category the name stands alone, as in Medium.f1s further down.
    const FilterParametersMap saved = ReadSetting(UserFile("Mid__New.f1s"));
    EXPECT_EQ(saved.GetParameter<QString>(ParameterKeys::SettingName), "New");
    EXPECT_EQ(saved.GetParameter<QString>(ParameterKeys::SettingCategory), "Mid");
    EXPECT_EQ(saved.GetParameter<QString>(ParameterKeys::SettingDescription), "Made for the test");
    EXPECT_EQ(saved.GetParameter<int>(SettingsFixture::amountKey), 7);

    // The top level has two sorted groups, settings without a category and then categories. That
    // is why "Mid" comes after "Z" instead of between "A" and "Z".
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"A", "Z", "Cat", "Mid"}));
    QTreeWidgetItem* const category = TopLevel(*user, "Mid");
    EXPECT_TRUE(category->isExpanded());
    ASSERT_EQ(ChildTexts(category), QStringList({"New"}));
    EXPECT_EQ(SettingsTreeWidget::PathOfItem(category->child(0)), UserFile("Mid__New.f1s"));
    EXPECT_EQ(category->child(0)->toolTip(0), "Made for the test");

    // The parameters take the saved identity without the dialog reloading.
    GeneralFilter const& filter = fixture->Filter();
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_EQ(filter.currentParameters.GetParameter<QString>(ParameterKeys::SettingName), "New");
    EXPECT_EQ(filter.currentParameters.GetParameter<QString>(ParameterKeys::SettingCategory), "Mid");
    EXPECT_TRUE(filter.currentParameters.GetParameter<bool>(ParameterKeys::UserSetting));

    // The current item is compared after pending timers have run, and so is the undo count, so
    // that a signal sent late would be caught as well.
    LetTimersRun();
    EXPECT_EQ(user->currentItem(), Child(*user, "Mid", "New"));
    EXPECT_EQ(undo.count(), 0); // selected without being applied again
    EXPECT_EQ(fixture->CurrentAmount(), 7);

    // The next saved setting of that category goes into it, in order.
    prompts.dialogHandler = Answer({"Early", "Mid", false, ""});
    EXPECT_TRUE(user->onSaveCurrentSetting());
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Mid")), QStringList({"Early", "New"}));
    // With an empty description the tooltip falls back to the name of the setting.
    EXPECT_EQ(Child(*user, "Mid", "Early")->toolTip(0), "Early");
}

TEST_F(ManageSettings, CategoriesThatDifferInCaseOnlyKeepTheirOwnSettings)
{
    // Two folders of settings on a case-sensitive disk: saving into one
    // leaves the other's item, whose file is still there.
    const QString upper = User("Portraits__Soft.f1s", "Soft", "Portraits", 1);
    BuildTrees();
    // The amounts 1 on disk and 5 in the current parameters show which file a save reached: the
    // upper-case file must still read 1 afterwards.
    SetCurrent("Soft", "portraits", 5);
    prompts.dialogHandler = Answer({"Soft", "portraits", false, ""});
    EXPECT_TRUE(user->onSaveCurrentSetting());
    EXPECT_TRUE(prompts.messages.isEmpty()); // another file: nothing to replace
    // The order follows from code units: "P" (0x50) sorts before "p" (0x70), so the two categories
    // stand side by side without being merged.
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Portraits", "portraits"}));
    EXPECT_EQ(SettingsTreeWidget::PathOfItem(Child(*user, "Portraits", "Soft")), upper);
    EXPECT_EQ(SettingsTreeWidget::PathOfItem(Child(*user, "portraits", "Soft")), UserFile("portraits__Soft.f1s"));
    EXPECT_EQ(ReadSetting(upper).GetParameter<int>(SettingsFixture::amountKey), 1);

    // Saving over the lower-case one replaces its single item only.
    prompts.messageAnswers.push_back(QMessageBox::Yes);
    // The dialog answer set above is still in place, so this second save names the same file
    // again. Now it exists, and the queued Yes is used up by the replace question.
    SetCurrent("Soft", "portraits", 6);
    EXPECT_TRUE(user->onSaveCurrentSetting());
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Portraits", "portraits"}));
    EXPECT_EQ(ChildTexts(TopLevel(*user, "portraits")), QStringList({"Soft"}));
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Portraits")), QStringList({"Soft"}));
}

TEST_F(ManageSettings, SavingOverAnExistingSettingAsksFirst)
{
    // The file starts with amount 1 and the current parameters hold 9, so reading the file back
    // shows whether a save really happened: 1 after No, 9 after Yes.
    const QString path = User("Old.f1s", "Old", "", 1);
    User("o.f1s", "Other", "");
    BuildTrees();
    SetCurrent("Old", "", 9);
    prompts.dialogHandler = Answer({"Old", "", true, ""});

    prompts.messageAnswers.push_back(QMessageBox::No);
    EXPECT_FALSE(user->onSaveCurrentSetting());
    ASSERT_EQ(prompts.messages.size(), 1);
    // The text is compared in full, with its leading space. The question an export asks has no
    // such space.
    EXPECT_EQ(prompts.messages[0].text,
              " 'Old' already exists. Would you like to replace it? This operation cannot be undone.");
    EXPECT_EQ(ReadSetting(path).GetParameter<int>(SettingsFixture::amountKey), 1);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Old", "Other"}));

    prompts.messageAnswers.push_back(QMessageBox::Yes);
    EXPECT_TRUE(user->onSaveCurrentSetting());
    EXPECT_EQ(ReadSetting(path).GetParameter<int>(SettingsFixture::amountKey), 9);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Old", "Other"})); // its single item, replaced
    // Two settings went in and two files must remain: replacing may not leave a second copy of the
    // setting under another visible name.
    EXPECT_EQ(QDir(SettingsFixture::UserFolder()).entryList(QDir::Files).size(), 2);

    // Cancelling the dialog changes nothing; the factory tree never saves.
    prompts.dialogHandler = nullptr;
    EXPECT_FALSE(user->onSaveCurrentSetting());
    prompts.dialogHandler = Answer({"Elsewhere", "", true, ""});
    EXPECT_FALSE(factory->onSaveCurrentSetting());
    EXPECT_FALSE(QFile::exists(UserFile("Elsewhere.f1s")));
    // Still the two replace questions from above. Neither the cancelled dialog nor the refused
    // factory save may add a message.
    EXPECT_EQ(prompts.messages.size(), 2);
}

TEST_F(ManageSettings, AFailedSaveKeepsTheEarlierSettingAndSaysSo)
{
    const QString path = User("Kept.f1s", "Kept", "", 3);
    BuildTrees();
    // Blocked after the trees are built, so the user tree has no item for this path and the list
    // compared at the end holds "Kept" alone.
    BlockPath(UserFile("Blocked.f1s"));
    // Selected so that the later check for no current item means something: the selection has to
    // be given up even though the save fails. The current parameters are set after it, so that
    // amount 5 holds whatever the selection did.
    user->setCurrentItem(TopLevel(*user, "Kept"));
    SetCurrent("Kept", "", 5);

    prompts.dialogHandler = Answer({"Blocked", "", true, ""});
    EXPECT_FALSE(user->onSaveCurrentSetting());
    ASSERT_EQ(prompts.messages.size(), 2); // replace question, then the failure
    EXPECT_EQ(prompts.messages[1].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[1].text, "The file could not be written.");
    EXPECT_EQ(prompts.messages[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(prompts.messages[1].title, "Vorlen 2");
    EXPECT_EQ(prompts.messages[1].parent, user.get());
    EXPECT_EQ(user->currentItem(), nullptr);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Kept"}));
    // The amount is still 3, not 5: the failed save went to another path and must not touch the
    // setting it started from.
    EXPECT_EQ(ReadSetting(path).GetParameter<int>(SettingsFixture::amountKey), 3);
    EXPECT_EQ(fixture->Filter().currentParameters.GetParameter<QString>(ParameterKeys::SettingName), "Kept");
}

TEST_F(ManageSettings, EditingOnlyTheDescriptionAsksNothingAndAppliesTheSettingAgain)
{
    const QString path = User("People__Soft.f1s", "Soft", "People", 4, "Before");
    BuildTrees();
    // Different from the edited setting in name and amount, so that amount 4 at the end can only
    // come from the setting having been applied.
    SetCurrent("Something", "", 1);
    QSignalSpy undo(user.get(), &SettingsTreeWidget::AddUndoStep);
    QString shownDescription;
    // Reads the description before the scripted answer overwrites it, then passes the dialog on.
    // The cast is to a reference, so a dialog of another type throws and fails the test instead of
    // giving a null pointer.
    prompts.dialogHandler = [&](QDialog& dialog) {
        shownDescription = dynamic_cast<EditSettingsDlg&>(dialog).descriptionEdit->toPlainText();
        return Answer({"Soft", "People", false, "After"})(dialog);
    };
    prompts.menuHandler = Choose("Edit Name, Category, or Comment");

    RightClick(*user, Child(*user, "People", "Soft"));
    EXPECT_EQ(shownDescription, "Before");
    // The target file exists, but it is the edited setting's own, so there is nothing to ask
    // about.
    EXPECT_TRUE(prompts.messages.isEmpty());
    const FilterParametersMap edited = ReadSetting(path);
    EXPECT_EQ(edited.GetParameter<QString>(ParameterKeys::SettingDescription), "After");
    EXPECT_EQ(edited.GetParameter<int>(SettingsFixture::amountKey), 4);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"People"}));
    ASSERT_EQ(ChildTexts(TopLevel(*user, "People")), QStringList({"Soft"})); // taken out once, put back once
    EXPECT_EQ(Child(*user, "People", "Soft")->toolTip(0), "After");
    EXPECT_EQ(user->contextItem, nullptr);

    LetTimersRun();
    EXPECT_EQ(user->currentItem(), Child(*user, "People", "Soft"));
    EXPECT_EQ(fixture->CurrentAmount(), 4);
    // An edit applies the setting and therefore adds one undo step, while a plain save adds none.
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(ManageSettings, EditingTheIdentityMovesTheFile)
{
    // The amounts 4 and 8 follow the contents through the three edits: declined, Hard stays 8;
    // moved, Medium has 4; confirmed, Hard becomes 4.
    const QString oldPath = User("People__Soft.f1s", "Soft", "People", 4, "Kept text");
    User("Hard.f1s", "Hard", "", 8);
    User("Zed.f1s", "Zed", "");
    BuildTrees();
    prompts.menuHandler = Choose("Edit Name, Category, or Comment");

    // Declining to replace the setting the new identity names changes nothing.
    prompts.dialogHandler = Answer({"Hard", "", true, "Kept text"});
    prompts.messageAnswers.push_back(QMessageBox::No);
    RightClick(*user, Child(*user, "People", "Soft"));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text,
              " 'Hard' already exists. Would you like to replace it? This operation cannot be undone.");
    EXPECT_TRUE(QFile::exists(oldPath));
    EXPECT_EQ(ReadSetting(UserFile("Hard.f1s")).GetParameter<int>(SettingsFixture::amountKey), 8);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Hard", "Zed", "People"}));

    // Out of its category, under a new name: the category goes with its last
    // setting.
    prompts.dialogHandler = Answer({"Medium", "", true, "Kept text"});
    // No answer is queued because Medium.f1s does not exist yet and no question is expected. The
    // old file has to be gone afterwards, since an edit moves the setting and does not copy it.
    RightClick(*user, Child(*user, "People", "Soft"));
    EXPECT_FALSE(QFile::exists(oldPath));
    const FilterParametersMap moved = ReadSetting(UserFile("Medium.f1s"));
    EXPECT_EQ(moved.GetParameter<QString>(ParameterKeys::SettingName), "Medium");
    EXPECT_EQ(moved.GetParameter<QString>(ParameterKeys::SettingCategory), "");
    EXPECT_EQ(moved.GetParameter<int>(SettingsFixture::amountKey), 4);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Hard", "Medium", "Zed"}));

    // Onto an existing setting, confirmed: one item of that name remains.
    prompts.dialogHandler = Answer({"Hard", "", true, ""});
    prompts.messageAnswers.push_back(QMessageBox::Yes);
    RightClick(*user, TopLevel(*user, "Medium"));
    EXPECT_FALSE(QFile::exists(UserFile("Medium.f1s")));
    EXPECT_EQ(ReadSetting(UserFile("Hard.f1s")).GetParameter<int>(SettingsFixture::amountKey), 4);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Hard", "Zed"}));
    // The selection follows the setting to its new place. Amount 4 shows that the moved contents
    // were applied and not those of the replaced setting.
    LetTimersRun();
    EXPECT_EQ(CurrentText(*user), "Hard");
    EXPECT_EQ(fixture->CurrentAmount(), 4);
}

TEST_F(ManageSettings, AFailedEditLosesNothing)
{
    const QString path = User("Soft.f1s", "Soft", "", 4);
    BuildTrees();
    BlockPath(UserFile("Blocked.f1s"));
    prompts.menuHandler = Choose("Edit Name, Category, or Comment");
    // No message answer is queued, so the replace question takes its default, Yes, and the edit
    // goes on to the write that fails.
    prompts.dialogHandler = Answer({"Blocked", "", true, ""});

    RightClick(*user, TopLevel(*user, "Soft"));
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[1].text, "The file could not be written.");
    EXPECT_EQ(ReadSetting(path).GetParameter<int>(SettingsFixture::amountKey), 4);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Soft"}));

    // An unreadable file stops the edit before the dialog, silently.
    QFile::remove(path);
    RightClick(*user, TopLevel(*user, "Soft"));
    // The one title is from the first edit. A second would mean that the dialog had opened for a
    // file that could not be read.
    EXPECT_EQ(prompts.dialogTitles.size(), 1);
    EXPECT_EQ(prompts.messages.size(), 2);
}

TEST_F(ManageSettings, DeletingTheLastSettingOfACategoryRemovesTheCategory)
{
    const QString inner = User("Cat__In.f1s", "In", "Cat");
    const QString other = User("Top.f1s", "Top", "");
    BuildTrees();
    prompts.menuHandler = Choose("Delete");

    prompts.messageAnswers.push_back(QMessageBox::No);
    RightClick(*user, Child(*user, "Cat", "In"));
    ASSERT_EQ(prompts.messages.size(), 1);
    // A reference into the list of messages, good until the next message is appended. All checks
    // through it therefore stand before the second right-click.
    UserPrompts::Message const& asked = prompts.messages[0];
    EXPECT_EQ(asked.icon, UserPrompts::Icon::None);
    EXPECT_EQ(asked.text, "Are you sure you want to delete 'In'? This operation cannot be undone.");
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.defaultButton, QMessageBox::Yes);
    EXPECT_TRUE(QFile::exists(inner));
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Top", "Cat"}));

    RightClick(*user, Child(*user, "Cat", "In")); // answered with the default, Yes
    EXPECT_FALSE(QFile::exists(inner));
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Top"}));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(user->contextItem, nullptr);
}

TEST_F(ManageSettings, AFileThatCannotBeRemovedIsReportedAndKept)
{
    BuildTrees();
    const QString blocked = UserFile("Stuck.f1s");
    BlockPath(blocked);
    // Added by hand, because the trees were built before the path was blocked. The item points at
    // a folder, which lets the removal fail without changing any permissions.
    user->AddNewItem("Stuck", "", blocked, "");
    prompts.menuHandler = Choose("Delete");

    RightClick(*user, TopLevel(*user, "Stuck"));
    // The first message is the delete question, answered with its default; the second reports the
    // failure.
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[1].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[1].text,
              QStringLiteral("The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
                             "opened by another process.")
                  .arg(blocked));
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Stuck"}));

    // Nothing there counts as removed, without a word.
    EXPECT_TRUE(user->TryToDeleteFile(UserFile("Never.f1s")));
    EXPECT_EQ(prompts.messages.size(), 2);
}

// A user tree whose setting files cannot be removed.
class StuckFilesTree : public SettingsTreeWidget
{
public:
    StuckFilesTree() : SettingsTreeWidget(UserSettings) {}
    // The paths the tree tried to remove, in order. The test compares the whole list, so a second
    // attempt or a wrong path would show.
    QStringList refused;

protected:
    // Replaces the step that removes the file: it reports failure and leaves the file alone, so
    // the rest of the edit runs as it would with a real file that cannot be deleted.
    bool RemoveFile(QString const& path) override
    {
        refused << path;
        return false;
    }
};

TEST_F(ManageSettings, AnEditWhoseOldFileStaysKeepsTheOldItem)
{
    const QString oldPath = User("People__Soft.f1s", "Soft", "People", 4, "Kept text");
    BuildTrees();
    auto* stuck = new StuckFilesTree;
    // Takes ownership and destroys the tree made by BuildTrees. The plain pointer is kept for
    // reading the refused paths and stays good as long as the fixture holds this tree.
    user.reset(stuck);
    user->expandAll();
    user->show();
    // The new tree has to be on screen before it is clicked, because the click is aimed at the
    // place where the item is laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(user.get()));
    prompts.menuHandler = Choose("Edit Name, Category, or Comment");
    prompts.dialogHandler = Answer({"Medium", "", true, "Kept text"});

    RightClick(*user, Child(*user, "People", "Soft"));
    EXPECT_EQ(stuck->refused, QStringList({oldPath}));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
                             "opened by another process.")
                  .arg(oldPath));
    // The new file is written and listed; the old one is still there, and so
    // is its item.
    EXPECT_EQ(ReadSetting(UserFile("Medium.f1s")).GetParameter<int>(SettingsFixture::amountKey), 4);
    EXPECT_EQ(ReadSetting(oldPath).GetParameter<int>(SettingsFixture::amountKey), 4);
    // Both settings are listed because the new file is written before the old one is removed. A
    // removal that fails then leaves one setting too many, never one too few.
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Medium", "People"}));
    EXPECT_EQ(ChildTexts(TopLevel(*user, "People")), QStringList({"Soft"}));
}

TEST_F(ManageSettings, ExportCopiesTheFileAndRemembersTheFolder)
{
    const QString source = User("Cat__Soft.f1s", "Soft", "Cat", 2);
    BuildTrees();
    const QString first = EmptyFolder("export-one");
    const QString second = EmptyFolder("export-two");
    prompts.menuHandler = Choose("Export");
    {
        QSettings preferences;
        // Removes the whole group, including an export folder stored by an earlier test, so the
        // first request has to fall back to the documents folder. The object ends with the block
        // and its change is written out.
        preferences.remove(QStringLiteral("FilterDialog"));
    }

    // Cancelled: nothing stored, nothing copied; the documents folder is offered first.
    RightClick(*user, Child(*user, "Cat", "Soft"));
    ASSERT_EQ(prompts.folderRequests.size(), 1);
    EXPECT_EQ(prompts.folderRequests[0].startFolder,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(prompts.folderRequests[0].parent, user.get());
    EXPECT_TRUE(prompts.folderRequests[0].caption.isEmpty());
    EXPECT_TRUE(prompts.folderRequests[0].options.testFlag(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(ExportFolderPreference().isValid());
    EXPECT_TRUE(prompts.messages.isEmpty());

    prompts.folderAnswers.push_back(first);
    RightClick(*user, Child(*user, "Cat", "Soft"));
    EXPECT_EQ(Bytes(first + "/Cat__Soft.f1s"), Bytes(source));
    EXPECT_EQ(ExportFolderPreference().toString(), first);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Information);
    EXPECT_EQ(prompts.messages[0].text, "The setting file was exported successfully.");

    // The remembered folder is offered next; a file of that name there is
    // replaced only on Yes.
    QFile::copy(source, second + "/Cat__Soft.f1s");
    User("Cat__Soft.f1s", "Soft", "Cat", 6);
    prompts.folderAnswers.push_back(second);
    prompts.messageAnswers.push_back(QMessageBox::No);
    const QByteArray earlier = Bytes(second + "/Cat__Soft.f1s");
    RightClick(*user, Child(*user, "Cat", "Soft"));
    EXPECT_EQ(prompts.folderRequests.last().startFolder, first);
    EXPECT_EQ(ExportFolderPreference().toString(), second); // stored although declined
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[1].icon, UserPrompts::Icon::None);
    EXPECT_EQ(prompts.messages[1].text,
              "'Soft' already exists. Would you like to replace it? This operation cannot be undone.");
    EXPECT_EQ(prompts.messages[1].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(Bytes(second + "/Cat__Soft.f1s"), earlier);

    prompts.folderAnswers.push_back(second);
    prompts.messageAnswers.push_back(QMessageBox::Yes);
    RightClick(*user, Child(*user, "Cat", "Soft"));
    EXPECT_EQ(Bytes(second + "/Cat__Soft.f1s"), Bytes(source));
    EXPECT_NE(Bytes(source), earlier);
    EXPECT_EQ(prompts.messages.last().text, "The setting file was exported successfully.");
}

TEST_F(ManageSettings, AFailedExportWarnsAndKeepsTheFileThere)
{
    const QString source = User("Soft.f1s", "Soft", "", 2);
    BuildTrees();
    const QString folder = EmptyFolder("export-fail");
    const QString target = folder + "/Soft.f1s";
    // Copied while the source still exists. The target then holds known bytes, which the failed
    // export must leave untouched.
    QFile::copy(source, target);
    const QByteArray earlier = Bytes(target);
    QFile::remove(source); // gone behind the tree's back
    prompts.menuHandler = Choose("Export");
    prompts.folderAnswers.push_back(folder);

    RightClick(*user, TopLevel(*user, "Soft"));
    ASSERT_EQ(prompts.messages.size(), 2); // replace question, then the failure
    EXPECT_EQ(prompts.messages[1].icon, UserPrompts::Icon::Warning);
    EXPECT_EQ(prompts.messages[1].text, "The setting file could not be exported.");
    EXPECT_EQ(Bytes(target), earlier);
    EXPECT_EQ(ExportFolderPreference().toString(), folder);
    // Hidden files are listed too, so a temporary file left behind by the failed export would be
    // noticed even under a name with a leading dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"Soft.f1s"}));
}

TEST_F(ManageSettings, AddNewItemAndRemoveItemKeepTheTreeInOrder)
{
    User("b.f1s", "b", "");
    User("cat.f1s", "m", "Cat");
    BuildTrees();
    // Everything is collapsed first, so that the expanded category below is the work of
    // AddNewItem.
    user->collapseAll();

    // The /x paths name no real files. The tree keeps the path it is given, and here it serves to
    // tell items apart.
    QTreeWidgetItem* const added = user->AddNewItem("a", "Cat", "/x/a.f1s", "");
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Cat")), QStringList({"a", "m"}));
    EXPECT_TRUE(TopLevel(*user, "Cat")->isExpanded());
    EXPECT_EQ(SettingsTreeWidget::PathOfItem(added), "/x/a.f1s");
    user->AddNewItem("a", "", "/x/top.f1s", "");
    user->AddNewItem("Cat", "", "/x/cat.f1s", ""); // an uncategorised setting with the category's text
    user->AddNewItem("z", "B", "/x/z.f1s", "");
    // Settings come first: "C" (0x43) sorts before "a" (0x61) and "b" (0x62). The categories "B"
    // and "Cat" follow in the same order, so the first "Cat" is a setting and the last one a
    // category.
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Cat", "a", "b", "B", "Cat"})); // in code-unit order

    struct Case
    {
        const char* category;
        const char* name;
        QStringList topLevel;
    };
    // The rows build on each other, each starting from the tree the one before left, so their
    // order counts. Removing "m" leaves "a" in "Cat" and the top level unchanged; removing "a"
    // three rows in then empties the category and takes it away.
    const Case cases[] = {
        {"cat", "m", {"Cat", "a", "b", "B", "Cat"}},       // categories match exactly: "cat" is none
        {"Cat", "m", {"Cat", "a", "b", "B", "Cat"}},
        {"Cat", "nothing", {"Cat", "a", "b", "B", "Cat"}}, // no such setting
        {"Cat", "a", {"Cat", "a", "b", "B"}},              // its last setting takes the category along
        {"", "Cat", {"a", "b", "B"}},                      // at the top level only settings count
        {"", "a", {"b", "B"}},
        {"b", "z", {"b", "B"}}, // the uncategorised "b" is no category, and "B" is another
        {"B", "z", {"b"}},
    };
    for (Case const& c : cases) {
        user->RemoveItem(QString::fromUtf8(c.category), QString::fromUtf8(c.name));
        EXPECT_EQ(TopLevelTexts(*user), c.topLevel) << c.category << "/" << c.name;
    }

    // Two categories that differ in case only: each is its own.
    user->AddNewItem("p", "Two", "/x/p.f1s", "");
    user->AddNewItem("p", "two", "/x/q.f1s", "");
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"b", "Two", "two"}));
    // Matches neither "Two" nor "two", so nothing may go.
    user->RemoveItem("TWO", "p");
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"b", "Two", "two"}));
    user->RemoveItem("two", "p");
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"b", "Two"}));
    // Both settings are called "p", so the path is what shows that the right one stayed.
    EXPECT_EQ(SettingsTreeWidget::PathOfItem(Child(*user, "Two", "p")), "/x/p.f1s");
    // A null item must be accepted. No check follows, as getting past the call is the test.
    user->RemoveItem(nullptr);
}

TEST_F(ManageSettings, FactoryCatalogueListsCategoriesWithTheirTopLevelIndex)
{
    // This setting has no category and is missing from the catalogue, yet it takes index 0 at the
    // top level. "B" is therefore 1 and "C" is 2, which gives thumbnail1 and thumbnail2.
    Factory("u.f1s", "Plain", "");
    Factory("b1.f1s", "b1", "B");
    Factory("b2.f1s", "b2 & <more>", "B");
    Factory("c.f1s", "c", "C");
    BuildTrees();
    const QString folder = EmptyFolder("catalogue");
    // The catalogue is written into the current folder, which belongs to the whole process. Up to
    // the line that restores it the checks are expectations, which do not leave the test early, so
    // the later tests get the old folder back.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));

    // The user tree writes no catalogue. It is asked first, while a file in the folder could not
    // yet have come from the factory tree.
    user->ExportSettingsToXML();
    EXPECT_FALSE(QFile::exists(folder + "/FactorySettingsList.xml"));
    factory->ExportSettingsToXML();
    const QByteArray bytes = Bytes(folder + "/FactorySettingsList.xml");
    QDir::setCurrent(saved);

    // The decoder takes the byte order from the mark at the start and drops the mark, so the text
    // compared below begins with the XML declaration in either byte order.
    QStringDecoder decoder(QStringDecoder::Utf16);
    const QString text = decoder.decode(bytes);
    EXPECT_FALSE(decoder.hasError());
    ASSERT_GE(bytes.size(), 2);
    EXPECT_TRUE(bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")); // a byte order mark
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                    "<list>\n"
                    "    <category name=\"B\" thumbnailImage=\"../images/icons/thumbnail1.png\">\n"
                    "        <setting name=\"b1\"/>\n"
                    "        <setting name=\"b2 &amp; &lt;more&gt;\"/>\n"
                    "    </category>\n"
                    "    <category name=\"C\" thumbnailImage=\"../images/icons/thumbnail2.png\">\n"
                    "        <setting name=\"c\"/>\n"
                    "    </category>\n"
                    "</list>\n");
}
