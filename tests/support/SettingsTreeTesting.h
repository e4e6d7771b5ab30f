#pragma once
// Helpers for tests of the settings trees: the texts and items of a tree,
// playing the user in the setting properties dialog, choosing from a tree's
// context menu, and a tree fixture over the test folders.
#include <functional>
#include <memory>
#include <ostream>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "ScriptedPrompts.h"
#include "SettingsFixture.h"
#include "TestSupport.h"
#include "filter/settings/EditSettingsDlg.h"
#include "filter/settings/SettingsTreeWidget.h"

inline void PrintTo(QString const& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace SettingsTreeTesting {

inline QStringList TopLevelTexts(QTreeWidget const& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

inline QStringList ChildTexts(QTreeWidgetItem const* item)
{
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

inline QTreeWidgetItem* TopLevel(QTreeWidget const& tree, QString const& text)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        if (tree.topLevelItem(i)->text(0) == text)
            return tree.topLevelItem(i);
    }
    return nullptr;
}

inline QTreeWidgetItem* Child(QTreeWidget const& tree, QString const& category, QString const& name)
{
    QTreeWidgetItem* const parent = TopLevel(tree, category);
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

// The setting of that category (empty: top level) and name.
inline QTreeWidgetItem* Setting(QTreeWidget const& tree, QString const& category, QString const& name)
{
    if (!category.isEmpty())
        return Child(tree, category, name);
    QTreeWidgetItem* const item = TopLevel(tree, name);
    return item && item->childCount() == 0 ? item : nullptr;
}

inline QString CurrentText(QTreeWidget const& tree)
{
    return tree.currentItem() ? tree.currentItem()->text(0) : QString();
}

// Where an item is drawn, in viewport coordinates.
inline QPoint CentreOf(QTreeWidget& tree, QTreeWidgetItem* item)
{
    return tree.visualItemRect(item).center();
}

// The user's answers in the setting properties dialog; a category of
// std::nullopt-like "none" is chosen with noCategory.
struct DialogAnswers
{
    QString name;
    QString category; // an existing category is chosen from the list, another is typed in
    bool noCategory = false;
    QString description;
};

// A dialog handler that fills the dialog with the answers and accepts it.
inline std::function<int(QDialog&)> Answer(DialogAnswers answers)
{
    return [answers](QDialog& dialog) {
        auto& edit = dynamic_cast<EditSettingsDlg&>(dialog);
        edit.nameEdit->setText(answers.name);
        if (answers.noCategory || answers.category.isEmpty()) {
            edit.noneButton->setChecked(true);
        } else if (const int index = edit.categoryCombo->findText(answers.category, Qt::MatchExactly);
                   index >= 0 && edit.existingButton->isEnabled()) {
            edit.existingButton->setChecked(true);
            edit.categoryCombo->setCurrentIndex(index);
        } else {
            edit.newButton->setChecked(true);
            edit.newCategoryEdit->setText(answers.category);
        }
        edit.descriptionEdit->setPlainText(answers.description);
        return ScriptedPrompts::AcceptDialog(dialog);
    };
}

// A menu handler that chooses the action with that text and records the
// texts offered ("-" for a separator).
inline std::function<QAction*(QMenu&)> Choose(QString text, QStringList* offered = nullptr)
{
    return [text, offered](QMenu& menu) -> QAction* {
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            if (offered)
                *offered << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->isSeparator() && action->text() == text)
                chosen = action;
        }
        return chosen;
    };
}

// A right click on the item, as the window system delivers it.
inline void RightClick(QTreeWidget& tree, QTreeWidgetItem* item)
{
    const QPoint pos = item ? CentreOf(tree, item) : QPoint(5, tree.viewport()->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree.viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(tree.viewport(), &event);
}

class DefaultLocale
{
public:
    explicit DefaultLocale(QLocale locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }

private:
    QLocale saved;
};

// Both trees over the emptied test folders of a settings fixture.
class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override { fixture = std::make_unique<SettingsFixture>(); }
    void TearDown() override
    {
        factory.reset();
        user.reset();
        fixture.reset();
    }

    static QString Factory(QString const& file, QString const& name, QString const& category, int amount = 0,
                           QString const& description = QString())
    {
        return SettingsFixture::WriteSetting(SettingsFixture::FactoryFolder(), file, name, category, description,
                                             amount);
    }
    static QString User(QString const& file, QString const& name, QString const& category, int amount = 0,
                        QString const& description = QString())
    {
        return SettingsFixture::WriteSetting(SettingsFixture::UserFolder(), file, name, category, description,
                                             amount);
    }
    void BuildTrees()
    {
        factory = std::make_unique<SettingsTreeWidget>(FactorySettings);
        user = std::make_unique<SettingsTreeWidget>(UserSettings);
        int left = 0;
        for (SettingsTreeWidget* tree : {factory.get(), user.get()}) {
            tree->setGeometry(left, 0, 300, 400);
            left += 320;
            tree->expandAll();
            tree->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(tree));
        }
    }
    // Lets the trees' deferred selections run.
    static void LetTimersRun() { VorlenTest::LetTimersRun(); }

    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsTreeWidget> factory;
    std::unique_ptr<SettingsTreeWidget> user;
};

} // namespace SettingsTreeTesting
