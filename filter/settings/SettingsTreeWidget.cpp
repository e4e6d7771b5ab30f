#include "filter/settings/SettingsTreeWidget.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTextEdit>
#include <QTimer>
#include <QVariantMap>
#include <QXmlStreamWriter>

#include "filter/settings/EditSettingsDlg.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/MailHandOff.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/SettingLocale.h"
#include "filter/settings/UserPrompts.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "ui/app/BaseGraphicsApplication.h"

SettingsTreeWidget* SettingsTreeWidget::theFactoryTree = nullptr;
SettingsTreeWidget* SettingsTreeWidget::theUserTree = nullptr;
SettingsTreeWidget* SettingsTreeWidget::dragSourceTree = nullptr;

namespace {

QString ProductFolderName()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    return app ? app->GetProductFolderName() : QString();
}

// The folder of the filter's settings below a settings folder; empty when
// there is no settings folder, never a folder at the root.
QString FilterFolder(QString const& settingsFolder, QString const& filterName)
{
    if (settingsFolder.isEmpty() || filterName.isEmpty())
        return QString();
    return settingsFolder + u'/' + filterName;
}

} // namespace

SettingsTreeWidget::SettingsTreeWidget(SettingsType type, QWidget* parent)
    : QTreeWidget(parent), settingsType(type)
{
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);

    // The item pointers are forgotten before their items go.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &SettingsTreeWidget::ForgetRemovedRows);
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, &SettingsTreeWidget::ForgetAllItems);

    if (pGenFilter && pGenFilter->filter)
        filterName = pGenFilter->filter->GetInternalFilterName();

    if (settingsType == UserSettings) {
        folderPath = FilterFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
        if (!folderPath.isEmpty())
            QDir().mkpath(folderPath);
        setHeaderLabel(tr("User Settings"));
        theUserTree = this;
        setAcceptDrops(true);
    } else {
        folderPath = FilterFolder(pGenFilter ? pGenFilter->GetFactorySettingsFolderPath() : QString(), filterName);
        setHeaderLabel(tr("Factory Settings"));
        theFactoryTree = this;
    }

    PopulateList();
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
}

SettingsTreeWidget::~SettingsTreeWidget()
{
    if (theFactoryTree == this)
        theFactoryTree = nullptr;
    if (theUserTree == this)
        theUserTree = nullptr;
    // The items go with the base class, after this part of the object:
    // nothing of it may run then.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
    contextItem = nullptr;
    lastSelectedItem = nullptr;
    draggedItem = nullptr;
    if (dragSourceTree == this)
        dragSourceTree = nullptr;
}

void SettingsTreeWidget::ForgetItemsUnder(QTreeWidgetItem* removed)
{
    for (QTreeWidgetItem** tracked : {&contextItem, &lastSelectedItem, &draggedItem}) {
        for (QTreeWidgetItem* p = *tracked; p; p = p->parent()) {
            if (p == removed) {
                *tracked = nullptr;
                break;
            }
        }
    }
}

void SettingsTreeWidget::ForgetRemovedRows(QModelIndex const& parent, int first, int last)
{
    if (reordering)
        return;
    for (int row = first; row <= last; ++row)
        ForgetItemsUnder(itemFromIndex(model()->index(row, 0, parent)));
}

void SettingsTreeWidget::ForgetAllItems()
{
    contextItem = nullptr;
    lastSelectedItem = nullptr;
    draggedItem = nullptr;
}

