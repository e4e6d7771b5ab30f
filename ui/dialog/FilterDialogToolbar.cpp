// What the user clicks or presses outside the parameter tabs: the command
// buttons, the actions and shortcuts, the toolbar (tools, zoom field, split
// mode, show original), the preview view's zoom wiring and context menu, and
// the application-wide key filter.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/dialog/FilterDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ZoomLineEdit.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitDialogResources()
{
    // Both CreateActions and CreateToolBar call this, in whatever order the window is built. The
    // initialiser of a function-local static runs once, so the resources are registered at the
    // first call and later calls cost nothing. It has to happen before an icon is loaded from a
    // ":/icons" path.
    static const bool done = [] {
        Q_INIT_RESOURCE(FilterDialogResources);
        return true;
    }();
    (void)done;
}

namespace {

// Null when there is no live filter, so callers have to test the result. It is looked up afresh at
// each call and not kept.
IHostAdapter* Host()
{
    return pGenFilter ? pGenFilter->host : nullptr;
}

// A tool-button icon: its normal picture and the one shown while active.
QIcon ToolIcon(QString const& normal, QString const& active)
{
    // The On state belongs to a checked button, so a checkable tool button keeps the active
    // picture for as long as its tool is selected, and not just under the mouse.
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(active, QSize(), QIcon::Active, QIcon::Off);
    icon.addFile(active, QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(active, QSize(), QIcon::Active, QIcon::On);
    return icon;
}

// Keys typed into these widgets are text, so the key filter lets them through instead of treating
// them as commands. A null receiver gives false.
bool IsTextEditor(QObject* receiver)
{
    return qobject_cast<QLineEdit*>(receiver) || qobject_cast<QTextEdit*>(receiver);
}

// Combo and spin boxes take the keyboard focus on behalf of their inner line edits, so a key typed
// there arrives with the box as receiver. This test keeps the dot of "12.5" from being taken as
// the command for the next setting.
bool IsValueBox(QObject* receiver)
{
    return qobject_cast<QComboBox*>(receiver) || qobject_cast<QSpinBox*>(receiver);
}

} // namespace

// ------------------------------------------------------- command buttons

QVBoxLayout* FilterDialog::CreateButtonsColumn()
{
    IHostAdapter* const host = Host();
    // With several files OK becomes the step to the next image and a third button appears; with
    // one file, or no host, OK simply commits. The choice is made once, when the column is built.
    const bool severalFiles = host && host->MultipleFiles();
    okButton = new QPushButton(tr("OK"));
    cancelButton = new QPushButton(tr("Cancel"));
    if (severalFiles) {
        // The doubled ampersand shows as a single "&"; one alone would turn the next character
        // into a keyboard mnemonic.
        okButton->setText(tr("Apply && Next"));
        okButton->setToolTip(tr("Applies the current setting to the current image and loads the next image."));
        connect(okButton, &QPushButton::clicked, this, &FilterDialog::ApplyAndNext);
        cancelButton->setToolTip(
            tr("Cancels the filter and closes the preview window.  All previous work will be lost."));
        applyToRestButton = new QPushButton(tr("Apply to Rest"));
        applyToRestButton->setToolTip(tr("Apply the current setting to this and the rest of the images."));
        applyToRestButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(applyToRestButton, &QPushButton::clicked, this, &FilterDialog::ApplyToRest);
        okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cancelButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        okButton->setToolTip(tr("Applies the filter with the current settings."));
        connect(okButton, &QPushButton::clicked, this, &FilterDialog::OnOk);
        cancelButton->setToolTip(tr("Cancels the filter and closes the preview window."));
        okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    connect(cancelButton, &QPushButton::clicked, this, &FilterDialog::OnCancel);
    // The default button is pressed by Return anywhere in the dialog that does not use the key
    // itself, which is why keyPressEvent treats Return in the zoom field separately.
    okButton->setDefault(true);

    // The layout has no parent yet: the caller must install it in a widget or another layout,
    // which then takes over the buttons too.
    auto* column = new QVBoxLayout;
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    column->addWidget(okButton);
    // Set only in the branch for several files above.
    if (applyToRestButton)
        column->addWidget(applyToRestButton);
    column->addWidget(cancelButton);
    return column;
}

// ---------------------------------------------------- actions and shortcuts

void FilterDialog::CreateActions()
{
    // Has to run before CreateToolBar and WireView, which put these actions into the toolbar and
    // the menus and connect the zoom ones to the view. Here the zoom actions get no receiver,
    // because that is the preview view.
    InitDialogResources();
    actualPixelsAction = new QAction(tr("1:1"), this);
    actualPixelsAction->setShortcut(QKeySequence(tr("CTRL+ALT+0")));
    actualPixelsAction->setToolTip(tr("Zoom to the actual pixels."));

    fitAction = new QAction(tr("Fit"), this);
    fitAction->setShortcut(QKeySequence(tr("CTRL+0")));
    fitAction->setToolTip(tr("Shrink the image to fit in the preview window."));

    // Zoom In and Zoom Out carry no shortcut of their own and stay out of the loop below; WireView
    // makes separate shortcut objects for their keys.
    zoomInAction = new QAction(tr("Zoom In"), this);
    zoomInAction->setIcon(ToolIcon(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_normal.png"),
                                   QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")));
    zoomInAction->setToolTip(tr("Zoom into the image by one zoom step."));

    zoomOutAction = new QAction(tr("Zoom Out"), this);
    zoomOutAction->setIcon(ToolIcon(QStringLiteral(":/icons/magnifying_glass_zoom_out_24_normal.png"),
                                    QStringLiteral(":/icons/magnifying_glass_zoom_out_24_active.png")));
    zoomOutAction->setToolTip(tr("Zoom out by one zoom step."));

    helpAction = new QAction(tr("Filter Help..."), this);
    helpAction->setShortcut(QKeySequence::HelpContents);
    connect(helpAction, &QAction::triggered, this, &FilterDialog::Help);

    preferencesAction = new QAction(tr("Preferences..."), this);
    preferencesAction->setShortcut(QKeySequence(tr("Ctrl+K")));
    connect(preferencesAction, &QAction::triggered, this, &FilterDialog::ShowPreferences);
    // The actions' shortcuts work anywhere in the window, shown or not.
    for (QAction* action : {actualPixelsAction, fitAction, helpAction, preferencesAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        // An action's shortcut works only once the action has been added to a widget. Adding it to
        // the dialog itself makes the key independent of the toolbar and the help menu.
        addAction(action);
    }

    // A second key for help, beside the platform's standard one on helpAction. The two null
    // arguments are the shortcut's optional slots; the connection is made separately below.
    auto* helpKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+/")), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(helpKey, &QShortcut::activated, this, &FilterDialog::Help);

    // Undo and redo need the focus on the dialog or one of its children, while the shortcuts after
    // them need just the active window. The second argument of tr() is a hint for translators and
    // is not part of the key.
    undoShortcut = new QShortcut(QKeySequence(tr("Ctrl+Z", "Undo")), this, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &FilterDialog::Undo);
    redoShortcut = new QShortcut(QKeySequence(tr("Ctrl+Y", "Redo")), this, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &FilterDialog::Redo);
    neutralShortcut = new QShortcut(QKeySequence(tr("Ctrl+R", "Load Neutral Settings")), this, nullptr, nullptr,
                                    Qt::WindowShortcut);
    connect(neutralShortcut, &QShortcut::activated, this, &FilterDialog::LoadNeutralSettings);
    lastSettingsShortcut = new QShortcut(QKeySequence(tr("Ctrl+L", "Load Last Settings")), this, nullptr, nullptr,
                                         Qt::WindowShortcut);
    connect(lastSettingsShortcut, &QShortcut::activated, this, &FilterDialog::LoadLastSettings);
    saveShortcut = new QShortcut(QKeySequence(tr("Ctrl+S", "Save Current Setting")), this, nullptr, nullptr,
                                 Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &FilterDialog::Save);
}

// ---------------------------------------------------------------- toolbar

QToolBar* FilterDialog::CreateToolBar()
{
    InitDialogResources();
    auto* bar = new QToolBar(tr("ToolBar"));
    bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->setStyleSheet(QStringLiteral("QToolBar {spacing: 1px;}"));
    bar->setIconSize(QSize(24, 24));

    handButton = new CustomButton;
    handButton->setIcon(ToolIcon(QStringLiteral(":/icons/hand_24_normal.png"),
                                 QStringLiteral(":/icons/hand_24_active.png")));
    handButton->setCheckable(true);
    handButton->setChecked(true);
    handButton->setToolTip(tr("Switches to the Move tool; moves the image within the preview window."));
    handButton->setFocusPolicy(Qt::NoFocus);
    // A click on the checked button unchecks it before this runs, and the setter checks it again,
    // so the current tool cannot be switched off by clicking it. The bool is ignored for that
    // reason. setChecked() does not emit clicked, so the setters do not call themselves.
    connect(handButton, &QToolButton::clicked, this, [this](bool) { setHandDrag(); });
    bar->addWidget(handButton);

    zoomButton = new CustomButton;
    zoomButton->setIcon(ToolIcon(QStringLiteral(":/icons/magnifying_glass_24_normal.png"),
                                 QStringLiteral(":/icons/magnifying_glass_24_active.png")));
    zoomButton->setCheckable(true);
    zoomButton->setChecked(false);
    zoomButton->setToolTip(tr("Switches to the Zoom tool; zooms in or out of the preview window."));
    zoomButton->setFocusPolicy(Qt::NoFocus);
    connect(zoomButton, &QToolButton::clicked, this, [this](bool) { setZoomTool(); });
    bar->addWidget(zoomButton);

    // For other filters inPreviewButton stays unset, and that is what setInPreviewTool and the A
    // key test to find out whether the tool exists.
    if (pGenFilter && pGenFilter->filter && pGenFilter->filter->HasInPreviewControls()) {
        inPreviewButton = new CustomButton;
        inPreviewButton->setIcon(ToolIcon(QStringLiteral(":/icons/inpreview_24_normal.png"),
                                          QStringLiteral(":/icons/inpreview_24_active.png")));
        inPreviewButton->setCheckable(true);
        inPreviewButton->setChecked(false);
        inPreviewButton->setToolTip(tr("Switches to the Adjustment Tool; used to adjust the controls in the preview "
                                       "that are specific to this filter"));
        inPreviewButton->setFocusPolicy(Qt::NoFocus);
        connect(inPreviewButton, &QToolButton::clicked, this, [this](bool) { setInPreviewTool(); });
        bar->addWidget(inPreviewButton);
    }

    bar->addSeparator();
    bar->addAction(actualPixelsAction);
    bar->addAction(fitAction);

    zoomCombo = new ComboNoWheel;
    zoomCombo->setEditable(true);
    zoomEdit = new ZoomLineEdit;
    // The combo box takes ownership of this edit and deletes the default one that setEditable
    // made. The validator below is handed on to the current line edit, so the edit must be in
    // place before it.
    zoomCombo->setLineEdit(zoomEdit);
    zoomEdit->setAlignment(Qt::AlignRight);
    // activated reports a choice made by the user and not an index set by code. The chosen text
    // then goes through textModified, the same call that keyPressEvent makes for Return.
    connect(zoomCombo, qOverload<int>(&QComboBox::activated), zoomEdit, [this](int) { zoomEdit->textModified(); });
    zoomCombo->addItems({QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("200%"),
                         QStringLiteral("400%"), QStringLiteral("800%"), QStringLiteral("1600%"),
                         QStringLiteral("3200%")});
    zoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Typed zoom levels are not added to the list.
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->setValidator(ZoomLineEdit::MakeValidator(zoomCombo));
    zoomCombo->setToolTip(tr("Type to set a new zoom level or choose one from the menu."));
    zoomCombo->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    // A widget does not take ownership of its style, so toolBarStyle must outlive both combo boxes
    // that use it.
    zoomCombo->setStyle(&toolBarStyle);
    // 40 pixels, or as much as the widest zoom text needs in the field's font
    // (the desktop's fonts are wider than the ones the width was made for).
    zoomCombo->ensurePolished();
    // Polishing applies the style sheet's 11pt font; without it the metrics below could measure a
    // different font and the field come out too narrow.
    zoomEdit->ensurePolished();
    const int textWidth = zoomEdit->fontMetrics().horizontalAdvance(ZoomLineEdit::ZoomText(32.0));
    // The 8 pixels are room around the text. A text 30 pixels wide gives 38, so the field stays at
    // 40; one of 45 pixels gives 53.
    zoomEdit->setFixedWidth(std::max(40, textWidth + 8));
    bar->addWidget(zoomCombo);

    bar->addSeparator();
    // The position of an item is its split mode, from 0 for no split to 4. HandleSplitModeChange
    // passes that index to the preview and SaveSettings stores it, so reordering the icons would
    // change the meaning of saved values.
    splitModeCombo = new ComboNoWheel;
    for (char const* name : {":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
                             ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
                             ":/icons/split_vertical_AB_24_normal.png"})
        splitModeCombo->addItem(QIcon(QString::fromLatin1(name)), QString());
    splitModeCombo->setIconSize(QSize(24, 24));
    splitModeCombo->setFocusPolicy(Qt::NoFocus);
    splitModeCombo->setToolTip(tr("Selects split mode for the preview"));
    splitModeCombo->setStyle(&toolBarStyle);
    // Connected after the items are added, because the first addItem moves the index from -1 to 0
    // and would already start a redraw. This signal also fires when code changes the index, but
    // not when the same index is set again; RestoreSettings therefore calls the handler itself as
    // well.
    connect(splitModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { HandleSplitModeChange(); });
    bar->addWidget(splitModeCombo);

    originalButton = new QToolButton(this);
    originalButton->setText(tr("Original"));
    originalButton->setToolTip(tr("Press to show original image"));
    // Pressed and released are used instead of clicked, so the original shows just while the
    // button is held down.
    connect(originalButton, &QToolButton::pressed, this, &FilterDialog::originalPressed);
    connect(originalButton, &QToolButton::released, this, &FilterDialog::originalReleased);
    bar->addWidget(originalButton);

    bar->addSeparator();
    helpButton = new QToolButton;
    // The style sheet below selects the button by this name, so the two must change together.
    helpButton->setObjectName(QStringLiteral("toolbarHelpButton"));
    helpButton->setFocusPolicy(Qt::NoFocus);
    helpButton->setPopupMode(QToolButton::InstantPopup);
    helpButton->setIcon(ToolIcon(QStringLiteral(":/icons/help_24_normal.png"),
                                 QStringLiteral(":/icons/help_24_active.png")));
    helpButton->setToolTip(tr("Configuration and help options."));
    helpButton->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton {padding-left:9px;padding-right:9px;"
                                             "padding-top:3px;padding-bottom:3px;}"));
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    helpMenu = new QMenu(tr("Help"), helpButton);
    helpMenu->addAction(helpAction);
    helpMenu->addAction(tr("Video Tutorials..."), this, &FilterDialog::OnHelpMenuVideoTutorials);
    helpMenu->addSeparator();
    helpMenu->addAction(tr("Morvane Home Page..."), this, &FilterDialog::OnHelpMenuMorvaneHomePage);
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    // Without an application object the name is empty and the entry reads " Home Page..."; its
    // handler looks the object up again and does nothing if it is still absent.
    const QString product = app ? app->GetProductName() : QString();
    helpMenu->addAction(tr("%1 Home Page...").arg(product), this, &FilterDialog::OnHelpMenuProductHomePage);
    helpMenu->addAction(tr("Morvane Forums..."), this, &FilterDialog::OnHelpMenuOnlineForum);
    helpMenu->addAction(tr("Support..."), this, &FilterDialog::OnHelpMenuSupportWebPage);
    helpMenu->addAction(tr("Kestrin Messages..."), this, &FilterDialog::OnHelpMenuOpenKestrinMessages);
    helpMenu->addSeparator();
    helpMenu->addAction(preferencesAction);
    helpMenu->addAction(tr("About %1...").arg(product), this, &FilterDialog::OnHelpMenuAbout);
    helpButton->setMenu(helpMenu);
    bar->addWidget(helpButton);
    // The bar has no parent here; the caller places it in the window.
    return bar;
}

// --------------------------------------------------------- the view wiring

void FilterDialog::WireView()
{
    // Needs the actions, the toolbar and previewView to exist already, since previewView is used
    // below without a test. A toolbar button, a menu entry and a shortcut of one action all arrive
    // through its single triggered connection.
    connect(zoomEdit, &ZoomLineEdit::NewZoomLevel, previewView, &PreviewView::setZoomLevel);
    connect(zoomInAction, &QAction::triggered, previewView, &PreviewView::ZoomIn);
    connect(zoomOutAction, &QAction::triggered, previewView, &PreviewView::ZoomOut);
    connect(fitAction, &QAction::triggered, previewView, &PreviewView::ZoomFit);
    connect(actualPixelsAction, &QAction::triggered, previewView, &PreviewView::ZoomOneToOne);
    connect(zoomButton, &CustomButton::doubleClicked, previewView, &PreviewView::ZoomOneToOne);

    // On keyboards where "+" is the shifted "=", this zooms in without Shift; the standard key is
    // added next.
    auto* zoomInKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+=")), this, nullptr, nullptr,
                                    Qt::WindowShortcut);
    connect(zoomInKey, &QShortcut::activated, previewView, &PreviewView::ZoomIn);
    auto* standardZoomIn = new QShortcut(QKeySequence::ZoomIn, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(standardZoomIn, &QShortcut::activated, previewView, &PreviewView::ZoomIn);
    auto* standardZoomOut = new QShortcut(QKeySequence::ZoomOut, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(standardZoomOut, &QShortcut::activated, previewView, &PreviewView::ZoomOut);

    viewContextMenu = new QMenu;
    viewContextMenu->addAction(fitAction);
    viewContextMenu->addAction(actualPixelsAction);
    viewContextMenu->addAction(zoomInAction);
    viewContextMenu->addAction(zoomOutAction);
    previewView->SetContextMenu(viewContextMenu);
}

// ------------------------------------------------------------------ tools

void FilterDialog::UnsetViewCursor()
{
    if (!previewView)
        return;
    // The graphics view's own slot; the viewport's cursor is dropped by hand
    // should a Qt release lack it.
    if (!QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor"))
        previewView->viewport()->unsetCursor();
}

// The three tool setters follow one order: the buttons, so that one at most is checked, then
// currentTool, then the controls over the preview, the cursor and last the view.
// ManageinPreviewControlVisibility is given no tool, so currentTool must hold the new value before
// it is called.
void FilterDialog::setHandDrag()
{
    if (zoomButton)
        zoomButton->setChecked(false);
    if (inPreviewButton)
        inPreviewButton->setChecked(false);
    if (handButton)
        handButton->setChecked(true);
    // currentTool is 0 for the hand, 1 for the in-preview tool and 2 for the zoom tool.
    currentTool = 0;
    ManageinPreviewControlVisibility();
    UnsetViewCursor();
    if (previewView)
        previewView->useHandDrag();
}

void FilterDialog::setZoomTool()
{
    if (zoomButton)
        zoomButton->setChecked(true);
    if (inPreviewButton)
        inPreviewButton->setChecked(false);
    if (handButton)
        handButton->setChecked(false);
    currentTool = 2;
    ManageinPreviewControlVisibility();
    // The former tool's cursor is dropped before the view switches; afterwards this could remove a
    // cursor set for the new tool.
    UnsetViewCursor();
    if (previewView)
        previewView->useZoomTool();
}

void FilterDialog::setInPreviewTool()
{
    // The tool exists only for a filter with controls over the preview.
    if (!inPreviewButton)
        return;
    inPreviewButton->setChecked(true);
    if (handButton)
        handButton->setChecked(false);
    if (zoomButton)
        zoomButton->setChecked(false);
    currentTool = 1;
    ManageinPreviewControlVisibility();
    UnsetViewCursor();
    if (previewView)
        previewView->useInPreviewTool();
}

void FilterDialog::HandleSplitModeChange()
{
    int mode = splitModeCombo ? splitModeCombo->currentIndex() : 0;
    // A combo box without a current item reports -1, which counts as no split.
    if (mode < 0 || mode > 4)
        mode = 0;
    if (preview)
        preview->setSplitMode(mode);
    // Handled like an edited parameter: the settle clock restarts, and timer ticks request the
    // first step once 10 ms have passed and the second once 500 ms have.
    TriggerRedraw(RedrawParametersChanged);
}

void FilterDialog::originalPressed()
{
    if (preview)
        preview->setShowOriginal(true);
}

void FilterDialog::originalReleased()
{
    if (preview)
        preview->setShowOriginal(false);
}

// -------------------------------------------------------------- the keys

void FilterDialog::PressSpaceBar()
{
    // The held bar is recorded in three places: here, in the application object and in the view.
    // ReleaseSpaceBar has to undo all of them.
    spaceHeld = true;
    if (preview)
        preview->setShowOriginal(true);
    if (BaseGraphicsApplication* app = BaseGraphicsApplication::Instance())
        app->spaceKeyDown = true;
    if (previewView)
        previewView->spacePressed();
}

void FilterDialog::ReleaseSpaceBar()
{
    // Both flags are cleared in any case, but the preview and the view are told only if the press
    // was taken here. If Space went down in a text field and the focus then moved, the release
    // finds wasHeld false and the original picture is left alone.
    const bool wasHeld = spaceHeld;
    spaceHeld = false;
    if (BaseGraphicsApplication* app = BaseGraphicsApplication::Instance())
        app->spaceKeyDown = false;
    if (!wasHeld)
        return;
    if (preview)
        preview->setShowOriginal(false);
    if (previewView)
        previewView->spaceReleased();
}

bool FilterDialog::IsPreviewView(QObject* receiver) const
{
    // The view is a scroll area, so its events can be delivered to it or to its viewport; both
    // count as the view.
    return previewView && (receiver == previewView || receiver == previewView->viewport());
}

// Returning true swallows an event and false lets it travel on to its receiver. Space presses and
// releases outside text fields are swallowed, so Space does not also click a focused button.
bool FilterDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (destroying)
        return false;
    const QEvent::Type type = event->type();
    // The window losing activation never leaves the space bar held.
    if (type == QEvent::WindowDeactivate && watched == this) {
        // The release of the bar would go to the window that is now active, so it is made up for
        // here. The event itself still reaches the dialog.
        if (spaceHeld)
            ReleaseSpaceBar();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // Key events reach the window object before its focus widget: only the
    // widget's delivery is looked at.
    if (!watched || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return type == QEvent::KeyPress ? KeyPressFilter(watched, key) : KeyReleaseFilter(watched, key);
}

bool FilterDialog::KeyPressFilter(QObject* receiver, QKeyEvent* event)
{
    const int key = event->key();
    // Holding a key sends repeated presses. For these keys they are swallowed without acting, so a
    // held period moves one setting and a held bar counts as one press; in a text field the
    // repeats pass as typing.
    if (event->isAutoRepeat()) {
        if (key == Qt::Key_Space || key == Qt::Key_M || key == Qt::Key_Comma || key == Qt::Key_Period)
            return !IsTextEditor(receiver);
        return false;
    }
    if (IsTextEditor(receiver))
        return false;
    // The tool letters act without modifiers only, so Ctrl+Z does not select the zoom tool. Space,
    // period and comma are not tied to this.
    const bool plain = event->modifiers() == Qt::NoModifier;
    if (key == Qt::Key_Space) {
        PressSpaceBar();
        return true;
    }
    if (key == Qt::Key_H && plain) {
        setHandDrag();
        return true;
    }
    if (key == Qt::Key_Z && plain) {
        setZoomTool();
        return true;
    }
    // Without the in-preview tool the key is not consumed and goes on to the focused widget.
    if (key == Qt::Key_A && plain && inPreviewButton) {
        setInPreviewTool();
        return true;
    }
    // Lets the view follow Ctrl and Alt while the focus is elsewhere. The sent event passes
    // through this filter again, now with the view as receiver, and the IsPreviewView test stops
    // it from being sent without end. The key is not consumed, so the focused widget receives it
    // too.
    if ((key == Qt::Key_Control || key == Qt::Key_Alt) && previewView && !IsPreviewView(receiver))
        QCoreApplication::sendEvent(previewView, event);
    // Period moves to the next factory setting and comma to the previous one. Outside value boxes
    // the key is consumed even when there is no factory tree.
    if (key == Qt::Key_Period && !IsValueBox(receiver)) {
        if (factoryTree)
            factoryTree->movetoNextSetting();
        return true;
    }
    if (key == Qt::Key_Comma && !IsValueBox(receiver)) {
        if (factoryTree)
            factoryTree->movetoPreviousSetting();
        return true;
    }
    return false;
}

bool FilterDialog::KeyReleaseFilter(QObject* receiver, QKeyEvent* event)
{
    const int key = event->key();
    // Some platforms report a held key as pairs of release and press. Taking such a release of
    // Space as real would end the original view while the bar is still down.
    if (event->isAutoRepeat())
        return key == Qt::Key_Space && !IsTextEditor(receiver);
    // For example, Space goes down over the preview, the focus moves into a text field and the bar
    // comes up there: the held state ends and the field still receives the release.
    if (IsTextEditor(receiver)) {
        // A release in a text field passes, but never leaves the bar held.
        if (key == Qt::Key_Space && spaceHeld)
            ReleaseSpaceBar();
        return false;
    }
    if (key == Qt::Key_Space) {
        ReleaseSpaceBar();
        return true;
    }
    // The counterpart of the forwarding in KeyPressFilter, so that the view sees the modifier go
    // up as well as down.
    if ((key == Qt::Key_Control || key == Qt::Key_Alt) && previewView && !IsPreviewView(receiver))
        QCoreApplication::sendEvent(previewView, event);
    return false;
}

// Receives the keys that neither the filter, a shortcut nor the focused widget has used up. A key
// press that fires the undo shortcut is not delivered here as well, so one press undoes one step.
void FilterDialog::keyPressEvent(QKeyEvent* event)
{
    QWidget* const focus = QApplication::focusWidget();
    // The focus can be null or lie in another window; isAncestorOf accepts only widgets of this
    // same window.
    const bool focusInside = focus && isAncestorOf(focus);
    // The zoom field sends its Control+Z and Control+Y on; they act, as the
    // shortcuts do, only with the focus inside the dialog.
    if (!event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier) && focusInside) {
        // Only Ctrl is tested for, so Ctrl+Shift+Z undoes as well.
        if (event->key() == Qt::Key_Z) {
            Undo();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Y) {
            Redo();
            event->accept();
            return;
        }
    }
    // Return in the zoom field takes the typed zoom (the combo inserts
    // nothing and reports no activation for it, and the completed text is no
    // number its validator accepts); it does not commit the dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && zoomEdit &&
        (focus == zoomEdit || focus == zoomCombo)) {
        // Both widgets are compared above because an editable combo box holds the focus for its
        // line edit.
        zoomEdit->textModified();
        event->accept();
        return;
    }
    // The base class handles the rest: Escape rejects the dialog and Return presses the default
    // button.
    QDialog::keyPressEvent(event);
}
