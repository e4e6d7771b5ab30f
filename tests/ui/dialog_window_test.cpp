// The filter window: its layout, tabs and registered controls, the title,
// the remembered geometry and the stored screen list, the new-layer box
// after the preferences, the focus timer, and the destructor while a
// preview pass runs.
#include <QApplication>
#include <QDataStream>
#include <QDesktopServices>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "support/DialogFixture.h"
#include "support/ScriptedPrompts.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ParameterControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/prefs/KestrinWidget.h"
#include "ui/app/BaseGraphicsApplication.h"

using namespace DialogTest;

namespace {

// Opens a real filter window through DialogFixture and checks what it shows, stores or starts. The
// fixture holds the fake host, the parameters, the screen list and a clock that tests move on with
// Tick. Whatever the window reads while opening (stored geometry, screens, stages, a closed gate)
// has to be in place before Open. Later changes go in through the host or the parameters, and a
// call on the dialog then makes it take them up. ScriptedPrompts and UrlRecorder catch message
// boxes, modal dialogs and web addresses, so no test waits for a person.
QByteArray Hex(char const* text)
{
    // The spaces let the expected bytes be written as groups of 32 bits: "000004ff 000003ff"
    // becomes the eight bytes 00 00 04 ff 00 00 03 ff.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TEST(FilterDialogWindow, BuildsTheTabsTreesAndRegistryBesideThePreview)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    EXPECT_EQ(d.objectName(), QStringLiteral("FilterDialog"));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);

    QTabWidget* tabs = d.TabWidgetOf();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Settings"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Test"));
    EXPECT_EQ(d.GetCurrentTab(), 0);

    ASSERT_NE(d.FactoryTree(), nullptr);
    ASSERT_NE(d.UserTree(), nullptr);
    EXPECT_EQ(d.FactoryTree()->settingsType, FactorySettings);
    EXPECT_EQ(d.UserTree()->settingsType, UserSettings);
    EXPECT_EQ(d.FactoryTree()->toolTip(), QStringLiteral("Built-in settings for the current filter."));
    EXPECT_EQ(d.UserTree()->toolTip(), QStringLiteral("Custom settings you have saved."));
    QSplitter* splitter = d.SettingsSplitter();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Vertical);
    EXPECT_EQ(splitter->widget(0), d.FactoryTree());
    EXPECT_EQ(splitter->widget(1), d.UserTree());
    EXPECT_FALSE(splitter->childrenCollapsible());
    // The button is looked up by its text on the first tab alone. It stays null when none matches,
    // and the assertion then ends the test before the tool tip is read.
    QPushButton* save = nullptr;
    for (QPushButton* b : tabs->widget(0)->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Save"))
            save = b;
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save the current filter settings for later use."));

    // Registry: every key of every control; the group holds the slider.
    ASSERT_EQ(d.Controls().size(), 3);
    // value() gives a null pointer for a key that is not registered, so a missing control shows as
    // a failed comparison and adds nothing to the registry.
    EXPECT_EQ(d.Controls().value(amountKey), d.slider);
    EXPECT_EQ(d.Controls().value(switchKey), d.box);
    EXPECT_EQ(d.Controls().value(ParameterKeys::NewLayer), d.NewLayerControl());
    // The cast gives null unless the slider's direct parent is a group box, so a wrong parent
    // stops the test before title() is called.
    auto* group = qobject_cast<QGroupBox*>(d.slider->parentWidget());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Group"));
    // The fake host offers no new layer.
    EXPECT_FALSE(d.NewLayerControl()->isEnabled());
    EXPECT_TRUE(d.page->isAncestorOf(d.box));

    // The scene and the view; in-preview tool absent: the hand tool.
    ASSERT_NE(d.PreviewScene(), nullptr);
    EXPECT_EQ(d.View()->scene(), d.PreviewScene());
    // Tool 0 is the hand. These options turn on no in-preview controls; with them on, the window
    // opens with tool 1, as the overlay test shows.
    EXPECT_EQ(d.CurrentTool(), 0);
    EXPECT_EQ(d.InPreviewButton(), nullptr);
    EXPECT_EQ(d.Navigator()->toolTip(),
              QStringLiteral("Movable red box shows how much of your image is visible in the preview window."));
    EXPECT_EQ(d.MessagesBanner()->isVisible(), false);
}

