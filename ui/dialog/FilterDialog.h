#pragma once
// The modal filter window of every host: a fixed-width column of parameter
// tabs beside the live preview with its navigator, messages banner, toolbar
// and command buttons.
//
// The current parameter map of pGenFilter is the one source of truth while
// the dialog is open: every control writes its edits into it, setting loads,
// undo and redo replace its values and push them back into the controls, and
// the preview renders from it. The dialog owns the registry of parameter
// controls, the redraw clock that turns edits and view changes into preview
// requests, the undo list of whole-map snapshots and the two settings trees,
// and keeps its geometry and per-filter choices in the preferences.
//
// A product dialog derives from it and builds its tabs in
// InitParameterControls() with the page-building operations, answers its tab
// width with GetTabAreaWidth(), and keeps its controls' enabled states in
// UpdateUIState(). The framework calls Init() once, then runs it modally.
//
// The members are defined by concern: FilterDialog.cpp (the window),
// FilterDialogParameters.cpp (parameter flow, redraw clock, undo),
// FilterDialogSettings.cpp (remembered settings and the commits),
// FilterDialogToolbar.cpp (buttons, actions, toolbar, keys) and
// FilterDialogHelp.cpp (the help menu's commands).
#include <functional>

#include <QDialog>
#include <QList>
#include <QMap>
#include <QRect>
#include <QTimer>
#include <QVariant>

#include "filter/base/FilterParameters.h"
#include "ui/controls/DialogWidgets.h"
#include "ui/preview/PreviewTypes.h"

class ComboNoWheel;
class CustomButton;
class InPreviewParameterControl;
class KestrinWidget;
class ParameterControl;
class Preview;
class PreviewView;
class QAction;
class QGroupBox;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QShortcut;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class SettingsTreeWidget;
class ThumbnailWidget;
class ZoomLineEdit;

class FilterDialog : public QDialog
{
    Q_OBJECT

public:
    // The available geometry of every screen, in index order.
    using ScreenSource = std::function<QList<QRect>()>;

    // The redraw clock's time (milliseconds of a monotonic clock) and its
    // repeating timer: whether it runs, and starting it with an interval.
    // The dialog uses a steady clock and its own 10 ms timer; a test gives
    // its own and ticks with RedrawTimerTimeout().
    struct RedrawTiming
    {
        std::function<qint64()> now;
        std::function<bool()> timerActive;
        std::function<void(int milliseconds)> startTimer;
    };

    // Builds no widgets: Init() does.
    explicit FilterDialog(QWidget* parent);
    // Cancels the running preview pass and waits for it, stops listening to
    // the application and stops the timers before anything is released.
    ~FilterDialog() override;

    // Builds the window, restores the remembered state and sets the title.
    void Init();

    // The tab widget's current index; -1 before the tab widget exists.
    int GetCurrentTab() const;

    // Connects a control to the parameter flow and records it under each of
    // its keys (a later control for a key replaces the earlier one).
    void RegisterParameterControl(ParameterControl* control);
    // Sends every value of the current map to the controls, in ascending key
    // order, without flagging the parameters as modified.
    void CopyCurrentParametersToControls();

    // Page building for InitParameterControls(): a scrolling tab page, a
    // group box in a page's column, a control in a page's column or in a
    // group box (registered), the "Output On New Layer" box, and a control
    // drawn over the preview (its widget in the box, its item in the scene).
    QWidget* AddStandardTabPage(QString const& title);
    QGroupBox* AddStandardGroupBoxToStandardTabPage(QString const& title, QWidget* page);
    ParameterControl* AddParameterControlToStandardTabPage(ParameterControl* control, QWidget* page);
    ParameterControl* AddParameterControlToStandardGroupBox(ParameterControl* control, QGroupBox* box);
    void AddNewLayerControlsToStandardTabPage(QWidget* page);
    InPreviewParameterControl* AddInPreviewParameterControlToStandardGroupBox(InPreviewParameterControl* control,
                                                                            QGroupBox* box);

    // Rebuilds the window title from the product, the filter and the current
    // setting's category, name and modified flag.
    virtual void UpdateWindowTitle();
    // The width of the tab column.
    virtual int GetTabAreaWidth();

