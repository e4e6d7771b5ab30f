// Dragging settings out of the trees and dropping them on the user tree: the
// drag payload, when a drag starts, which positions accept it, and the files
// and items a drop makes, moves or refuses to touch.
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>

#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "support/SettingsTreeTesting.h"
#include "support/TestSupport.h"

using namespace SettingsTreeTesting;

namespace {

// The MIME type of the drag payload. The handler reads and rewrites the data under it, and the
// test of a foreign drop uses it to build data that looks genuine.
const QString kFormat = QStringLiteral("morvane/setting");

// Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros return without a value, which
// a function returning a map cannot do. After a failed read the caller gets the map as the reader
// left it.
FilterParametersMap ReadSetting(QString const& path)
{
    FilterParametersMap map;
    EXPECT_TRUE(XMLSettingReader(QStringLiteral("Vorlen 2")).ReadSettingsFromFile(path, map)) << path.toStdString();
    return map;
}

QString UserFile(QString const& fileName)
{
    return SettingsFixture::UserFolder() + u'/' + fileName;
}

// Hidden files are listed too, so a leftover with a hidden name would also break the exact
// comparisons. Sorting by name makes the result comparable with a fixed list.
QStringList UserFiles()
{
    return QDir(SettingsFixture::UserFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A setting with texts in two languages.
QString WriteBilingual(QString const& folder, QString const& fileName, QString const& name, QString const& category,
                       int amount)
{
    FilterParametersMap map;
    map.SetParameter(ParameterKeys::SettingName, name);
    map.SetParameter(ParameterKeys::SettingCategory, category);
    map.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{"en_US", name}, {"de_DE", name + " (de)"}});
    // An empty category stays empty in both languages; adding the suffix regardless would give the
    // German side a category called " (de)".
    map.SetParameter(ParameterKeys::LocalizedCategories,
                     QVariantMap{{"en_US", category}, {"de_DE", category.isEmpty() ? "" : category + " (de)"}});
    map.SetParameter(ParameterKeys::LocalizedDescriptions,
                     QVariantMap{{"en_US", QStringLiteral("Described")}, {"de_DE", QStringLiteral("Beschrieben")}});
    map.SetParameter(SettingsFixture::amountKey, amount);
    const QString path = folder + u'/' + fileName;
    XMLSettingWriter writer(SettingFileIdentity{QStringLiteral("Vorlen 2"), QStringLiteral("Vorlen")});
    EXPECT_TRUE(writer.WriteSettingsToFile(path, map));
    return path;
}

// What happened at each position the user passed over or dropped at.
struct DragStep
{
    // In viewport coordinates of the target tree, taken when the steps are built, before the drag
    // changes the items.
    QPoint position;
    // False sends a move to the position, true sends a drop there.
    bool drop = false;
};

// Plays whole drags without a real pointer. A test builds the trees, sets up PlayOver with the
// target and its steps, and then calls DragItem, whose mouse events make the source tree start the
// drag. The scripted handler stands in for the drag loop and notes in the lists below what the
// target accepted, which the test then checks along with files and items.
class DragSettings : public TreeTest
{
protected:
    // Presses on the item and moves far enough for a drag to start; while it
    // runs, the handler plays the user over the target tree.
    void DragItem(SettingsTreeWidget& source, QTreeWidgetItem* item, QPoint offset = QPoint(0, 12))
    {
        const QPoint from = CentreOf(source, item);
        QTest::mousePress(source.viewport(), Qt::LeftButton, {}, from);
        // For a move event the held button belongs in the buttons argument, while the button
        // argument stays NoButton. The default offset of 12 pixels is meant to exceed the start
        // distance.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + offset), source.viewport()->mapToGlobal(QPointF(from + offset)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the move directly, so the tree handles it before the release below is
        // sent.
        QCoreApplication::sendEvent(source.viewport(), &move);
        QTest::mouseRelease(source.viewport(), Qt::LeftButton, {}, from + offset);
    }