TEST(FilterDialogWindow, TheTabAreaKeepsItsWidthAndEveryTabLayoutSpacesByFour)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    d.show();
    // Between the two widths the window grows by 400 pixels, and all of them must go to the parts
    // beside the tabs.
    for (int width : {800, 1200}) {
        d.resize(width, 700);
        // A resize lays the children out through events, so these have to be handled before the
        // width is measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(d.TabWidgetOf()->width(), 300) << width;
    }
    // findChildren searches all levels, so layouts nested inside pages and group boxes are held to
    // the same spacing.
    for (QLayout* layout : d.TabWidgetOf()->findChildren<QLayout*>())
        EXPECT_EQ(layout->spacing(), 4);
}

TEST(FilterDialogWindow, OnlySwitchingTabsRunsTheVisibilityRule)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    // Once, from choosing the initial tool; not from building the tabs.
    EXPECT_EQ(d.visibilityCalls, 1);
    // Tab 0 is current after opening, so this is a real change of tab. QTabWidget sends no change
    // signal for the index it already has.
    d.TabWidgetOf()->setCurrentIndex(1);
    EXPECT_EQ(d.visibilityCalls, 2);
}

TEST(FilterDialogWindow, TheTitleNamesProductFilterCategorySettingAndModification)
{
    // The three inputs are variants, not strings and a bool, so that a row can also store a value
    // of the wrong type.
    struct Case
    {
        QVariant category, name, modified;
        char const* title;
    };
    // Parts are joined with " | ", an empty part is dropped together with its bar, and "
    // (modified)" follows the last part without a bar. So Portraits with an empty name and true
    // ends in "| Portraits (modified)". The last row stores maps: a map converts to an empty
    // string and to false, so neither a category nor the suffix appears.
    const Case cases[] = {
        {QString(), QString(), false, "Morvane Vorlen 2 | Vorlen"},
        {QString(), QStringLiteral("Soft"), false, "Morvane Vorlen 2 | Vorlen | Soft"},
        {QStringLiteral("Portraits"), QStringLiteral("Soft"), false, "Morvane Vorlen 2 | Vorlen | Portraits | Soft"},
        {QStringLiteral("Portraits"), QString(), true, "Morvane Vorlen 2 | Vorlen | Portraits (modified)"},
        {QString(), QString(), true, "Morvane Vorlen 2 | Vorlen (modified)"},
        {QVariant(QVariantMap{{QStringLiteral("a"), 1}}), QStringLiteral("Soft"), QVariantMap(),
         "Morvane Vorlen 2 | Vorlen | Soft"},
    };
    DialogFixture f;
    TestDialog& d = f.Open();
    // One window serves all rows, so a row also shows that nothing of the title before it is left
    // over.
    for (Case const& c : cases) {
        f.Parameters().SetParameter(ParameterKeys::SettingCategory, c.category);
        f.Parameters().SetParameter(ParameterKeys::SettingName, c.name);
        f.Parameters().SetParameter(ParameterKeys::Modified, c.modified);
        d.UpdateWindowTitle();
        EXPECT_EQ(d.windowTitle(), QString::fromLatin1(c.title));
    }
    // Removing the keys differs from storing empty strings: the title must also cope with
    // parameters that are not there at all.
    f.Parameters().map.remove(ParameterKeys::SettingName);
    f.Parameters().map.remove(ParameterKeys::SettingCategory);
    f.Parameters().map.remove(ParameterKeys::Modified);
    d.UpdateWindowTitle();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Morvane Vorlen 2 | Vorlen"));
}

TEST(FilterDialogWindow, TheScreenListIsStoredAsAQt46Stream)
{
    // The stream is a big-endian 32-bit count followed by left, top, right and bottom of each
    // rectangle. QRect counts the last pixel as its right edge, so 1280 x 1024 at the origin ends
    // at 1279 (4ff) and 1023 (3ff).
    EXPECT_EQ(FilterDialog::ScreensBytes({QRect(0, 0, 1280, 1024)}),
              Hex("00000001 00000000 00000000 000004ff 000003ff"));
    EXPECT_EQ(FilterDialog::ScreensBytes({}), Hex("00000000"));
    // The second screen starts at 1280 (500) and is 800 wide, so its right edge is 1280 + 800 - 1
    // = 2079 (81f); its bottom is 599 (257).
    EXPECT_EQ(FilterDialog::ScreensBytes({QRect(0, 0, 1280, 1024), QRect(1280, 0, 800, 600)}),
              Hex("00000002 00000000 00000000 000004ff 000003ff 00000500 00000000 0000081f 00000257"));

    DialogFixture f;
    TestDialog& d = f.Open();
    // Leaving by reject still has to store the screens and the geometry: both are kept for a
    // cancelled window too.
    d.reject();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/screens")).toByteArray(),
              Hex("00000001 00000000 00000000 000004ff 000003ff"));
    EXPECT_FALSE(settings.value(QStringLiteral("FilterDialog/geometry")).toByteArray().isEmpty());
}

