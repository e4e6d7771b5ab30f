// What the filter window remembers between runs and how a run ends: the
// window state and the parameters at opening (the host's scripted ones, the
// last used, or the neutral setting), the save, neutral and last-used
// commands, the one-time import of the earlier release's user settings, and
// the commits OK, "Apply && Next" and "Apply to Rest".
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/dialog/FilterDialog.h"
#include "ui/prefs/PreferencesDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"

namespace {

IHostAdapter* Host()
{
    return pGenFilter ? pGenFilter->host : nullptr;
}

// The preferences of the live filter: "FilterDialog", then its internal name.
void EnterFilterGroup(QSettings& settings)
{
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    if (pGenFilter && pGenFilter->filter)
        settings.beginGroup(pGenFilter->filter->GetInternalFilterName());
}

// A stored int; fallback when it is missing or no number.
int StoredInt(QSettings const& settings, char const* key, int fallback)
{
    bool ok = false;
    const int value = settings.value(QLatin1String(key), fallback).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// --------------------------------------------------------------- opening

void FilterDialog::RestoreSettings()
{
    loadingGeometry();
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        if (settingsSplitter && settings.contains(QLatin1String(SETTINGS_SPLITTER_STR)))
            settingsSplitter->restoreState(settings.value(QLatin1String(SETTINGS_SPLITTER_STR)).toByteArray());
    }
    {
        QSettings settings;
        EnterFilterGroup(settings);
        const int tab = StoredInt(settings, LAST_TAB_STR, 0);
        if (tabWidget && tab >= 0 && tab < tabWidget->count())
            tabWidget->setCurrentIndex(tab);
        int split = StoredInt(settings, SPLIT_MODE_STR, 0);
        if (split < 0 || split > 4)
            split = 0;
        if (splitModeCombo)
            splitModeCombo->setCurrentIndex(split);
        HandleSplitModeChange();
    }

    IHostAdapter* const host = Host();
    if (host && host->Scripted() && pGenFilter) {
        // The host replays its own parameters: they stay.
        const bool modified = pGenFilter->currentParameters.GetParameter<bool>(ParameterKeys::Modified);
        CopyCurrentParametersToControls();
        TriggerRedraw(RedrawParametersChanged);
        pGenFilter->currentParameters.SetParameter(ParameterKeys::Modified, modified);
        UpdateWindowTitle();
        AddStepToUndoStack();
        SelectCurrentSettingInTree(modified);
    } else {
        LoadLastSettings();
    }
}

void FilterDialog::LoadLastSettings()
{
    if (!pGenFilter || !pGenFilter->filter)
        return;
    FilterParametersMap map;
    pGenFilter->filter->InitializeParameters(map);
    QString text;
    {
        QSettings settings;
        EnterFilterGroup(settings);
        text = settings.value(QLatin1String(LAST_USED_STR)).toString();
    }
    if (text.isEmpty()) {
        LoadNeutralSettings();
        UpdateWindowTitle();
        return;
    }
    // Whatever the parse leaves is applied; the reader keeps only registered
    // keys with values of their types.
    XMLSettingReader().ReadSettingsFromXMLString(text, map);
    if (!map.map.contains(ParameterKeys::Modified))
        map.SetParameter(ParameterKeys::Modified, false);
    const bool modified = map.GetParameter<bool>(ParameterKeys::Modified);
    pGenFilter->UseTheseParameters(map);
    pGenFilter->currentParameters.SetParameter(ParameterKeys::Modified, modified);
    // An unmodified setting is loaded again from its file 10 ms later, so
    // that the file's contents win and give the first undo step.
    SelectCurrentSettingInTree(modified);
    if (modified)
        AddStepToUndoStack();
    UpdateWindowTitle();
}

void FilterDialog::LoadNeutralSettings()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    const QString name = app ? app->GetFactoryDefaultSettingName() : QString();
    const QString category = app ? app->GetFactoryDefaultCategory() : QString();
    if (factoryTree && factoryTree->DoesSettingExist(category, name))
        factoryTree->SelectSetting(category, name, true, false);
    else
        CopyCurrentParametersToControls();
}

// ---------------------------------------------------------------- saving

void FilterDialog::Save()
{
    lastSaveSucceeded = false;
    emit SaveCurrentSettings();
    // A cancelled or failed save keeps the edits flagged, so that they are
    // still offered as modified.
    if (lastSaveSucceeded && pGenFilter) {
        pGenFilter->currentParameters.SetParameter(ParameterKeys::Modified, false);
        UpdateWindowTitle();
    }
}

void FilterDialog::onSaveCurrentSettings()
{
    Save();
}

void FilterDialog::SaveSettings(bool saveLastUsed)
{
    {
        savingGeometry();
        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        if (settingsSplitter)
            settings.setValue(QLatin1String(SETTINGS_SPLITTER_STR), settingsSplitter->saveState());
    }
    QSettings settings;
    EnterFilterGroup(settings);
    if (tabWidget)
        settings.setValue(QLatin1String(LAST_TAB_STR), tabWidget->currentIndex());
    if (splitModeCombo)
        settings.setValue(QLatin1String(SPLIT_MODE_STR), splitModeCombo->currentIndex());
    if (saveLastUsed && pGenFilter) {
        QString xml;
        if (XMLSettingWriter().WriteSettingsToXMLString(xml, pGenFilter->currentParameters))
            settings.setValue(QLatin1String(LAST_USED_STR), xml);
    }
}

void FilterDialog::runUserSettingsImport()
{
    if (destroying)
        return;
    PreferencesDialog importer(nullptr);
    if (userTree)
        connect(&importer, &PreferencesDialog::newUserSettingsAdded, userTree, &SettingsTreeWidget::PopulateList);
    importer.doUpdate();
}

// --------------------------------------------------------------- commits

void FilterDialog::Commit()
{
    emit rerunFilterComingSoon();
    SaveSettings(true);
    accept();
}

void FilterDialog::OnOk()
{
    Commit();
}

void FilterDialog::ApplyToRest()
{
    IHostAdapter* const host = Host();
    if (host && pGenFilter) {
        for (int i = host->GetCurrentFile(); i < host->NumberOfFiles(); ++i) {
            host->TakeSnapshot(pGenFilter->currentParameters);
            if (preview)
                preview->CancelAllProcessing();
            host->MoveToNextFile(false);
        }
    }
    Commit();
}

void FilterDialog::ApplyAndNext()
{
    IHostAdapter* const host = Host();
    if (!host || !pGenFilter) {
        Commit();
        return;
    }
    host->TakeSnapshot(pGenFilter->currentParameters);
    if (host->GetCurrentFile() >= host->NumberOfFiles() - 1) {
        Commit();
        return;
    }
    if (preview)
        preview->CancelAllProcessing();
    bool shown = false;
    for (int i = host->GetCurrentFile(); i < host->NumberOfFiles(); ++i) {
        if (host->MoveToNextFile(true)) {
            shown = true;
            break;
        }
    }
    if (!shown) {
        Commit();
        return;
    }
    // The same parameters carry over to the file now shown.
    if (previewView)
        previewView->NewImage();
    if (thumbnail)
        thumbnail->NewImage();
    TriggerRedraw(RedrawViewChanged);
    if (host->GetCurrentFile() + 1 == host->NumberOfFiles() && okButton) {
        okButton->setText(tr("Apply && Done"));
        okButton->setToolTip(tr("Apply current setting to this last image and applies the filter to all images."));
    }
}