QString SettingsTreeWidget::PathOfItem(QTreeWidgetItem const* item)
{
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

QTreeWidgetItem* SettingsTreeWidget::MakeSettingItem(QString const& name, QString const& path,
                                                     QString const& description)
{
    auto* item = new QTreeWidgetItem();
    item->setData(0, Qt::DisplayRole, name);
    item->setData(0, Qt::UserRole, path);
    item->setData(0, Qt::ToolTipRole, description.isEmpty() ? name : WrapDescription(description));
    return item;
}

bool SettingsTreeWidget::PopulateList()
{
    ForgetAllItems();
    clear();

    // An empty folder path is no folder (QDir would take it as the working folder).
    const QDir dir(folderPath);
    if (folderPath.isEmpty() || !dir.exists())
        return false;
    // Listed in code-unit order of the names, whatever the collation locale.
    QStringList fileNames = dir.entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files, QDir::Unsorted);
    std::sort(fileNames.begin(), fileNames.end());

    XMLSettingReader reader(ProductFolderName());
    QMap<QString, QTreeWidgetItem*> categories;
    QList<QTreeWidgetItem*> uncategorised;
    for (QString const& fileName : fileNames) {
        const QString path = dir.absolutePath() + u'/' + fileName;
        QString name, category, description;
        if (!reader.ValidateSettingInFile(path, filterName, name, category, description))
            continue;
        QTreeWidgetItem* const item = MakeSettingItem(name, path, description);
        if (category.isEmpty()) {
            uncategorised.append(item);
            continue;
        }
        QTreeWidgetItem*& categoryItem = categories[category];
        if (!categoryItem) {
            categoryItem = new QTreeWidgetItem();
            categoryItem->setData(0, Qt::DisplayRole, category);
        }
        categoryItem->addChild(item);
    }

    // The tree's own sort follows the collation locale; the order here is
    // that of the texts' code units.
    SortByText(uncategorised);
    addTopLevelItems(uncategorised);
    for (QTreeWidgetItem* categoryItem : std::as_const(categories)) {
        QList<QTreeWidgetItem*> children = categoryItem->takeChildren();
        SortByText(children);
        categoryItem->addChildren(children);
        addTopLevelItem(categoryItem);
    }
    return true;
}

void SettingsTreeWidget::SortByText(QList<QTreeWidgetItem*>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](QTreeWidgetItem const* a, QTreeWidgetItem const* b) { return a->text(0) < b->text(0); });
}

void SettingsTreeWidget::SortChildrenByText(QTreeWidgetItem* category)
{
    if (!category || category->childCount() < 2)
        return;
    QTreeWidgetItem* const current = currentItem();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    {
        // Nobody sees the items go and come back.
        const QSignalBlocker blocker(this);
        reordering = true;
        // Cleared first, so that the view moves no selection to neighbours
        // of the items taken out.
        selectionModel()->clear();
        QList<QTreeWidgetItem*> children = category->takeChildren();
        SortByText(children);
        category->addChildren(children);
        if (current)
            setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem* item : selected)
            item->setSelected(true);
        reordering = false;
    }
}

QString SettingsTreeWidget::WrapDescription(QString text)
{
    if (text.size() <= 39)
        return text;
    QString result;
    qsizetype lineStart = 0;
    const QStringList parts = text.split(u' ', Qt::KeepEmptyParts);
    for (QString const& part : parts) {
        result += part;
        if (part.contains(u'\n'))
            lineStart = result.size();
        result += u' ';
        if (result.size() - lineStart > 40) {
            result += u'\n';
            lineStart = result.size();
        }
    }
    return result;
}

void SettingsTreeWidget::InsertTopLevelItemInOrder(QTreeWidgetItem* item)
{
    const QString text = item->text(0);
    const bool category = IsCategory(item);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* const at = topLevelItem(i);
        const bool atCategory = IsCategory(at);
        const bool before = category ? (atCategory && text < at->text(0)) : (atCategory || text < at->text(0));
        if (before) {
            insertTopLevelItem(i, item);
            return;
        }
    }
    addTopLevelItem(item);
}

void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* const s = selected.first();
    if (!s)
        return;
    lastSelectedItem = s;
    if (IsCategory(s))
        return;
    if (!skipNextLoad) {
        UseSettingsFromFile(PathOfItem(s));
        emit AddUndoStep();
    }
    skipNextLoad = false;
    // At most one setting is selected across the two trees.
    SettingsTreeWidget* const other = settingsType == UserSettings ? theFactoryTree : theUserTree;
    if (other && other != this)
        other->setCurrentItem(nullptr);
}

bool SettingsTreeWidget::UseSettingsFromFile(QString path)
{
    FilterParametersMap map;
    XMLSettingReader reader(ProductFolderName());
    if (reader.ReadSettingsFromFile(path, map) && pGenFilter) {
        map.SetParameter(ParameterKeys::UserSetting, QVariant(settingsType == UserSettings));
        pGenFilter->UseTheseParameters(map);
    }
    return true;
}

