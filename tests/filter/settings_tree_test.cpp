// The settings trees over folders the tests fill: listing order, tooltips,
// selection and the application of a setting, stepping, deferred selection,
// the item pointers across a rebuild, the names of setting files, the
// identity written into a map, the listed-setting test and the replace
// question.
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "filter/settings/XMLSettingWriter.h"
#include "support/ScriptedPrompts.h"
#include "support/SettingsFixture.h"
#include "support/SettingsTreeTesting.h"
#include "ui/app/BaseGraphicsApplication.h"

namespace {

using namespace SettingsTreeTesting;

// Each test writes its setting files first and calls BuildTrees afterwards, because the trees read
// their folders while they are constructed. The tests look at items straight after BuildTrees,
// without a call to PopulateList. A file written later shows up only after a rebuild.
class SettingsTree : public ::testing::Test
{
protected:
    void SetUp() override { fixture = std::make_unique<SettingsFixture>(); }
    void TearDown() override
    {
        // The trees go before the fixture, because they work on the filter and the folders it
        // provides. A pointer that a test has already reset or released is null here, and
        // resetting it does nothing.
        factory.reset();
        user.reset();
        fixture.reset();
    }

    // Returns the path of the written file, which a test can use to remove it again. The amount
    // serves as a fingerprint: CurrentAmount reads 50 until a setting is applied, so a test that
    // gives its files other amounts can tell from the number which file was loaded, if one was.
    QString Factory(QString const& file, QString const& name, QString const& category, int amount = 0,
                    QString const& description = QString())
    {
        return SettingsFixture::WriteSetting(SettingsFixture::FactoryFolder(), file, name, category, description,
                                             amount);
    }
    QString User(QString const& file, QString const& name, QString const& category, int amount = 0)
    {
        return SettingsFixture::WriteSetting(SettingsFixture::UserFolder(), file, name, category, QString(),
                                             amount);
    }
    // Both trees are built even where a test looks at one, since they act on each other: selecting
    // a setting in one clears the other, and a step asked of one may be carried out in the other.
    void BuildTrees()
    {
        factory = std::make_unique<SettingsTreeWidget>(FactorySettings);
        user = std::make_unique<SettingsTreeWidget>(UserSettings);
    }
    // Lets the trees' deferred selections run.
    static void LetTimersRun() { VorlenTest::LetTimersRun(); }

    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsTreeWidget> factory;
    std::unique_ptr<SettingsTreeWidget> user;
};

} // namespace