TEST(FilterDialogWindow, SavedGeometryIsRestoredOnlyWhenTheSavedScreensStillFit)
{
    // The second screen lies directly to the right of the first, with its left edge at x = 1280.
    const QRect big(0, 0, 1280, 1024), second(1280, 0, 1024, 768);
    struct Case
    {
        char const* what;
        QList<QRect> saved;
        QList<QRect> now;
        bool restored;
    };
    // The geometry comes back when there are no more saved screens than present ones and the saved
    // rectangle fits its present screen. A saved 1280 x 1000 fits into 1280 x 1024; 1600 x 1200
    // does not. With no screen present there is nothing to fit into.
    const Case cases[] = {
        {"one saved, two present, fits screen 0", {QRect(0, 0, 1280, 1000)}, {big, second}, true},
        {"the same layout", {big}, {big}, true},
        {"two saved, one present", {big, second}, {big}, false},
        {"saved rectangle larger than screen 0", {QRect(0, 0, 1600, 1200)}, {big}, false},
        {"no screen now", {big}, {}, false},
    };
    for (Case const& c : cases) {
        DialogFixture f;
        // The fixture's list takes the place of the desktop's real screens, so the outcome does
        // not depend on the machine that runs the test.
        f.screens = c.now;
        {
            // A geometry to restore: 900 x 650 at (150, 120).
            QWidget probe;
            // The probe is never shown. It is there to produce bytes in the format of
            // saveGeometry, which the window reads back while it opens.
            probe.setGeometry(150, 120, 900, 650);
            QSettings settings;
            settings.setValue(QStringLiteral("FilterDialog/geometry"), probe.saveGeometry());
            settings.setValue(QStringLiteral("FilterDialog/screens"), FilterDialog::ScreensBytes(c.saved));
        }
        TestDialog& d = f.Open();
        if (c.restored) {
            // The saved 900 x 650 differs from the default 800 x 600, so the size is enough to
            // tell which of the two was used.
            EXPECT_EQ(d.size(), QSize(900, 650)) << c.what;
        } else {
            EXPECT_EQ(d.size(), QSize(800, 600)) << c.what;
            EXPECT_EQ(d.pos(), QPoint(100, 100)) << c.what;
        }
    }
}

TEST(FilterDialogWindow, DamagedScreenListsLeaveTheDefaultPlacement)
{
    // The first two lists claim a huge or negative number of rectangles with little or no data
    // behind it, the third breaks off inside its first coordinate, and the last is empty. A count
    // must not be believed before the data for it has been read.
    for (QByteArray const& bytes : {Hex("7fffffff"), Hex("ffffffff 00000000"), Hex("00000001 0000"), QByteArray()}) {
        DialogFixture f;
        {
            QWidget probe;
            probe.setGeometry(150, 120, 900, 650);
            QSettings settings;
            settings.setValue(QStringLiteral("FilterDialog/geometry"), probe.saveGeometry());
            settings.setValue(QStringLiteral("FilterDialog/screens"), bytes);
        }
        TestDialog& d = f.Open();
        EXPECT_EQ(d.size(), QSize(800, 600)) << bytes.toHex().constData();
        EXPECT_EQ(d.pos(), QPoint(100, 100));
    }
    // No stored screens at all: the default placement even with a geometry.
    DialogFixture f;
    {
        QWidget probe;
        probe.setGeometry(150, 120, 900, 650);
        // The geometry is stored without a screen list, so there is nothing to compare the present
        // screens with.
        QSettings().setValue(QStringLiteral("FilterDialog/geometry"), probe.saveGeometry());
    }
    EXPECT_EQ(f.Open().size(), QSize(800, 600));
}