    // A handler that records the payload and sends the target an enter, a
    // move to each step and a drop at the last step marked as one.
    void PlayOver(SettingsTreeWidget* target, QList<DragStep> steps)
    {
        // The steps are captured by value because the handler outlives this call and runs again
        // for later drags in the same test. The target is captured as a plain pointer and has to
        // stay alive as long.
        prompts.dragHandler = [this, target, steps](QDrag& drag) {
            // Recorded before a rewrite, so payloads holds what the source tree really produced
            // and not what the target was shown.
            payloads << drag.mimeData()->data(kFormat);
            sourceTrees << qobject_cast<SettingsTreeWidget*>(drag.parent());
            if (rewritePayload)
                const_cast<QMimeData*>(drag.mimeData())->setData(kFormat, rewritePayload(drag.mimeData()->data(kFormat)));
            QWidget* const viewport = target->viewport();
            // The enter event uses the position of the first step, so the list of steps must not
            // be empty.
            QDragEnterEvent enter(steps.first().position, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &enter);
            entered << enter.isAccepted();
            // Stays IgnoreAction unless a drop is accepted, so the source tree learns that a
            // refused drag moved nothing.
            Qt::DropAction result = Qt::IgnoreAction;
            for (DragStep const& step : steps) {
                if (step.drop) {
                    // Sent even if the move before it was refused, so the target has to decide
                    // again at the drop itself instead of relying on its earlier answer.
                    QDropEvent drop(QPointF(step.position), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
                    QCoreApplication::sendEvent(viewport, &drop);
                    dropped << drop.isAccepted();
                    if (drop.isAccepted())
                        result = drop.dropAction();
                } else {
                    QDragMoveEvent over(step.position, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
                    QCoreApplication::sendEvent(viewport, &over);
                    // Both conditions count: an accepted event whose action is not a move is
                    // recorded as refused.
                    moved << (over.isAccepted() && over.dropAction() == Qt::MoveAction);
                }
            }
            return result;
        };
    }

    // A point near the lower left corner. It is empty only while the tree's items do not reach the
    // bottom of the viewport, so tests using it need to keep their trees small.
    QPoint EmptySpace(SettingsTreeWidget& tree) { return QPoint(5, tree.viewport()->height() - 5); }

    ScriptedPrompts prompts;
    // Changes the payload between source and target. While it is empty, the data goes through as
    // it is.
    std::function<QByteArray(QByteArray)> rewritePayload;
    QList<QByteArray> payloads;
    QList<SettingsTreeWidget*> sourceTrees;
    // These lists grow over all drags of a test and are not cleared between them. Steps marked as
    // drops add to dropped only, so a list of two moves and one drop gives two entries in moved
    // and one in dropped.
    QList<bool> entered, moved, dropped;
};

} // namespace

TEST_F(DragSettings, PayloadNamesSourceCategoryNameAndPathExactly)
{
    const QString factoryPath = Factory("Portraits__Soft.f1s", "Soft ü", "Portraits");
    const QString userPath = User("Plain.f1s", "Plain", "");
    BuildTrees();
    // A single step without a drop: both drags run to the point where the payload exists, and the
    // trees stay as they are for the second one.
    PlayOver(user.get(), {{EmptySpace(*user)}});

    DragItem(*factory, Child(*factory, "Portraits", "Soft ü"));
    DragItem(*user, TopLevel(*user, "Plain"));
    ASSERT_EQ(payloads.size(), 2);
    // Four fields joined by "*!*": source tree, category, name and file path. The text is UTF-8,
    // which is why ü is expected as the two bytes c3 bc.
    EXPECT_EQ(payloads[0], "Factory*!*Portraits*!*Soft \xc3\xbc*!*" + factoryPath.toUtf8());
    // An empty category travels as a single space. ParseDragPayload turns it back into an empty
    // string, as checked further down.
    EXPECT_EQ(payloads[1], "User*!* *!*Plain*!*" + userPath.toUtf8());
    EXPECT_EQ(sourceTrees, (QList<SettingsTreeWidget*>{factory.get(), user.get()}));
    // The drag state has to be reset once the drag is over, even though nothing was dropped.
    EXPECT_FALSE(factory->dragging);
    EXPECT_EQ(factory->draggedItem, nullptr);

    EXPECT_EQ(SettingsTreeWidget::ParseDragPayload(payloads[1]),
              QStringList({"User", "", "Plain", userPath}));
    // Empty fields keep their place, in the middle as well as at the end, so the fields after them
    // do not shift.
    EXPECT_EQ(SettingsTreeWidget::ParseDragPayload("a*!**!*b*!*"), QStringList({"a", "", "b", ""}));
}

TEST_F(DragSettings, OnlyAFarEnoughMoveFromASettingStartsADrag)
{
    Factory("Cat__In.f1s", "In", "Cat");
    BuildTrees();
    // Taken from Qt instead of being fixed, so the test holds whatever start distance is set.
    const int distance = QApplication::startDragDistance();

    // The two offsets add up to exactly the start distance; with 10 that is 5 + 5. Reaching the
    // distance is not enough, it has to be exceeded.
    DragItem(*factory, Child(*factory, "Cat", "In"), QPoint(distance / 2, distance - distance / 2));
    EXPECT_EQ(prompts.dragCount, 0);
    // The move is long enough here, so only the kind of item can be the reason that no drag
    // starts: a category cannot be dragged.
    DragItem(*factory, TopLevel(*factory, "Cat"), QPoint(0, distance + 5));
    EXPECT_EQ(prompts.dragCount, 0);

    // Without the left button held no drag starts either.
    const QPoint from = CentreOf(*factory, Child(*factory, "Cat", "In"));
    QTest::mousePress(factory->viewport(), Qt::LeftButton, {}, from);
    // The left button was pressed, but this move reports the right one as held. The tree has to go
    // by the buttons in the event and not by the earlier press.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 20)), factory->viewport()->mapToGlobal(QPointF(from)),
                     Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(factory->viewport(), &move);
    EXPECT_EQ(prompts.dragCount, 0);
    QTest::mouseRelease(factory->viewport(), Qt::LeftButton, {}, from);

    // One pixel more than the first attempt: with a distance of 10 this is 6 + 5 = 11, and the
    // drag starts.
    DragItem(*factory, Child(*factory, "Cat", "In"), QPoint(distance / 2 + 1, distance - distance / 2));
    EXPECT_EQ(prompts.dragCount, 1);
}

TEST_F(DragSettings, FactorySettingOnAUserCategoryKeepsOnlyTheCurrentLanguage)
{
    // Makes en_US the current language, the one whose texts the copy is expected to keep. The
    // German texts written below must then disappear.
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString source =
        WriteBilingual(SettingsFixture::FactoryFolder(), "Portraits__Soft.f1s", "Soft", "Portraits", 6);
    User("Travel__Trip.f1s", "Trip", "Travel");
    BuildTrees();
    QSignalSpy undo(user.get(), &SettingsTreeWidget::AddUndoStep);
    // First a move over the category and then a drop at the same place, so the answers to both are
    // recorded.
    PlayOver(user.get(), {{CentreOf(*user, TopLevel(*user, "Travel"))},
                          {CentreOf(*user, TopLevel(*user, "Travel")), true}});

    DragItem(*factory, Child(*factory, "Portraits", "Soft"));
    EXPECT_EQ(entered, QList<bool>{true});
    EXPECT_EQ(moved, QList<bool>{true});
    EXPECT_EQ(dropped, QList<bool>{true});
    EXPECT_TRUE(prompts.messages.isEmpty());

    // The file name is formed from the category dropped on and the setting's name, which replaces
    // the source's "Portraits" by "Travel".
    const FilterParametersMap copy = ReadSetting(UserFile("Travel__Soft.f1s"));
    EXPECT_EQ(copy.GetParameter<QVariantMap>(ParameterKeys::LocalizedNames), (QVariantMap{{"en_US", "Soft"}}));
    // The new category is stored under the current language alone; keeping the German entry would
    // leave the old category's name in the copy.
    EXPECT_EQ(copy.GetParameter<QVariantMap>(ParameterKeys::LocalizedCategories), (QVariantMap{{"en_US", "Travel"}}));
    EXPECT_EQ(copy.GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions),
              (QVariantMap{{"en_US", "Described"}}));
    EXPECT_EQ(copy.GetParameter<QString>(ParameterKeys::SettingCategory), "Travel");
    // Only texts and category are adapted; parameter values are carried over unchanged.
    EXPECT_EQ(copy.GetParameter<int>(SettingsFixture::amountKey), 6);
    EXPECT_TRUE(QFile::exists(source)); // a factory setting is copied, never moved
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Travel")), QStringList({"Soft", "Trip"}));
    EXPECT_EQ(Child(*user, "Travel", "Soft")->toolTip(0), "Described");
    EXPECT_EQ(TopLevelTexts(*factory), QStringList({"Portraits"}));