TEST_F(SettingsTree, ConstructionFindsItsFolderAndPublishesItself)
{
    BuildTrees();
    EXPECT_EQ(factory->settingsType, FactorySettings);
    EXPECT_EQ(factory->filterName, "Vorlen");
    EXPECT_EQ(factory->folderPath, SettingsFixture::FactoryFolder());
    EXPECT_EQ(factory->headerItem()->text(0), "Factory Settings");
    EXPECT_FALSE(factory->acceptDrops());
    EXPECT_EQ(factory->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(user->folderPath, SettingsFixture::UserFolder());
    EXPECT_EQ(user->headerItem()->text(0), "User Settings");
    EXPECT_TRUE(user->acceptDrops());
    EXPECT_EQ(SettingsTreeWidget::theFactoryTree, factory.get());
    EXPECT_EQ(SettingsTreeWidget::theUserTree, user.get());

    // Destroying a tree must also clear the static pointer to it, or code that finds the tree
    // through that pointer would reach a deleted widget.
    factory.reset();
    user.reset();
    EXPECT_EQ(SettingsTreeWidget::theFactoryTree, nullptr);
    EXPECT_EQ(SettingsTreeWidget::theUserTree, nullptr);
}

TEST_F(SettingsTree, MissingFoldersGiveAnEmptyFactoryTreeAndACreatedUserFolder)
{
    // Both folders must be gone before BuildTrees, as the constructor settles folderPath. The
    // trees then differ: the factory tree keeps an empty path, while the user tree creates its
    // folder.
    SettingsFixture::RemoveFactoryFolder();
    QDir(SettingsFixture::UserFolder()).removeRecursively();
    BuildTrees();
    EXPECT_TRUE(factory->folderPath.isEmpty()); // no factory settings folder, never a folder at the root
    EXPECT_FALSE(factory->PopulateList());
    EXPECT_EQ(factory->topLevelItemCount(), 0);
    EXPECT_TRUE(QFileInfo(SettingsFixture::UserFolder()).isDir());
    // True means that there was a folder to read, not that settings were found: the user folder
    // has just been created and is empty.
    EXPECT_TRUE(user->PopulateList());
}

TEST_F(SettingsTree, NoUserSettingsFolderMeansNoSettingsAndNoPath)
{
    // A file where the maker's folder belongs: the user settings folder cannot be made.
    const QString makerFolder = BaseGraphicsApplication::Instance()->GetUserApplicationDataPath() + "/Morvane";
    // The directory has to go first, since a file cannot be opened for writing at a path that a
    // directory occupies.
    ASSERT_TRUE(QDir(makerFolder).removeRecursively());
    QFile blocker(makerFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The destructor removes the blocking file when the test body ends, whichever way it is left.
    // If the file stayed, later tests could not create their user folder.
    struct Restore
    {
        QString path;
        ~Restore() { QFile::remove(path); }
    } restore{makerFolder};
    // An empty base path joined with "/Vorlen" would name a folder at the root. The state is noted
    // beforehand, so that a machine which already has such a folder does not fail the comparison
    // at the end.
    const bool rootFolderBefore = QFileInfo::exists("/Vorlen");

    BuildTrees();
    EXPECT_TRUE(user->folderPath.isEmpty());
    EXPECT_FALSE(user->PopulateList());
    EXPECT_EQ(user->topLevelItemCount(), 0);
    // No path for a setting to be saved at: the write fails instead of
    // landing below the root of the file system.
    EXPECT_TRUE(user->PathFromCategoryAndName("Cat", "Name").isEmpty());
    // The factory tree has a valid folder of its own here and still gives no path, because paths
    // for saving are built on the user folder.
    EXPECT_TRUE(factory->PathFromCategoryAndName("", "Name").isEmpty());
    EXPECT_EQ(QFileInfo::exists("/Vorlen"), rootFolderBefore);
}

TEST_F(SettingsTree, UncategorisedFirstThenCategoriesEachSortedByCodeUnits)
{
    // The file names run against the display order; the texts come from the files.
    Factory("1.f1s", "b", "");
    Factory("2.f1s", "A", "");
    Factory("3.f1s", "Tree", "Portraits");
    Factory("4.f1s", "Face", "Portraits");
    Factory("5.f1s", "Sea", "Landscapes");
    Factory("6.f1s", "Hill", "Landscapes");
    Factory("7.f1s", "_under", "");
    Factory("8.f1s", "Zed", "");
    Factory("9.f1s", "apple", "Portraits");
    // Not listed: another filter or product, not a setting, another extension, a folder.
    for (SettingFileIdentity const& other : {SettingFileIdentity{"Vorlen 2", "Other"},
                                             SettingFileIdentity{"Other Product", "Vorlen"}}) {
        // The first identity differs in the filter, the second in the product, so both parts have
        // to match for a file to be listed. The name stored in the file is the filter name, so a
        // file listed by mistake would show up as an extra top-level text.
        FilterParametersMap map;
        map.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{"en_US", other.filterName}});
        ASSERT_TRUE(XMLSettingWriter(other).WriteSettingsToFile(
            SettingsFixture::FactoryFolder() + "/" + other.productFolderName + other.filterName + ".f1s", map));
    }
    // This is a copy of a valid setting, so the extension alone keeps it out. If it were listed,
    // "b" would appear twice.
    QFile::copy(SettingsFixture::FactoryFolder() + "/1.f1s", SettingsFixture::FactoryFolder() + "/y.txt");
    QFile junk(SettingsFixture::FactoryFolder() + "/junk.f1s");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not xml");
    junk.close();
    // A directory whose name ends in the setting extension must not be taken for a file.
    QDir().mkpath(SettingsFixture::FactoryFolder() + "/folder.f1s");

    // A locale whose collation would put lower and upper case together.
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    BuildTrees();
    // Code units give A (65), Z (90), _ (95), b (98). The categories start a second sorted run,
    // which is why "Landscapes" comes after "b" although L (76) is smaller.
    EXPECT_EQ(TopLevelTexts(*factory), QStringList({"A", "Zed", "_under", "b", "Landscapes", "Portraits"}));
    EXPECT_EQ(ChildTexts(TopLevel(*factory, "Landscapes")), QStringList({"Hill", "Sea"}));
    EXPECT_EQ(ChildTexts(TopLevel(*factory, "Portraits")), QStringList({"Face", "Tree", "apple"}));
    EXPECT_EQ(SettingsTreeWidget::PathOfItem(Child(*factory, "Landscapes", "Sea")),
              QDir(SettingsFixture::FactoryFolder()).absoluteFilePath("5.f1s"));
    // A category stands for no file, so its path is empty.
    EXPECT_TRUE(SettingsTreeWidget::PathOfItem(TopLevel(*factory, "Portraits")).isEmpty());
    EXPECT_EQ(user->topLevelItemCount(), 0);
}

TEST_F(SettingsTree, TooltipIsTheWrappedDescriptionOrTheName)
{
    const QString longText = "A soft background blur for portraits taken at a wide aperture";
    Factory("a.f1s", "Soft", "", 0, longText);
    Factory("b.f1s", "Plain", "");
    BuildTrees();
    // The expected text comes from WrapDescription itself, so this checks only that the tooltip
    // uses it. The exact line breaks are covered by the SettingsTreeWrap test. Without a
    // description the tooltip falls back to the name.
    EXPECT_EQ(TopLevel(*factory, "Soft")->toolTip(0), SettingsTreeWidget::WrapDescription(longText));
    EXPECT_EQ(TopLevel(*factory, "Plain")->toolTip(0), "Plain");
}

