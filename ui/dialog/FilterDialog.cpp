// The filter window: construction and destruction, the layout, the tab area
// and its page building, the title, the remembered geometry, the focus timer,
// the preferences command and closing.
#include "ui/dialog/FilterDialog.h"

#include <QApplication>
#include <QDataStream>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTimerEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "filter/settings/UserPrompts.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/ParameterControl.h"
#include "ui/prefs/KestrinWidget.h"
#include "ui/prefs/PreferencesDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/preview/ZoomLineEdit.h"

namespace {

IHostAdapter* Host()
{
    return pGenFilter ? pGenFilter->host : nullptr;
}

Filter* CurrentFilter()
{
    return pGenFilter ? pGenFilter->filter.get() : nullptr;
}

} // namespace

// Leaves the widgets to Init() because building them calls the virtual InitParameterControls() and
// GetTabAreaWidth(); during construction those calls would reach the base versions, and a product
// dialog would get no tabs of its own.
FilterDialog::FilterDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    qRegisterMetaType<RedrawReason>("RedrawReason");
    setObjectName(QStringLiteral("FilterDialog"));
    if (pGenFilter)
        connect(pGenFilter, &GeneralFilter::newSettingLoaded, this, &FilterDialog::OnNewSettingLoaded);
    connect(&redrawTimer, &QTimer::timeout, this, &FilterDialog::RedrawTimerTimeout);
    // Nothing is requested before the first change.
    step2Done = step1Done = true;
    redrawTimer.start(10);
    // Inside a 32-bit host the host's window activation stays the host's:
    // the dialog never makes itself active.
    if (!BaseGraphicsApplication::RunningFor32BitHosts())
        focusTimerId = startTimer(1000);
    // Every key of the application passes the dialog's key filter first.
    qApp->installEventFilter(this);
    currentTool = 0;
    screenSource = &FilterDialog::DesktopScreens;
}

FilterDialog::~FilterDialog()
{
    // Nothing that arrives from now on may reach the dialog: timers and the
    // key filter stop first, then the running pass is cancelled and waited
    // for (the wait delivers events), and only then is anything released.
    destroying = true;
    redrawTimer.stop();
    if (focusTimerId)
        killTimer(focusTimerId);
    focusTimerId = 0;
    qApp->removeEventFilter(this);
    // Cut before the wait below, whose events could otherwise deliver newSettingLoaded to a dialog
    // that is being torn down.
    if (pGenFilter)
        disconnect(pGenFilter, nullptr, this, nullptr);
    if (preview)
        preview->CancelAllProcessing();
    // The flag lives in the application object and outlasts the dialog. With the key filter
    // removed, the release of a held space bar is no longer seen here, so the flag is cleared now.
    if (spaceHeld) {
        if (BaseGraphicsApplication* app = BaseGraphicsApplication::Instance())
            app->spaceKeyDown = false;
        spaceHeld = false;
    }
    // The combos leave the style before it goes with the members.
    if (splitModeCombo)
        splitModeCombo->setStyle(nullptr);
    // Members are destroyed before QWidget's destructor deletes the child widgets, so a combo
    // still using toolBarStyle would be left with a dangling pointer.
    if (zoomCombo)
        zoomCombo->setStyle(nullptr);
    undoList.clear();
    if (previewView)
        previewView->SetContextMenu(nullptr);
    delete viewContextMenu;
    viewContextMenu = nullptr;
}

void FilterDialog::Init()
{
    // A second call does nothing. The flag is set before the work starts, so a call made while the
    // controls are being built returns as well.
    if (initialized)
        return;
    initialized = true;
    InitControls();
    RestoreSettings();
    UpdateWindowTitle();
}

int FilterDialog::GetCurrentTab() const
{
    return tabWidget ? tabWidget->currentIndex() : -1;
}

int FilterDialog::GetTabAreaWidth()
{
    return 300;
}

void FilterDialog::InitParameterControls() {}

void FilterDialog::UpdateUIState(int, QVariant) {}

void FilterDialog::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}

