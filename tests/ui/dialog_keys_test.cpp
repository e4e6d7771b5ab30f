// The filter window's buttons, toolbar and keys: the command buttons for one
// and for several files, the toolbar's items, the three tools, the zoom field
// and split modes, the show-original button, every shortcut, and the
// application-wide key filter (tool letters, setting stepping, the space bar
// and the modifier keys that reach the preview view).
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "support/DialogFixture.h"
#include "support/ScriptedPrompts.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/SliderControl.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ZoomLineEdit.h"

using namespace DialogTest;

namespace {

// Drives the filter dialog with clicks, key events and direct calls, then checks the effect on the
// parameter map, the preview scene and the preview view. The keyboard tests start from an
// ActiveDialog, which needs its factory settings written before the dialog opens; the button and
// most toolbar tests open a bare DialogFixture. Keys arrive by two routes: QTest's clicks, which
// also trigger shortcuts, and SendKey, which hands one event to a chosen receiver. Tests that load
// a setting through the trees let these settle before they read the amount.
int Amount(DialogFixture const& f)
{
    return f.Parameters().GetParameter<int>(amountKey);
}

// Reads the flag kept by the application object. The dialog's SpaceBarHeld and the preview's
// ShowOriginal are separate states, so the space bar tests check them next to this one.
bool SpaceDown()
{
    return BaseGraphicsApplication::Instance()->spaceKeyDown;
}

// Sends a key event to a receiver as the window system delivers it.
bool SendKey(QWidget* receiver, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false)
{
    // Letters are turned into lower-case text by their offset from Key_A: Key_H is 7 further on,
    // and 'a' + 7 is 'h'. With any modifier, Shift included, a letter carries no text.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ")
                         : (key >= Qt::Key_A && key <= Qt::Key_Z && modifiers == Qt::NoModifier)
                             ? QString(QChar(u'a' + (key - Qt::Key_A)))
                             : QString();
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    // Delivery is synchronous and passes the application's event filters before the receiver, so
    // the caller can check the result at once.
    QCoreApplication::sendEvent(receiver, &event);
    // A key event starts out accepted, so this is also true when a filter swallows the key before
    // a widget sees it. It is false only if the key was left ignored.
    return event.isAccepted();
}

// A shown, active dialog with the focus on the factory tree.
struct ActiveDialog
{
    explicit ActiveDialog(Options options = Options()) : f(options)
    {
        // The amounts 40, 60 and 70 all differ, so a test can tell from the amount alone which
        // setting is loaded. "Factory Default" is the one loaded at the start, which is why tests
        // begin at 40.
        DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("Factory Default"), QString(), 40);
        DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("B"), QString(), 60);
        DialogFixture::WriteSetting(DialogFixture::FactoryFolder(), QStringLiteral("C"), QString(), 70);
        // Opened only after the three settings are written, so that the dialog finds them when it
        // starts.
        d = &f.Open();
        d->show();
        d->activateWindow();
        // A constructor cannot use the ASSERT macros, because they return a value-less return
        // statement from the function. A failed wait is therefore recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        d->FactoryTree()->setFocus();
        DialogFixture::LetTreesSettle();
    }
    // The fixture is declared first and lives as long as this struct; the pointer below refers to
    // the dialog that its Open returned.
    DialogFixture f;
    TestDialog* d = nullptr;
};

