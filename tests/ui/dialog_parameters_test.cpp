// The filter window's parameter flow: edits through real controls reaching
// the map, the modified flag, the title and the preview request; values
// pushed into the controls; the redraw clock's two steps and its cancel with
// an injected clock; the undo list across edits and setting loads.
#include <QSignalSpy>
#include <QSlider>
#include <QCheckBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "support/DialogFixture.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/preview/PreviewView.h"

using namespace DialogTest;

namespace {

// Moves the slider as a drag does (values while moving, the undo step on
// release).
void Drag(IntSliderControl* slider, std::initializer_list<int> values)
{
    QSlider* bar = slider->findChild<QSlider*>();
    ASSERT_NE(bar, nullptr);
    for (int v : values)
        bar->setValue(v);
    QTest::mouseRelease(bar, Qt::LeftButton);
}

int Amount(DialogFixture const& f)
{
    return f.Parameters().GetParameter<int>(amountKey);
}

bool Modified(DialogFixture const& f)
{
    return f.Parameters().GetParameter<bool>(ParameterKeys::Modified);
}

TEST(FilterDialogParameters, AnEditReachesTheMapFlagsTheSettingAndAsksForARedraw)
{
    DialogFixture f;
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 30);
    TestDialog& d = f.Open();
    DialogFixture::LetTreesSettle();
    ASSERT_EQ(Amount(f), 30);
    ASSERT_FALSE(Modified(f));
    ASSERT_NE(d.FactoryTree()->currentItem(), nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen | Factory Default"));
    ASSERT_EQ(d.UndoList().size(), 1);

    d.uiStateKeys.clear();
    f.timerActive = false;
    f.timerStarts.clear();
    Drag(d.slider, {35, 40});
    EXPECT_EQ(Amount(f), 40);
    EXPECT_TRUE(Modified(f));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen | Factory Default (modified)"));
    EXPECT_EQ(d.FactoryTree()->currentItem(), nullptr);
    EXPECT_EQ(d.UserTree()->currentItem(), nullptr);
    EXPECT_EQ(d.uiStateKeys, (QList<int>{amountKey, amountKey}));
    // The stopped timer is started once, by the first edit.
    EXPECT_EQ(f.timerStarts, std::vector<int>{10});
    // The release completed the edit: one snapshot more.
    EXPECT_EQ(d.UndoList().size(), 2);

    // The check box: a click is an edit and a completed one.
    QTest::mouseClick(d.box->Box(), Qt::LeftButton);
    EXPECT_TRUE(f.Parameters().GetParameter<bool>(switchKey));
    EXPECT_EQ(d.UndoList().size(), 3);
}

TEST(FilterDialogParameters, ValuesPushedIntoTheControlsNeverFlagOrAddSnapshots)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    ASSERT_TRUE(d.UndoList().isEmpty()); // nothing was loaded at start
    FilterParametersMap loaded;
    loaded.SetParameter(amountKey, 77);
    loaded.SetParameter(switchKey, true); // the check box reports the shown state
    loaded.SetParameter(ParameterKeys::Modified, true);
    d.uiStateKeys.clear();
    f.Object().UseTheseParameters(loaded);
    EXPECT_EQ(d.slider->findChild<QSlider*>()->value(), 77);
    EXPECT_TRUE(d.box->Box()->isChecked());
    EXPECT_FALSE(Modified(f));
    EXPECT_TRUE(d.UndoList().isEmpty());
    // Every key of the map went through the enable rules, in ascending
    // order (the check box's own report of its shown state comes between).
    const QList<int> keys = f.Parameters().map.keys();
    qsizetype next = 0;
    for (int key : d.uiStateKeys)
        if (next < keys.size() && key == keys[next])
            ++next;
    EXPECT_EQ(next, keys.size());
}