    // Selecting the copy and applying its amount are checked only after the timers have run, so
    // these checks must stay below this call.
    LetTimersRun();
    EXPECT_EQ(user->currentItem(), Child(*user, "Travel", "Soft"));
    EXPECT_EQ(fixture->CurrentAmount(), 6);
    // The whole drop is to appear as one undo step, not one for each part of it.
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(DragSettings, FactorySettingOnEmptySpaceKeepsItsCategoryAndLanguages)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    WriteBilingual(SettingsFixture::FactoryFolder(), "Portraits__Soft.f1s", "Soft", "Portraits", 6);
    // A factory setting without a category, whose file name therefore has no "__" part. Its copy
    // has to follow the same naming.
    WriteBilingual(SettingsFixture::FactoryFolder(), "Bare.f1s", "Bare", "", 2);
    BuildTrees();
    // Empty space gives the setting no new category, so here the copy keeps its own one with both
    // languages, unlike a drop on a category.
    PlayOver(user.get(), {{EmptySpace(*user), true}});

    // Both drags use the same handler, so the second one finds the user tree as the first left it.
    DragItem(*factory, Child(*factory, "Portraits", "Soft"));
    DragItem(*factory, TopLevel(*factory, "Bare"));
    EXPECT_EQ(dropped, QList<bool>({true, true}));
    EXPECT_EQ(UserFiles(), QStringList({"Bare.f1s", "Portraits__Soft.f1s"}));
    const FilterParametersMap copy = ReadSetting(UserFile("Portraits__Soft.f1s"));
    EXPECT_EQ(copy.GetParameter<QVariantMap>(ParameterKeys::LocalizedNames).size(), 2);
    EXPECT_EQ(copy.GetParameter<QVariantMap>(ParameterKeys::LocalizedCategories).value("de_DE"), "Portraits (de)");
    EXPECT_EQ(ReadSetting(UserFile("Bare.f1s")).GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions).size(),
              2);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Bare", "Portraits"}));
    // The category did not exist in the user tree before; the drop has to create it along with the
    // setting.
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Portraits")), QStringList({"Soft"}));
}