void FilterDialog::ManageinPreviewControlVisibility()
{
    if (!preview)
        return;
    const QList<QGraphicsItem*> items = preview->items();
    // The loop runs over a list copied from the scene and picks out the in-preview controls by
    // type. They are visible while currentTool is 1 and hidden for any other value, so a change of
    // tool has to be followed by this call.
    for (QGraphicsItem* item : items) {
        if (dynamic_cast<InPreviewParameterControl*>(item))
            item->setVisible(currentTool == 1);
    }
}

// ---------------------------------------------------------------- the window

void FilterDialog::InitControls()
{
    IHostAdapter* const host = Host();

    QVBoxLayout* const buttonsColumn = CreateButtonsColumn();
    CreateActions();
    toolBar = CreateToolBar();

    messagesBanner = new KestrinWidget;
    auto* bannerColumn = new QVBoxLayout;
    bannerColumn->addWidget(messagesBanner);
    bannerColumn->addStretch();
    bannerColumn->addWidget(toolBar);

    auto* topRow = new QHBoxLayout;
    thumbnail = new ThumbnailWidget(host);
    thumbnail->setToolTip(tr("Movable red box shows how much of your image is visible in the preview window."));
    topRow->addWidget(thumbnail);
    topRow->addLayout(bannerColumn);
    topRow->addStretch();
    topRow->addLayout(buttonsColumn);

    auto* rightColumn = new QVBoxLayout;
    rightColumn->addLayout(topRow);

    preview = new Preview(this, host);
    // The dialog asks for work by signals and the preview does it: FilterStep1 and FilterStep2
    // start the two steps, and rerunFilterComingSoon aborts the rendering under way.
    // forcePipelineRerun goes the other way, from the preview into UpdateView().
    connect(this, &FilterDialog::FilterStep1, preview, &Preview::RunFilterStep1);
    connect(this, &FilterDialog::FilterStep2, preview, &Preview::RunFilterStep2);
    connect(this, &FilterDialog::rerunFilterComingSoon, preview, &Preview::abortRendering);
    connect(preview, &Preview::CurrentRectangleChanged, thumbnail, &ThumbnailWidget::setCurrentRectangle);
    // zoomEdit must have been created by the calls above; connecting to a null receiver fails with
    // a mere warning, and the zoom field would not follow the preview.
    connect(preview, &Preview::CurrentZoomChanged, zoomEdit, &ZoomLineEdit::newZoomValue);
    connect(preview, &Preview::forcePipelineRerun, this, &FilterDialog::UpdateView);

    previewView = new PreviewView(host, preview, nullptr);
    rightColumn->addWidget(previewView, 1);
    connect(thumbnail, &ThumbnailWidget::viewRecentered, previewView, &PreviewView::recenterView);
    connect(previewView, &PreviewView::geometryChanged, this, &FilterDialog::TriggerRedraw);
    WireView();

    auto* mainLayout = new QHBoxLayout;
    mainLayout->setContentsMargins(8, 8, 8, 8);
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addSpacing(6);
    // Built only now: in-preview controls add themselves to the scene.
    leftColumn->addWidget(CreateTabWidget());
    mainLayout->addLayout(leftColumn);
    mainLayout->addSpacing(8);
    mainLayout->addLayout(rightColumn);
    setLayout(mainLayout);

    // Reaches the nested layouts too, including those a product dialog made in
    // InitParameterControls(), so a spacing set there is replaced by 4.
    const QList<QLayout*> tabLayouts = tabWidget->findChildren<QLayout*>();
    for (QLayout* layout : tabLayouts)
        layout->setSpacing(4);

    messagesBanner->CheckMessages();

    Filter* const filter = CurrentFilter();
    if (filter && filter->HasInPreviewControls())
        setInPreviewTool();
    else
        setHandDrag();
}