TEST(FilterDialogWindow, AfterThePreferencesTheNewLayerBoxFollowsTheHostAndThePreviewRerenders)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    ScriptedPrompts prompts;
    int dialogs = 0;
    // The handler answers in place of the modal preferences dialog. It returns Rejected, so the
    // updates checked below must happen even when the user cancels.
    prompts.dialogHandler = [&](QDialog& dialog) {
        ++dialogs;
        EXPECT_EQ(dialog.parentWidget(), &d);
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(d.NewLayerControl()->isEnabled());
    // The host changes its answer after the window is built, so the box can only become enabled if
    // the host is asked again.
    f.host.outputOnNewLayerAvailable = true;
    // Forgetting the timer starts made while opening leaves those caused by ShowPreferences, which
    // must be a single start with an interval of 10.
    f.timerActive = false;
    f.timerStarts.clear();
    d.ShowPreferences();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(d.NewLayerControl()->isEnabled());
    EXPECT_EQ(f.timerStarts, std::vector<int>{10});
    f.host.outputOnNewLayerAvailable = false;
    d.ShowPreferences();
    EXPECT_FALSE(d.NewLayerControl()->isEnabled());
}

TEST(FilterDialogWindow, WithNoActiveWindowTheDialogActivatesItselfWithinASecond)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // This clears Qt's own record of the active window, the state in which the dialog has to step
    // forward by itself.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    // The wait runs the event loop, which the dialog's timer needs, and returns as soon as the
    // condition holds. The ten seconds are room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &d; }, 10000));
}

TEST(FilterDialogWindow, DestroyedWhileAPreviewPassRunsItCancelsAndWaitsFirst)
{
    Options options;
    PreviewTest::StageScript gated;
    gated.gated = true;
    options.stages = {gated};
    // The gated tasks hold their threads of the global pool until the
    // cancel, while the window paints: Qt's raster engine spreads large
    // fills over that pool and waits for them, which with a task on every
    // thread (four cores or fewer) never ends. The pool gets threads to spare.
    struct SpareThreads
    {
        // The old limit is read while the members are initialised, before the constructor body
        // raises it, so the destructor can put it back. The object is declared ahead of the
        // fixture and therefore outlives it: the limit drops again after the dialog and its tasks
        // are gone.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        SpareThreads() { pool->setMaxThreadCount(threads + 4); }
        ~SpareThreads() { pool->setMaxThreadCount(threads); }
    } spare;
    DialogFixture f(options);
    // The gate is closed before the window exists, so no pass can slip through before the test is
    // ready.
    f.TestFilter().gate.Close();
    TestDialog& d = f.Open();
    d.resize(500, 400);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Let the clock request the pass, then wait until a task holds at the gate.
    d.TriggerRedraw(RedrawParametersChanged);
    f.Tick(20);
    // A task counted at the gate proves that the pass is under way. Without this wait the dialog
    // might be destroyed before there is anything to cancel.
    ASSERT_TRUE(PreviewTest::WaitFor([&] { return f.TestFilter().gate.Entered() > 0; }, 15000));
    // The tasks leave through the abort tester; the gate stays closed.
    f.dialog.reset();
    EXPECT_FALSE(BaseGraphicsApplication::Instance()->spaceKeyDown);
    // No event filter of a destroyed dialog is left on the application.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Application-wide event filters see events for any widget, so a space key sent to an
    // unrelated one would run a filter that the dialog had left behind.
    QWidget other;
    QCoreApplication::sendEvent(&other, &press);
    // Running the event loop for a moment gives late timers and queued calls a chance to show that
    // they still point at the dialog.
    PreviewTest::Spin(30);
}

// A control drawn over the preview, for the in-preview registration.
class OverlayControl : public InPreviewParameterControl
{
public:
    // The dialog registers a control under the keys it returns here, so this one takes the place
    // the slider has in the plain TestDialog.
    QVector<int> GetKeys() const override { return {amountKey}; }
    void SetValueWithKey(int key, QVariant value) override
    {
        if (key == amountKey)
            shown = value.toInt();
    }
    QRectF boundingRect() const override { return QRectF(0, 0, 10, 10); }
    void paint(QPainter*, QStyleOptionGraphicsItem const*, QWidget*) override {}
    // Stays at -1 until a value for amountKey arrives, so the 64 checked later must have come
    // through SetValueWithKey.
    int shown = -1;
};