TEST_F(DragSettings, UserSettingMovedOutOfItsCategory)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString old = User("Portraits__Soft.f1s", "Soft", "Portraits", 3, "Mine");
    User("Top.f1s", "Top", "");
    BuildTrees();
    // Both positions are worked out before the drag, while the category and its only setting are
    // still in the tree.
    const QPoint ownCategory = CentreOf(*user, TopLevel(*user, "Portraits"));
    const QPoint ownSibling = CentreOf(*user, Child(*user, "Portraits", "Soft"));
    // Three moves and one drop. Over its own category or a setting in it, the move would change
    // nothing; empty space takes it out of the category.
    PlayOver(user.get(), {{ownCategory}, {ownSibling}, {EmptySpace(*user)}, {EmptySpace(*user), true}});

    DragItem(*user, Child(*user, "Portraits", "Soft"));
    // Refused over its own category and its own settings, taken over empty space.
    EXPECT_EQ(moved, QList<bool>({false, false, true}));
    EXPECT_EQ(dropped, QList<bool>{true});
    // Dragging a user setting moves it, so the old file has to be gone once the new one is
    // written.
    EXPECT_FALSE(QFile::exists(old));
    // This local name hides the fixture's list of move results, so checks of those have to stay
    // above it.
    const FilterParametersMap moved = ReadSetting(UserFile("Soft.f1s"));
    // Without a category the file is named after the setting alone, and the stored category is
    // empty to match.
    EXPECT_EQ(moved.GetParameter<QString>(ParameterKeys::SettingCategory), "");
    EXPECT_EQ(moved.GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions), (QVariantMap{{"en_US", "Mine"}}));
    EXPECT_EQ(moved.GetParameter<int>(SettingsFixture::amountKey), 3);
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Soft", "Top"})); // the category went with its last setting
    EXPECT_EQ(UserFiles(), QStringList({"Soft.f1s", "Top.f1s"}));
}

