// Managing the user's setting files: saving the current parameters, the
// context menu, renaming, deleting and exporting a setting.
#include "filter/settings/SettingsTreeWidget.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QVariantMap>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/EditSettingsDlg.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/SettingLocale.h"
#include "filter/settings/UserPrompts.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"

// Saves, renames, deletes and exports the user's setting files and keeps the tree's items in step
// with them. Saving and editing follow one route: the dialog gives name and category, this method
// turns them into a path, CanReplace asks about an existing file, the file is written, and then
// the items change. Files change before items, so that a failure leaves the tree showing what is
// on disk. The menu handlers act on contextItem, which contextMenuEvent sets before the menu opens
// and clears afterwards.
QString SettingsTreeWidget::PathFromCategoryAndName(QString category, QString name)
{
    // Always the user folder; no user folder means no path (never a file
    // at the root of the file system).
    const QString folder = FilterSettingsFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
    if (folder.isEmpty())
        return QString();
    return folder + u'/' + SettingFileNameFromCategoryAndName(category, name);
}

// The three strings fill the dialog and receive its answers. On a cancel they keep their values
// and the result is false, so callers can stop before anything has changed.
bool SettingsTreeWidget::GetSettingNameAndCategory(QString& name, QString& category, QString& description)
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // Uncategorised settings are top-level items as well and must not be offered as
        // categories.
        if (IsCategory(topLevelItem(i)))
            categories.append(topLevelItem(i)->text(0));
    }
    categories.sort();

    EditSettingsDlg dialog(this, name, category, categories, description);
    if (UserPrompts::Current().RunDialog(dialog) != QDialog::Accepted)
        return false;

    // The chosen button decides which field counts; text left in the combo box or the new-category
    // field is ignored when another button is checked.
    if (dialog.noneButton->isChecked())
        category = QString();
    else if (dialog.existingButton->isChecked())
        category = dialog.categoryCombo->currentText();
    else if (dialog.newButton->isChecked())
        category = dialog.newCategoryEdit->text();
    else
        category = QString();
    name = dialog.nameEdit->text();
    description = dialog.descriptionEdit->toPlainText().trimmed();
    return true;
}

// Stores each text twice, under its plain key and in the map of translations for the current
// locale. Other languages stay: with locale fr, names {en: Soft, fr: Doux} and the new name Flou
// become {en: Soft, fr: Flou}. dropEvent, in contrast, cuts the maps down to one language.
void SettingsTreeWidget::UpdateSettingName(FilterParametersMap& map, QString name, QString category,
                                           QString description)
{
    map.SetParameter(ParameterKeys::SettingName, name);
    map.SetParameter(ParameterKeys::SettingCategory, category);
    map.SetParameter(ParameterKeys::SettingDescription, description);
    const QString locale = CurrentSettingLocaleName();
    for (auto const& [key, text] : {std::pair{ParameterKeys::LocalizedNames, name},
                                    std::pair{ParameterKeys::LocalizedCategories, category},
                                    std::pair{ParameterKeys::LocalizedDescriptions, description}}) {
        // This is a copy of the stored map, so the changed copy has to be set again below.
        QVariantMap texts = map.GetParameter<QVariantMap>(key);
        texts.insert(locale, text);
        map.SetParameter(key, texts);
    }
}

// Looks at the tree's items, not at the files as CanReplace does. With a category it searches the
// children of the single top-level item of that text, and without one the top-level texts.
bool SettingsTreeWidget::DoesSettingExist(QString category, QString name)
{
    if (!category.isEmpty()) {
        QTreeWidgetItem* match = nullptr;
        int matches = 0;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (topLevelItem(i)->text(0) == category) {
                match = topLevelItem(i);
                ++matches;
            }
        }
        // No match, or more than one, names no single category to search, so the answer is false.
        if (matches != 1)
            return false;
        for (int c = 0; c < match->childCount(); ++c) {
            if (match->child(c)->text(0) == name)
                return true;
        }
        return false;
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == name)
            return true;
    }
    return false;
}