bool SettingsTreeWidget::ANodeIsSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return !selected.isEmpty() && IsSetting(selected.first());
}

void SettingsTreeWidget::SelectSetting(QString const& category, QString const& name, bool load, bool clearSelection)
{
    pendingCategory = category;
    pendingName = name;
    pendingLoad = load;
    pendingClearSelection = clearSelection;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::SelectASetting()
{
    if (pendingCategory.isEmpty() && pendingName.isEmpty())
        return;

    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* const item = topLevelItem(i);
        if (item->text(0) == pendingCategory) {
            for (int c = 0; c < item->childCount(); ++c) {
                if (item->child(c)->text(0) == pendingName) {
                    found = item->child(c);
                    break;
                }
            }
        } else if (pendingCategory.isEmpty() && item->text(0) == pendingName) {
            found = item;
        }
    }
    if (!found) {
        pendingCategory.clear();
        pendingName.clear();
        return;
    }

    skipNextLoad = !pendingLoad;
    setCurrentItem(found);
    // When the item was current already no selection change ran to use the
    // flag; it must not hold back the next one.
    skipNextLoad = false;
    if (!pendingLoad && pGenFilter) {
        pGenFilter->currentParameters.SetParameter(ParameterKeys::SettingName, pendingName);
        pGenFilter->currentParameters.SetParameter(ParameterKeys::SettingCategory, pendingCategory);
    }
    scrollToItem(found, QAbstractItemView::PositionAtCenter);
    if (pendingClearSelection)
        setCurrentItem(nullptr);
}

SettingsTreeWidget* SettingsTreeWidget::TreeToStepIn()
{
    if (this == theFactoryTree && theUserTree && theUserTree->hasFocus())
        return theUserTree;
    return this;
}

QTreeWidgetItem* SettingsTreeWidget::ItemToStepFrom() const
{
    QTreeWidgetItem* const item = currentItem();
    return item ? item : lastSelectedItem;
}

void SettingsTreeWidget::movetoNextSetting()
{
    SettingsTreeWidget* const t = TreeToStepIn();
    QTreeWidgetItem* const item = t->ItemToStepFrom();
    if (!item)
        return;

    QTreeWidgetItem* next = nullptr;
    QTreeWidgetItem* const parent = item->parent();
    if (parent && parent->indexOfChild(item) < parent->childCount() - 1) {
        next = parent->child(parent->indexOfChild(item) + 1);
    } else {
        QTreeWidgetItem* const topLevel = parent ? parent : item;
        const int index = t->indexOfTopLevelItem(topLevel);
        QTreeWidgetItem* const after = t->topLevelItem(index + 1);
        if (!after)
            return;
        if (IsCategory(after))
            next = after->child(0);
        else if (parent)
            return; // after the last child of a category comes no uncategorised setting
        else
            next = after;
    }
    t->setCurrentItem(next);
}

void SettingsTreeWidget::movetoPreviousSetting()
{
    SettingsTreeWidget* const t = TreeToStepIn();
    QTreeWidgetItem* const item = t->ItemToStepFrom();
    if (!item)
        return;

    QTreeWidgetItem* previous = nullptr;
    QTreeWidgetItem* const parent = item->parent();
    if (parent && parent->indexOfChild(item) > 0) {
        previous = parent->child(parent->indexOfChild(item) - 1);
    } else {
        QTreeWidgetItem* const topLevel = parent ? parent : item;
        const int index = t->indexOfTopLevelItem(topLevel);
        if (index <= 0)
            return;
        QTreeWidgetItem* const before = t->topLevelItem(index - 1);
        previous = IsCategory(before) ? before->child(before->childCount() - 1) : before;
    }
    t->setCurrentItem(previous);
}

void SettingsTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressPosition = event->position().toPoint();
        leftButtonDown = true;
    } else if (event->button() == Qt::RightButton) {
        // A right click never changes the selection.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SettingsTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonDown = false;
    QTreeWidget::mouseReleaseEvent(event);
}

