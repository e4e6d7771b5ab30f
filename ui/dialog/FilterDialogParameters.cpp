// The parameter flow of the filter window: registering controls and keeping
// them in step with the current parameter map, the modified flag, the redraw
// clock that turns edits and view changes into preview requests, and the undo
// list of whole-map snapshots.
#include <chrono>
#include <limits>

#include <QApplication>

#include "filter/GeneralFilter.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "ui/controls/ParameterControl.h"
#include "ui/dialog/FilterDialog.h"
#include "ui/preview/ThumbnailWidget.h"

namespace {

// A clock that was never started counts as long elapsed.
constexpr qint64 kLongAgo = std::numeric_limits<qint64>::max() / 4;

qint64 SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two snapshots hold the same state: the same keys with equal values. The
// modified flag compares as the bool it reads as, so that a flag a restore
// left invalid equals false.
bool SameSnapshot(FilterParametersMap const& a, FilterParametersMap const& b)
{
    if (a.map.size() != b.map.size())
        return false;
    for (auto i = a.map.constBegin(), j = b.map.constBegin(); i != a.map.constEnd(); ++i, ++j) {
        if (i.key() != j.key())
            return false;
        if (i.key() == ParameterKeys::Modified) {
            if (a.GetParameter<bool>(i.key()) != b.GetParameter<bool>(j.key()))
                return false;
        } else if (!(i.value() == j.value())) {
            return false;
        }
    }
    return true;
}

} // namespace

// ------------------------------------------------------------- the controls