// Decides by the file at path; name serves only for the question. True without asking when nothing
// would be overwritten.
bool SettingsTreeWidget::CanReplace(QString path, QString name)
{
    if (!QFileInfo::exists(path))
        return true;
    const QMessageBox::StandardButton answer =
        UserPrompts::Show(this, UserPrompts::Icon::Question,
                          tr(" '%1' already exists. Would you like to replace it? This operation cannot be undone.")
                              .arg(name),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer != QMessageBox::No;
}

// True means that no file is left at path, whether it was removed now or was missing before. On
// false the user has already seen the message, so callers show none of their own.
bool SettingsTreeWidget::TryToDeleteFile(QString path)
{
    const QFileInfo info(path);
    // exists() follows a symbolic link and is false for one whose target is gone; the second test
    // makes sure that such a link is still removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (RemoveFile(path))
        return true;
    UserPrompts::Show(this, UserPrompts::Icon::Critical,
                      tr("The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
                         "opened by another process.")
                          .arg(path));
    return false;
}

bool SettingsTreeWidget::RemoveFile(QString const& path)
{
    return QFile::remove(path);
}

void SettingsTreeWidget::ShowWriteFailure()
{
    UserPrompts::Show(this, UserPrompts::Icon::Critical, tr("The file could not be written."));
}

void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (settingsType != UserSettings)
        return;
    // itemAt returns null over empty space, where no menu opens.
    contextItem = itemAt(event->pos());
    if (!contextItem)
        return;
    if (IsCategory(contextItem)) {
        // Categories have no menu, and nothing may act on one as a setting.
        contextItem = nullptr;
        return;
    }

    QMenu menu(this);
    QAction* const deleteAction = menu.addAction(tr("Delete"));
    QAction* const emailAction = menu.addAction(tr("Send By E-Mail"));
    QAction* const exportAction = menu.addAction(tr("Export"));
    menu.addSeparator();
    QAction* const editAction = menu.addAction(tr("Edit Name, Category, or Comment"));

    // The handlers run within this call, while contextItem is set. A result that matches none of
    // the four actions does nothing.
    QAction* const chosen = UserPrompts::Current().RunMenu(menu, viewport()->mapToGlobal(event->pos()));
    if (chosen == deleteAction)
        onDeleteSetting();
    else if (chosen == emailAction)
        onEmailSetting();
    else if (chosen == exportAction)
        onExportSetting();
    else if (chosen == editAction)
        onEditSetting();
    // Cleared whatever was chosen, since the handler may have removed the item and the pointer
    // must not outlive it.
    contextItem = nullptr;
}

// Writes the filter's current parameters as a user setting. True only once the file is written; a
// cancelled dialog, a refused replacement and a failed write all give false.
bool SettingsTreeWidget::onSaveCurrentSetting()
{
    if (settingsType != UserSettings || !pGenFilter)
        return false;

    FilterParametersMap map;
    pGenFilter->GetCurrentParameters(map);
    // The identity of the current parameters is what the dialog first shows, so saving again under
    // the same name needs no typing.
    QString name = map.GetParameter<QString>(ParameterKeys::SettingName);
    QString category = map.GetParameter<QString>(ParameterKeys::SettingCategory);
    QString description = map.GetParameter<QString>(ParameterKeys::SettingDescription);
    if (!GetSettingNameAndCategory(name, category, description))
        return false;

    const QString path = PathFromCategoryAndName(category, name);
    if (path.isEmpty()) {
        setCurrentItem(nullptr);
        ShowWriteFailure();
        return false;
    }
    if (!CanReplace(path, name))
        return false;

    // The file is replaced in one step once the new one is complete: a
    // failed write leaves the earlier setting, its file and its item alone.
    UpdateSettingName(map, name, category, description);
    XMLSettingWriter writer;
    // Qt makes a neighbour current when the current item is removed. With no current item,
    // RemoveItem below gives no cause to select, and so load, another setting.
    setCurrentItem(nullptr);
    if (!writer.WriteSettingsToFile(path, map)) {
        ShowWriteFailure();
        return false;
    }
    // The replaced file may already have an item with this identity; without this step the setting
    // would be listed twice.
    RemoveItem(category, name);

    // The current parameters take the saved identity without the dialog
    // reloading its controls.
    map.SetParameter(ParameterKeys::UserSetting, true);
    {
        const QSignalBlocker blocker(pGenFilter);
        pGenFilter->UseTheseParameters(map);
    }
    AddNewItem(name, category, path, description);
    // The filter already holds what was just saved, so SelectASetting only marks the item: no
    // reload of the file and no undo step.
    pendingLoad = false;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
    return true;
}