QString SettingsTreeWidget::PathFromCategoryAndName(QString category, QString name)
{
    // Always the user folder; no user folder means no path (never a file
    // at the root of the file system).
    const QString folder = FilterFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
    if (folder.isEmpty())
        return QString();
    return folder + u'/' + SettingFileNameFromCategoryAndName(category, name);
}

bool SettingsTreeWidget::GetSettingNameAndCategory(QString& name, QString& category, QString& description)
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (IsCategory(topLevelItem(i)))
            categories.append(topLevelItem(i)->text(0));
    }
    categories.sort();

    EditSettingsDlg dialog(this, name, category, categories, description);
    if (UserPrompts::Current().RunDialog(dialog) != QDialog::Accepted)
        return false;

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
        QVariantMap texts = map.GetParameter<QVariantMap>(key);
        texts.insert(locale, text);
        map.SetParameter(key, texts);
    }
}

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

// Managing the user's settings.

bool SettingsTreeWidget::TryToDeleteFile(QString path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    UserPrompts::Show(this, UserPrompts::Icon::Critical,
                      tr("The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
                         "opened by another process.")
                          .arg(path));
    return false;
}

void SettingsTreeWidget::ShowWriteFailure()
{
    UserPrompts::Show(this, UserPrompts::Icon::Critical, tr("The file could not be written."));
}

QString SettingsTreeWidget::CategoryOfItem(QTreeWidgetItem const* item)
{
    return item && item->parent() ? item->parent()->text(0) : QString();
}

QTreeWidgetItem* SettingsTreeWidget::AddNewItem(QString const& name, QString const& category, QString const& path,
                                                QString const& description)
{
    QTreeWidgetItem* parent = nullptr;
    bool newParent = false;
    if (!category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount() && !parent; ++i) {
            QTreeWidgetItem* const at = topLevelItem(i);
            if (IsCategory(at) && at->text(0) == category)
                parent = at;
        }
        if (!parent) {
            parent = new QTreeWidgetItem();
            parent->setData(0, Qt::DisplayRole, category);
            newParent = true;
        }
    }

    QTreeWidgetItem* const item = MakeSettingItem(name, path, description);
    if (!parent) {
        InsertTopLevelItemInOrder(item);
        return item;
    }
    parent->insertChild(0, item);
    if (newParent)
        InsertTopLevelItemInOrder(parent);
    parent->setExpanded(true);
    SortChildrenByText(parent);
    return item;
}

void SettingsTreeWidget::RemoveItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QTreeWidgetItem* const parent = item->parent();
    if (parent) {
        delete parent->takeChild(parent->indexOfChild(item));
        if (parent->childCount() == 0)
            delete takeTopLevelItem(indexOfTopLevelItem(parent));
    } else {
        delete takeTopLevelItem(indexOfTopLevelItem(item));
    }
}

void SettingsTreeWidget::RemoveItem(QString const& category, QString const& name)
{
    if (category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* const at = topLevelItem(i);
            if (IsSetting(at) && at->text(0) == name) {
                RemoveItem(at);
                return;
            }
        }
        return;
    }

    // A setting without category may carry the category's text: only
    // categories count.
    QTreeWidgetItem* match = nullptr;
    int matches = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* const at = topLevelItem(i);
        if (IsCategory(at) && at->text(0).compare(category, Qt::CaseInsensitive) == 0) {
            match = at;
            ++matches;
        }
    }
    if (matches != 1)
        return;
    for (int c = 0; c < match->childCount(); ++c) {
        if (match->child(c)->text(0) == name) {
            RemoveItem(match->child(c));
            return;
        }
    }
}

void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (settingsType != UserSettings)
        return;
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

    QAction* const chosen = UserPrompts::Current().RunMenu(menu, viewport()->mapToGlobal(event->pos()));
    if (chosen == deleteAction)
        onDeleteSetting();
    else if (chosen == emailAction)
        onEmailSetting();
    else if (chosen == exportAction)
        onExportSetting();
    else if (chosen == editAction)
        onEditSetting();
    contextItem = nullptr;
}