    // Remembered window state: restored at opening, saved at every close,
    // "last used" only on a commit.
    void RestoreSettings();
    void SaveSettings(bool saveLastUsed);
    void loadingGeometry();
    void savingGeometry();

    // The screens come from the desktop unless a source is given (before
    // Init()).
    void SetScreenSource(ScreenSource source) { screenSource = std::move(source); }
    static QList<QRect> DesktopScreens();
    // The stored form of a screen list: a Qt 4.6 data stream of the int32
    // count and each rectangle.
    static QByteArray ScreensBytes(QList<QRect> const& screens);
    // Replaces the clock and the timer of the redraw clock; the dialog's own
    // timer stops.
    void SetRedrawTiming(RedrawTiming timing);

    // Read by a product dialog and by tests.
    QTabWidget* TabWidgetOf() const { return tabWidget; }
    Preview* PreviewScene() const { return preview; }
    PreviewView* View() const { return previewView; }
    ThumbnailWidget* Navigator() const { return thumbnail; }
    KestrinWidget* MessagesBanner() const { return messagesBanner; }
    SettingsTreeWidget* FactoryTree() const { return factoryTree; }
    SettingsTreeWidget* UserTree() const { return userTree; }
    QSplitter* SettingsSplitter() const { return settingsSplitter; }
    ParameterControl* NewLayerControl() const { return newLayerControl; }
    QMap<int, ParameterControl*> const& Controls() const { return controls; }
    QList<FilterParametersMap> const& UndoList() const { return undoList; }
    int UndoPosition() const { return undoPosition; }
    int CurrentTool() const { return currentTool; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }
    QPushButton* ApplyToRestButton() const { return applyToRestButton; }
    QToolBar* ToolBar() const { return toolBar; }
    CustomButton* HandButton() const { return handButton; }
    CustomButton* ZoomButton() const { return zoomButton; }
    CustomButton* InPreviewButton() const { return inPreviewButton; }
    QToolButton* OriginalButton() const { return originalButton; }
    QToolButton* HelpButton() const { return helpButton; }
    QMenu* HelpMenu() const { return helpMenu; }
    QMenu* ViewContextMenu() const { return viewContextMenu; }
    ComboNoWheel* ZoomCombo() const { return zoomCombo; }
    ZoomLineEdit* ZoomEdit() const { return zoomEdit; }
    ComboNoWheel* SplitModeCombo() const { return splitModeCombo; }
    QAction* ActualPixelsAction() const { return actualPixelsAction; }
    QAction* FitAction() const { return fitAction; }
    QAction* ZoomInAction() const { return zoomInAction; }
    QAction* ZoomOutAction() const { return zoomOutAction; }
    QAction* HelpAction() const { return helpAction; }
    QAction* PreferencesAction() const { return preferencesAction; }
    bool SpaceBarHeld() const { return spaceHeld; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void CurrentParametersChanged(int key, QVariant value);
    void SaveCurrentSettings();
    void FilterStep1();
    void FilterStep2();
    void rerunFilterComingSoon();

public slots:
    void OnOk();
    void OnCancel();
    void OnNewSettingLoaded();
    void onSaveCurrentSettings();
    void UpdatePreview();
    void TriggerRedraw(RedrawReason reason);
    void OnUIParameterChanged(int key, QVariant value);
    void UpdateView();
    void ForceReloadOfImages();
    void AddStepToUndoStack();
    void Undo();
    void Redo();
    void originalPressed();
    void originalReleased();
    void reject() override;
    virtual void currentTabChanged();
    virtual void ManageinPreviewControlVisibility();
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();
    void RedrawTimerTimeout();
    // The help menu's commands: the about box, the maker's pages, the
    // messages page, the manual.
    void OnHelpMenuAbout();
    void OnHelpMenuMorvaneHomePage();
    void OnHelpMenuVideoTutorials();
    void OnHelpMenuProductHomePage();
    void OnHelpMenuOnlineForum();
    void OnHelpMenuSupportWebPage();
    void OnHelpMenuOpenKestrinMessages();
    void HandleSplitModeChange();
    void ShowPreferences();
    void LoadNeutralSettings();
    void LoadLastSettings();
    void Save();
    void Help();
    void runUserSettingsImport();
    void ApplyAndNext();
    void ApplyToRest();

protected:
    // The derived dialog adds its tabs here; the base adds none.
    virtual void InitParameterControls();
    // Runs after a value was stored or copied into the controls; the base
    // does nothing.
    virtual void UpdateUIState(int key, QVariant value);

    void timerEvent(QTimerEvent* event) override;
    // Control+Z and Control+Y sent on by the zoom field.
    void keyPressEvent(QKeyEvent* event) override;

    QTabWidget* tabWidget = nullptr;
    Preview* preview = nullptr;
    int focusTimerId = 0;
    QMap<int, ParameterControl*> controls;
    QSplitter* settingsSplitter = nullptr;
    KestrinWidget* messagesBanner = nullptr;
    ThumbnailWidget* thumbnail = nullptr;
    PreviewView* previewView = nullptr;
    QMenu* viewContextMenu = nullptr;
    QTimer redrawTimer;
    qint64 settleClock = -1; // start of the quiet period on the redraw clock; -1 never started
    bool step1Done = true;
    bool step2Done = true;
    SettingsTreeWidget* factoryTree = nullptr;
    SettingsTreeWidget* userTree = nullptr;
    ParameterControl* newLayerControl = nullptr;
    CustomButton* handButton = nullptr;
    CustomButton* zoomButton = nullptr;
    CustomButton* inPreviewButton = nullptr;
    QAction* actualPixelsAction = nullptr;
    QAction* fitAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* preferencesAction = nullptr;
    QShortcut* undoShortcut = nullptr;
    QShortcut* redoShortcut = nullptr;
    QShortcut* neutralShortcut = nullptr;
    QShortcut* lastSettingsShortcut = nullptr;
    QShortcut* saveShortcut = nullptr;
    ZoomLineEdit* zoomEdit = nullptr;
    ComboNoWheel* splitModeCombo = nullptr;
    ComboNoWheel* zoomCombo = nullptr;
    bool copyingToControls = false;
    QList<FilterParametersMap> undoList;
    int undoPosition = -1;
    bool restoringStep = false;
    QPushButton* okButton = nullptr;
    int currentTool = 0;
    ToolBarStyle toolBarStyle;

private:
    void InitControls();
    QWidget* CreateTabWidget();
    void InitSettingsTab();
    QVBoxLayout* CreateButtonsColumn();
    void CreateActions();
    QToolBar* CreateToolBar();
    void WireView();

    // The page's column: the first item of its outer layout.
    static QVBoxLayout* ColumnOfPage(QWidget* page);
    // Restores a snapshot of the undo list (Undo, Redo).
    void RestoreStep(int index);
    // Selects the current setting in its tree: the user tree for a user
    // setting, else the factory tree; loaded again unless modified.
    void SelectCurrentSettingInTree(bool modified);
    // Space held in the dialog: the original shown, the view's space tool.
    void PressSpaceBar();
    void ReleaseSpaceBar();
    bool KeyPressFilter(QObject* receiver, QKeyEvent* event);
    bool KeyReleaseFilter(QObject* receiver, QKeyEvent* event);
    bool IsPreviewView(QObject* receiver) const;
    // Drops the cursor the graphics view set on its viewport.
    void UnsetViewCursor();
    // The end of a run that gives the parameters to the host.
    void Commit();
    qint64 RedrawNow() const;
    bool RedrawTimerActive() const;
    void StartRedrawTimer(int milliseconds);

    ScreenSource screenSource;
    RedrawTiming redrawTiming;
    QPushButton* cancelButton = nullptr;
    QPushButton* applyToRestButton = nullptr;
    QToolBar* toolBar = nullptr;
    QToolButton* originalButton = nullptr;
    QToolButton* helpButton = nullptr;
    QMenu* helpMenu = nullptr;
    bool spaceHeld = false;
    bool lastSaveSucceeded = false;
    bool initialized = false;
    bool destroying = false;
};