// Changes the identity of a stored setting. The parameters come from its file, not from the
// filter, so unsaved changes in the dialog do not slip into it.
void SettingsTreeWidget::onEditSetting()
{
    if (!contextItem)
        return;
    QString name = contextItem->text(0);
    QString category = CategoryOfItem(contextItem);
    const QString oldPath = PathOfItem(contextItem);

    FilterParametersMap map;
    XMLSettingReader reader;
    if (!reader.ReadSettingsFromFile(oldPath, map))
        return;
    QString description = map.GetParameter<QString>(ParameterKeys::SettingDescription);
    // contextItem is tested again because it may have become null while the dialog was open; the
    // code below still has to remove that item.
    if (!GetSettingNameAndCategory(name, category, description) || !contextItem)
        return;

    const QString newPath = PathFromCategoryAndName(category, name);
    if (newPath.isEmpty()) {
        ShowWriteFailure();
        return;
    }
    // No question when the path stays the same, as after a change to the description alone: the
    // file to be overwritten is then the edited one.
    if (oldPath != newPath && !CanReplace(newPath, name))
        return;

    // Written first: a failed write keeps the setting as it was.
    UpdateSettingName(map, name, category, description);
    XMLSettingWriter writer;
    if (!writer.WriteSettingsToFile(newPath, map)) {
        ShowWriteFailure();
        return;
    }
    // When the old file cannot be removed the setting is still there under
    // its old identity, and so stays its item.
    const bool oldFileGone = oldPath == newPath || TryToDeleteFile(oldPath);
    // The item that the new identity replaces: the edited one itself when
    // only the description changed, and contextItem is null then, so that
    // the item goes once.
    RemoveItem(category, name);
    if (oldFileGone)
        RemoveItem(contextItem);
    AddNewItem(name, category, newPath, description);
    // Unlike after a save, the filter may hold other parameters, so the edited setting is loaded
    // when it is selected.
    pendingLoad = true;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::onDeleteSetting()
{
    if (!contextItem)
        return;
    const QMessageBox::StandardButton answer = UserPrompts::Show(
        this, UserPrompts::Icon::None,
        tr("Are you sure you want to delete '%1'? This operation cannot be undone.").arg(contextItem->text(0)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Only an explicit Yes deletes. The item is checked again, since it may have gone while the
    // question was open.
    if (answer != QMessageBox::Yes || !contextItem)
        return;
    // The item goes only when the file is gone; otherwise it stays, as the setting still exists.
    if (TryToDeleteFile(PathOfItem(contextItem)))
        RemoveItem(contextItem);
}

void SettingsTreeWidget::onExportSetting()
{
    if (!contextItem)
        return;
    // Path and name are copied before any dialog opens, so nothing below depends on contextItem.
    const QString sourcePath = PathOfItem(contextItem);
    const QString displayName = contextItem->text(0);

    QString folder;
    {
        // The last export folder is kept separately for each filter, in a group named by
        // filterName; when none is stored, the documents folder is the start.
        QSettings preferences;
        preferences.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        preferences.beginGroup(filterName);
        folder = preferences.value(QLatin1String(FOLDER_FOR_EXPORT_STR)).toString();
    }
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    UserPrompts::FolderRequest request;
    request.parent = this;
    request.startFolder = folder;
    request.options = QFileDialog::ShowDirsOnly;
    const QString chosen = UserPrompts::Current().GetExistingDirectory(request);
    if (chosen.isEmpty())
        return;
    {
        // Remembered as soon as it is chosen, even if the user then refuses to replace a file or
        // the copy fails.
        QSettings preferences;
        preferences.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        preferences.beginGroup(filterName);
        preferences.setValue(QLatin1String(FOLDER_FOR_EXPORT_STR), chosen);
    }

    // The file keeps its own name: /u/Soft.f1s exported to /out becomes /out/Soft.f1s.
    const QString target = chosen + u'/' + QFileInfo(sourcePath).fileName();
    // A link whose target is missing does not count as existing, yet it occupies the name, so it
    // leads to the question too.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        const QMessageBox::StandardButton answer = UserPrompts::Show(
            this, UserPrompts::Icon::None,
            tr("'%1' already exists. Would you like to replace it? This operation cannot be undone.")
                .arg(displayName),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::No)
            return;
    }

    // Copied through a temporary file beside the target, which replaces an
    // earlier file only once the copy is complete.
    bool copied = false;
    QFile source(sourcePath);
    if (source.open(QIODevice::ReadOnly)) {
        // readAll returns the bytes it got even after a read error, so the error state is tested
        // below before a partial copy could count as complete.
        const QByteArray bytes = source.readAll();
        QSaveFile file(target);
        // The steps run in order and stop at the first failure. Without the commit at the end,
        // QSaveFile discards its temporary file and an earlier target stays untouched. An empty
        // source succeeds, as 0 bytes written equal its size.
        copied = source.error() == QFileDevice::NoError &&
                 file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                 file.write(bytes) == bytes.size() && file.commit();
    }
    if (copied)
        UserPrompts::Show(this, UserPrompts::Icon::Information, tr("The setting file was exported successfully."));
    else
        UserPrompts::Show(this, UserPrompts::Icon::Warning, tr("The setting file could not be exported."));
}