TEST(SettingsTreeWrap, ShortTextsStayLongOnesBreakAfterFortyCharacters)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    // The limit lies between these two texts: 39 characters come back unchanged, while 40 go
    // through the wrapping and gain a trailing blank and a line break.
    const QString exactly39 = "abcdefghi abcdefghi abcdefghi abcdefghi"; // 39 characters
    ASSERT_EQ(exactly39.size(), 39);
    const QString exactly40 = exactly39 + "j";
    // In the case of the twelve number words, the first line has 40 characters after "eight " and
    // goes on, then 45 after "nine " and breaks. A break therefore follows the word that passes
    // the limit and does not precede it. In the last case "second" shares a part with the line
    // break and is not counted, so that output line grows to 47 characters before it breaks.
    const Case cases[] = {
        {"", ""},
        {exactly39, exactly39},
        // 40 characters: every word gets a blank; the line passes 40 only with the last blank.
        {exactly40, "abcdefghi abcdefghi abcdefghi abcdefghij \n"},
        {"one two three four five six seven eight nine ten eleven twelve",
         "one two three four five six seven eight nine \nten eleven twelve "},
        // Double blanks keep their empty part.
        {"aaaaaaaaaa  bbbbbbbbbb cccccccccc dddddddddd", "aaaaaaaaaa  bbbbbbbbbb cccccccccc dddddddddd \n"},
        // A line break inside a part starts the line count again after that part.
        {"first line of text\nsecond line keeps going on and on and on until the end",
         "first line of text\nsecond line keeps going on and on and on until \nthe end "},
    };
    for (Case const& c : cases)
        EXPECT_EQ(SettingsTreeWidget::WrapDescription(c.text), c.expected) << c.text.toStdString();
}

TEST_F(SettingsTree, SelectingASettingAppliesItAndClearsTheOtherTree)
{
    Factory("f.f1s", "Gentle", "", 11);
    User("u.f1s", "Mine", "", 22);
    BuildTrees();
    // The spies are attached after BuildTrees, so they count only what the selections below cause.
    QSignalSpy loaded(&fixture->Filter(), &GeneralFilter::newSettingLoaded);
    QSignalSpy factoryUndo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy userUndo(user.get(), &SettingsTreeWidget::AddUndoStep);

    // A direct selection applies the file at once, within this call. No timer has to run before
    // the amount is checked, unlike with SelectSetting.
    user->setCurrentItem(TopLevel(*user, "Mine"));
    EXPECT_EQ(fixture->CurrentAmount(), 22);
    EXPECT_TRUE(fixture->Filter().currentParameters.GetParameter<bool>(ParameterKeys::UserSetting));
    EXPECT_EQ(fixture->Filter().currentParameters.GetParameter<QString>(ParameterKeys::SettingName), "Mine");
    EXPECT_EQ(userUndo.count(), 1);
    EXPECT_TRUE(user->ANodeIsSelected());

    factory->setCurrentItem(TopLevel(*factory, "Gentle"));
    EXPECT_EQ(fixture->CurrentAmount(), 11);
    EXPECT_FALSE(fixture->Filter().currentParameters.GetParameter<bool>(ParameterKeys::UserSetting));
    EXPECT_EQ(factoryUndo.count(), 1);
    // There is one load for each of the two selections. Clearing the user tree also changes its
    // selection, but that must not load anything.
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_TRUE(user->selectedItems().isEmpty());
    EXPECT_FALSE(user->ANodeIsSelected());
    // Qt keeps the current item apart from the selected items, so both have to be cleared in the
    // other tree.
    EXPECT_EQ(user->currentItem(), nullptr);
    EXPECT_EQ(CurrentText(*factory), "Gentle");
}

