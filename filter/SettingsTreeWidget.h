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
#include <QPoint>
#include <QString>
#include <QTreeWidget>

#include "filter/base/FilterParameters.h"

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
    // Both item pointers become null as soon as their item leaves the tree
    // (cleared, taken out or deleted).
    QTreeWidgetItem* contextItem = nullptr;
    QTreeWidgetItem* lastSelectedItem = nullptr;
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
    // Step to the next or previous setting of the user tree when it has the
    // keyboard focus and this is the factory tree, else of this tree; no
    // wrap-around.
    void movetoNextSetting();
    void movetoPreviousSetting();
    // Selects the setting SelectSetting asked for.
    void SelectASetting();

signals:
    // A selected setting has been applied.
    void AddUndoStep();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ForgetItemsUnder(QTreeWidgetItem* removed);
    void ForgetRemovedRows(QModelIndex const& parent, int first, int last);
    void ForgetAllItems();
    SettingsTreeWidget* TreeToStepIn();
    static void SortByText(QList<QTreeWidgetItem*>& items);

    // Set while items are taken out only to be put back in another order.
    bool reordering = false;
};