TEST(FilterDialogParameters, TheClockAsksForStepOneAfterTenQuietMillisecondsAndStepTwoAfterFiveHundred)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    f.Tick(1000); // the opening's own request
    QSignalSpy step1(&d, &FilterDialog::FilterStep1);
    QSignalSpy step2(&d, &FilterDialog::FilterStep2);
    QSignalSpy cancel(&d, &FilterDialog::rerunFilterComingSoon);
    // Idle: nothing is asked for.
    f.Tick(1000);
    EXPECT_EQ(step1.count() + step2.count(), 0);

    d.TriggerRedraw(RedrawParametersChanged);
    f.Tick(9);
    EXPECT_EQ(step1.count(), 0); // 9 ms is not more than 9
    f.Tick(1);
    EXPECT_EQ(step1.count(), 1);
    f.Tick(10);
    EXPECT_EQ(step1.count(), 1); // once per quiet period
    f.Advance(479);
    d.RedrawTimerTimeout();
    EXPECT_EQ(step2.count(), 0); // 499 ms
    f.Tick(1);
    EXPECT_EQ(step2.count(), 1);
    f.Tick(1000);
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 1);
    EXPECT_EQ(cancel.count(), 0);

    // A slider moved every 5 ms starts nothing until it pauses.
    step1.clear();
    for (int i = 0; i < 20; ++i) {
        f.Advance(5);
        d.OnUIParameterChanged(amountKey, 40 + i);
        d.RedrawTimerTimeout();
    }
    EXPECT_EQ(step1.count(), 0);
    f.Tick(10);
    EXPECT_EQ(step1.count(), 1);
}

TEST(FilterDialogParameters, AViewChangeCancelsTheRunningPassUnlessAnotherCameJustBefore)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    f.Tick(1000); // the opening's own request
    QSignalSpy step1(&d, &FilterDialog::FilterStep1);
    QSignalSpy cancel(&d, &FilterDialog::rerunFilterComingSoon);
    f.Tick(1000);
    d.TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(cancel.count(), 1);
    f.Advance(5);
    d.TriggerRedraw(RedrawViewChanged); // within 10 ms: no second cancel
    EXPECT_EQ(cancel.count(), 1);
    f.Tick(10);
    EXPECT_EQ(step1.count(), 1); // a new pass after the same settling
    f.Advance(11);
    d.TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(cancel.count(), 2);
    // Unknown reasons do nothing.
    d.TriggerRedraw(RedrawReason(7));
    EXPECT_EQ(cancel.count(), 2);
    // The view's own signal and the pyramid both count as view changes.
    f.Advance(20);
    emit d.View()->geometryChanged(RedrawViewChanged);
    EXPECT_EQ(cancel.count(), 3);
    f.Advance(20);
    d.ForceReloadOfImages();
    EXPECT_EQ(cancel.count(), 4);
}

TEST(FilterDialogParameters, UndoAndRedoStepThroughCompletedEditsOnly)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    Drag(d.slider, {60});
    Drag(d.slider, {60}); // no change: no second snapshot
    EXPECT_EQ(d.UndoList().size(), 1);
    Drag(d.slider, {70});
    Drag(d.slider, {80});
    ASSERT_EQ(d.UndoList().size(), 3);
    EXPECT_EQ(d.UndoPosition(), 0);

    d.Redo(); // at the newest: nothing
    EXPECT_EQ(Amount(f), 80);
    d.Undo();
    EXPECT_EQ(Amount(f), 70);
    EXPECT_EQ(d.slider->findChild<QSlider*>()->value(), 70);
    d.Undo();
    EXPECT_EQ(Amount(f), 60);
    d.Undo(); // at the oldest: nothing
    EXPECT_EQ(Amount(f), 60);
    EXPECT_EQ(d.UndoPosition(), 2);
    d.Redo();
    EXPECT_EQ(Amount(f), 70);
    d.Undo();

    // A new edit after two undos drops the two newer snapshots.
    Drag(d.slider, {65});
    ASSERT_EQ(d.UndoList().size(), 2);
    EXPECT_EQ(d.UndoList().at(0).GetParameter<int>(amountKey), 60);
    EXPECT_EQ(d.UndoList().at(1).GetParameter<int>(amountKey), 65);
    d.Redo();
    EXPECT_EQ(Amount(f), 65);
    // Restoring a snapshot adds none, and the tree's reload afterwards adds
    // none while the values are those of the snapshot.
    d.Undo();
    d.AddStepToUndoStack();
    EXPECT_EQ(d.UndoList().size(), 2);
}