QWidget* FilterDialog::CreateTabWidget()
{
    tabWidget = new QTabWidget;
    // Minimum and maximum are the same width, so the column stays fixed and the preview takes the
    // extra space when the window grows.
    tabWidget->setMinimumWidth(GetTabAreaWidth());
    tabWidget->setMaximumWidth(GetTabAreaWidth());
    tabWidget->setUsesScrollButtons(false);
    // An empty page holds index 0 for InitSettingsTab(), which fills it; the pages of
    // InitParameterControls() are appended behind it.
    tabWidget->addTab(new QWidget, tr("Settings"));
    const bool for32BitHosts = BaseGraphicsApplication::RunningFor32BitHosts();
    if (!for32BitHosts)
        tabWidget->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    InitSettingsTab();
    InitParameterControls();
    tabWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    if (for32BitHosts) {
        // No style sheet on the tabs in a 32-bit host: every widget inside
        // them gets 11-point text of its own.
        for (QWidget* widget : tabWidget->findChildren<QWidget*>()) {
            QFont font = widget->font();
            font.setPointSize(11);
            widget->setFont(font);
        }
    }
    // Connected last, so that building the tabs triggers nothing.
    connect(tabWidget, &QTabWidget::currentChanged, this, &FilterDialog::currentTabChanged);
    return tabWidget;
}

void FilterDialog::InitSettingsTab()
{
    if (!tabWidget || tabWidget->count() < 1)
        return;
    QWidget* const page = tabWidget->widget(0);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 5, 5, 5);

    factoryTree = new SettingsTreeWidget(FactorySettings);
    factoryTree->setToolTip(tr("Built-in settings for the current filter."));
    userTree = new SettingsTreeWidget(UserSettings);
    userTree->setToolTip(tr("Custom settings you have saved."));

    if (Filter* const filter = CurrentFilter()) {
        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        settings.beginGroup(filter->GetInternalFilterName());
        // A missing flag counts as false, so the import is scheduled at each opening until the
        // flag is stored for this filter. The 200 ms delay lets the dialog be built first, and
        // with the dialog as context the call is dropped if it is destroyed in the meantime.
        if (!settings.value(QLatin1String(USER_SETTINGS_IMPORTED_STR), false).toBool())
            QTimer::singleShot(200, this, &FilterDialog::runUserSettingsImport);
    }

    // The save reports whether it wrote the file: only then is the setting
    // no longer modified.
    connect(this, &FilterDialog::SaveCurrentSettings, userTree,
            [this] { lastSaveSucceeded = userTree->onSaveCurrentSetting(); });
    connect(userTree, &SettingsTreeWidget::AddUndoStep, this, &FilterDialog::AddStepToUndoStack);
    connect(factoryTree, &SettingsTreeWidget::AddUndoStep, this, &FilterDialog::AddStepToUndoStack);

    auto* saveButton = new QPushButton(tr("Save"));
    saveButton->setToolTip(tr("Save the current filter settings for later use."));
    saveButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(saveButton, &QPushButton::clicked, this, &FilterDialog::onSaveCurrentSettings);

    settingsSplitter = new QSplitter(page);
    settingsSplitter->setOrientation(Qt::Vertical);
    settingsSplitter->addWidget(factoryTree);
    settingsSplitter->addWidget(userTree);
    settingsSplitter->setChildrenCollapsible(false);

    layout->addWidget(settingsSplitter);
    layout->addWidget(saveButton, 0, Qt::AlignHCenter);
}

// ------------------------------------------------------------- page building

QWidget* FilterDialog::AddStandardTabPage(QString const& title)
{
    auto* page = new TabWidget;
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(5, 5, 5, 5);
    // The fixed-size constraint keeps the carrier at the size its content needs: a long page then
    // scrolls instead of squeezing its controls.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Has to be the first item of the outer layout, because ColumnOfPage() looks for the column at
    // index 0.
    outer->addLayout(column);
    outer->addSpacing(10);
    auto* carrier = new QWidget;
    carrier->setLayout(outer);
    page->setWidget(carrier);
    // With this bar off, whatever is wider than the tab area is cut off and cannot be scrolled to.
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (tabWidget)
        tabWidget->addTab(page, title);
    return page;
}

