// Slider controls and their number field: the value flow between slider,
// field and parameters, click-to-position, snapping and the centre line of
// symmetric ranges, the double-click reset, typing and its limits, Shift
// steps, the wheel left to the page, and undo keys handed to the dialog.
#include <QApplication>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/ControlHarness.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/controls/SliderControl.h"
#include "vorlen/VorlenParameters.h"

namespace {

// Drives one IntSliderControl with synthetic mouse, key, wheel and focus events and checks that
// slider, number field, stored parameter and undo record agree afterwards. A fixture test calls
// Make first, because control and other are null until then. Edits flow from the widgets through
// the harness, which keeps the reported edits, counts the undo signals and holds the parameters.
// Pixel positions are taken from the style's groove rectangle, so the clicks follow the layout
// instead of fixed coordinates. The centre line test and the IntLineEdit test build their own
// widgets.
class SliderTest : public ::testing::Test
{
protected:
    // A window holding one control and a second focusable field.
    IntSliderControl* Make(int minimum, int maximum, int key = VorlenKeys::Amount)
    {
        // The layout hands both widgets to the window, which deletes them; the raw pointers in the
        // fixture own nothing.
        auto* layout = new QVBoxLayout(&window);
        control = new IntSliderControl(key, QStringLiteral("Amount"), QStringLiteral("How much"), minimum, maximum);
        control->setMinimumWidth(260);
        layout->addWidget(control);
        other = new QLineEdit;
        layout->addWidget(other);
        harness.Wire(control);
        window.show();
        // Focus and groove geometry are dependable only once the window is exposed and laid out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The start is the middle of the range: 50 for 0 to 100, 60 for 20 to 100, 0 for -100 to
        // 100. Showing a value reports no edit, so the stored parameter has to be set separately
        // on the next line.
        control->SetValueWithKey(key, (minimum + maximum) / 2);
        harness.Parameters().SetParameter(key, (minimum + maximum) / 2);
        // The tests compare absolute counts, so whatever the setup recorded has to be dropped
        // here, after the last setup step.
        harness.Forget();
        return control;
    }

    // The option is filled in by hand because QSlider::initStyleOption is protected. The result is
    // in the slider's own coordinates, as QTest's mouse functions expect.
    QRect Groove() const
    {
        QStyleOptionSlider option;
        option.initFrom(control->Slider());
        option.orientation = Qt::Horizontal;
        option.minimum = control->Slider()->minimum();
        option.maximum = control->Slider()->maximum();
        // A style may shift the groove to make room for tick marks, so this has to match the real
        // slider.
        option.tickPosition = control->Slider()->tickPosition();
        return control->Slider()->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove,
                                                          control->Slider());
    }
    // The x is the integer mean of the inclusive edges: left 5 and width 200 give right 204 and x
    // 104.
    QPoint GrooveCentre() const { return QPoint((Groove().left() + Groove().right()) / 2, Groove().center().y()); }