TEST_F(SettingsTree, SelectingACategoryLoadsNothingButStepsFromThere)
{
    Factory("a.f1s", "One", "Cat", 1);
    Factory("b.f1s", "Two", "Cat", 2);
    Factory("c.f1s", "Three", "Dog", 3);
    User("u.f1s", "Mine", "", 22);
    BuildTrees();
    // An applied user setting gives a known amount of 22. If selecting the category loaded
    // something or cleared the other tree, the checks below would show it.
    user->setCurrentItem(TopLevel(*user, "Mine"));
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);

    factory->setCurrentItem(TopLevel(*factory, "Cat"));
    EXPECT_EQ(fixture->CurrentAmount(), 22);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_FALSE(factory->ANodeIsSelected());
    EXPECT_EQ(CurrentText(*user), "Mine"); // the other tree keeps its selection
    // Categories are remembered too, which gives stepping a place to start from when no setting is
    // selected.
    EXPECT_EQ(factory->lastSelectedItem, TopLevel(*factory, "Cat"));

    // From a category the next setting is the first of the following category.
    factory->movetoNextSetting();
    // The step leaves "Cat" without visiting its own children "One" and "Two" and lands on the
    // first child of "Dog".
    EXPECT_EQ(CurrentText(*factory), "Three");
    EXPECT_EQ(fixture->CurrentAmount(), 3);
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(SettingsTree, StepsThroughEverySettingAndStopsAtTheEnds)
{
    Factory("1.f1s", "A", "", 1);
    Factory("2.f1s", "B", "", 2);
    Factory("3.f1s", "C1", "Cat", 3);
    Factory("4.f1s", "C2", "Cat", 4);
    Factory("5.f1s", "D1", "Dog", 5);
    BuildTrees();
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);

    factory->movetoNextSetting(); // nothing current, nothing selected before: nothing to step from
    EXPECT_EQ(factory->currentItem(), nullptr);

    factory->setCurrentItem(TopLevel(*factory, "A"));
    QStringList forward{CurrentText(*factory)};
    // Five settings need four steps, so the last two of the six rounds run against the end. The
    // text is recorded only when it changes, which keeps those two out of the list.
    for (int i = 0; i < 6; ++i) {
        factory->movetoNextSetting();
        if (CurrentText(*factory) != forward.last())
            forward << CurrentText(*factory);
    }
    // The category items do not appear in the list: the step from "B" goes straight to the first
    // child of "Cat", and the one from "C2" to the first child of "Dog".
    EXPECT_EQ(forward, QStringList({"A", "B", "C1", "C2", "D1"}));
    EXPECT_EQ(fixture->CurrentAmount(), 5);
    const int stepsForward = undo.count();
    factory->movetoNextSetting(); // "." on the last setting does nothing
    EXPECT_EQ(CurrentText(*factory), "D1");
    EXPECT_EQ(undo.count(), stepsForward);

    QStringList backward{CurrentText(*factory)};
    for (int i = 0; i < 6; ++i) {
        factory->movetoPreviousSetting();
        if (CurrentText(*factory) != backward.last())
            backward << CurrentText(*factory);
    }
    EXPECT_EQ(backward, QStringList({"D1", "C2", "C1", "B", "A"}));
    EXPECT_EQ(fixture->CurrentAmount(), 1);
    const int allSteps = undo.count();
    factory->movetoPreviousSetting(); // "," on the first setting does nothing
    EXPECT_EQ(CurrentText(*factory), "A");
    EXPECT_EQ(undo.count(), allSteps);
    // One undo step comes from selecting "A" by hand, four from going forward and four from going
    // back. The attempts beyond either end add none.
    EXPECT_EQ(allSteps, 1 + 4 + 4);
}

TEST_F(SettingsTree, StepAfterTheLastChildStopsBeforeAnUncategorisedSetting)
{
    // Only a settings folder made by hand can hold a category before a
    // setting; the tree's own order puts categories last.
    Factory("1.f1s", "C1", "Cat", 1);
    BuildTrees();
    // Appending the item directly bypasses the ordering of InsertTopLevelItemInOrder, so "Z"
    // really ends up behind the category.
    factory->addTopLevelItem(SettingsTreeWidget::MakeSettingItem("Z", "", ""));
    factory->setCurrentItem(Child(*factory, "Cat", "C1"));
    factory->movetoNextSetting();
    EXPECT_EQ(CurrentText(*factory), "C1");
}

TEST_F(SettingsTree, StepsInTheUserTreeWhenItHasTheFocus)
{
    Factory("1.f1s", "F1", "", 1);
    Factory("2.f1s", "F2", "", 2);
    User("1.f1s", "U1", "", 3);
    User("2.f1s", "U2", "", 4);
    QWidget window;
    BuildTrees();
    // Both trees need a common window for the focus to move between them. They are added before
    // the window is shown, since Qt shows existing children along with their parent, but not
    // children added to a parent that is already visible.
    factory->setParent(&window);
    user->setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QApplication::setActiveWindow(&window);

    user->setCurrentItem(TopLevel(*user, "U1"));
    user->setFocus();
    // Window activation goes through the event loop and may take a while, so the focus has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return user->hasFocus(); }));
    // The request goes to the factory tree on purpose. As the user tree has the focus, the step
    // from "U1" to "U2" happens there, and the factory tree stays without a current item.
    factory->movetoNextSetting();
    EXPECT_EQ(CurrentText(*user), "U2");
    EXPECT_EQ(fixture->CurrentAmount(), 4);
    EXPECT_EQ(factory->currentItem(), nullptr);

    factory->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory->hasFocus(); }));
    factory->setCurrentItem(TopLevel(*factory, "F1"));
    factory->movetoNextSetting();
    EXPECT_EQ(CurrentText(*factory), "F2");
    EXPECT_EQ(fixture->CurrentAmount(), 2);
    // The trees belong to the window now.
    factory.release();
    // The window's destructor deletes its children. Without the two releases, TearDown would
    // delete the trees a second time.
    user.release();
}