TEST(FilterDialogParameters, UndoBackToALoadedSettingClearsModifiedAndSelectsItAgain)
{
    DialogFixture f;
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 30);
    DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Strong"), QStringLiteral("Looks"), 90);
    TestDialog& d = f.Open();
    DialogFixture::LetTreesSettle();
    ASSERT_EQ(d.UndoList().size(), 1);
    // Loading another setting from the tree is one undo step.
    d.FactoryTree()->SelectSetting(QStringLiteral("Looks"), QStringLiteral("Strong"), true, false);
    DialogFixture::LetTreesSettle();
    ASSERT_EQ(Amount(f), 90);
    ASSERT_EQ(d.UndoList().size(), 2);
    Drag(d.slider, {95});
    ASSERT_TRUE(Modified(f));
    EXPECT_TRUE(d.windowTitle().endsWith(QStringLiteral(" (modified)")));
    EXPECT_EQ(d.FactoryTree()->currentItem(), nullptr);

    d.Undo();
    EXPECT_EQ(Amount(f), 90);
    EXPECT_FALSE(Modified(f));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen | Looks | Strong"));
    DialogFixture::LetTreesSettle();
    ASSERT_NE(d.FactoryTree()->currentItem(), nullptr);
    EXPECT_EQ(d.FactoryTree()->currentItem()->text(0), QStringLiteral("Strong"));
    EXPECT_EQ(d.UndoList().size(), 3); // the reload from the file added nothing

    d.Undo();
    EXPECT_EQ(Amount(f), 30);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(d.FactoryTree()->currentItem()->text(0), QStringLiteral("Factory Default"));

    // Redo to the modified state: highlighted, then not left selected.
    d.Redo();
    d.Redo();
    EXPECT_EQ(Amount(f), 95);
    EXPECT_TRUE(Modified(f));
    EXPECT_TRUE(d.windowTitle().endsWith(QStringLiteral(" (modified)")));
    DialogFixture::LetTreesSettle();
    EXPECT_TRUE(d.FactoryTree()->selectedItems().isEmpty());
    EXPECT_EQ(Amount(f), 95);
}

TEST(FilterDialogParameters, NoTwoEqualSnapshotsInARow)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    Drag(d.slider, {20});
    ASSERT_EQ(d.UndoList().size(), 1);
    // A saved state (not modified) is a new snapshot...
    f.Parameters().SetParameter(ParameterKeys::Modified, false);
    d.AddStepToUndoStack();
    ASSERT_EQ(d.UndoList().size(), 2);
    // ...but a modified flag that a restore left invalid reads as false:
    // the same state.
    f.Parameters().SetParameter(ParameterKeys::Modified, QVariant());
    d.AddStepToUndoStack();
    EXPECT_EQ(d.UndoList().size(), 2);

    Drag(d.slider, {30});
    d.Undo();
    ASSERT_EQ(d.UndoPosition(), 1);
    // A new state after the undo replaces the redo step.
    f.Parameters().SetParameter(amountKey, 25);
    d.AddStepToUndoStack();
    EXPECT_EQ(d.UndoList().size(), 3);
    EXPECT_EQ(d.UndoPosition(), 0);
    for (qsizetype i = 1; i < d.UndoList().size(); ++i)
        EXPECT_FALSE(d.UndoList().at(i) == d.UndoList().at(i - 1));
}

} // namespace