    // Declared before the window and therefore destroyed after it: the wired control dies with the
    // window while the harness still exists.
    ControlHarness harness;
    QWidget window;
    IntSliderControl* control = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(SliderTest, ValuesShownSilentlyAndOtherKeysIgnored)
{
    Make(0, 100);
    // The spies sit on the control itself, so a signal is counted whatever the harness does with
    // it.
    QSignalSpy changed(control, &ParameterControl::ValueChanged);
    QSignalSpy undo(control, &SliderControl::AddUndoStep);
    control->SetValueWithKey(VorlenKeys::Amount, 73);
    EXPECT_EQ(control->Slider()->value(), 73);
    EXPECT_EQ(control->NumberField()->value(), 73);
    // A key the control does not own must leave the 73 from the previous call in place.
    control->SetValueWithKey(VorlenKeys::Zoom, 12);
    EXPECT_EQ(control->Slider()->value(), 73);
    control->SetValueWithKey(VorlenKeys::Amount, 250); // clamped by both widgets
    EXPECT_EQ(control->Slider()->value(), 100);
    EXPECT_EQ(control->NumberField()->value(), 100);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(control->GetKeys(), QVector<int>{VorlenKeys::Amount});
}

TEST_F(SliderTest, ClickPutsTheHandleUnderThePointerAndReleaseEndsTheEdit)
{
    Make(0, 100);
    CustomSlider* slider = control->Slider();
    const QRect groove = Groove();
    // Three quarters along a range of 0 to 100 is about 75; the tolerance below absorbs the
    // difference between groove pixels and slider values.
    const QPoint at(groove.left() + groove.width() * 3 / 4, groove.center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    // The later checks compare with this value rather than with 75, so they stay exact whatever
    // the style's pixel mapping gives.
    const int pressed = slider->value();
    EXPECT_NEAR(pressed, 75, 4);
    // The press already moves the handle, but the undo step must wait for the release.
    EXPECT_EQ(harness.undoSignals, 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    EXPECT_EQ(slider->value(), pressed);
    EXPECT_EQ(control->NumberField()->value(), pressed);
    // A fatal check, because back() on an empty container is undefined.
    ASSERT_FALSE(harness.edits.empty());
    EXPECT_EQ(harness.edits.back().key, VorlenKeys::Amount);
    EXPECT_EQ(harness.edits.back().value, QVariant(pressed));
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::Amount), pressed);
    EXPECT_EQ(harness.UndoSteps(), 1);
    // The field took the focus with its text selected, ready for typing.
    EXPECT_TRUE(control->NumberField()->hasFocus());
    EXPECT_EQ(control->NumberField()->Editor()->selectedText(), QString::number(pressed));
}

// The range of 20 to 100 leaves out 0, so the reset value is clamped to 20. The first click lands
// near 20 + 0.75 * 80 = 80, well away from both the start value 60 and the reset value.
TEST_F(SliderTest, DoubleClickResetsToZeroClampedWithTwoUndoSteps)
{
    Make(20, 100);
    CustomSlider* slider = control->Slider();
    const QPoint at(Groove().left() + Groove().width() * 3 / 4, Groove().center().y());
    // What a double-click delivers: press, release, double-click, release.
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    EXPECT_GT(slider->value(), 60);
    EXPECT_EQ(harness.undoSignals, 1);
    QTest::mouseDClick(slider, Qt::LeftButton, {}, at);
    // The reset happens on the double-click itself; its undo step comes only with the release that
    // follows.
    EXPECT_EQ(slider->value(), 20);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    EXPECT_EQ(control->NumberField()->value(), 20);
    EXPECT_EQ(harness.undoSignals, 2);
    EXPECT_EQ(harness.UndoSteps(), 2); // the clicked position, then 20
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::Amount), 20);
}

TEST_F(SliderTest, SymmetricRangeSnapsToZeroNearTheCentre)
{
    Make(-100, 100, VorlenKeys::Twist);
    CustomSlider* slider = control->Slider();
    const QPoint centre = GrooveCentre();
    // One fifth along -100 to 100 is about -60, clearly outside the snapping zone, so the drag has
    // to enter it from the left.
    const QPoint start(Groove().left() + Groove().width() / 5, centre.y());
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    EXPECT_LT(slider->value(), -40);
    // The zone reaches 4 pixels to either side of the centre. The move to 5 below must leave it,
    // and the move back to -1 must snap again within the same drag.
    for (int dx : {-4, -2, 0, 3, 4}) {
        QTest::mouseMove(slider, centre + QPoint(dx, 0));
        EXPECT_EQ(slider->value(), 0) << dx;
    }
    QTest::mouseMove(slider, centre + QPoint(5, 0));
    EXPECT_NE(slider->value(), 0);
    QTest::mouseMove(slider, centre + QPoint(-1, 0));
    EXPECT_EQ(slider->value(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, centre + QPoint(-1, 0));
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::Twist), 0);
    // The whole drag, in and out of the zone, counts as one edit that ends at the release.
    EXPECT_EQ(harness.undoSignals, 1);
}