// The fixture's file count is left untouched, which gives the layout with two buttons.
// ApplyToRestButton is then null, so code shared by both layouts has to test it before use.
TEST(FilterDialogButtons, OneFileGivesOkAndCancel)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    EXPECT_EQ(d.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(d.OkButton()->toolTip(), QStringLiteral("Applies the filter with the current settings."));
    EXPECT_TRUE(d.OkButton()->isDefault());
    EXPECT_EQ(d.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(d.CancelButton()->toolTip(), QStringLiteral("Cancels the filter and closes the preview window."));
    EXPECT_EQ(d.ApplyToRestButton(), nullptr);
    EXPECT_EQ(d.CancelButton()->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    d.OkButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(FilterDialogButtons, SeveralFilesGiveApplyAndNextApplyToRestAndCancel)
{
    DialogFixture f;
    // Set before Open, because the button texts, the tooltips and the existence of the third
    // button all depend on this count.
    f.host.numberOfFiles = 2;
    TestDialog& d = f.Open();
    // Qt reads a single ampersand in a button text as a shortcut mark, so the doubled one is what
    // shows as "Apply & Next".
    EXPECT_EQ(d.OkButton()->text(), QStringLiteral("Apply && Next"));
    EXPECT_EQ(d.OkButton()->toolTip(),
              QStringLiteral("Applies the current setting to the current image and loads the next image."));
    ASSERT_NE(d.ApplyToRestButton(), nullptr);
    EXPECT_EQ(d.ApplyToRestButton()->text(), QStringLiteral("Apply to Rest"));
    EXPECT_EQ(d.ApplyToRestButton()->toolTip(),
              QStringLiteral("Apply the current setting to this and the rest of the images."));
    EXPECT_EQ(d.CancelButton()->toolTip(),
              QStringLiteral("Cancels the filter and closes the preview window.  All previous work will be lost."));
    EXPECT_EQ(d.CancelButton()->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    // Top to bottom: Apply && Next, Apply to Rest, Cancel.
    EXPECT_LT(d.OkButton()->y(), d.ApplyToRestButton()->y() + 1);
    // Until the dialog is shown its layout may not have placed the buttons, so the check above
    // lets both have the same y. Once the events are processed the order must be strict.
    d.show();
    QCoreApplication::processEvents();
    EXPECT_LT(d.OkButton()->y(), d.ApplyToRestButton()->y());
    EXPECT_LT(d.ApplyToRestButton()->y(), d.CancelButton()->y());
    d.CancelButton()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(FilterDialogToolbar, HoldsTheToolsZoomSplitOriginalAndHelpInOrder)
{
    Options options;
    options.inPreviewControls = true;
    DialogFixture f(options);
    TestDialog& d = f.Open();
    QToolBar* bar = d.ToolBar();
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("ToolBar"));
    EXPECT_EQ(bar->iconSize(), QSize(24, 24));
    QStringList items;
    for (QAction* action : bar->actions()) {
        // Buttons and fields are recognised by pointer. A plain action has a tool button made by
        // the toolbar, which matches none of them, so its own text is listed: that is how "1:1"
        // and "Fit" come out.
        if (action->isSeparator())
            items << QStringLiteral("-");
        else if (QWidget* w = bar->widgetForAction(action))
            items << (w == d.HandButton()        ? QStringLiteral("hand")
                      : w == d.ZoomButton()      ? QStringLiteral("zoom")
                      : w == d.InPreviewButton() ? QStringLiteral("in-preview")
                      : w == d.ZoomCombo()       ? QStringLiteral("zoom field")
                      : w == d.SplitModeCombo()  ? QStringLiteral("split")
                      : w == d.OriginalButton()  ? QStringLiteral("original")
                      : w == d.HelpButton()      ? QStringLiteral("help")
                                                 : action->text());
    }
    EXPECT_EQ(items, (QStringList{"hand", "zoom", "in-preview", "-", "1:1", "Fit", "zoom field", "-", "split",
                                  "original", "-", "help"}));
    QStringList zooms;
    for (int i = 0; i < d.ZoomCombo()->count(); ++i)
        zooms << d.ZoomCombo()->itemText(i);
    EXPECT_EQ(zooms, (QStringList{"12.5%", "25%", "50%", "75%", "100%", "200%", "400%", "800%", "1600%", "3200%"}));
    // With NoInsert a typed zoom such as 150 is used without becoming an eleventh entry in the
    // list.
    EXPECT_EQ(d.ZoomCombo()->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(d.ZoomCombo()->lineEdit(), d.ZoomEdit());
    EXPECT_EQ(d.SplitModeCombo()->count(), 5);
    // Without a focus policy, a click on this combo leaves the keyboard focus with the widget that
    // had it.
    EXPECT_EQ(d.SplitModeCombo()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(d.ActualPixelsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+0")));
    EXPECT_EQ(d.FitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+0")));
    QStringList menu;
    for (QAction* action : d.ViewContextMenu()->actions())
        menu << action->text();
    EXPECT_EQ(menu, (QStringList{"Fit", "1:1", "Zoom In", "Zoom Out"}));
    // The filter has in-preview controls: the dialog opens with that tool.
    EXPECT_EQ(d.CurrentTool(), 1);
    EXPECT_TRUE(d.InPreviewButton()->isChecked());
    EXPECT_EQ(d.View()->CurrentTool(), PreviewView::InPreviewTool);
}

TEST(FilterDialogToolbar, TheToolButtonsActAsOneRadioGroup)
{
    Options options;
    options.inPreviewControls = true;
    DialogFixture f(options);
    TestDialog& d = f.Open();
    struct Step
    {
        QToolButton* button;
        int tool;
        int viewTool;
    };
    // The last step clicks the button that is already checked. A lone checkable button would
    // switch off there; in the group it has to stay on and keep its tool.
    for (Step s : {Step{d.ZoomButton(), 2, PreviewView::ZoomInTool}, Step{d.HandButton(), 0, PreviewView::HandTool},
                   Step{d.InPreviewButton(), 1, PreviewView::InPreviewTool},
                   Step{d.InPreviewButton(), 1, PreviewView::InPreviewTool}}) {
        s.button->click();
        EXPECT_EQ(d.CurrentTool(), s.tool);
        EXPECT_EQ(d.View()->CurrentTool(), s.viewTool);
        // The sum proves that exactly one button is checked, and the check after it that it is the
        // one just clicked.
        const int checked = int(d.HandButton()->isChecked()) + int(d.ZoomButton()->isChecked()) +
                            int(d.InPreviewButton()->isChecked());
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(s.button->isChecked());
    }
}

TEST(FilterDialogToolbar, ZoomFieldSplitModeAndOriginalReachThePreview)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    Preview* preview = d.PreviewScene();
    // Choosing "50%" from the list.
    d.ZoomCombo()->setCurrentIndex(2);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand. Index 2 is "50%", hence the factor 0.5.
    emit d.ZoomCombo()->activated(2);
    EXPECT_DOUBLE_EQ(preview->ZoomFactor(), 0.5);
    // Typing 150 and Return.
    d.ZoomEdit()->setFocus();
    // Selecting everything lets the typed digits replace the shown zoom instead of being added to
    // it. The number is read as a percentage even without a sign: 150 gives 1.5.
    d.ZoomEdit()->selectAll();
    QTest::keyClicks(d.ZoomEdit(), QStringLiteral("150"));
    QTest::keyClick(d.ZoomEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(preview->ZoomFactor(), 1.5);
    EXPECT_TRUE(d.isVisible()); // Return did not reach the OK button
    // The field shows the view's zoom whenever the view changes it.
    d.View()->setZoomLevel(0.25);
    EXPECT_EQ(d.ZoomEdit()->text(), QStringLiteral("25.00 %"));

    // The combo's index is itself the split mode. The values take a middle entry, the last of the
    // five and the first, and setCurrentIndex alone is enough to reach the preview.
    for (int mode : {2, 4, 0}) {
        d.SplitModeCombo()->setCurrentIndex(mode);
        EXPECT_EQ(preview->SplitMode(), mode);
    }
    // The mouse wheel over either combo changes nothing.
    for (QComboBox* combo : {static_cast<QComboBox*>(d.SplitModeCombo()), static_cast<QComboBox*>(d.ZoomCombo())}) {
        const int index = combo->currentIndex();
        const QPointF centre(combo->width() / 2.0, combo->height() / 2.0);
        // An angle delta of -120 is one wheel notch downwards, which moves an ordinary combo box
        // to its next entry. The split combo stands at 0 after the loop above, so it would have
        // room to move.
        QWheelEvent wheel(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(combo, &wheel);
        EXPECT_EQ(combo->currentIndex(), index);
    }
    // Press and release are sent apart because the original is shown only while the button is
    // held.
    QTest::mousePress(d.OriginalButton(), Qt::LeftButton);
    EXPECT_TRUE(preview->ShowOriginal());
    QTest::mouseRelease(d.OriginalButton(), Qt::LeftButton);
    EXPECT_FALSE(preview->ShowOriginal());
}

TEST(FilterDialogKeys, UndoRedoNeutralLastSaveAndPreferencesShortcuts)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    DialogFixture& f = a.f;
    ASSERT_EQ(Amount(f), 40);
    // Stands in for a control's edit. The call after it completes the edit as an undo step, so the
    // list holds 40 from the loaded setting and then 45, and undo and redo move between the two.
    d.OnUIParameterChanged(amountKey, 45);
    d.AddStepToUndoStack();
    QWidget* focus = d.FactoryTree();
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Amount(f), 40);
    QTest::keyClick(focus, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Amount(f), 45);
    // Control+Z typed in the zoom field undoes the dialog's step.
    d.ZoomEdit()->setFocus();
    // A line edit normally uses this key to undo its own typing, so the amount going back to 40
    // shows that the dialog gets the key first.
    QTest::keyClick(d.ZoomEdit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Amount(f), 40);
    QTest::keyClick(d.ZoomEdit(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Amount(f), 45);

    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_R, Qt::ControlModifier);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(f), 40);

    d.OnUIParameterChanged(amountKey, 47);
    d.SaveSettings(true); // as a commit stores "last used"
    // An unsaved value that differs from the stored one: if the next key did nothing the amount
    // would stay 12, so 47 can only come from the saved settings.
    d.OnUIParameterChanged(amountKey, 12);
    QTest::keyClick(focus, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(Amount(f), 47);

    // The recorder has to exist before the keys that open dialogs. Its lists add up over the whole
    // test, so the second dialog makes the count 2, not 1.
    ScriptedPrompts prompts;
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.dialogTitles.size(), 1); // the setting's name is asked for
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(prompts.dialogTitles.size(), 2); // the preferences
    QTest::keyClick(focus, Qt::Key_Slash, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_F1);
    EXPECT_EQ(prompts.messages.size(), 2); // no manual installed: two warnings
}

TEST(FilterDialogKeys, UndoAndRedoActOnlyWithTheFocusInsideTheDialog)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    d.OnUIParameterChanged(amountKey, 45);
    // Leaves a real step to undo, from 45 back to 40. Without it an unchanged amount would prove
    // nothing about the undo key.
    d.AddStepToUndoStack();
    // The toolbar's buttons take no focus; with no focus widget in the
    // dialog the undo key does nothing, the window keys still work.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(&d, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Amount(a.f), 45);
    // The window's keys act without a focus widget.
    QTest::keyClick(&d, Qt::Key_R, Qt::ControlModifier);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(a.f), 40);
}

TEST(FilterDialogKeys, TheZoomKeysWorkAnywhereInTheWindow)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    Preview* preview = d.PreviewScene();
    QWidget* focus = d.FactoryTree();
    d.View()->setZoomLevel(1.0);
    QTest::keyClick(focus, Qt::Key_Equal, Qt::ControlModifier);
    // The factor is remembered rather than written as a number, since the test needs only three
    // things: the step enlarges, Control+Minus reverses it exactly, and Control+Plus gives the
    // same step as Control+Equal.
    const double in = preview->ZoomFactor();
    EXPECT_GT(in, 1.0);
    QTest::keyClick(focus, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->ZoomFactor(), 1.0);
    QTest::keyClick(focus, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->ZoomFactor(), in);
    QTest::keyClick(focus, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(preview->ZoomFactor(), 1.0);
    d.View()->setZoomLevel(4.0);
    QTest::keyClick(focus, Qt::Key_0, Qt::ControlModifier);
    EXPECT_LT(preview->ZoomFactor(), 4.0); // fit: the whole small image
}

TEST(FilterDialogKeys, ToolLettersSwitchOutsideTextFieldsAndOnlyWithoutModifiers)
{
    Options options;
    options.inPreviewControls = true;
    ActiveDialog a(options);
    TestDialog& d = *a.d;
    QWidget* tree = d.FactoryTree();
    EXPECT_TRUE(SendKey(tree, QEvent::KeyPress, Qt::Key_Z));
    EXPECT_EQ(d.CurrentTool(), 2);
    SendKey(tree, QEvent::KeyPress, Qt::Key_H);
    EXPECT_EQ(d.CurrentTool(), 0);
    SendKey(tree, QEvent::KeyPress, Qt::Key_A);
    EXPECT_EQ(d.CurrentTool(), 1);
    // The in-preview tool (1) is current here, so a Shift+Z taken for a plain Z would show up as
    // tool 2.
    SendKey(tree, QEvent::KeyPress, Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(d.CurrentTool(), 1);

    // Typed into a text field, the letters are text.
    QLineEdit field(&d);
    // Both fields are locals with the dialog as parent. They are destroyed before the ActiveDialog
    // declared above them and leave its child list then, so the dialog does not delete them a
    // second time.
    QTextEdit text(&d);
    field.show();
    text.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("hza"));
    EXPECT_EQ(field.text(), QStringLiteral("hza"));
    text.setFocus();
    QTest::keyClicks(&text, QStringLiteral("zh"));
    EXPECT_EQ(text.toPlainText(), QStringLiteral("zh"));
    EXPECT_EQ(d.CurrentTool(), 1);
}

TEST(FilterDialogKeys, CommaAndPeriodStepTheFactorySettingsExceptInValueBoxes)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    // Uncategorised settings in text order: B, C, Factory Default.
    d.FactoryTree()->SelectSetting(QString(), QStringLiteral("B"), true, false);
    DialogFixture::LetTreesSettle();
    ASSERT_EQ(Amount(a.f), 60);
    QWidget* tabs = d.TabWidgetOf();
    // The tab widget is neither a tree nor a value box, so the step must come from the key filter.
    // Period goes from B (60) to C (70), and the comma below goes back to 60.
    EXPECT_TRUE(SendKey(tabs, QEvent::KeyPress, Qt::Key_Period));
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(a.f), 70);
    SendKey(tabs, QEvent::KeyPress, Qt::Key_Comma);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(a.f), 60);
    // Auto-repeats are swallowed without stepping.
    SendKey(tabs, QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, true);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(a.f), 60);
    // In a spin box or a combo box they reach the box.
    QSpinBox* spin = d.slider->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    SendKey(spin, QEvent::KeyPress, Qt::Key_Period);
    SendKey(d.SplitModeCombo(), QEvent::KeyPress, Qt::Key_Comma);
    DialogFixture::LetTreesSettle();
    EXPECT_EQ(Amount(a.f), 60);
}