TEST_F(DragSettings, UncategorisedUserSettingIsRefusedAtTheTopLevel)
{
    User("Top.f1s", "Top", "");
    User("Other.f1s", "Other", "");
    User("Cat__In.f1s", "In", "Cat");
    BuildTrees();
    // Empty space and another uncategorised setting both stand for the top level, where the
    // dragged setting already is, so both moves are refused. A setting inside Cat stands for that
    // category and accepts the move. The drop then goes to empty space, right after an accepted
    // move, and is still judged by its own position.
    PlayOver(user.get(), {{EmptySpace(*user)},
                          {CentreOf(*user, TopLevel(*user, "Other"))},
                          {CentreOf(*user, Child(*user, "Cat", "In"))},
                          {EmptySpace(*user), true}});
    const QStringList before = UserFiles();

    DragItem(*user, TopLevel(*user, "Top"));
    EXPECT_EQ(moved, QList<bool>({false, false, true}));
    EXPECT_EQ(dropped, QList<bool>{false}); // a drop where moving was refused changes nothing
    // The files are compared with the list taken before the drag, so neither a copy nor a removal
    // can go unnoticed.
    EXPECT_EQ(UserFiles(), before);
}

TEST_F(DragSettings, TheFactoryTreeNeverTakesADrop)
{
    Factory("A.f1s", "A", "");
    Factory("Cat__B.f1s", "B", "Cat");
    BuildTrees();
    // Aims at a category, a place the user tree would accept, so the refusal is due to the tree
    // and not to the position.
    PlayOver(factory.get(), {{CentreOf(*factory, TopLevel(*factory, "Cat"))},
                             {CentreOf(*factory, TopLevel(*factory, "Cat")), true}});

    DragItem(*factory, TopLevel(*factory, "A"));
    EXPECT_EQ(moved, QList<bool>{false});
    EXPECT_EQ(dropped, QList<bool>{false});
    // The refused drop must not end up as a copy in the user folder either.
    EXPECT_TRUE(UserFiles().isEmpty());
    EXPECT_EQ(TopLevelTexts(*factory), QStringList({"A", "Cat"}));
}

