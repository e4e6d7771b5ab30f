#pragma once
// One list of presets on the filter dialog's Settings tab: the setting files
// (".f1s") of one folder, grouped under their categories, applied to the
// filter as soon as one is selected. The factory tree lists the installed
// settings and is read-only; the user tree lists the user's own settings.
//
// Items are plain QTreeWidgetItems: a setting item holds the setting's path
// in Qt::UserRole and has no children; a category item is top-level and has
// at least one child. Uncategorised settings come first at the top level,
// then the categories; every group is in code-unit order of its texts.
//
// The user tree also manages the user's settings: saving the current
// parameters, and from a setting's context menu deleting, e-mailing,
// exporting and renaming it. Settings are dragged out of either tree as
// "morvane/setting" data and dropped on the user tree, which copies a
// factory setting or moves a user setting to another category. The tree is
// kept in step with the folder item by item, without a rebuild.
//
// The members are defined by concern: SettingsTreeWidget.cpp (the items),
// SettingsTreeListing.cpp (listing and stepping), SettingsTreeFiles.cpp
// (managing the files), SettingsTreeMail.cpp, SettingsTreeDragDrop.cpp and
// SettingsTreeCatalogue.cpp.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include "filter/base/FilterParameters.h"

class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;

enum SettingsType : int { FactorySettings = 0, UserSettings = 1 };

class SettingsTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    // Lists the factory or the user settings folder of the current filter
    // (pGenFilter); the user folder is created when missing.
    explicit SettingsTreeWidget(SettingsType type, QWidget* parent = nullptr);
    ~SettingsTreeWidget() override;

    // The last tree of each type built; null once it is destroyed.
    static SettingsTreeWidget* theFactoryTree;
    static SettingsTreeWidget* theUserTree;

    // Selects the setting of that category (empty: uncategorised) and name
    // 10 ms from now; load applies its file, else only its identity is
    // written into the current parameters; clearSelection deselects it
    // again at once.
    void SelectSetting(QString const& category, QString const& name, bool load, bool clearSelection);
    // Whether the first selected item is a setting.
    bool ANodeIsSelected();
    // Applies a setting file to the filter; a file that cannot be read
    // changes nothing. Always true.
    bool UseSettingsFromFile(QString path);
    // The tooltip form of a description: up to 39 characters unchanged, else
    // a blank after every word and a line break once a line passes 40.
    static QString WrapDescription(QString text);
    // Puts a setting or category item at its ordered place in the top level.
    void InsertTopLevelItemInOrder(QTreeWidgetItem* item);

    // The user settings file of that identity (whichever tree is asked);
    // empty when there is no user settings folder.
    QString PathFromCategoryAndName(QString category, QString name);
    // Asks for the three values with the setting properties dialog; false
    // with all three unchanged when the user cancels.
    bool GetSettingNameAndCategory(QString& name, QString& category, QString& description);
    // Writes the identity into the map, the localised texts under the
    // current locale (other locales' texts stay).
    static void UpdateSettingName(FilterParametersMap& map, QString name, QString category, QString description);
    // Whether the tree lists that setting (top level only, exact texts).
    bool DoesSettingExist(QString category, QString name);
    // True when nothing exists at path, else asks whether to replace it and
    // is false only for No.
    bool CanReplace(QString path, QString name);
    // True when no file exists at path or it was removed; otherwise says so
    // and is false.
    bool TryToDeleteFile(QString path);

    // Adds a setting item at its ordered place: into the first non-empty
    // category of that text (a new one, put in order, when there is none),
    // or at the top level without a category. The category is expanded.
    QTreeWidgetItem* AddNewItem(QString const& name, QString const& category, QString const& path,
                                QString const& description);
    // Takes a setting item out of the tree and deletes it, with its category
    // when that is left empty.
    void RemoveItem(QTreeWidgetItem* item);
    // The same for the listed setting of that category (matched without
    // regard to case; only when exactly one category matches) and name;
    // nothing when there is none.
    void RemoveItem(QString const& category, QString const& name);
    // On the factory tree, writes the catalogue "FactorySettingsList.xml" of
    // its categories and settings into the current folder.
    void ExportSettingsToXML();

    // The "morvane/setting" payload of a dragged setting: source ("Factory"
    // or "User"), category (a single blank for none), name and path, joined
    // by "*!*", in UTF-8.
    static QByteArray MakeDragPayload(QString const& source, QString const& category, QString const& name,
                                      QString const& path);
    // The fields of a payload, the blank category turned into the empty text.
    static QStringList ParseDragPayload(QByteArray const& payload);
    // The category of a setting item's parent, empty at the top level.
    static QString CategoryOfItem(QTreeWidgetItem const* item);

    // A setting item: display text, path, tooltip from the description.
    static QTreeWidgetItem* MakeSettingItem(QString const& name, QString const& path, QString const& description);
    static bool IsCategory(QTreeWidgetItem const* item) { return item && item->childCount() > 0; }
    static bool IsSetting(QTreeWidgetItem const* item) { return item && item->childCount() == 0; }
    static QString PathOfItem(QTreeWidgetItem const* item);
    // Orders the settings of a category by their texts in code units (equal
    // texts keep their order), whatever the collation locale; the selection
    // and the current item stay.
    void SortChildrenByText(QTreeWidgetItem* category);

    SettingsType settingsType;
    QString folderPath;
    QString filterName;
    // The item pointers become null as soon as their item leaves the tree
    // (cleared, taken out or deleted).
    QTreeWidgetItem* contextItem = nullptr;
    QTreeWidgetItem* lastSelectedItem = nullptr;
    // The setting of the drag this tree is running.
    QTreeWidgetItem* draggedItem = nullptr;
    QPoint pressPosition;
    bool leftButtonDown = false;
    bool skipNextLoad = false;
    QString pendingCategory;
    QString pendingName;
    bool pendingLoad = false;
    bool pendingClearSelection = false;
    bool dragging = false;

