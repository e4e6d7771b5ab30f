// The colour control: its menu and what each entry sets, the host's picker
// behind the swatch, the recent colours shared by every control alive and
// kept in the preferences across a restart, and the eyedropper reading the
// screen pixel under a scripted cursor (and the real sampler reading a
// window on the screen).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "support/ControlHarness.h"
#include "support/ScriptedScreenSampler.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/ScreenColorSampler.h"
#include "vorlen/VorlenParameters.h"

namespace {

// The one parameter these tests edit. It holds a colour as text, so checks on the parameter
// compare strings and not channel values.
constexpr int kKey = VorlenKeys::VignetteColor;

// Samples the middle of a 16 by 16 icon. A menu icon has a black and a white frame around its
// fill, so a pixel near the edge would give the same answer whatever colour the entry stands for.
QColor IconColour(QAction* action)
{
    const QImage picture = action->icon().pixmap(16, 16).toImage();
    return picture.pixelColor(8, 8);
}

// The exact text a control stores and returns, with the space after the last number. The tests
// compare whole strings, so leaving that space out would make every comparison fail.
QString Text(int r, int g, int b)
{
    return QStringLiteral("RGB: %1 %2 %3 ").arg(r).arg(g).arg(b);
}

QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    // Separators are listed as "-", so that the grouping of the entries is compared together with
    // their order.
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Removing a group name from QSettings drops every key below it, so all stored history slots go in
// one call.
void ClearHistoryPreferences()
{
    QSettings().remove(QLatin1String(COLOR_HISTORY_GROUP));
}

// Recent colours outlive a single control: they sit in a static shared by the living controls and
// go to the preferences when the last one dies. Each test therefore starts from an emptied group,
// or it would load the colours an earlier test had picked.
class ColorTest : public ::testing::Test
{
protected:
    ColorTest() { ClearHistoryPreferences(); }
    // Runs after the locals of the test body are gone. The last control has by then written its
    // history on its way out, and this removes what it wrote.
    ~ColorTest() override { ClearHistoryPreferences(); }

