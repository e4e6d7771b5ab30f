// Radio groups, the rotation dial with its number field, the combo box that
// leaves the wheel alone, and the check box: values reaching the parameters,
// one undo step per edit, silent display of values, the dial's angles from
// the cursor and the drag that follows it across widgets.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/ControlHarness.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/IntSpinBox.h"
#include "vorlen/VorlenParameters.h"

namespace {

using namespace VorlenValues;

// A window with one control under test and a line edit below it. The window is declared after the
// harness and so is destroyed first, taking its child widgets with it while the harness still
// exists.
class Window : public ::testing::Test
{
protected:
    void Show(QWidget* control)
    {
        // Adding the control to the layout makes it a child of the window, so tests that call Show
        // create it with new and never delete it.
        layout->addWidget(control);
        layout->addWidget(other);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ControlHarness harness;
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QLineEdit* other = new QLineEdit(&window);
};

using RadioGroupTest = Window;

// The last two constructor arguments are columns and rows. One column by three rows holds three
// buttons, so the fourth pair gets no button and asking for it gives null. The tip belongs to the
// group box, not to the control around it.
TEST_F(RadioGroupTest, ButtonsFillTheGridRowByRowUntilItIsFull)
{
    auto* group = new RadioGroupControl(VorlenKeys::VignetteShape, QStringLiteral("Shape"), QStringLiteral("Tip"), 1, 3);
    group->AddPair(VignetteFollowsRegions, QStringLiteral("Regions"));
    group->AddPair(VignetteNatural, QStringLiteral("Natural"));
    group->AddPair(VignetteCustomRegions, QStringLiteral("Custom"));
    group->AddPair(FourCC("VLzz"), QStringLiteral("Fourth"));
    auto* grid = static_cast<QGridLayout*>(group->Group()->layout());
    EXPECT_EQ(grid->count(), 3);
    EXPECT_EQ(group->Button(FourCC("VLzz")), nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), group->Button(VignetteFollowsRegions));
    EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), group->Button(VignetteNatural));
    EXPECT_EQ(grid->itemAtPosition(2, 0)->widget(), group->Button(VignetteCustomRegions));
    EXPECT_EQ(group->Group()->toolTip(), QStringLiteral("Tip"));
    EXPECT_TRUE(group->toolTip().isEmpty());
    // This group never went through Show, so no parent would delete it.
    delete group;

    // With two columns, value v lands in row (v - 1) / 2 and column (v - 1) % 2: 2 goes to row 0,
    // column 1, and 3 starts row 1.
    RadioGroupControl wide(1, QString(), QString(), 2, 2);
    for (int v = 1; v <= 4; ++v)
        wide.AddPair(v, QString::number(v));
    auto* g = static_cast<QGridLayout*>(wide.Group()->layout());
    EXPECT_EQ(g->itemAtPosition(0, 1)->widget(), wide.Button(2));
    EXPECT_EQ(g->itemAtPosition(1, 0)->widget(), wide.Button(3));
}

TEST_F(RadioGroupTest, ClickReportsOnceAndShownValuesStaySilent)
{
    auto* group = new RadioGroupControl(VorlenKeys::VignetteShape, QStringLiteral("Shape"), QString(), 1, 3);
    group->AddPair(VignetteFollowsRegions, QStringLiteral("Regions"));
    group->AddPair(VignetteNatural, QStringLiteral("Natural"));
    group->AddPair(VignetteCustomRegions, QStringLiteral("Custom"));
    harness.Wire(group);
    Show(group);
    group->SetValueWithKey(VorlenKeys::VignetteShape, VignetteFollowsRegions);
    EXPECT_TRUE(group->Button(VignetteFollowsRegions)->isChecked());
    // A value without a button must not clear the current choice, and a value under a foreign key
    // must be ignored even though a button for it exists.
    group->SetValueWithKey(VorlenKeys::VignetteShape, FourCC("VLxx")); // no such button
    group->SetValueWithKey(VorlenKeys::Amount, VignetteNatural);       // another key
    EXPECT_TRUE(group->Button(VignetteFollowsRegions)->isChecked());
    EXPECT_TRUE(harness.edits.empty());

    QTest::mouseClick(group->Button(VignetteNatural), Qt::LeftButton);
    ASSERT_EQ(harness.edits.size(), 1u);
    EXPECT_EQ(harness.edits[0].value, QVariant(VignetteNatural));
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::VignetteShape), VignetteNatural);
    EXPECT_EQ(harness.undoSignals, 1);
    EXPECT_EQ(harness.UndoSteps(), 1);

    // A checked radio button stays checked when clicked, so there is no new value and no further
    // undo step.
    QTest::mouseClick(group->Button(VignetteNatural), Qt::LeftButton); // already checked
    EXPECT_EQ(harness.edits.size(), 1u);
    EXPECT_EQ(harness.undoSignals, 1);
}