TEST_F(SettingsTree, DeferredSelectionWithLoadAppliesTheSettingSoon)
{
    Factory("1.f1s", "Top", "", 17);
    Factory("2.f1s", "Inner", "Cat", 18);
    BuildTrees();
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);

    QElapsedTimer clock;
    clock.start();
    // The third argument asks for the file to be loaded, the fourth for the selection to be
    // cleared again afterwards.
    factory->SelectSetting("", "Top", true, false);
    EXPECT_EQ(factory->currentItem(), nullptr); // nothing happens before the timer
    // The timer can fire only while an event loop runs, which wait provides. The long limit only
    // keeps a failure from hanging; the check of the clock below sets the real bound of 50 ms.
    ASSERT_TRUE(undo.wait(1000));
    EXPECT_LT(clock.elapsed(), 50);
    EXPECT_EQ(CurrentText(*factory), "Top");
    EXPECT_EQ(fixture->CurrentAmount(), 17);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_FALSE(factory->skipNextLoad);
    EXPECT_EQ(factory->pendingName, "Top"); // a match keeps the pending values

    factory->SelectSetting("Cat", "Inner", true, true);
    ASSERT_TRUE(undo.wait(1000));
    EXPECT_EQ(fixture->CurrentAmount(), 18);
    // Clearing the selection leaves lastSelectedItem on "Inner". That is why the step back below
    // finds "Top", the setting before the first child of "Cat".
    EXPECT_EQ(factory->currentItem(), nullptr); // selection cleared again
    EXPECT_TRUE(factory->selectedItems().isEmpty());
    // Stepping starts from the item last selected.
    factory->movetoPreviousSetting();
    EXPECT_EQ(CurrentText(*factory), "Top");
}