QVBoxLayout* FilterDialog::ColumnOfPage(QWidget* page)
{
    // Follows the nesting that AddStandardTabPage() sets up: scroll area, carrier, outer layout,
    // first item. Any missing link gives null; the plain settings page, for one, is no scroll area
    // and has no such column.
    auto* scroll = qobject_cast<QScrollArea*>(page);
    QWidget* const carrier = scroll ? scroll->widget() : nullptr;
    QLayout* const outer = carrier ? carrier->layout() : nullptr;
    QLayoutItem* const first = outer && outer->count() > 0 ? outer->itemAt(0) : nullptr;
    return first ? qobject_cast<QVBoxLayout*>(first->layout()) : nullptr;
}

QGroupBox* FilterDialog::AddStandardGroupBoxToStandardTabPage(QString const& title, QWidget* page)
{
    auto* box = new QGroupBox(title);
    if (QVBoxLayout* const column = ColumnOfPage(page))
        column->addWidget(box);
    // The box gets its layout here because AddParameterControlToStandardGroupBox() adds to the
    // layout it finds and leaves the control unplaced if there is none.
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(5, 5, 5, 5);
    return box;
}

ParameterControl* FilterDialog::AddParameterControlToStandardTabPage(ParameterControl* control, QWidget* page)
{
    // Registration does not depend on the page: with no column found, the control still takes part
    // in the parameter flow but is put in no layout and gets no parent here.
    RegisterParameterControl(control);
    if (QVBoxLayout* const column = ColumnOfPage(page))
        column->addWidget(control);
    return control;
}

ParameterControl* FilterDialog::AddParameterControlToStandardGroupBox(ParameterControl* control, QGroupBox* box)
{
    RegisterParameterControl(control);
    if (box && box->layout())
        box->layout()->addWidget(control);
    return control;
}

InPreviewParameterControl* FilterDialog::AddInPreviewParameterControlToStandardGroupBox(
    InPreviewParameterControl* control, QGroupBox* box)
{
    RegisterParameterControl(control);
    if (box && box->layout())
        box->layout()->addWidget(control);
    if (preview)
        preview->addItem(control);
    return control;
}

void FilterDialog::AddNewLayerControlsToStandardTabPage(QWidget* page)
{
    auto* box = new CheckboxControl(ParameterKeys::NewLayer, tr("Output On New Layer"),
                                    tr("Put the output on a new layer above the current one. Turn this off when "
                                       "recording an action! (Photoshop only)."));
    AddParameterControlToStandardTabPage(box, page);
    newLayerControl = box;
    IHostAdapter* const host = Host();
    if (!host || !host->OutputOnNewLayerAvailable())
        newLayerControl->setEnabled(false);
}

// ------------------------------------------------------------------ the title

void FilterDialog::UpdateWindowTitle()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    const int index = pGenFilter && pGenFilter->filter ? pGenFilter->filter->filterIndex : 0;
    // Both names go into one arg() call, which fills %1 and %2 in a single pass, so a percent sign
    // in a product name is not taken as a placeholder.
    QString title = QStringLiteral("Morvane %1 | %2")
                        .arg(app ? app->GetProductName() : QString(), app ? app->GetLocalizedFilterName(index) : QString());
    if (pGenFilter) {
        FilterParametersMap const& p = pGenFilter->currentParameters;
        // Category and name are added if they are not empty. Category Portrait, name Soft and the
        // modified flag give the ending "| Portrait | Soft (modified)"; without a category it is
        // "| Soft (modified)".
        const QString category = p.GetParameter<QString>(ParameterKeys::SettingCategory);
        if (!category.isEmpty())
            title += QStringLiteral(" | ") + category;
        const QString name = p.GetParameter<QString>(ParameterKeys::SettingName);
        if (!name.isEmpty())
            title += QStringLiteral(" | ") + name;
        if (p.GetParameter<bool>(ParameterKeys::Modified))
            title += tr(" (modified)");
    }
    setWindowTitle(title);
}

// --------------------------------------------------------------- the geometry

QList<QRect> FilterDialog::DesktopScreens()
{
    QList<QRect> rects;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        rects << screen->availableGeometry();
    return rects;
}