using RotationTest = Window;

// Dial and number field must agree on the wrapped angle: 400 - 360 = 40, -30 + 360 = 330, and two
// full turns, 720, give 0.
TEST_F(RotationTest, ShownAnglesAreWrappedIntoOneTurn)
{
    RotationControl rotation(VorlenKeys::ApertureRotation, QStringLiteral("Rotation"), QString());
    QSignalSpy changed(&rotation, &ParameterControl::ValueChanged);
    for (auto [in, shown] : {std::pair{45, 45}, std::pair{400, 40}, std::pair{-30, 330}, std::pair{720, 0}}) {
        rotation.SetValueWithKey(VorlenKeys::ApertureRotation, in);
        EXPECT_EQ(rotation.Dial()->Angle(), shown) << in;
        EXPECT_EQ(rotation.NumberField()->value(), shown) << in;
    }
    // The last angle shown was 0, so a 10 taken from the wrong key would be visible here. The
    // signal count below covers this call and the loop.
    rotation.SetValueWithKey(VorlenKeys::Twist, 10);
    EXPECT_EQ(rotation.Dial()->Angle(), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(RotationTest, AnglesFromTheCursorRunCounterClockwiseFromTheRight)
{
    auto* rotation = new RotationControl(VorlenKeys::ApertureRotation, QStringLiteral("Rotation"), QString());
    Show(rotation);
    RotationCanvas* dial = rotation->Dial();
    // The one-pixel cases need the exact centre: one pixel off vertically, the offset (20, 1)
    // would act as (20, 0) or (20, 2) and no longer give 357.
    const QPoint c = dial->mapToGlobal(QPoint((dial->width() - 1) / 2, (dial->height() - 1) / 2));
    struct Case
    {
        QPoint offset;
        int angle;
    };
    // Screen y grows downwards, so a negative y offset points up and gives 90. Fractions are cut
    // off: (20, -1) lies about 2.86 degrees above the axis and gives 2, while (20, 1) lies at
    // about 357.14 and gives 357. Exactly right is expected as 359, not 0.
    for (Case k : {Case{{20, 0}, 359}, Case{{0, -20}, 90}, Case{{-20, 0}, 180}, Case{{0, 20}, 269},
                   Case{{20, -20}, 45}, Case{{20, 1}, 357}, Case{{20, -1}, 2}, Case{{-1000, 1}, 180}}) {
        int degrees = -1;
        ASSERT_TRUE(dial->AngleAt(c + k.offset, degrees));
        EXPECT_EQ(degrees, k.angle) << k.offset.x() << "," << k.offset.y();
        EXPECT_GE(degrees, 0);
        EXPECT_LE(degrees, 359);
    }
    // The centre has no direction, so AngleAt returns false and leaves the output argument as it
    // was.
    int unchanged = 77;
    EXPECT_FALSE(dial->AngleAt(c, unchanged));
    EXPECT_EQ(unchanged, 77);
}

TEST_F(RotationTest, DragFollowsTheCursorAcrossWidgetsUntilTheRelease)
{
    auto* rotation = new RotationControl(VorlenKeys::ApertureRotation, QStringLiteral("Rotation"), QString());
    harness.Wire(rotation);
    // Counts the mouse events that reach another widget, to show whether the dial takes them
    // during a drag and lets them through afterwards.
    class Counting : public QLabel
    {
    public:
        int moves = 0, releases = 0;

    protected:
        void mouseMoveEvent(QMouseEvent*) override { ++moves; }
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    };
    auto* elsewhere = new Counting;
    // Without tracking, a widget gets moves only while a button is held, and the move after the
    // release would not be counted.
    elsewhere->setMouseTracking(true);
    elsewhere->setMinimumSize(40, 40);
    layout->addWidget(elsewhere);
    Show(rotation);
    RotationCanvas* dial = rotation->Dial();
    const QPoint local((dial->width() - 1) / 2, (dial->height() - 1) / 2);
    const QPoint c = dial->mapToGlobal(local);

    // The cursor is placed before each event because the expected angles follow the cursor. The
    // positions passed to QTest inside the other widget have no bearing on them.
    QCursor::setPos(c + QPoint(25, 0));
    QTest::mousePress(dial, Qt::LeftButton, {}, local + QPoint(25, 0));
    EXPECT_TRUE(dial->Dragging());
    EXPECT_EQ(dial->Angle(), 359);
    QCursor::setPos(c + QPoint(0, -25));
    QTest::mouseMove(elsewhere, QPoint(5, 5));
    EXPECT_EQ(dial->Angle(), 90);
    QCursor::setPos(c + QPoint(-25, 0));
    QTest::mouseMove(elsewhere, QPoint(6, 6));
    EXPECT_EQ(dial->Angle(), 180);
    EXPECT_EQ(rotation->NumberField()->value(), 180);
    EXPECT_EQ(elsewhere->moves, 0);
    // The press already sets an angle, so one press and two moves make three edits. None of them
    // asks for an undo step while the drag lasts.
    ASSERT_EQ(harness.edits.size(), 3u);
    EXPECT_EQ(harness.edits[0].value, QVariant(359));
    EXPECT_EQ(harness.edits[1].value, QVariant(90));
    EXPECT_EQ(harness.edits[2].value, QVariant(180));
    EXPECT_EQ(harness.undoSignals, 0);

    QCursor::setPos(c + QPoint(0, 25));
    // The release is aimed at the other widget, yet the dial takes it, applies the cursor's last
    // position and ends the drag. The whole drag becomes a single undo step.
    QTest::mouseRelease(elsewhere, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_FALSE(dial->Dragging());
    EXPECT_EQ(elsewhere->releases, 0);
    EXPECT_EQ(dial->Angle(), 269); // straight down truncates to 269
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::ApertureRotation), 269);
    EXPECT_EQ(harness.undoSignals, 1);
    EXPECT_EQ(harness.UndoSteps(), 1);

    // The drag is over: moves reach their widgets again.
    QTest::mouseMove(elsewhere, QPoint(8, 8));
    EXPECT_EQ(elsewhere->moves, 1);
    EXPECT_EQ(dial->Angle(), 269); // straight down truncates to 269
}

TEST_F(RotationTest, FieldReportsEachKeystrokeAndWrapsAtTheEnds)
{
    auto* rotation = new RotationControl(VorlenKeys::ApertureRotation, QStringLiteral("Rotation"), QString());
    harness.Wire(rotation);
    Show(rotation);
    IntSpinBox* field = rotation->NumberField();
    field->setFocus();
    // With the old text selected, the first digit replaces it, so the field reports 1 and then 12
    // rather than a number with old digits in it.
    field->Editor()->selectAll();
    QTest::keyClicks(field->Editor(), QStringLiteral("12"));
    ASSERT_EQ(harness.edits.size(), 2u);
    EXPECT_EQ(harness.edits[0].value, QVariant(1));
    EXPECT_EQ(harness.edits[1].value, QVariant(12));
    EXPECT_EQ(rotation->Dial()->Angle(), 12);
    EXPECT_EQ(harness.undoSignals, 0);
    // Return completes the edit, and both keystrokes together count as one undo step.
    QTest::keyClick(field->Editor(), Qt::Key_Return);
    EXPECT_EQ(harness.UndoSteps(), 1);

    // Starting at the top end, one step up wraps to 0 and one step down wraps back to 359, with
    // the dial following both times.
    rotation->SetValueWithKey(VorlenKeys::ApertureRotation, 359);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->value(), 0);
    EXPECT_EQ(rotation->Dial()->Angle(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->value(), 359);
    EXPECT_EQ(rotation->Dial()->Angle(), 359);
    EXPECT_EQ(harness.Parameters().GetParameter<int>(VorlenKeys::ApertureRotation), 359);
}

TEST(ComboNoWheelTest, WheelLeavesTheSelection)
{
    QWidget page;
    auto* combo = new ComboNoWheel(&page);
    combo->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%")});
    // The middle entry is selected so that a step in either direction would show.
    combo->setCurrentIndex(1);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (int delta : {120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        // An event left unaccepted passes on to the parent widget, so a page around the combo box
        // can still scroll.
        EXPECT_FALSE(wheel.isAccepted());
        EXPECT_EQ(combo->currentIndex(), 1);
    }
}

using CheckboxTest = Window;

TEST_F(CheckboxTest, ClickReportsTheValueThenTheUndoStep)
{
    auto* box = new CheckboxControl(VorlenKeys::InvertedSelection, QStringLiteral("Invert Selection"),
                                    QStringLiteral("Tip"));
    EXPECT_EQ(box->toolTip(), QStringLiteral("Tip"));
    std::vector<QString> order;
    QObject::connect(box, &ParameterControl::ValueChanged, [&](int, QVariant) { order.push_back("value"); });
    QObject::connect(box, &CheckboxControl::AddUndoStep, [&] { order.push_back("undo"); });
    harness.Wire(box);
    Show(box);
    // The box is already unchecked, so showing false is no change and must leave the order list
    // empty. The list is not cleared before the click, and an extra report would break the
    // comparison below. Forget drops what the harness has recorded so far.
    box->SetValueWithKey(VorlenKeys::InvertedSelection, false);
    harness.Forget();

    QTest::mouseClick(box->Box(), Qt::LeftButton);
    EXPECT_EQ(order, (std::vector<QString>{"value", "undo"}));
    EXPECT_EQ(harness.Parameters().map.value(VorlenKeys::InvertedSelection), QVariant(true));
    EXPECT_EQ(harness.UndoSteps(), 1);
    QTest::mouseClick(box->Box(), Qt::LeftButton);
    EXPECT_EQ(harness.Parameters().map.value(VorlenKeys::InvertedSelection), QVariant(false));
    EXPECT_EQ(harness.UndoSteps(), 2);
}

// Unlike the radio group and the dial, the check box does emit ValueChanged when a shown value
// differs from its state. Repeating the value or using another key adds no report, and none of
// these calls may create an undo step.
TEST_F(CheckboxTest, ShownValueReportsOnlyAChangeAndNeverAnUndoStep)
{
    CheckboxControl box(VorlenKeys::InvertedSelection, QStringLiteral("Invert"), QString());
    QSignalSpy changed(&box, &ParameterControl::ValueChanged);
    QSignalSpy undo(&box, &CheckboxControl::AddUndoStep);
    box.SetValueWithKey(VorlenKeys::InvertedSelection, true);
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the key first and the value second, so index 1 is the value.
    EXPECT_EQ(changed[0][1], QVariant(true));
    box.SetValueWithKey(VorlenKeys::InvertedSelection, true);
    box.SetValueWithKey(VorlenKeys::Amount, false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(box.Box()->isChecked());
    EXPECT_EQ(undo.count(), 0);

    // A partial state counts as set.
    box.Box()->setTristate(true);
    // Going from checked to partially checked is reported again although the value stays true: the
    // report follows the check state, not the resulting bool.
    box.Box()->setCheckState(Qt::PartiallyChecked);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][1], QVariant(true));
}

} // namespace