TEST_F(SettingsTree, DeferredSelectionWithoutLoadOnlyNamesTheSetting)
{
    Factory("1.f1s", "Top", "", 17);
    Factory("2.f1s", "Inner", "Cat", 18);
    Factory("3.f1s", "Other", "Cat", 19);
    BuildTrees();
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy loaded(&fixture->Filter(), &GeneralFilter::newSettingLoaded);

    factory->SelectSetting("Cat", "Inner", false, false);
    LetTimersRun();
    EXPECT_EQ(CurrentText(*factory), "Inner");
    // The item is current but its file was not read: the amount is still the starting value of 50,
    // not the 18 stored in the file.
    EXPECT_EQ(fixture->CurrentAmount(), 50);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(loaded.count(), 0);
    FilterParameters const& current = fixture->Filter().currentParameters;
    // Name and category are written into the current parameters even though no setting is loaded,
    // so the parameters agree with the selected item.
    EXPECT_EQ(current.GetParameter<QString>(ParameterKeys::SettingName), "Inner");
    EXPECT_EQ(current.GetParameter<QString>(ParameterKeys::SettingCategory), "Cat");

    // Asking again for the current item changes no selection; the next
    // selection still loads its file.
    factory->SelectSetting("Cat", "Inner", false, false);
    LetTimersRun();
    // The request not to load must not outlive the call it was made for. Selecting an item that is
    // already current raises no selection change that could use it up, and a leftover request
    // would swallow this load of 19.
    factory->setCurrentItem(Child(*factory, "Cat", "Other"));
    EXPECT_EQ(fixture->CurrentAmount(), 19);
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(SettingsTree, DeferredSelectionOfAnUnlistedSettingSelectsNothing)
{
    Factory("1.f1s", "Top", "", 17);
    Factory("2.f1s", "Inner", "Cat", 18);
    BuildTrees();
    struct Case
    {
        const char* category;
        const char* name;
    };
    // Texts match exactly; an uncategorised setting is no category.
    for (Case c : {Case{"", "Missing"}, Case{"Cat", "inner"}, Case{"cat", "Inner"}, Case{"Top", "Top"},
                   Case{"", "Inner"}}) {
        // Loading is requested, so a wrong match would also change the amount, which is checked to
        // be 50 after the loop.
        factory->SelectSetting(c.category, c.name, true, false);
        LetTimersRun();
        EXPECT_EQ(factory->currentItem(), nullptr) << c.category << "/" << c.name;
        // A failed search empties the pending values, whereas a successful one keeps them.
        EXPECT_TRUE(factory->pendingCategory.isEmpty());
        EXPECT_TRUE(factory->pendingName.isEmpty());
    }
    EXPECT_EQ(fixture->CurrentAmount(), 50);
}

TEST_F(SettingsTree, LastCallBeforeTheTimerWinsAndADestroyedTreeIsNotCalled)
{
    Factory("1.f1s", "One", "", 1);
    Factory("2.f1s", "Two", "", 2);
    BuildTrees();
    factory->SelectSetting("", "One", true, false);
    // There is one set of pending values, and this call overwrites "One" before a timer has run.
    factory->SelectSetting("", "Two", true, false);
    LetTimersRun();
    EXPECT_EQ(CurrentText(*factory), "Two");
    EXPECT_EQ(fixture->CurrentAmount(), 2);

    // The tree is destroyed while its selection is still waiting. The amount has to stay at 2,
    // since a late call would work on a deleted tree.
    factory->SelectSetting("", "One", true, false);
    factory.reset();
    LetTimersRun();
    EXPECT_EQ(fixture->CurrentAmount(), 2);
}

TEST_F(SettingsTree, UnreadableSelectedFileChangesNothingButCountsAStep)
{
    const QString path = Factory("1.f1s", "Gone", "", 5);
    BuildTrees();
    // The file is removed after the tree was built, so the item is still listed although there is
    // nothing left to load.
    QFile::remove(path);
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy loaded(&fixture->Filter(), &GeneralFilter::newSettingLoaded);
    factory->setCurrentItem(TopLevel(*factory, "Gone"));
    // The undo step depends on the selection and not on the outcome of loading: one step is
    // counted, while newSettingLoaded is not emitted.
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(fixture->CurrentAmount(), 50);
    EXPECT_TRUE(factory->UseSettingsFromFile(path));
}

TEST_F(SettingsTree, RebuildingForgetsTheItemsItDeleted)
{
    Factory("1.f1s", "One", "Cat", 1);
    Factory("2.f1s", "Two", "Cat", 2);
    BuildTrees();
    factory->setCurrentItem(Child(*factory, "Cat", "Two"));
    factory->contextItem = Child(*factory, "Cat", "One");
    // With no current item, stepping can only start from lastSelectedItem, which is the pointer
    // that the rebuild has to clear.
    factory->setCurrentItem(nullptr);
    // This makes sure the pointer is set before the rebuild; otherwise the null check that follows
    // would prove nothing.
    ASSERT_NE(factory->lastSelectedItem, nullptr);

    ASSERT_TRUE(factory->PopulateList());
    EXPECT_EQ(factory->lastSelectedItem, nullptr);
    EXPECT_EQ(factory->contextItem, nullptr);
    factory->movetoNextSetting(); // nothing to step from: no use of a deleted item
    factory->movetoPreviousSetting();
    EXPECT_EQ(factory->currentItem(), nullptr);

    // Taking an item out, or deleting its category, forgets it as well.
    factory->setCurrentItem(Child(*factory, "Cat", "One"));
    factory->contextItem = Child(*factory, "Cat", "Two");
    factory->setCurrentItem(nullptr);
    QTreeWidgetItem* const category = TopLevel(*factory, "Cat");
    // Index 1 is "Two", the item contextItem points to. takeChild hands ownership to the caller,
    // hence the unique_ptr. Only the pointer to the removed item is cleared; lastSelectedItem
    // still points to "One", which stays in the tree.
    std::unique_ptr<QTreeWidgetItem> taken(category->takeChild(1));
    EXPECT_EQ(factory->contextItem, nullptr);
    EXPECT_EQ(factory->lastSelectedItem, Child(*factory, "Cat", "One"));
    // Deleting a tree item deletes its children as well, so "One" goes with its category and
    // lastSelectedItem has to be cleared although it does not point to the category itself.
    delete category;
    EXPECT_EQ(factory->lastSelectedItem, nullptr);
    factory->movetoNextSetting();
    EXPECT_EQ(factory->currentItem(), nullptr);
}

TEST_F(SettingsTree, RightPressNeverSelectsLeftPressIsRemembered)
{
    Factory("1.f1s", "One", "", 1);
    Factory("2.f1s", "Two", "", 2);
    BuildTrees();
    // The tree needs a size and has to be visible for its items to have rectangles that can be
    // pressed.
    factory->resize(200, 200);
    factory->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(factory.get()));
    // visualItemRect gives viewport coordinates, so the mouse events below are sent to the
    // viewport and not to the tree.
    const QPoint first = factory->visualItemRect(TopLevel(*factory, "One")).center();
    const QPoint second = factory->visualItemRect(TopLevel(*factory, "Two")).center();

    QTest::mousePress(factory->viewport(), Qt::LeftButton, {}, first);
    EXPECT_TRUE(factory->leftButtonDown);
    EXPECT_EQ(factory->pressPosition, first);
    EXPECT_EQ(CurrentText(*factory), "One");
    EXPECT_EQ(fixture->CurrentAmount(), 1);
    QTest::mouseRelease(factory->viewport(), Qt::LeftButton, {}, first);
    EXPECT_FALSE(factory->leftButtonDown);

    // The right press is on the other item. Neither the current item nor the amount changes, and
    // pressPosition keeps the point of the earlier left press.
    QTest::mousePress(factory->viewport(), Qt::RightButton, {}, second);
    QTest::mouseRelease(factory->viewport(), Qt::RightButton, {}, second);
    EXPECT_EQ(CurrentText(*factory), "One");
    EXPECT_EQ(fixture->CurrentAmount(), 1);
    EXPECT_EQ(factory->pressPosition, first);
}