TEST_F(DragSettings, ADropWithoutOneOfOurDragsIsRefused)
{
    const QString path = User("Cat__Soft.f1s", "Soft", "Cat");
    BuildTrees();
    // The right data, but no drag of our trees runs: from another program.
    QMimeData data;
    // The payload is well formed and names a real file of the user tree. What is lacking is a
    // running drag started by one of the trees, so that alone has to lead to the refusals below.
    data.setData(kFormat, SettingsTreeWidget::MakeDragPayload("User", "Cat", "Soft", path));
    const QPoint where = EmptySpace(*user);
    QDragEnterEvent enter(where, Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(user->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent over(where, Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(user->viewport(), &over);
    EXPECT_FALSE(over.isAccepted());
    // Sent although enter and move were refused, since a file could be lost here if the drop
    // handler trusted the data alone.
    QDropEvent drop(QPointF(where), Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(user->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());

    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(UserFiles(), QStringList({"Cat__Soft.f1s"}));
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Cat"}));
}

TEST_F(DragSettings, ADropNamingAnyOtherFileIsRefused)
{
    const QString dragged = User("Cat__Soft.f1s", "Soft", "Cat");
    // A second setting in the same folder and category, so that a path can be wrong while still
    // pointing to a valid user setting.
    const QString sibling = User("Cat__Other.f1s", "Other", "Cat");
    const QString outsideFolder = VorlenTest::TemporaryRoot() + "/outside";
    QDir().mkpath(outsideFolder);
    const QString outside = SettingsFixture::WriteSetting(outsideFolder, "Cat__Soft.f1s", "Soft", "Cat");
    BuildTrees();
    PlayOver(user.get(), {{EmptySpace(*user), true}});

    // Converted to UTF-8 because the rewrites replace bytes in the payload, which holds the path
    // in that encoding.
    const QByteArray draggedPath = dragged.toUtf8();
    // Six ways for the payload to disagree with the dragged item: a file outside the folder, a
    // sibling, a path that climbs out with ".." and comes back, another name, another source tree
    // and a fifth field. Replacing "Soft*!*" touches only the name field, as the path has "Soft"
    // followed by ".f1s".
    const QList<std::function<QByteArray(QByteArray)>> rewrites = {
        [&](QByteArray p) { return p.replace(draggedPath, outside.toUtf8()); },
        [&](QByteArray p) { return p.replace(draggedPath, sibling.toUtf8()); },
        [&](QByteArray p) { return p.replace(draggedPath, (SettingsFixture::UserFolder() + "/../Vorlen/Cat__Other.f1s").toUtf8()); },
        [&](QByteArray p) { return p.replace("Soft*!*", "Other*!*"); },
        [&](QByteArray p) { return p.replace("User*!*", "Factory*!*"); },
        [&](QByteArray p) { return p + "*!*extra"; },
    };
    for (auto const& rewrite : rewrites) {
        rewritePayload = rewrite;
        DragItem(*user, Child(*user, "Cat", "Soft"));
    }
    // One refusal is expected for each rewrite. As dropped collects over all drags, a single
    // accepted one would make the lists differ.
    EXPECT_EQ(dropped, QList<bool>(rewrites.size(), false));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(dragged));
    EXPECT_EQ(UserFiles(), QStringList({"Cat__Other.f1s", "Cat__Soft.f1s"}));
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Cat")), QStringList({"Other", "Soft"}));
    // Mismatched payloads are refused silently, without asking the user or showing an error.
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Unchanged, the same drop goes through.
    rewritePayload = nullptr;
    DragItem(*user, Child(*user, "Cat", "Soft"));
    EXPECT_EQ(dropped.last(), true);
    // The accepted drop takes the setting out of Cat, so its file loses the prefix, while the
    // sibling keeps its name.
    EXPECT_EQ(UserFiles(), QStringList({"Cat__Other.f1s", "Soft.f1s"}));
}

TEST_F(DragSettings, ReplacingAnExistingSettingIsAskedFirst)
{
    // The amounts 5 and 1 tell the two files apart, so reading the user file shows which version
    // it holds.
    Factory("Cat__Soft.f1s", "Soft", "Cat", 5);
    const QString existing = User("Cat__Soft.f1s", "Soft", "Cat", 1);
    BuildTrees();
    PlayOver(user.get(), {{EmptySpace(*user), true}});

    // The answer has to be queued before the drag, because the question comes up while DragItem is
    // still running.
    prompts.messageAnswers.push_back(QMessageBox::No);
    DragItem(*factory, Child(*factory, "Cat", "Soft"));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text,
              " 'Soft' already exists. Would you like to replace it? This operation cannot be undone.");
    // After No the file has to hold the old amount of 1; the item count alone would not reveal an
    // overwrite.
    EXPECT_EQ(ReadSetting(existing).GetParameter<int>(SettingsFixture::amountKey), 1);
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Cat")), QStringList({"Soft"}));

    prompts.messageAnswers.push_back(QMessageBox::Yes);
    DragItem(*factory, Child(*factory, "Cat", "Soft"));
    // After Yes the same path holds the factory's amount of 5, so the existing file was replaced.
    EXPECT_EQ(ReadSetting(existing).GetParameter<int>(SettingsFixture::amountKey), 5);
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Cat")), QStringList({"Soft"})); // replaced, not doubled
}

TEST_F(DragSettings, AMoveThatCannotBeWrittenKeepsTheSetting)
{
    const QString old = User("Cat__Soft.f1s", "Soft", "Cat", 3);
    BuildTrees();
    // Moving the setting out of Cat would write Soft.f1s, and a folder of that name takes the
    // place. The folder inside it keeps it from being empty, so it cannot simply be removed to
    // make room.
    QDir().mkpath(UserFile("Soft.f1s") + "/inside"); // nothing can be written there
    PlayOver(user.get(), {{EmptySpace(*user), true}});
    // The folder counts as something that already exists, so the replace question comes first.
    // Answering Yes is what lets the attempt to write go ahead and fail.
    prompts.messageAnswers.push_back(QMessageBox::Yes);

    DragItem(*user, Child(*user, "Cat", "Soft"));
    // The first message is the question about replacing, the second the report of the failed
    // write.
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[1].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[1].text, "The file could not be written.");
    // The old file may be removed only after the new one has been written; in the other order the
    // failure here would lose the setting.
    EXPECT_EQ(ReadSetting(old).GetParameter<int>(SettingsFixture::amountKey), 3);
    // The tree has to match the files: the item stays in its category and no top-level Soft
    // appears.
    EXPECT_EQ(TopLevelTexts(*user), QStringList({"Cat"}));
    EXPECT_EQ(ChildTexts(TopLevel(*user, "Cat")), QStringList({"Soft"}));
}