void FilterDialog::RegisterParameterControl(ParameterControl* control)
{
    if (!control)
        return;
    connect(control, &ParameterControl::ValueChanged, this, &FilterDialog::OnUIParameterChanged);
    connect(this, &FilterDialog::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
    // Each control class declares its own AddUndoStep().
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    const QVector<int> keys = control->GetKeys();
    for (int key : keys)
        controls.insert(key, control);
}

void FilterDialog::OnUIParameterChanged(int key, QVariant value)
{
    if (!pGenFilter)
        return;
    FilterParametersMap& current = pGenFilter->currentParameters;
    if (!current.GetParameter<bool>(ParameterKeys::Modified)) {
        if (!copyingToControls) {
            current.SetParameter(ParameterKeys::Modified, true);
            // Neither tree shows a setting as chosen any more.
            if (factoryTree)
                factoryTree->setCurrentItem(nullptr);
            if (userTree)
                userTree->setCurrentItem(nullptr);
        }
        UpdateWindowTitle();
    }
    current.SetParameter(key, value);
    UpdateUIState(key, value);
    TriggerRedraw(RedrawParametersChanged);
}

void FilterDialog::CopyCurrentParametersToControls()
{
    if (!pGenFilter)
        return;
    copyingToControls = true;
    const QList<int> keys = pGenFilter->currentParameters.map.keys();
    for (int key : keys) {
        // A control may have changed the map meanwhile: a key gone reads as
        // an invalid value.
        const QVariant value = pGenFilter->currentParameters.map.value(key);
        emit CurrentParametersChanged(key, value);
        UpdateUIState(key, value);
    }
    copyingToControls = false;
}

void FilterDialog::OnNewSettingLoaded()
{
    CopyCurrentParametersToControls();
    TriggerRedraw(RedrawParametersChanged);
    if (pGenFilter)
        pGenFilter->currentParameters.SetParameter(ParameterKeys::Modified, false);
    UpdateWindowTitle();
}

// --------------------------------------------------------- the redraw clock

void FilterDialog::SetRedrawTiming(RedrawTiming timing)
{
    redrawTiming = std::move(timing);
    redrawTimer.stop();
}

qint64 FilterDialog::RedrawNow() const
{
    return redrawTiming.now ? redrawTiming.now() : SteadyMilliseconds();
}

bool FilterDialog::RedrawTimerActive() const
{
    return redrawTiming.timerActive ? redrawTiming.timerActive() : redrawTimer.isActive();
}

void FilterDialog::StartRedrawTimer(int milliseconds)
{
    if (redrawTiming.startTimer)
        redrawTiming.startTimer(milliseconds);
    else if (!redrawTiming.now)
        redrawTimer.start(milliseconds);
}

void FilterDialog::TriggerRedraw(RedrawReason reason)
{
    const qint64 elapsed = settleClock < 0 ? kLongAgo : RedrawNow() - settleClock;
    switch (reason) {
    case RedrawTimerTick:
        if (!step1Done && elapsed > 9) {
            step1Done = true;
            emit FilterStep1();
        }
        if (!step2Done && elapsed > 499) {
            step2Done = true;
            emit FilterStep2();
        }
        break;
    case RedrawViewChanged:
        // A view change abandons the running pass at once, unless another
        // came just before.
        if (elapsed > 10)
            emit rerunFilterComingSoon();
        step2Done = step1Done = false;
        settleClock = RedrawNow();
        break;
    case RedrawParametersChanged:
        settleClock = RedrawNow();
        step2Done = step1Done = false;
        if (!RedrawTimerActive())
            StartRedrawTimer(10);
        break;
    default:
        break;
    }
}

void FilterDialog::RedrawTimerTimeout()
{
    if (destroying)
        return;
    TriggerRedraw(RedrawTimerTick);
}

void FilterDialog::UpdateView()
{
    TriggerRedraw(RedrawParametersChanged);
}

void FilterDialog::ForceReloadOfImages()
{
    TriggerRedraw(RedrawViewChanged);
    if (thumbnail)
        thumbnail->NewImage();
}

// ------------------------------------------------------------ the undo list

void FilterDialog::AddStepToUndoStack()
{
    if (restoringStep || copyingToControls || !pGenFilter)
        return;
    FilterParametersMap const& current = pGenFilter->currentParameters;
    if (undoPosition >= 0) {
        const int index = int(undoList.size()) - 1 - undoPosition;
        if (index >= 0 && index < undoList.size() && SameSnapshot(undoList.at(index), current))
            return;
    }
    // The redo steps are dropped.
    while (undoPosition > 0 && !undoList.isEmpty()) {
        undoList.removeLast();
        --undoPosition;
    }
    undoPosition = 0;
    // Never two equal snapshots in a row.
    if (!undoList.isEmpty() && SameSnapshot(undoList.last(), current))
        return;
    undoList.append(current);
}

void FilterDialog::Undo()
{
    if (undoPosition + 1 < undoList.size()) {
        ++undoPosition;
        RestoreStep(int(undoList.size()) - 1 - undoPosition);
    } else {
        QApplication::beep();
    }
}

void FilterDialog::Redo()
{
    if (undoPosition < 1) {
        QApplication::beep();
        return;
    }
    --undoPosition;
    RestoreStep(int(undoList.size()) - 1 - undoPosition);
}

void FilterDialog::RestoreStep(int index)
{
    if (!pGenFilter || index < 0 || index >= undoList.size())
        return;
    restoringStep = true;
    FilterParametersMap& entry = undoList[index];
    const bool modified = entry.GetParameter<bool>(ParameterKeys::Modified);
    if (!entry.map.contains(ParameterKeys::Modified))
        entry.SetParameter(ParameterKeys::Modified, QVariant());
    // Runs OnNewSettingLoaded: controls, redraw, flag cleared, title.
    pGenFilter->UseTheseParameters(FilterParametersMap(entry));
    pGenFilter->currentParameters.SetParameter(ParameterKeys::Modified, modified);
    UpdateWindowTitle();
    SelectCurrentSettingInTree(modified);
    restoringStep = false;
}

void FilterDialog::SelectCurrentSettingInTree(bool modified)
{
    if (!pGenFilter)
        return;
    FilterParametersMap const& current = pGenFilter->currentParameters;
    SettingsTreeWidget* const tree = current.GetParameter<bool>(ParameterKeys::UserSetting) ? userTree : factoryTree;
    if (!tree)
        return;
    tree->SelectSetting(current.GetParameter<QString>(ParameterKeys::SettingCategory),
                        current.GetParameter<QString>(ParameterKeys::SettingName), !modified, modified);
}