TEST_F(SettingsTree, InsertTopLevelItemKeepsSettingsBeforeCategories)
{
    Factory("1.f1s", "B", "", 1);
    Factory("2.f1s", "X", "", 1);
    Factory("3.f1s", "C", "Mid", 1);
    BuildTrees();
    // Builds an item with a text and one child to stand for a category. The tree takes ownership
    // when the item is inserted.
    auto category = [](QString const& text) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, text);
        item->addChild(SettingsTreeWidget::MakeSettingItem("child", "", ""));
        return item;
    };
    factory->InsertTopLevelItemInOrder(SettingsTreeWidget::MakeSettingItem("A", "", ""));
    factory->InsertTopLevelItemInOrder(SettingsTreeWidget::MakeSettingItem("Z", "", ""));
    factory->InsertTopLevelItemInOrder(SettingsTreeWidget::MakeSettingItem("a", "", ""));
    factory->InsertTopLevelItemInOrder(category("Alpha"));
    factory->InsertTopLevelItemInOrder(category("Zulu"));
    factory->InsertTopLevelItemInOrder(category("Beta"));
    // "a" (97) follows "Z" (90) by code units. "Alpha" goes to the front of the categories, not of
    // the whole list, so the position is searched separately within each of the two groups.
    EXPECT_EQ(TopLevelTexts(*factory), QStringList({"A", "B", "X", "Z", "a", "Alpha", "Beta", "Mid", "Zulu"}));
}

TEST_F(SettingsTree, SettingFileNamesFollowTheNamingRule)
{
    BuildTrees();
    const QString folder = SettingsFixture::UserFolder() + "/";
    struct Case
    {
        QString category;
        QString name;
        QString fileName;
    };
    // Category and name are joined by two underscores, which are left out when the category is
    // empty. Ten characters are replaced by their number between hyphens, in the order of the
    // seventh case: the backslash gives -1-, the slash -5-, the apostrophe -10-. Blanks are kept.
    // The mapping cannot be reversed, as different settings may share a file name: "A__B" with "C"
    // and "A" with "B__C" both give A__B__C.f1s.
    const Case cases[] = {
        {"Portrait", "Soft/Glow?", "Portrait__Soft-5-Glow-9-.f1s"},
        {"", "A:B", "A-2-B.f1s"},
        {"", "a\\b", "a-1-b.f1s"},
        {"", "a-1-b", "a-1-b.f1s"},
        {"A__B", "C", "A__B__C.f1s"},
        {"A", "B__C", "A__B__C.f1s"},
        {"", "\\:<>/|\"*?'", "-1--2--3--4--5--6--7--8--9--10-.f1s"},
        {"My Cat", " blank ", "My Cat__ blank .f1s"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(user->PathFromCategoryAndName(c.category, c.name), folder + c.fileName);
        // Always in the user folder, whichever tree asks.
        EXPECT_EQ(factory->PathFromCategoryAndName(c.category, c.name), folder + c.fileName);
    }
}

TEST_F(SettingsTree, UpdateSettingNameReplacesOnlyTheCurrentLocalesTexts)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    FilterParametersMap map;
    map.SetParameter(ParameterKeys::LocalizedNames,
                     QVariantMap{{"de_DE", QStringLiteral("Weich")}, {"en_US", QStringLiteral("Old")}});
    // With the entry gone, the update has to create the map of descriptions and cannot rely on
    // changing an existing one.
    map.map.remove(ParameterKeys::LocalizedDescriptions);
    SettingsTreeWidget::UpdateSettingName(map, "Soft", "People", "A description");
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingName), "Soft");
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingCategory), "People");
    EXPECT_EQ(map.GetParameter<QString>(ParameterKeys::SettingDescription), "A description");
    // Only the text under the current locale's key changes, from "Old" to "Soft". The German name
    // is carried over untouched.
    EXPECT_EQ(map.GetParameter<QVariantMap>(ParameterKeys::LocalizedNames),
              (QVariantMap{{"de_DE", QStringLiteral("Weich")}, {"en_US", QStringLiteral("Soft")}}));
    EXPECT_EQ(map.GetParameter<QVariantMap>(ParameterKeys::LocalizedCategories),
              (QVariantMap{{"en_US", QStringLiteral("People")}}));
    EXPECT_EQ(map.GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions),
              (QVariantMap{{"en_US", QStringLiteral("A description")}}));

    // The "C" locale of build machines stores its texts as "en_US".
    DefaultLocale plain(QLocale::c());
    SettingsTreeWidget::UpdateSettingName(map, "Softer", "", "");
    EXPECT_EQ(map.GetParameter<QVariantMap>(ParameterKeys::LocalizedNames).value("en_US").toString(), "Softer");
    EXPECT_FALSE(map.GetParameter<QVariantMap>(ParameterKeys::LocalizedNames).contains("C"));
}