// Zero lies at the left end of this range, so a handle dragged to the middle has to read about 50
// and not be pulled to 0.
TEST_F(SliderTest, OneSidedRangeNeverSnaps)
{
    Make(0, 100);
    CustomSlider* slider = control->Slider();
    const QPoint centre = GrooveCentre();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(Groove().left() + 10, centre.y()));
    QTest::mouseMove(slider, centre);
    EXPECT_NEAR(slider->value(), 50, 3);
    EXPECT_NE(slider->value(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, centre);
}

TEST_F(SliderTest, CentreLineOnlyForSymmetricRanges)
{
    for (auto [minimum, maximum, line] : {std::tuple{-100, 100, true}, std::tuple{0, 100, false}}) {
        IntSliderControl c(VorlenKeys::Twist, QString(), QString(), minimum, maximum);
        // This control sits in no layout and is never shown, so it needs an explicit size before
        // grab() renders it.
        c.resize(240, c.sizeHint().height());
        c.SetValueWithKey(VorlenKeys::Twist, maximum); // handle out of the way
        const QImage picture = c.Slider()->grab().toImage();
        const int x = c.Slider()->width() / 2;
        // The last row compared follows from the slider's height: 33 gives 20 / 4 + 5 = 10, so
        // rows 8 to 10 are checked. The height must be at least 25 for the loop to reach a row.
        const int y1 = (c.Slider()->height() - 13) / 4 + 5;
        for (int y = 8; y <= y1; ++y)
            EXPECT_EQ(picture.pixelColor(x, y) == QColor(Qt::black), line) << minimum << " y " << y;
    }
}

TEST_F(SliderTest, TypingMovesTheSliderAndReturnReportsOnce)
{
    Make(0, 100);
    IntSpinBox* field = control->NumberField();
    field->setFocus();
    // With the old text selected, the typed digits replace the 50 instead of being added to it.
    field->Editor()->selectAll();
    QTest::keyClicks(field->Editor(), QStringLiteral("45"));
    EXPECT_EQ(control->Slider()->value(), 45);
    // Typing only moves the slider; the edit and its undo step are held back until Return.
    EXPECT_TRUE(harness.edits.empty());
    EXPECT_EQ(harness.undoSignals, 0);
    QTest::keyClick(field->Editor(), Qt::Key_Return);
    ASSERT_EQ(harness.edits.size(), 1u);
    EXPECT_EQ(harness.edits[0].value, QVariant(45));
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::Amount), 45);
    EXPECT_EQ(harness.UndoSteps(), 1);
}

TEST_F(SliderTest, EmptiedFieldLosingFocusGivesTheMinimum)
{
    Make(20, 100);
    IntSpinBox* field = control->NumberField();
    field->setFocus();
    field->Editor()->selectAll();
    // Backspace removes the whole selection, so the field is truly empty and not merely showing a
    // low number.
    QTest::keyClick(field->Editor(), Qt::Key_Backspace);
    EXPECT_EQ(field->Editor()->text(), QString());
    EXPECT_EQ(control->Slider()->value(), 20); // the empty text reads as 0, clamped
    // Moving the focus to the second field is what commits the edit; no Return is sent.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(field->value(), 20);
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::Amount), 20);
    EXPECT_EQ(harness.UndoSteps(), 1);
}