TEST(FilterDialogKeys, HoldingSpaceShowsTheOriginalUntilReleased)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    Preview* preview = d.PreviewScene();
    QWidget* tree = d.FactoryTree();
    EXPECT_TRUE(SendKey(tree, QEvent::KeyPress, Qt::Key_Space));
    EXPECT_TRUE(preview->ShowOriginal());
    EXPECT_TRUE(SpaceDown());
    EXPECT_TRUE(d.SpaceBarHeld());
    // Auto-repeats are swallowed and change nothing.
    EXPECT_TRUE(SendKey(tree, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, true));
    EXPECT_TRUE(SendKey(tree, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, true));
    EXPECT_TRUE(preview->ShowOriginal());
    EXPECT_TRUE(SendKey(tree, QEvent::KeyRelease, Qt::Key_Space));
    EXPECT_FALSE(preview->ShowOriginal());
    EXPECT_FALSE(SpaceDown());

    // In a text field Space is text.
    QLineEdit field(&d);
    field.show();
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_Space);
    EXPECT_EQ(field.text(), QStringLiteral(" "));
    EXPECT_FALSE(preview->ShowOriginal());
}

TEST(FilterDialogKeys, TheSpaceBarIsNeverLeftHeld)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    Preview* preview = d.PreviewScene();
    // Released in a text field.
    QLineEdit field(&d);
    field.show();
    SendKey(d.FactoryTree(), QEvent::KeyPress, Qt::Key_Space);
    ASSERT_TRUE(SpaceDown());
    // The press went to the tree but the release goes to a text field, where Space is otherwise
    // plain text. The hold must end all the same, in the application's flag, the preview and the
    // dialog.
    SendKey(&field, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(SpaceDown());
    EXPECT_FALSE(preview->ShowOriginal());
    EXPECT_FALSE(d.SpaceBarHeld());

    // The window losing activation.
    SendKey(d.FactoryTree(), QEvent::KeyPress, Qt::Key_Space);
    ASSERT_TRUE(SpaceDown());
    // No key release is sent here: a window that loses activation may never receive it, so the
    // deactivation itself has to end the hold.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&d, &deactivate);
    EXPECT_FALSE(SpaceDown());
    EXPECT_FALSE(preview->ShowOriginal());
}

TEST(FilterDialogKeys, ControlAndAltReachThePreviewViewWhereverTheFocusIs)
{
    ActiveDialog a;
    TestDialog& d = *a.d;
    ASSERT_EQ(d.View()->CurrentTool(), PreviewView::HandTool);
    // CurrentTool is the tool the user chose, while CurrentMode is what applies at the moment.
    // Control turns the hand into zoom in and Alt into zoom out, and each release brings the hand
    // back.
    SendKey(d.FactoryTree(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(d.View()->CurrentMode(), PreviewView::ZoomInTool);
    SendKey(d.FactoryTree(), QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(d.View()->CurrentMode(), PreviewView::HandTool);
    SendKey(d.TabWidgetOf(), QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(d.View()->CurrentMode(), PreviewView::ZoomOutMode);
    SendKey(d.TabWidgetOf(), QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_EQ(d.View()->CurrentMode(), PreviewView::HandTool);
}

} // namespace