public slots:
    // Rebuilds the tree from folderPath; false (and an empty tree) when the
    // folder does not exist.
    bool PopulateList();
    void NewItemSelected();
    // On the user tree, stores the current parameters as a user setting
    // under the name, category and description the user gives; true only
    // when the file was written.
    bool onSaveCurrentSetting();
    // Step to the next or previous setting of the user tree when it has the
    // keyboard focus and this is the factory tree, else of this tree; no
    // wrap-around.
    void movetoNextSetting();
    void movetoPreviousSetting();
    // The context menu's actions on contextItem; nothing when it is null.
    void onDeleteSetting();
    // Hands the setting file to the desktop's mail program (xdg-email) as
    // the attachment of a new message.
    void onEmailSetting();
    // Copies the setting file into a folder the user chooses.
    void onExportSetting();
    // Changes the setting's name, category and description.
    void onEditSetting();
    // Selects the setting SelectSetting asked for.
    void SelectASetting();

signals:
    // A selected setting has been applied.
    void AddUndoStep();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Removes one setting file; a test puts a failure in here, since a
    // process running as root can remove a file whatever its permissions.
    virtual bool RemoveFile(QString const& path);

public:
    // Runs one drag of the setting under pressPosition.
    void StartDragIfPosible();

private:
    // The tree whose drag is running, when one of ours is.
    static SettingsTreeWidget* dragSourceTree;

    // The target category of a drop at pos (viewport coordinates).
    QString TargetCategoryAt(QPoint const& pos, QString const& source, QString const& draggedCategory);
    // The payload fields of a drag that one of our trees is running and
    // whose data names its own dragged setting; empty otherwise.
    QStringList FieldsOfOwnDrag(QDropEvent const* event);
    void ShowWriteFailure();

    void ForgetItemsUnder(QTreeWidgetItem* removed);
    void ForgetRemovedRows(QModelIndex const& parent, int first, int last);
    void ForgetAllItems();
    SettingsTreeWidget* TreeToStepIn();
    // The current item, else the one last selected; null when there is none.
    QTreeWidgetItem* ItemToStepFrom() const;
    static void SortByText(QList<QTreeWidgetItem*>& items);

    // Set while items are taken out only to be put back in another order.
    bool reordering = false;
};
