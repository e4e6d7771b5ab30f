// Listing the folder's settings, applying the selected one, and stepping
// to the next or previous setting.
#include "filter/settings/SettingsTreeWidget.h"

#include <algorithm>

#include <QDir>
#include <QMap>
#include <QTimer>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/XMLSettingReader.h"

// Fills the tree from the folder's setting files, applies the setting that gets selected and steps
// between settings. A wish to select an item is stored in the pending fields and carried out by
// SelectASetting from a timer. Making an item current leads to NewItemSelected, which loads the
// file unless skipNextLoad is set and clears the selection in the other tree. Stepping only
// changes the current item, so it loads settings by the same route.
bool SettingsTreeWidget::PopulateList()
{
    // clear() deletes the items, so pointers kept to them, such as lastSelectedItem, must be given
    // up first.
    ForgetAllItems();
    clear();

    // An empty folder path is no folder (QDir would take it as the working folder).
    const QDir dir(folderPath);
    // False means that there is no folder, and the tree is left empty. A folder without a single
    // valid setting still gives true.
    if (folderPath.isEmpty() || !dir.exists())
        return false;
    // Listed in code-unit order of the names, whatever the collation locale.
    QStringList fileNames = dir.entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files, QDir::Unsorted);
    std::sort(fileNames.begin(), fileNames.end());

    XMLSettingReader reader;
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
        // A reference to the map's own slot, which is created as null for a new category; the
        // assignment below therefore stores the item in the map for the next file.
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
    // Uncategorised settings come before the categories, an order that movetoNextSetting relies
    // on.
    addTopLevelItems(uncategorised);
    // QMap iterates in key order, so the categories need no sorting of their own.
    for (QTreeWidgetItem* categoryItem : std::as_const(categories)) {
        QList<QTreeWidgetItem*> children = categoryItem->takeChildren();
        SortByText(children);
        categoryItem->addChildren(children);
        addTopLevelItem(categoryItem);
    }
    return true;
}

void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* const s = selected.first();
    if (!s)
        return;
    // Kept for a category as well, so that stepping has a place to start from after the selection
    // is cleared.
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
    // The other tree then has nothing selected, so its own NewItemSelected returns at once and the
    // two do not clear each other in turn.
    if (other && other != this)
        other->setCurrentItem(nullptr);
}

bool SettingsTreeWidget::UseSettingsFromFile(QString path)
{
    FilterParametersMap map;
    XMLSettingReader reader;
    if (reader.ReadSettingsFromFile(path, map) && pGenFilter) {
        // Records which tree the setting came from, whatever the file says.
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

// Only the latest request counts: a second call within the 10 ms overwrites the first, and both
// timers then look for the second setting.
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
        // Category "Portrait" with name "Soft" searches the children of Portrait; an empty
        // category compares "Soft" with the top-level texts instead.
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
    // A request that matches nothing is dropped rather than kept for a later list.
    if (!found) {
        pendingCategory.clear();
        pendingName.clear();
        return;
    }

    // Must be set before setCurrentItem, because NewItemSelected reads it during that call.
    skipNextLoad = !pendingLoad;
    setCurrentItem(found);
    // When the item was current already no selection change ran to use the
    // flag; it must not hold back the next one.
    skipNextLoad = false;
    // Without a load no file supplies the identity, so name and category are put into the filter's
    // parameters directly.
    if (!pendingLoad && pGenFilter) {
        pGenFilter->currentParameters.SetParameter(ParameterKeys::SettingName, pendingName);
        pGenFilter->currentParameters.SetParameter(ParameterKeys::SettingCategory, pendingCategory);
    }
    scrollToItem(found, QAbstractItemView::PositionAtCenter);
    // lastSelectedItem survives this, so stepping can still go on from the setting just shown.
    if (pendingClearSelection)
        setCurrentItem(nullptr);
}

// Only the factory tree hands over, and only while the user tree has the focus; a call on the user
// tree stays there.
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

// With category A holding a1 and a2 and then B holding b1, the steps go from a1 to a2 to b1 and
// end there, without wrapping round. From a category item itself the step leads into the next
// category.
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

// The mirror of movetoNextSetting: from b1 back to a2, the last child of A. From the first child
// of the first category it goes to the last uncategorised setting, if there is one.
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
        // Covers the first top-level item, index 0, and an item that is not in this tree, index
        // -1.
        if (index <= 0)
            return;
        QTreeWidgetItem* const before = t->topLevelItem(index - 1);
        previous = IsCategory(before) ? before->child(before->childCount() - 1) : before;
    }
    t->setCurrentItem(previous);
}