// The values run 50, 60 with Shift+Up, 59 with Down, 49 with PageDown and 59 with Shift+PageUp.
// The last step shows that Shift does not enlarge a page step beyond ten.
TEST_F(SliderTest, ShiftStepsByTenAndArrowKeysEndAnEdit)
{
    Make(0, 100); // starts at 50
    IntSpinBox* field = control->NumberField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(field->value(), 60);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->value(), 59);
    QTest::keyClick(field, Qt::Key_PageDown);
    EXPECT_EQ(field->value(), 49);
    QTest::keyClick(field, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(field->value(), 59);
    EXPECT_EQ(control->Slider()->value(), 59);
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::Amount), 59);
    EXPECT_EQ(harness.undoSignals, 4); // one per key release
    EXPECT_EQ(harness.UndoSteps(), 4);

    // A click on the up arrow with Shift held steps by ten and ends an edit.
    QStyleOptionSpinBox option;
    option.initFrom(field);
    option.subControls = QStyle::SC_SpinBoxUp;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect up = field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, field);
    // If the style gave no up button, the click below would miss it and the failure would look
    // like a stepping error.
    ASSERT_FALSE(up.isEmpty());
    QTest::mouseClick(field, Qt::LeftButton, Qt::ShiftModifier, up.center());
    EXPECT_EQ(field->value(), 69);
    EXPECT_EQ(harness.UndoSteps(), 5);
}

// A wheel turn is left unaccepted by slider, field and control, so that it
// goes on to the enclosing scroll area; nothing changes.
TEST_F(SliderTest, WheelChangesNothingAndIsLeftToThePage)
{
    Make(0, 100);
    for (QWidget* target : {static_cast<QWidget*>(control->Slider()), static_cast<QWidget*>(control->NumberField()),
                            static_cast<QWidget*>(control)}) {
        // Both directions are tried from 50, away from either end, so that clamping cannot hide a
        // change.
        for (int delta : {120, -120}) {
            const QPoint at = target->rect().center();
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            QApplication::sendEvent(target, &wheel);
            // Qt offers an ignored wheel event to the parents in turn, so the flag stays false
            // only if none of them up to the window took it.
            EXPECT_FALSE(wheel.isAccepted()) << target->metaObject()->className();
            EXPECT_EQ(control->Slider()->value(), 50);
            EXPECT_EQ(control->NumberField()->value(), 50);
        }
    }
    EXPECT_TRUE(harness.edits.empty());
    EXPECT_EQ(harness.undoSignals, 0);
}

TEST_F(SliderTest, UndoKeysInTheFieldReachTheDialog)
{
    Make(0, 100);
    int undos = 0, redos = 0;
    auto* undoKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), &window);
    // This context lets the shortcut fire while the focus is in the number field, a descendant of
    // the window.
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(undoKey, &QShortcut::activated, [&] { ++undos; });
    auto* redoKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Y")), &window);
    redoKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(redoKey, &QShortcut::activated, [&] { ++redos; });

    QLineEdit* editor = control->NumberField()->Editor();
    control->NumberField()->setFocus();
    editor->selectAll();
    // Gives the editor something to undo: had it handled Ctrl+Z itself, the 7 would be gone at the
    // final check.
    QTest::keyClicks(editor, QStringLiteral("7"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);
    EXPECT_EQ(editor->text(), QStringLiteral("7")); // the editor's own undo did not run
}

// Without a shortcut to take them, the keys go to the control, not the editor.
TEST(IntLineEditTest, UndoKeyWithoutShortcutGoesToTheControl)
{
    // Stands in for the control around the field. It counts only Z, so other keys that bubble up,
    // such as Ctrl itself, do not disturb the count, and it accepts each key so that none travels
    // further.
    class Control : public QWidget
    {
    public:
        int presses = 0;

    protected:
        void keyPressEvent(QKeyEvent* e) override
        {
            if (e->key() == Qt::Key_Z)
                ++presses;
            e->accept();
        }
    } control;
    auto* field = new IntSpinBox(&control);
    auto* editor = new IntLineEdit(field);
    // The field has to use this editor before the typing starts, since the keys are sent to the
    // editor directly.
    field->SetEditor(editor);
    field->setRange(0, 100);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    field->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("8"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(control.presses, 1);
    EXPECT_EQ(editor->text(), QStringLiteral("8"));
}

} // namespace
