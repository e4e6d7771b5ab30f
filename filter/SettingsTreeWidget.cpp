/*
 * Lists the setting files of one folder as a tree of presets and applies a preset to the filter
 * when its item becomes selected. PopulateList reads the folder, validates the files and builds
 * the items; from then on a selection change leads through NewItemSelected to UseSettingsFromFile,
 * which hands the parameters to pGenFilter. The factory and the user tree know each other through
 * two static pointers, so that selecting a setting in one deselects the other. Selection from code
 * and stepping to a neighbour also go through setCurrentItem and therefore the same handler, with
 * skipNextLoad holding back the load. The remembered item pointers are kept valid by listening to
 * the model's removals and resets.
 */
#include "filter/SettingsTreeWidget.h"

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QVariantMap>

#include "filter/EditSettingsDlg.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingFileName.h"
#include "filter/SettingLocale.h"
#include "filter/UserPrompts.h"
#include "filter/XMLSettingReader.h"
#include "ui/app/BaseGraphicsApplication.h"

// Set by the constructor and reset by the destructor; NewItemSelected and TreeToStepIn reach the
// other tree through them and have to allow for null.
SettingsTreeWidget* SettingsTreeWidget::theFactoryTree = nullptr;
SettingsTreeWidget* SettingsTreeWidget::theUserTree = nullptr;

namespace {

// Empty when there is no application object; both places that build an XMLSettingReader take the
// name from here.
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

// The folder path has to be known before PopulateList runs, and the selection signal is connected
// only after it. Without pGenFilter or its filter the name stays empty, FilterFolder then returns
// an empty path, and the tree is built without items.
SettingsTreeWidget::SettingsTreeWidget(SettingsType type, QWidget* parent)
    : QTreeWidget(parent), settingsType(type)
{
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);

    // The item pointers are forgotten before their items go.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &SettingsTreeWidget::ForgetRemovedRows);
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, &SettingsTreeWidget::ForgetAllItems);

    // The name serves twice: as the subfolder to list and as the filter that ValidateSettingInFile
    // checks each file against.
    if (pGenFilter && pGenFilter->filter)
        filterName = pGenFilter->filter->GetInternalFilterName();

    if (settingsType == UserSettings) {
        folderPath = FilterFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
        // Only the user folder is created; the factory branch takes its folder as it finds it.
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
    // Connected last, so that filling the tree cannot apply a setting.
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
}

SettingsTreeWidget::~SettingsTreeWidget()
{
    // A tree built later may have taken over the pointer, so it is cleared only while it still
    // names this object.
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
}