bool SettingsTreeWidget::onSaveCurrentSetting()
{
    if (settingsType != UserSettings || !pGenFilter)
        return false;

    FilterParametersMap map;
    pGenFilter->GetCurrentParameters(map);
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
    setCurrentItem(nullptr);
    if (!writer.WriteSettingsToFile(path, map)) {
        ShowWriteFailure();
        return false;
    }
    RemoveItem(category, name);

    // The current parameters take the saved identity without the dialog
    // reloading its controls.
    map.SetParameter(ParameterKeys::UserSetting, true);
    {
        const QSignalBlocker blocker(pGenFilter);
        pGenFilter->UseTheseParameters(map);
    }
    AddNewItem(name, category, path, description);
    pendingLoad = false;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
    return true;
}

void SettingsTreeWidget::onEditSetting()
{
    if (!contextItem)
        return;
    QString name = contextItem->text(0);
    QString category = CategoryOfItem(contextItem);
    const QString oldPath = PathOfItem(contextItem);

    FilterParametersMap map;
    XMLSettingReader reader(ProductFolderName());
    if (!reader.ReadSettingsFromFile(oldPath, map))
        return;
    QString description = map.GetParameter<QString>(ParameterKeys::SettingDescription);
    if (!GetSettingNameAndCategory(name, category, description) || !contextItem)
        return;

    const QString newPath = PathFromCategoryAndName(category, name);
    if (newPath.isEmpty()) {
        ShowWriteFailure();
        return;
    }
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
    if (answer != QMessageBox::Yes || !contextItem)
        return;
    if (TryToDeleteFile(PathOfItem(contextItem)))
        RemoveItem(contextItem);
}

void SettingsTreeWidget::onExportSetting()
{
    if (!contextItem)
        return;
    const QString sourcePath = PathOfItem(contextItem);
    const QString displayName = contextItem->text(0);

    QString folder;
    {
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
        QSettings preferences;
        preferences.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        preferences.beginGroup(filterName);
        preferences.setValue(QLatin1String(FOLDER_FOR_EXPORT_STR), chosen);
    }

    const QString target = chosen + u'/' + QFileInfo(sourcePath).fileName();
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
        const QByteArray bytes = source.readAll();
        QSaveFile file(target);
        copied = source.error() == QFileDevice::NoError &&
                 file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                 file.write(bytes) == bytes.size() && file.commit();
    }
    if (copied)
        UserPrompts::Show(this, UserPrompts::Icon::Information, tr("The setting file was exported successfully."));
    else
        UserPrompts::Show(this, UserPrompts::Icon::Warning, tr("The setting file could not be exported."));
}

