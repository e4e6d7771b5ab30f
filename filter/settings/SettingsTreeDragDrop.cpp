// Dragging settings out of either tree and dropping them on the user tree.
#include "filter/settings/SettingsTreeWidget.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantMap>

#include "filter/settings/SettingFileName.h"
#include "filter/settings/SettingLocale.h"
#include "filter/settings/UserPrompts.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"

// Carries a setting by drag and drop into the user tree, as a copy from the factory tree or as a
// move within the user tree. The mouse handlers of the source tree start the drag with a payload
// of source, category, name and path. The receiving tree checks that payload against the item
// being dragged, writes the new file and only then removes the old one. This pointer is shared by
// both trees and is set only while RunDrag runs, so the drag handlers refuse whatever arrives at
// another time.
SettingsTreeWidget* SettingsTreeWidget::dragSourceTree = nullptr;

// Keeps the press position, because mouseMoveEvent measures the distance from it and
// StartDragIfPosible drags the item found there, not the one under the pointer by then.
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
    // Empty parts are kept so that each field stays at its index. The number of fields is not
    // checked here; callers must test it before they index.
    QStringList fields = QString::fromUtf8(payload).split(QStringLiteral("*!*"), Qt::KeepEmptyParts);
    if (fields.size() > 1 && fields[1] == QLatin1String(" "))
        fields[1].clear();
    return fields;
}

void SettingsTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A release that never reached this tree leaves leftButtonDown set, so the event's own buttons
    // are tested as well. With a drag distance of 10, a move by 6 and 4 (sum 10) does not start a
    // drag yet, one by 6 and 5 does.
    if (leftButtonDown && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition).manhattanLength() > QApplication::startDragDistance())
        StartDragIfPosible();
    QTreeView::mouseMoveEvent(event);
}

void SettingsTreeWidget::StartDragIfPosible()
{
    // Mouse moves can arrive while a drag is running; a second start would overwrite the state
    // that the drop handlers rely on.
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

    // Set before RunDrag, because the drop is handled inside that call and FieldsOfOwnDrag reads
    // both dragSourceTree and draggedItem.
    dragging = true;
    dragSourceTree = this;
    draggedItem = item;
    // The receiving tree does all the work, a move included.
    UserPrompts::Current().RunDrag(*drag, Qt::MoveAction, Qt::MoveAction);
    dragging = false;
    if (dragSourceTree == this)
        dragSourceTree = nullptr;
    // After a move the drop can already have removed this item, so the pointer is only cleared
    // here and not followed.
    draggedItem = nullptr;
}

// Over empty space a factory setting keeps its own category, while a user setting becomes
// uncategorised: one dragged from "Portrait" gives "Portrait" in the first case and an empty
// string in the second.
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

// Returns the four payload fields, or an empty list when any check fails, which dropEvent takes as
// a refusal.
QStringList SettingsTreeWidget::FieldsOfOwnDrag(QDropEvent const* event)
{
    // Only drags that one of our trees runs; while one runs the pointer
    // carries it, so no other drag can arrive.
    SettingsTreeWidget* const source = dragSourceTree;
    if (!source || (source != theFactoryTree && source != theUserTree) || !source->draggedItem)
        return {};
    // A drag without a source widget passes here; the payload must still match the dragged item
    // below.
    if (event->source() && event->source() != source)
        return {};
    if (!event->mimeData() || !event->mimeData()->hasFormat(QStringLiteral("morvane/setting")))
        return {};
    const QStringList fields = ParseDragPayload(event->mimeData()->data(QStringLiteral("morvane/setting")));
    // A name or category that itself contains "*!*" yields more than four fields and is refused.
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

// The type of the receiving tree is not tested here; the factory tree turns the drag down in
// dragMoveEvent and dropEvent.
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
    // Without the expected format the data is empty and parses to a single empty field, so this
    // test guards the access to fields[1] below.
    if (fields.size() < 2) {
        event->ignore();
        return;
    }
    const QString target = TargetCategoryAt(event->position().toPoint(), fields[0], fields[1]);
    // Only a user setting is refused over its own category. A factory setting may land in a
    // category of the same name, since it is copied into the other tree.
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
    // These refer to strings held by fields, not by the item, so they stay valid after the dragged
    // item is removed below.
    const QString& oldCategory = fields[1];
    const QString& name = fields[2];
    const QString& oldPath = fields[3];
    const QString target = TargetCategoryAt(event->position().toPoint(), fields[0], oldCategory);
    // A user setting dropped into its own category stays where it is.
    if (fromUser && target == oldCategory) {
        event->ignore();
        return;
    }
    // Accepted before the file work: the returns below end the drop without a change to the items,
    // so the setting stays listed where it was.
    event->setDropAction(Qt::MoveAction);
    event->accept();

    FilterParametersMap map;
    XMLSettingReader reader;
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
    // When the stored category equals the target, all translations stay. Otherwise, with locale fr
    // and names in en and fr, only an fr entry remains, taken from SettingName. The description is
    // read first, because its map is replaced too.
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
    // Takes out the item of a setting that the new file has just replaced, so that AddNewItem does
    // not list the name twice.
    RemoveItem(target, name);
    // When the old file cannot be removed the setting stays in both places.
    if (fromUser && (newPath == oldPath || TryToDeleteFile(oldPath)))
        RemoveItem(oldCategory, name);

    const QString description =
        map.GetParameter<QVariantMap>(ParameterKeys::LocalizedDescriptions).value(locale).toString();
    AddNewItem(name, target, newPath, description);
    setCurrentItem(nullptr);
    // SelectASetting runs from the timer after this handler has returned, and reads these fields
    // then. With pendingLoad set, selecting the item also applies the setting to the filter.
    pendingLoad = true;
    pendingClearSelection = false;
    pendingCategory = target;
    pendingName = name;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
}