// Clears each remembered pointer whose item is the removed one or lies below it. The walk goes
// from the remembered item up to its top-level item: when a category is removed while
// lastSelectedItem is one of its settings, the second step meets the category and the pointer
// becomes null. A pointer that is null already skips the walk.
void SettingsTreeWidget::ForgetItemsUnder(QTreeWidgetItem* removed)
{
    for (QTreeWidgetItem** tracked : {&contextItem, &lastSelectedItem}) {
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
    // SortChildrenByText takes items out and puts the same ones back. Its signal blocker covers
    // the widget's signals but not the model's, so this slot still runs then and would drop
    // pointers that remain valid.
    if (reordering)
        return;
    // The signal comes before the removal, so the rows can still be turned into their items here.
    for (int row = first; row <= last; ++row)
        ForgetItemsUnder(itemFromIndex(model()->index(row, 0, parent)));
}

void SettingsTreeWidget::ForgetAllItems()
{
    contextItem = nullptr;
    lastSelectedItem = nullptr;
}

QString SettingsTreeWidget::PathOfItem(QTreeWidgetItem const* item)
{
    // Category items are never given a path, so they yield an empty string just as null does.
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// The new item has no parent: the caller owns it until it is added to a tree or to a category.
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
    // The order of the files also decides between settings with equal names, because SortByText is
    // stable and leaves those in the order they were read.
    std::sort(fileNames.begin(), fileNames.end());

    XMLSettingReader reader(ProductFolderName());
    // QMap iterates in key order, so the loop at the end adds the categories already sorted by
    // their texts.
    QMap<QString, QTreeWidgetItem*> categories;
    QList<QTreeWidgetItem*> uncategorised;
    for (QString const& fileName : fileNames) {
        const QString path = dir.absolutePath() + u'/' + fileName;
        QString name, category, description;
        // A file that fails the check gets no item, and the rest of the folder is still listed.
        if (!reader.ValidateSettingInFile(path, filterName, name, category, description))
            continue;
        QTreeWidgetItem* const item = MakeSettingItem(name, path, description);
        if (category.isEmpty()) {
            uncategorised.append(item);
            continue;
        }
        // A reference into the map: a category met for the first time yields a null entry, and the
        // item assigned through it is what the next setting of that category finds.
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
    // Uncategorised settings go in before any category; InsertTopLevelItemInOrder relies on these
    // two groups.
    addTopLevelItems(uncategorised);
    for (QTreeWidgetItem* categoryItem : std::as_const(categories)) {
        // The category is not in the tree yet, so reordering its children here has no selection to
        // preserve and needs no reordering flag.
        QList<QTreeWidgetItem*> children = categoryItem->takeChildren();
        SortByText(children);
        categoryItem->addChildren(children);
        addTopLevelItem(categoryItem);
    }
    return true;
}

void SettingsTreeWidget::SortByText(QList<QTreeWidgetItem*>& items)
{
    // QString's operator< compares code units, so "Zebra" comes before "apple" (0x5A against
    // 0x61).
    std::stable_sort(items.begin(), items.end(),
                     [](QTreeWidgetItem const* a, QTreeWidgetItem const* b) { return a->text(0) < b->text(0); });
}

void SettingsTreeWidget::SortChildrenByText(QTreeWidgetItem* category)
{
    if (!category || category->childCount() < 2)
        return;
    // Both are noted before the selection model is cleared, which forgets the current item as well
    // as the selection.
    QTreeWidgetItem* const current = currentItem();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    {
        // Nobody sees the items go and come back.
        const QSignalBlocker blocker(this);
        // Tells ForgetRemovedRows to ignore the removal that takeChildren announces.
        reordering = true;
        // Cleared first, so that the view moves no selection to neighbours
        // of the items taken out.
        selectionModel()->clear();
        QList<QTreeWidgetItem*> children = category->takeChildren();
        SortByText(children);
        category->addChildren(children);
        // NoUpdate moves only the current item; the selection is restored separately below. With
        // signals unblocked, reselecting would run NewItemSelected and load the setting file
        // again.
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
    // Empty parts are kept so that runs of blanks survive: each empty part adds its own blank.
    const QStringList parts = text.split(u' ', Qt::KeepEmptyParts);
    for (QString const& part : parts) {
        result += part;
        // A word that brings its own line break restarts the count after the whole word, so the
        // part of it behind the break is not counted.
        if (part.contains(u'\n'))
            lineStart = result.size();
        result += u' ';
        // The check follows the word and its blank, so lines end after the word that passes the
        // limit. With words of nine letters, four make 40 and stay on the line; the fifth makes 50
        // and is followed by the break.
        if (result.size() - lineStart > 40) {
            result += u'\n';
            lineStart = result.size();
        }
    }
    return result;
}

// Inserts before the first item that must come later, else at the end; an item with an equal text
// stays ahead of the new one. A category must already have a child when it is passed in, or it is
// placed as a setting.
void SettingsTreeWidget::InsertTopLevelItemInOrder(QTreeWidgetItem* item)
{
    const QString text = item->text(0);
    const bool category = IsCategory(item);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* const at = topLevelItem(i);
        const bool atCategory = IsCategory(at);
        // With settings "Glow" and "Warm" followed by category "Art", a new setting "Zoom" stops
        // at "Art" and gets index 2, while a new category "Soft" passes all three and is appended.
        const bool before = category ? (atCategory && text < at->text(0)) : (atCategory || text < at->text(0));
        if (before) {
            insertTopLevelItem(i, item);
            return;
        }
    }
    addTopLevelItem(item);
}

// Runs on every selection change of this tree, including the ones made by SelectASetting and the
// stepping slots.
void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Deselecting the other tree, as done below, makes this handler run there with nothing
    // selected; returning here ends the exchange between the two.
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* const s = selected.first();
    if (!s)
        return;
    // Kept when the selection is later cleared, so that stepping still has a place to start from.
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
        // Records which tree the setting came from, before the filter takes over the map.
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

// Only one request is held: a second call within the 10 ms overwrites the first, and both timers
// then look for the later setting.
void SettingsTreeWidget::SelectSetting(QString const& category, QString const& name, bool load, bool clearSelection)
{
    pendingCategory = category;
    pendingName = name;
    pendingLoad = load;
    pendingClearSelection = clearSelection;
    // The timer is bound to this object, so it does not fire into a tree destroyed in the
    // meantime.
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::SelectASetting()
{
    if (pendingCategory.isEmpty() && pendingName.isEmpty())
        return;

    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* const item = topLevelItem(i);
        // An uncategorised setting may bear the same text as the category. It has no children, so
        // nothing is found there and the search goes on to the category itself.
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

    // Must be set before setCurrentItem, which runs NewItemSelected before it returns.
    skipNextLoad = !pendingLoad;
    setCurrentItem(found);
    // When the item was current already no selection change ran to use the
    // flag; it must not hold back the next one.
    skipNextLoad = false;
    // The file was not read, so the current parameters get the name and category from here.
    if (!pendingLoad && pGenFilter) {
        pGenFilter->currentParameters.SetParameter(ParameterKeys::SettingName, pendingName);
        pGenFilter->currentParameters.SetParameter(ParameterKeys::SettingCategory, pendingCategory);
    }
    scrollToItem(found, QAbstractItemView::PositionAtCenter);
    // The item has been scrolled into view by now, and lastSelectedItem still lets the user step
    // on from it.
    if (pendingClearSelection)
        setCurrentItem(nullptr);
}

SettingsTreeWidget* SettingsTreeWidget::TreeToStepIn()
{
    if (this == theFactoryTree && theUserTree && theUserTree->hasFocus())
        return theUserTree;
    return this;
}

// Takes the next sibling within a category, else the first setting of the following category. With
// "Art" holding a and b and "Film" holding c, the step from b looks up "Art" at index 0, finds
// "Film" at index 1 and selects c.
void SettingsTreeWidget::movetoNextSetting()
{
    SettingsTreeWidget* const t = TreeToStepIn();
    QTreeWidgetItem* item = t->currentItem();
    // There is no current item after the tree was deselected, for instance by a selection in the
    // other tree.
    if (!item)
        item = t->lastSelectedItem;
    if (!item)
        return;

    QTreeWidgetItem* next = nullptr;
    QTreeWidgetItem* const parent = item->parent();
    if (parent && parent->indexOfChild(item) < parent->childCount() - 1) {
        next = parent->child(parent->indexOfChild(item) + 1);
    } else {
        QTreeWidgetItem* const topLevel = parent ? parent : item;
        const int index = t->indexOfTopLevelItem(topLevel);
        // Null past the last top-level item, which ends the stepping.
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
    // Goes through NewItemSelected, so stepping to a setting also applies it.
    t->setCurrentItem(next);
}

// Mirrors movetoNextSetting: before the first setting of a category comes the last one of the
// category above, or the last uncategorised setting.
void SettingsTreeWidget::movetoPreviousSetting()
{
    SettingsTreeWidget* const t = TreeToStepIn();
    QTreeWidgetItem* item = t->currentItem();
    if (!item)
        item = t->lastSelectedItem;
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
        // Noted before the base class handles the press, since that may change the selection and
        // so apply a setting.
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
    // The dialog offers the categories of this tree only, taken from its top-level items.
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (IsCategory(topLevelItem(i)))
            categories.append(topLevelItem(i)->text(0));
    }
    categories.sort();

    EditSettingsDlg dialog(this, name, category, categories, description);
    if (UserPrompts::Current().RunDialog(dialog) != QDialog::Accepted)
        return false;

    // The caller's three strings are written only from here on, after the dialog was accepted;
    // choosing no category yields an empty one.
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
        // The whole map of texts is read, changed in one entry and written back, which is what
        // keeps the other locales' texts.
        QVariantMap texts = map.GetParameter<QVariantMap>(key);
        texts.insert(locale, text);
        map.SetParameter(key, texts);
    }
}

// Compares the displayed texts and does not look at the files; upper and lower case differ, so
// "Glow" does not match "glow".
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

// Only asks: nothing is removed or written here, and acting on the answer is up to the caller.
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