TEST_F(SettingsTree, DoesSettingExistMatchesTopLevelTextsExactly)
{
    Factory("1.f1s", "Top", "", 1);
    Factory("2.f1s", "Inner", "Cat", 1);
    BuildTrees();
    struct Case
    {
        const char* category;
        const char* name;
        bool exists;
    };
    // An empty category searches the top-level texts only, so "Inner" is not found without "Cat".
    // A category has to hold a child of the given name, which "Top" as a plain setting does not.
    const Case cases[] = {
        {"", "Top", true},     {"", "top", false},     {"Cat", "Inner", true}, {"Cat", "inner", false},
        {"cat", "Inner", false}, {"", "Inner", false}, {"", "Cat", true}, // a category of that name counts
        {"Top", "Top", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(factory->DoesSettingExist(c.category, c.name), c.exists) << c.category << "/" << c.name;

    // Two top-level items with the category's text: not found.
    auto* twin = new QTreeWidgetItem();
    twin->setText(0, "Cat");
    twin->addChild(SettingsTreeWidget::MakeSettingItem("Inner", "", ""));
    factory->addTopLevelItem(twin);
    // Both items called "Cat" hold an "Inner", yet the answer is no: the category has to be
    // matched by a single top-level item.
    EXPECT_FALSE(factory->DoesSettingExist("Cat", "Inner"));
}

TEST_F(SettingsTree, CanReplaceAsksOnlyForAnExistingFile)
{
    const QString existing = User("Old.f1s", "Old", "", 1);
    BuildTrees();
    ScriptedPrompts prompts;
    // No answer has been queued, as a path without a file must be accepted without a question.
    EXPECT_TRUE(user->CanReplace(SettingsFixture::UserFolder() + "/New.f1s", "New"));
    EXPECT_TRUE(prompts.messages.isEmpty());

    struct Case
    {
        QMessageBox::StandardButton answer;
        bool replace;
    };
    // Only an explicit No refuses. NoButton, where neither button was chosen, counts as consent.
    for (Case c : {Case{QMessageBox::Yes, true}, Case{QMessageBox::No, false}, Case{QMessageBox::NoButton, true}}) {
        prompts.messageAnswers.push_back(c.answer);
        EXPECT_EQ(user->CanReplace(existing, "Old"), c.replace);
    }
    // Three calls and three messages: an earlier answer is not remembered, and the question is put
    // again for the same file.
    ASSERT_EQ(prompts.messages.size(), 3);
    UserPrompts::Message const& asked = prompts.messages.first();
    EXPECT_EQ(asked.parent, user.get());
    EXPECT_EQ(asked.icon, UserPrompts::Icon::Question);
    EXPECT_EQ(asked.title, "Vorlen 2");
    EXPECT_EQ(asked.text, " 'Old' already exists. Would you like to replace it? This operation cannot be undone.");
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.defaultButton, QMessageBox::Yes);
    EXPECT_TRUE(QFile::exists(existing)); // the caller removes the file
}

TEST_F(SettingsTree, SortingACategoryKeepsSelectionAndItemPointers)
{
    Factory("1.f1s", "b", "Cat", 1);
    Factory("2.f1s", "m", "Cat", 2);
    Factory("3.f1s", "Other", "", 3);
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    BuildTrees();
    QTreeWidgetItem* const category = TopLevel(*factory, "Cat");
    factory->expandItem(category);
    category->insertChild(0, SettingsTreeWidget::MakeSettingItem("_x", "", ""));
    category->insertChild(0, SettingsTreeWidget::MakeSettingItem("Z", "", ""));
    QTreeWidgetItem* const selected = Child(*factory, "Cat", "m");
    factory->setCurrentItem(selected);
    factory->contextItem = Child(*factory, "Cat", "b");
    // The spies start after the selection of "m", so the undo step it caused is not counted.
    // Sorting must add none, because a selection change during the sort would apply the setting
    // again.
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy selection(factory.get(), &QTreeWidget::itemSelectionChanged);

    factory->SortChildrenByText(category);
    // By code units the order is Z (90), _ (95), b (98), m (109), whatever the German locale would
    // prefer.
    EXPECT_EQ(ChildTexts(category), QStringList({"Z", "_x", "b", "m"}));
    // The same item object has to be current afterwards, not just one with the same text, since
    // lastSelectedItem and contextItem hold plain pointers to items.
    EXPECT_EQ(factory->currentItem(), selected);
    EXPECT_EQ(factory->selectedItems(), QList<QTreeWidgetItem*>{selected});
    EXPECT_EQ(factory->lastSelectedItem, selected);
    EXPECT_EQ(factory->contextItem, Child(*factory, "Cat", "b"));
    EXPECT_TRUE(category->isExpanded());
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    // Stepping still works from the kept item and follows the sorted order, in which "b" comes
    // directly before "m".
    factory->movetoPreviousSetting();
    EXPECT_EQ(CurrentText(*factory), "b");
}