void SettingsTreeWidget::ExportSettingsToXML()
{
    if (settingsType != FactorySettings)
        return;
    QString xml;
    {
        QXmlStreamWriter writer(&xml);
        writer.setAutoFormatting(true);
        writer.writeStartDocument(QStringLiteral("1.0"));
        writer.writeStartElement(QStringLiteral("list"));
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* const category = topLevelItem(i);
            if (!IsCategory(category))
                continue;
            writer.writeStartElement(QStringLiteral("category"));
            writer.writeAttribute(QStringLiteral("name"), category->text(0));
            writer.writeAttribute(QStringLiteral("thumbnailImage"),
                                  QStringLiteral("../images/icons/thumbnail%1.png").arg(i));
            for (int c = 0; c < category->childCount(); ++c) {
                writer.writeEmptyElement(QStringLiteral("setting"));
                writer.writeAttribute(QStringLiteral("name"), category->child(c)->text(0));
            }
            writer.writeEndElement();
        }
        writer.writeEndElement();
        writer.writeEndDocument();
    }
    // The writer has no encodings of its own: the declaration names the
    // UTF-16 that the text is encoded in.
    const QLatin1String plainDeclaration("<?xml version=\"1.0\"?>");
    if (xml.startsWith(plainDeclaration))
        xml.replace(0, plainDeclaration.size(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    QStringEncoder encoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(xml);

    QSaveFile file(QStringLiteral("FactorySettingsList.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return;
    if (file.write(bytes) == bytes.size())
        file.commit();
}

// E-mailing a setting.

void SettingsTreeWidget::onEmailSetting()
{
    if (!contextItem)
        return;
    QString failure;
    // Only a setting file of the user's own folder goes out, named by its
    // resolved path.
    const QString settingPath = PathOfItem(contextItem);
    const QString userFolder =
        FilterFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
    const QString attachment = QFileInfo(settingPath).canonicalFilePath();
    if (attachment.isEmpty() || !QFileInfo(attachment).isFile()) {
        failure = tr("Unable to make a reference to the setting file.");
    } else if (!FileLiesInFolder(attachment, userFolder)) {
        failure = tr("The setting file does not lie in the user settings folder.");
    } else {
        const QString body = tr("The setting file '%1' has been attached to this message.").arg(attachment);
        const MailHandOffResult result = HandFileToMailProgram(attachment, body);
        switch (result.status) {
        case MailHandOffResult::Handed:
            return;
        case MailHandOffResult::ProgramMissing:
            failure = tr("A required program (xdg-email) was not found.");
            break;
        case MailHandOffResult::StartFailed:
            failure = tr("Failed starting a required program (xdg-email).");
            break;
        case MailHandOffResult::Failed:
            failure = tr("xdg-email error %1.").arg(result.exitCode);
            break;
        }
    }
    UserPrompts::Show(this, UserPrompts::Icon::Critical,
                      tr("Error detected while emailing the setting.\n\n%1").arg(failure));
}

// Drag and drop.

QByteArray SettingsTreeWidget::MakeDragPayload(QString const& source, QString const& category, QString const& name,
                                               QString const& path)
{
    const QString separator = QStringLiteral("*!*");
    return (source + separator + (category.isEmpty() ? QStringLiteral(" ") : category) + separator + name +
            separator + path)
        .toUtf8();
}

QStringList SettingsTreeWidget::ParseDragPayload(QByteArray const& payload)
{
    QStringList fields = QString::fromUtf8(payload).split(QStringLiteral("*!*"), Qt::KeepEmptyParts);
    if (fields.size() > 1 && fields[1] == QLatin1String(" "))
        fields[1].clear();
    return fields;
}

bool SettingsTreeWidget::FileLiesInFolder(QString const& path, QString const& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(QFileInfo(path).canonicalFilePath());
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return !canonicalFolder.isEmpty() && file.isFile() && file.absolutePath() == canonicalFolder;
}

void SettingsTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (leftButtonDown && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition).manhattanLength() > QApplication::startDragDistance())
        StartDragIfPosible();
    QTreeView::mouseMoveEvent(event);
}

void SettingsTreeWidget::StartDragIfPosible()
{
    if (dragging || dragSourceTree)
        return;
    QTreeWidgetItem* const item = itemAt(pressPosition);
    if (!item || IsCategory(item))
        return;

    auto* mimeData = new QMimeData();
    mimeData->setData(QStringLiteral("morvane/setting"),
                      MakeDragPayload(this == theFactoryTree ? QStringLiteral("Factory") : QStringLiteral("User"),
                                      CategoryOfItem(item), item->text(0), PathOfItem(item)));
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData);

    dragging = true;
    dragSourceTree = this;
    draggedItem = item;
    // The receiving tree does all the work, a move included.
    UserPrompts::Current().RunDrag(*drag, Qt::MoveAction, Qt::MoveAction);
    dragging = false;
    if (dragSourceTree == this)
        dragSourceTree = nullptr;
    draggedItem = nullptr;
}

QString SettingsTreeWidget::TargetCategoryAt(QPoint const& pos, QString const& source,
                                             QString const& draggedCategory)
{
    QTreeWidgetItem* const item = itemAt(pos);
    if (!item)
        return source == QLatin1String("Factory") ? draggedCategory : QString();
    if (IsCategory(item))
        return item->text(0);
    return CategoryOfItem(item);
}