    // As a member of the fixture it outlives the controls that a test creates and wires to it.
    ControlHarness harness;
};

TEST_F(ColorTest, MenuEntriesAndGreyHistoryWithoutStoredColours)
{
    // The shared history is made with the first control and dropped with the last. A control left
    // alive by another test would bring its colours along and spoil the grey slots expected below,
    // so the test stops here.
    ASSERT_EQ(ColorControl::ControlCount(), 0);
    ColorControl plain(kKey, QStringLiteral("Color"), QStringLiteral("Custom Matte Color"), false);
    EXPECT_EQ(MenuTexts(plain.Menu()),
              (QStringList{"Foreground Color", "Background Color", "-", "Black", "White", "-", "History 0", "History 1",
                           "History 2", "History 3", "History 4", "History 5"}));
    ASSERT_EQ(plain.HistoryActions().size(), 6);
    for (int i = 0; i < 6; ++i) {
        // The action's data is the slot number, which ties a menu entry to its place in the
        // history.
        EXPECT_EQ(plain.HistoryActions()[i]->data(), QVariant(i));
        EXPECT_EQ(IconColour(plain.HistoryActions()[i]), QColor(192, 192, 192)) << i;
    }
    // Walks down the diagonal of the image: black outline at 0, white ring at 1, the colour from 2
    // to 13, then white again at 14. The fill is thus 12 pixels wide.
    const QImage icon = ColorControl::CreateMenuImage(QColor(10, 20, 30)).toImage();
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(icon.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(icon.pixelColor(2, 2), QColor(10, 20, 30));
    EXPECT_EQ(icon.pixelColor(13, 13), QColor(10, 20, 30));
    EXPECT_EQ(icon.pixelColor(14, 14), QColor(Qt::white));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Custom Matte Color"));
    EXPECT_EQ(plain.MenuButton()->objectName(), QStringLiteral("colorControlButton"));
    EXPECT_EQ(plain.MenuButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_FALSE(plain.MenuButton()->icon().isNull());

    // The last argument adds the eyedropper entry and a separator in front of the usual entries.
    // The first three texts are enough to show that the rest of the menu merely moved down.
    ColorControl dropper(kKey, QStringLiteral("Color"), QString(), true);
    EXPECT_EQ(MenuTexts(dropper.Menu()).mid(0, 3), (QStringList{"Eyedropper", "-", "Foreground Color"}));
    EXPECT_FALSE(dropper.Menu()->actions()[0]->icon().isNull());
}

TEST_F(ColorTest, MenuColoursReachTheParameterWithOneUndoStepEach)
{
    const short red[4] = {200, 10, 20, 0};
    // Set before the control is built, because the menu icons are drawn when the menu is built and
    // would not follow a later change of the host's colour.
    harness.host.SetForegroundColor(ColorSpace_RGB, red);
    ColorControl control(kKey, QStringLiteral("Color"), QString(), false);
    harness.Wire(&control);
    QMenu* menu = control.Menu();
    // Finds an entry by its text, so the test does not depend on positions. The cast in the last
    // return gives both returns the type QAction*, which the lambda needs to deduce one return
    // type.
    auto entry = [&](QString const& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction*>(nullptr);
    };
    EXPECT_EQ(IconColour(entry("Foreground Color")), QColor(200, 10, 20));
    // The test sets no background colour, so 85 grey is what the harness's host starts with.
    EXPECT_EQ(IconColour(entry("Background Color")), QColor(85, 85, 85));

    struct Case
    {
        const char* entry;
        QString text;
    };
    int steps = 0;
    // Each colour differs from the one before it, so each trigger really changes the parameters
    // and adds a step. Repeating a colour would still send the signal but leave the number of
    // steps as it was.
    for (Case k : {Case{"Foreground Color", Text(200, 10, 20)}, Case{"Background Color", Text(85, 85, 85)},
                   Case{"Black", Text(0, 0, 0)}, Case{"White", Text(255, 255, 255)}}) {
        entry(k.entry)->trigger();
        ++steps;
        EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), k.text) << k.entry;
        EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), k.text) << k.entry;
        EXPECT_EQ(harness.undoSignals, steps);
        EXPECT_EQ(harness.UndoSteps(), steps);
    }
    // A menu colour does not become recent.
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), Text(192, 192, 192));
}

TEST_F(ColorTest, HostPickerBehindTheSwatch)
{
    ColorControl control(kKey, QStringLiteral("Color"), QString(), false);
    harness.Wire(&control);
    // Showing a value reports nothing, so the list of edits is still empty when the cancelled pick
    // is checked.
    control.SetValueWithKey(kKey, Text(1, 2, 3));
    QWidget* swatch = control.Swatch();

    harness.host.SetPickColorAnswer(1); // cancelled
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_EQ(harness.host.CountOf("PickColor"), 1);
    EXPECT_TRUE(harness.edits.empty());
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(1, 2, 3));

    const short green[4] = {20, 220, 40, 0};
    harness.host.SetPickColorAnswer(0, ColorSpace_RGB, green);
    QTest::mouseClick(swatch, Qt::RightButton);
    // Still 1 after the right click: only the left button opens the host's picker.
    EXPECT_EQ(harness.host.CountOf("PickColor"), 1);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_EQ(harness.host.CountOf("PickColor"), 3);
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(20, 220, 40));
    EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), Text(20, 220, 40));
    // The picker's answer is reported each time, even when it equals the colour already shown.
    // That makes two edits and two undo signals for two identical picks.
    EXPECT_EQ(harness.edits.size(), 2u);
    EXPECT_EQ(harness.undoSignals, 2);
    EXPECT_EQ(harness.UndoSteps(), 1); // the second pick left the map as it was
    // Picked twice: two equal entries at the top, the older ones moved down.
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), Text(20, 220, 40));
    EXPECT_EQ(ColorControl::history->GetRecentColor(1).GetComponentsAsText(), Text(20, 220, 40));
    // Two picks push two entries in front of a history that began all grey, so slot 2 holds the
    // default that was in slot 0.
    EXPECT_EQ(ColorControl::history->GetRecentColor(2).GetComponentsAsText(), Text(192, 192, 192));
    // The control that made the pick has up-to-date icons at once. Another control's menu catches
    // up only when it is next opened.
    EXPECT_EQ(IconColour(control.HistoryActions()[1]), QColor(20, 220, 40));

    // A history entry shows its colour and stays where it is.
    control.WhiteSelected();
    // White was selected just before, so the colour has to change back to green here. Without that
    // step the next check would pass even if the entry did nothing.
    control.HistoryActions()[1]->trigger();
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(20, 220, 40));
    // Had the entry been added to the history again, green would have reached slot 2 and pushed
    // the grey down to slot 3.
    EXPECT_EQ(ColorControl::history->GetRecentColor(2).GetComponentsAsText(), Text(192, 192, 192));
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), Text(20, 220, 40));
}