QByteArray FilterDialog::ScreensBytes(QList<QRect> const& screens)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The fixed stream version and the 32-bit count keep the stored bytes alike across Qt
    // versions; loadingGeometry() has to read with the same version. Two screens make 4 + 2 * 16 =
    // 36 bytes.
    out.setVersion(QDataStream::Qt_4_6);
    out << qint32(screens.size());
    for (QRect const& r : screens)
        out << r;
    return bytes;
}

void FilterDialog::loadingGeometry()
{
    // Set first as the fallback: each early return below leaves the window at 800 by 600 at (100,
    // 100).
    resize(800, 600);
    move(100, 100);
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    if (!settings.contains(QLatin1String(DIALOG_SCREENS_STR)))
        return;
    const QByteArray bytes = settings.value(QLatin1String(DIALOG_SCREENS_STR)).toByteArray();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    qint32 count = 0;
    in >> count;
    // More screens than stored are accepted, fewer are not: 1 stored and 2 present goes on, 2
    // stored and 1 present keeps the default.
    const QList<QRect> now = screenSource ? screenSource() : QList<QRect>();
    // A stored count is outside input: never more rectangles than screens.
    if (in.status() != QDataStream::Ok || count < 0 || now.size() < count)
        return;
    for (qint32 i = 0; i < count; ++i) {
        QRect saved;
        in >> saved;
        // Each stored screen must lie within the present one of the same index. A stored 1920 by
        // 1040 fits into 1920 by 1080 at the same origin; the reverse does not, and the remembered
        // window could end up partly out of view.
        if (in.status() != QDataStream::Ok || !now.at(i).contains(saved))
            return;
    }
    if (settings.contains(QLatin1String(DIALOG_GEOMETRY_STR)))
        restoreGeometry(settings.value(QLatin1String(DIALOG_GEOMETRY_STR)).toByteArray());
}

void FilterDialog::savingGeometry()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    // The screens are stored along with the geometry, as loadingGeometry() uses the geometry only
    // after comparing them.
    settings.setValue(QLatin1String(DIALOG_SCREENS_STR), ScreensBytes(screenSource ? screenSource() : QList<QRect>()));
    settings.setValue(QLatin1String(DIALOG_GEOMETRY_STR), saveGeometry());
}

// ---------------------------------------------------------------- the timers

void FilterDialog::timerEvent(QTimerEvent* event)
{
    // activeWindow() is null when no window of the application is active, so an open message box
    // or the preferences dialog keeps the focus. In a 32-bit host focusTimerId stays 0 and the
    // dialog is not activated here.
    if (!destroying && focusTimerId && event->timerId() == focusTimerId && !QApplication::activeWindow())
        QApplication::setActiveWindow(this);
    QDialog::timerEvent(event);
}

// -------------------------------------------------------------- the commands

void FilterDialog::ShowPreferences()
{
    {
        PreferencesDialog dialog(this);
        if (userTree)
            connect(&dialog, &PreferencesDialog::newUserSettingsAdded, userTree, &SettingsTreeWidget::PopulateList);
        // The result is not looked at: the steps below run however the dialog was closed. The
        // enclosing block destroys it before they start.
        UserPrompts::Current().RunDialog(dialog);
    }
    if (preview)
        preview->NewImage();
    IHostAdapter* const host = Host();
    if (newLayerControl)
        newLayerControl->setEnabled(host && host->OutputOnNewLayerAvailable());
    TriggerRedraw(RedrawParametersChanged);
}

void FilterDialog::UpdatePreview()
{
    if (previewView)
        previewView->update();
    if (preview)
        preview->update();
}

void FilterDialog::OnCancel()
{
    // Tells the preview to abort its rendering before the settings are saved and the window
    // closes.
    emit rerunFilterComingSoon();
    reject();
}

void FilterDialog::reject()
{
    // Done here because Escape and the window's close button also end in reject(), not in
    // OnCancel(). It precedes the base call, which hides the window and ends the modal run; false
    // keeps this from counting as a commit.
    SaveSettings(false);
    QDialog::reject();
}