QStringList SettingsTreeWidget::FieldsOfOwnDrag(QDropEvent const* event)
{
    // Only drags that one of our trees runs; while one runs the pointer
    // carries it, so no other drag can arrive.
    SettingsTreeWidget* const source = dragSourceTree;
    if (!source || (source != theFactoryTree && source != theUserTree) || !source->draggedItem)
        return {};
    if (event->source() && event->source() != source)
        return {};
    if (!event->mimeData() || !event->mimeData()->hasFormat(QStringLiteral("morvane/setting")))
        return {};
    const QStringList fields = ParseDragPayload(event->mimeData()->data(QStringLiteral("morvane/setting")));
    if (fields.size() != 4)
        return {};
    // The data must name the dragged setting's own file inside its tree's
    // folder; a path from anywhere else is never read, moved or deleted.
    QTreeWidgetItem const* const item = source->draggedItem;
    const QString sourceName = source == theFactoryTree ? QStringLiteral("Factory") : QStringLiteral("User");
    if (fields[0] != sourceName || fields[1] != CategoryOfItem(item) || fields[2] != item->text(0) ||
        fields[3] != PathOfItem(item) || !FileLiesInFolder(fields[3], source->folderPath))
        return {};
    return fields;
}

void SettingsTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(QStringLiteral("morvane/setting")) && dragSourceTree &&
        (!event->source() || event->source() == dragSourceTree))
        event->accept();
    else
        event->ignore();
}

void SettingsTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (settingsType == FactorySettings || !dragSourceTree ||
        (event->source() && event->source() != dragSourceTree) || !event->mimeData()) {
        event->ignore();
        return;
    }
    const QStringList fields = ParseDragPayload(event->mimeData()->data(QStringLiteral("morvane/setting")));
    if (fields.size() < 2) {
        event->ignore();
        return;
    }
    const QString target = TargetCategoryAt(event->position().toPoint(), fields[0], fields[1]);
    if (fields[0] == QLatin1String("User") && target == fields[1]) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SettingsTreeWidget::dropEvent(QDropEvent* event)
{
    if (settingsType == FactorySettings) {
        event->ignore();
        return;
    }
    const QStringList fields = FieldsOfOwnDrag(event);
    if (fields.isEmpty()) {
        event->ignore();
        return;
    }
    const bool fromUser = fields[0] == QLatin1String("User");
    const QString& oldCategory = fields[1];
    const QString& name = fields[2];
    const QString& oldPath = fields[3];
    const QString target = TargetCategoryAt(event->position().toPoint(), fields[0], oldCategory);
    // A user setting dropped into its own category stays where it is.
    if (fromUser && target == oldCategory) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();

    FilterParametersMap map;
    XMLSettingReader reader(ProductFolderName());
    if (!reader.ReadSettingsFromFile(oldPath, map))
        return;
    const QString newPath = PathFromCategoryAndName(target, map.GetParameter<QString>(ParameterKeys::SettingName));
    if (newPath.isEmpty()) {
        ShowWriteFailure();
        return;
    }
    if (!CanReplace(newPath, name))
        return;

    const QString locale = CurrentSettingLocaleName();
    const QVariant storedCategory = map.map.value(ParameterKeys::SettingCategory);
    if (!storedCategory.isValid() || storedCategory != QVariant(target)) {
        // In a category of the user's choosing the setting keeps only the
        // user's language.
        const QString description =
            map.GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions).value(locale).toString();
        map.SetParameter(ParameterKeys::LocalizedNames,
                         QVariantMap{{locale, map.GetParameter<QString>(ParameterKeys::SettingName)}});
        map.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap{{locale, target}});
        map.SetParameter(ParameterKeys::SettingCategory, target);
        map.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap{{locale, description}});
    }

    // Written first; a moved setting's old file goes only once the new one
    // is complete.
    XMLSettingWriter writer;
    if (!writer.WriteSettingsToFile(newPath, map)) {
        ShowWriteFailure();
        return;
    }
    RemoveItem(target, name);
    // When the old file cannot be removed the setting stays in both places.
    if (fromUser && (newPath == oldPath || TryToDeleteFile(oldPath)))
        RemoveItem(oldCategory, name);

    const QString description =
        map.GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions).value(locale).toString();
    AddNewItem(name, target, newPath, description);
    setCurrentItem(nullptr);
    pendingLoad = true;
    pendingClearSelection = false;
    pendingCategory = target;
    pendingName = name;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
}
