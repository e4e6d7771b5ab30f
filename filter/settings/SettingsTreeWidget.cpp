// The tree itself: construction, the items it tracks, and adding, removing
// and ordering setting and category items.
#include "filter/settings/SettingsTreeWidget.h"

#include <algorithm>

#include <QDir>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/SettingFileName.h"
#include "ui/app/BaseGraphicsApplication.h"

// Both pointers are set in the constructor and cleared in the destructor only by the tree they
// still point to, so code that uses one has to allow for null.
SettingsTreeWidget* SettingsTreeWidget::theFactoryTree = nullptr;
SettingsTreeWidget* SettingsTreeWidget::theUserTree = nullptr;

// The type decides everything that differs between the two trees: folder, header text, which
// static pointer is set and whether drops are accepted. Any type but UserSettings takes the
// factory branch. Without a current filter the filter name stays empty and the folder is worked
// out from empty texts.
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
        folderPath = FilterSettingsFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
        // An empty path means there is no user folder to create, and QDir must not be asked to
        // make one.
        if (!folderPath.isEmpty())
            QDir().mkpath(folderPath);
        setHeaderLabel(tr("User Settings"));
        theUserTree = this;
        setAcceptDrops(true);
    } else {
        folderPath = FilterSettingsFolder(pGenFilter ? pGenFilter->GetFactorySettingsFolderPath() : QString(), filterName);
        setHeaderLabel(tr("Factory Settings"));
        theFactoryTree = this;
    }

    // The list is filled before itemSelectionChanged is connected, so nothing that happens to the
    // selection during this first listing can reach NewItemSelected.
    PopulateList();
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
    // The dialog of the plug-in for 32-bit hosts sets no style sheet on its
    // tabs: the tree sets its own text size.
    if (BaseGraphicsApplication::RunningFor32BitHosts())
        setStyleSheet(QStringLiteral("QTreeView { font-size:11pt; }"));
}

SettingsTreeWidget::~SettingsTreeWidget()
{
    // A later tree of the same type may have replaced this one in the static pointer, and then the
    // pointer has to stay as it is.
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

// Climbs from each tracked item to its top-level ancestor, because taking out a category takes its
// settings along. If lastSelectedItem is a setting inside the removed category, the first step up
// meets that category and the pointer becomes null.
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
    // SortChildrenByText takes the items out and puts the same ones back, so the pointers remain
    // valid and must be kept.
    if (reordering)
        return;
    for (int row = first; row <= last; ++row)
        ForgetItemsUnder(itemFromIndex(model()->index(row, 0, parent)));
}

// A model reset announces no single rows, so all three pointers are dropped without looking at the
// items.
void SettingsTreeWidget::ForgetAllItems()
{
    contextItem = nullptr;
    lastSelectedItem = nullptr;
    draggedItem = nullptr;
}

// Category items are given no path, so they yield an empty text, just as null does.
QString SettingsTreeWidget::PathOfItem(QTreeWidgetItem const* item)
{
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// The new item belongs to no tree yet: the caller owns it until it is inserted. Without a
// description the tooltip repeats the name.
QTreeWidgetItem* SettingsTreeWidget::MakeSettingItem(QString const& name, QString const& path,
                                                     QString const& description)
{
    auto* item = new QTreeWidgetItem();
    item->setData(0, Qt::DisplayRole, name);
    item->setData(0, Qt::UserRole, path);
    item->setData(0, Qt::ToolTipRole, description.isEmpty() ? name : WrapDescription(description));
    return item;
}

// QString's operator< compares code units, so "Zoom" comes before "art" (0x5A is less than 0x61).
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
        // NoUpdate restores the current item without selecting it; the selection is put back
        // separately from the saved list, which may include items outside this category.
        if (current)
            setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem* item : selected)
            item->setSelected(true);
        reordering = false;
    }
}

// Words are never split, and the blank after each one counts towards the line. Eight words of five
// letters make 47 characters: after the seventh word the line holds 42, more than 40, so a break
// follows and the eighth word starts the next line.
QString SettingsTreeWidget::WrapDescription(QString text)
{
    if (text.size() <= 39)
        return text;
    QString result;
    qsizetype lineStart = 0;
    const QStringList parts = text.split(u' ', Qt::KeepEmptyParts);
    for (QString const& part : parts) {
        result += part;
        // A line break already in the text starts a new line, so the count restarts at the end of
        // this word.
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

// The item needs its children before the call, since they decide whether it is ordered as a
// category. With "Blur", "Warm" and the category "Portraits" listed, the setting "Soft" goes to
// index 1, the setting "Zoom" to index 2 in front of the category, and the category "Art" also to
// index 2. An equal text of the same kind goes after the present one.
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
    // The setting goes in before its new category is placed: a category without children would be
    // taken for a setting and ordered among them. Index 0 is provisional, as the sort below moves
    // the item, though it stays ahead of settings with an equal text.
    parent->insertChild(0, item);
    if (newParent)
        InsertTopLevelItemInOrder(parent);
    // Expansion is a state of the view, so it can be set only once the category is in the tree.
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
        // Taking the child out signals the removal first, so the tracked pointers are null before
        // the item is deleted.
        delete parent->takeChild(parent->indexOfChild(item));
        // An empty category must not stay, because IsSetting would then be true for it.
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
    // categories count. Categories match exactly, as the files' names do on
    // a case-sensitive disk ("portraits" and "Portraits" are two folders of
    // settings there).
    QTreeWidgetItem* match = nullptr;
    for (int i = 0; i < topLevelItemCount() && !match; ++i) {
        QTreeWidgetItem* const at = topLevelItem(i);
        if (IsCategory(at) && at->text(0) == category)
            match = at;
    }
    if (!match)
        return;
    for (int c = 0; c < match->childCount(); ++c) {
        if (match->child(c)->text(0) == name) {
            // Removing the last setting deletes the category too, so match must not be used after
            // this call.
            RemoveItem(match->child(c));
            return;
        }
    }
}