TEST_F(ColorTest, ShownValuesAreSilentAndBadTextGivesTheDefault)
{
    ColorControl control(kKey, QStringLiteral("Color"), QString(), false);
    QSignalSpy changed(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, &ColorControl::AddUndoStep);
    control.SetValueWithKey(kKey, Text(9, 8, 7));
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(9, 8, 7));
    // A value for a key the control does not own is ignored, so the earlier colour stays.
    control.SetValueWithKey(VorlenKeys::Amount, Text(1, 1, 1));
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(9, 8, 7));
    // Text that cannot be read as a colour gives the default 192 grey. It does not keep the 9 8 7
    // shown before.
    control.SetValueWithKey(kKey, QStringLiteral("not a colour"));
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(192, 192, 192));
    // Readable numbers outside 0 to 255 are clamped one by one: 999 becomes 255, -5 becomes 0 and
    // 40 stays.
    control.SetValueWithKey(kKey, QStringLiteral("RGB: 999 -5 40 "));
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(255, 0, 40));
    // None of the values set above may signal, valid or not, or showing a parameter would come
    // back as an edit of it.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(control.GetKeys(), QVector<int>{kKey});
}

TEST_F(ColorTest, SwatchPaintsAnOutlineAndTheColourOnlyWhenEnabled)
{
    ColorControl control(kKey, QStringLiteral("Color"), QString(), false);
    control.SetValueWithKey(kKey, Text(0, 128, 255));
    QImage on = control.Swatch()->grab().toImage();
    // In the 32 by 24 swatch the outline reaches the corners (0, 0) and (31, 23), and the colour
    // fills (2, 2) to (29, 21). The ring at 1 between them must not have the colour.
    EXPECT_EQ(on.size(), QSize(32, 24));
    EXPECT_EQ(on.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(on.pixelColor(31, 23), QColor(Qt::black));
    EXPECT_EQ(on.pixelColor(2, 2), QColor(0, 128, 255));
    EXPECT_EQ(on.pixelColor(29, 21), QColor(0, 128, 255));
    EXPECT_NE(on.pixelColor(1, 1), QColor(0, 128, 255));
    control.setEnabled(false);
    QImage off = control.Swatch()->grab().toImage();
    // When disabled, the outline turns light grey and the middle no longer shows the colour,
    // although the control's value was not touched.
    EXPECT_EQ(off.pixelColor(0, 0), QColor(Qt::lightGray));
    EXPECT_NE(off.pixelColor(15, 12), QColor(0, 128, 255));
}

TEST_F(ColorTest, HistoryIsSharedAndKeptAcrossARestart)
{
    const short blue[4] = {5, 6, 250, 0};
    harness.host.SetPickColorAnswer(0, ColorSpace_RGB, blue);
    {
        // On the heap, so that it can be deleted while the second control is alive. The end of the
        // block then removes the last one.
        auto* first = new ColorControl(kKey, QStringLiteral("Color 1"), QString(), false);
        ColorControl second(kKey, QStringLiteral("Color 2"), QString(), false);
        EXPECT_EQ(ColorControl::ControlCount(), 2);
        QTest::mouseClick(first->Swatch(), Qt::LeftButton);
        EXPECT_NE(IconColour(second.HistoryActions()[0]), QColor(5, 6, 250)); // its menu is older

        // A press on the menu button builds the menu anew before it opens.
        QTimer::singleShot(0, [] {
            // The menu opened by the press runs its own event loop, and the call that sends the
            // press returns only once the menu closes. The closing must therefore be queued before
            // the press.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        second.show();
        QTest::mousePress(second.MenuButton(), Qt::LeftButton);
        QTest::mouseRelease(second.MenuButton(), Qt::LeftButton);
        // The same slot was not blue before the press, so the new icon can only come from the
        // rebuilt menu.
        EXPECT_EQ(IconColour(second.HistoryActions()[0]), QColor(5, 6, 250));
        EXPECT_EQ(second.MenuButton()->menu(), second.Menu());

        delete first;
        EXPECT_FALSE(QSettings().contains(QStringLiteral("ColorHistory/0"))); // one control still lives
    }
    EXPECT_EQ(ColorControl::ControlCount(), 0);
    EXPECT_FALSE(ColorControl::history);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("ColorHistory/0")).toString(), Text(5, 6, 250));
    // A slot that was never picked is stored as well, with the default grey.
    EXPECT_EQ(settings.value(QStringLiteral("ColorHistory/5")).toString(), Text(192, 192, 192));

    // The next run: a damaged entry keeps the default grey.
    settings.setValue(QStringLiteral("ColorHistory/1"), QStringLiteral("Purple: 1 2 3"));
    // Writes the damaged entry out before the new control loads the group.
    settings.sync();
    ColorControl again(kKey, QStringLiteral("Color"), QString(), false);
    EXPECT_EQ(IconColour(again.HistoryActions()[0]), QColor(5, 6, 250));
    // Slot 0 was still loaded, so one unreadable entry costs only its own slot.
    EXPECT_EQ(ColorControl::history->GetRecentColor(1).GetComponentsAsText(), Text(192, 192, 192));
}

TEST_F(ColorTest, EyedropperShowsThePixelUnderTheCursorAndTakesItOnRelease)
{
    // Two marked pixels on an even background: a sample that is off by a single pixel reads 10 10
    // 10 and fails the test.
    QImage desktop(200, 100, QImage::Format_RGB32);
    desktop.fill(QColor(10, 10, 10));
    desktop.setPixelColor(40, 30, QColor(250, 120, 5));
    desktop.setPixelColor(150, 60, QColor(33, 66, 99));
    ScriptedScreenSampler screen(desktop);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* control = new ColorControl(kKey, QStringLiteral("Color"), QString(), true);
    // Plays the rest of the dialog. During a pick the control has to catch mouse events meant for
    // widgets other than itself.
    auto* elsewhere = new QWidget;
    elsewhere->setMinimumSize(50, 50);
    // Qt does not deliver a move with no button held to a widget without mouse tracking, so the
    // move sent after the pick would otherwise never be counted.
    elsewhere->setMouseTracking(true);
    layout->addWidget(control);
    layout->addWidget(elsewhere);
    harness.Wire(control);
    control->SetValueWithKey(kKey, Text(1, 2, 3));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    control->Menu()->actions()[0]->trigger(); // "Eyedropper"
    EXPECT_TRUE(control->Picking());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->hotSpot(), QPoint(0, 15));

    int movesSeen = 0, pressesSeen = 0;
    // Counts the moves and presses that reach the widget. Qt runs application-wide filters before
    // a widget's own, so an event the pick has consumed never arrives here. Returning false lets
    // the counted ones carry on.
    class Spy : public QObject
    {
    public:
        int* moves;
        int* presses;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseMove)
                ++*moves;
            if (e->type() == QEvent::MouseButtonPress)
                ++*presses;
            return false;
        }
    } spy;
    spy.moves = &movesSeen;
    spy.presses = &pressesSeen;
    elsewhere->installEventFilter(&spy);

    // The event's own position stays at (5, 5) in the widget throughout. The colour follows the
    // scripted cursor, which shows that the pick asks the sampler where the cursor is and does not
    // use the event.
    screen.cursor = QPoint(40, 30);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), elsewhere->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(elsewhere, &move);
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), Text(250, 120, 5));
    screen.cursor = QPoint(500, 500); // beyond every screen: the swatch keeps what it showed
    QApplication::sendEvent(elsewhere, &move);
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), Text(250, 120, 5));
    screen.cursor = QPoint(150, 60);
    QApplication::sendEvent(elsewhere, &move);
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), Text(33, 66, 99));
    // A press neither takes the colour nor ends the pick. Both wait for the release.
    QTest::mousePress(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(movesSeen, 0);
    EXPECT_EQ(pressesSeen, 0);
    EXPECT_TRUE(harness.edits.empty()); // nothing is reported while moving
    EXPECT_TRUE(control->Picking());

    QTest::mouseRelease(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(control->Picking());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The moves and the press added no edit, so the release accounts for the only one.
    ASSERT_EQ(harness.edits.size(), 1u);
    EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), Text(33, 66, 99));
    EXPECT_EQ(harness.undoSignals, 1);
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), Text(33, 66, 99));
    EXPECT_EQ(IconColour(control->HistoryActions()[0]), QColor(33, 66, 99));
    // Slot 1 is still grey: the colours the cursor passed over on its way, such as 250 120 5, do
    // not become recent.
    EXPECT_EQ(IconColour(control->HistoryActions()[1]), QColor(192, 192, 192));

    // The pick is over: events reach their widgets again.
    QApplication::sendEvent(elsewhere, &move);
    EXPECT_EQ(movesSeen, 1);
}