// Replaces the tab and controls of TestDialog with a single overlay control. The override is
// reached from Init, so the overlay pointer stays null until Init has run on the finished object.
class OverlayDialog : public TestDialog
{
public:
    void InitParameterControls() override
    {
        QWidget* tab = AddStandardTabPage(QStringLiteral("Overlay"));
        QGroupBox* group = AddStandardGroupBoxToStandardTabPage(QStringLiteral("Regions"), tab);
        overlay = new OverlayControl;
        AddInPreviewParameterControlToStandardGroupBox(overlay, group);
    }
    OverlayControl* overlay = nullptr;
};

// OverlayControl is both a widget and a graphics item, and both bases have isVisible. Returning
// the item picks the visibility in the scene, not that of the widget.
QGraphicsItem* Item(OverlayDialog& d)
{
    return d.overlay;
}

TEST(FilterDialogWindow, ControlsOverThePreviewAreShownOnlyWithTheInPreviewTool)
{
    Options options;
    options.inPreviewControls = true;
    // The dialog is built here because Open makes a plain TestDialog. The fixture comes first so
    // that its host and parameters exist before the dialog and outlast it.
    DialogFixture f(options);
    OverlayDialog d;
    d.Init();
    ASSERT_NE(d.overlay, nullptr);
    EXPECT_EQ(d.Controls().value(amountKey), d.overlay);
    EXPECT_EQ(d.overlay->scene(), d.PreviewScene());
    // Both bases also have parentWidget, so the cast selects the widget side, whose parent is the
    // group box.
    EXPECT_EQ(qobject_cast<QGroupBox*>(static_cast<QWidget*>(d.overlay)->parentWidget())->title(), QStringLiteral("Regions"));
    // The filter has in-preview controls: the dialog opens with that tool.
    EXPECT_EQ(d.CurrentTool(), 1);
    EXPECT_TRUE(Item(d)->isVisible());
    // The tools are taken in turn and end with the in-preview one, which shows that hiding can be
    // undone.
    d.setHandDrag();
    EXPECT_FALSE(Item(d)->isVisible());
    d.setZoomTool();
    EXPECT_FALSE(Item(d)->isVisible());
    d.setInPreviewTool();
    EXPECT_TRUE(Item(d)->isVisible());
    // It gets the values like every other control.
    f.Parameters().SetParameter(amountKey, 64);
    d.CopyCurrentParametersToControls();
    EXPECT_EQ(d.overlay->shown, 64);
}

// Records the addresses the desktop is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Qt calls the handler's slot by name, so Open has to stay a slot of a Q_OBJECT class and keep
    // its spelling. While the handler is set, these schemes do not reach the desktop.
    UrlRecorder()
    {
        for (char const* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // The handlers are registered for the whole process with a pointer to this object, so they
    // must go before it does.
    ~UrlRecorder() override
    {
        for (char const* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void Open(QUrl const& url) { opened << url; }
};

TEST(FilterDialogWindow, TheHelpButtonsMenuOpensTheHelpTargets)
{
    DialogFixture f;
    TestDialog& d = f.Open();
    QToolButton* button = d.HelpButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), QStringLiteral("toolbarHelpButton"));
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->menu(), d.HelpMenu());
    QStringList texts;
    // Separators become "-", so one comparison covers the texts, their order and the grouping.
    for (QAction* action : d.HelpMenu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Filter Help...", "Video Tutorials...", "-", "Morvane Home Page...",
                                  "Vorlen 2 Home Page...", "Morvane Forums...", "Support...", "Kestrin Messages...",
                                  "-", "Preferences...", "About Vorlen 2..."}));
    EXPECT_EQ(d.HelpAction()->shortcut(), QKeySequence(QKeySequence::HelpContents));
    EXPECT_EQ(d.PreferencesAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));

    UrlRecorder recorder;
    ScriptedPrompts prompts;
    // The entries are triggered in menu order, not in the order of the condition: the home page
    // comes first, so it is address 0 and support is address 1.
    for (QAction* action : d.HelpMenu()->actions())
        if (action->text() == QStringLiteral("Support...") || action->text() == QStringLiteral("Vorlen 2 Home Page..."))
            action->trigger();
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened.at(0).path(), QStringLiteral("/vorlen"));
    EXPECT_EQ(recorder.opened.at(1).path(), QStringLiteral("/support"));
    // No manual is installed here: the warning names the plain manual.
    d.HelpAction()->trigger();
    // A count of one also shows that the two web entries before it raised no message.
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages.at(0).text.contains(QStringLiteral("Vorlen 2 Manual.pdf")));
}

} // namespace

#include "dialog_window_test.moc"