TEST_F(ColorTest, EyedropperReleasedWhereNoScreenIsTakesNothing)
{
    // The image is not filled, because the cursor is put outside it and none of its pixels matter.
    ScriptedScreenSampler screen(QImage(10, 10, QImage::Format_RGB32));
    ColorControl control(kKey, QStringLiteral("Color"), QString(), true);
    harness.Wire(&control);
    control.SetValueWithKey(kKey, Text(1, 2, 3));
    control.show();
    control.EyedropperSelected();
    screen.cursor = QPoint(-5, 3);
    // The release ends the pick even when there is no pixel to take. Otherwise the override cursor
    // would stay and the control would go on catching the mouse.
    QTest::mouseRelease(&control, Qt::LeftButton);
    EXPECT_FALSE(control.Picking());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(harness.edits.empty());
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), Text(1, 2, 3));
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), Text(192, 192, 192));
}

// The real sampler reads the screen; the offscreen screen shows our windows.
TEST(ScreenSamplerTest, ReadsAWindowOnTheScreenAndNothingOffIt)
{
    QWidget window;
    // With the background filled from the palette the window is one plain colour, so the exact
    // point sampled does not matter.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(12, 200, 77));
    window.setPalette(palette);
    window.setGeometry(40, 40, 80, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    QtScreenColorSampler real;
    QRgb colour = 0;
    // The return value tells whether a screen lies under the point; the colour comes back through
    // the second argument.
    ASSERT_TRUE(real.PixelAt(window.mapToGlobal(QPoint(30, 30)), colour));
    EXPECT_EQ(QColor(colour), QColor(12, 200, 77));
    EXPECT_FALSE(real.PixelAt(QPoint(-100000, -100000), colour));

    QCursor::setPos(window.mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(real.CursorPosition(), window.mapToGlobal(QPoint(10, 10)));
    // Creating a real sampler does not make it the active one, whereas the scripted one takes
    // effect without being handed to the control.
    EXPECT_EQ(&ScreenColorSampler::Active() == &real, false);
}

} // namespace
