// The setting properties dialog: its initial states, how the fields follow
// the radio buttons, the refusal of an empty name, the focus on the name;
// the tree's question for name, category and description through it; the
// modal message box behind the prompts.
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "filter/settings/EditSettingsDlg.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "filter/settings/UserPrompts.h"
#include "support/ScriptedPrompts.h"
#include "support/SettingsFixture.h"

namespace {

// Holds the strings beside the dialog built from them, so a test can see afterwards whether the
// dialog changed them. The member order matters: dialog comes last, so it is built after both
// strings and destroyed before them.
struct Opened
{
    // The dialog gets this->name and this->description, the members; the plain names would mean
    // the parameters, which end with the constructor.
    Opened(QString name, QString category, QStringList categories, QString description = QString())
        : name(name), description(description),
          dialog(std::make_unique<EditSettingsDlg>(nullptr, this->name, category, categories, this->description))
    {
    }
    QString name;
    QString description;
    std::unique_ptr<EditSettingsDlg> dialog;
};

// Matches the whole text exactly and returns null when no button has it. Callers click the result
// unchecked, so the text they pass must be spelled just as the dialog has it.
QPushButton* Button(QDialog& dialog, QString const& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Enabled states of the existing button, the combo box and the new-category field.
struct States
{
    // Checked states of the three radio buttons. StatesOf and the literals in the tests fill the
    // six fields by position, so their order must change in all of these places together.
    bool none, existing, fresh;
    bool existingEnabled, comboEnabled, newEditEnabled;
    // Compares all six fields, so one EXPECT_EQ checks the checked and the enabled states at once.
    bool operator==(States const&) const = default;
};

States StatesOf(EditSettingsDlg const& d)
{
    return {d.noneButton->isChecked(),         d.existingButton->isChecked(), d.newButton->isChecked(),
            d.existingButton->isEnabled(),     d.categoryCombo->isEnabled(),  d.newCategoryEdit->isEnabled()};
}

} // namespace

// Builds one dialog per case and reads it without any click, so the constructor alone must have
// set these states.
TEST(EditSettingsDialog, InitialStatesFollowTheCategory)
{
    struct Case
    {
        const char* category;
        QStringList categories;
        States states;
        const char* comboText;
        const char* newText;
    };
    // An empty category checks None, a listed one Existing, and an unlisted one New with its text
    // in the edit field. The match is case-sensitive: "beta" is not "Beta", so it counts as new,
    // and the disabled combo box stays on its first item, "Alpha". An empty list also disables the
    // Existing button.
    const Case cases[] = {
        {"", {}, {true, false, false, false, false, false}, "", ""},
        {"", {"Alpha", "Beta"}, {true, false, false, true, false, false}, "Alpha", ""},
        {"Beta", {"Alpha", "Beta"}, {false, true, false, true, true, false}, "Beta", ""},
        {"beta", {"Alpha", "Beta"}, {false, false, true, true, false, true}, "Alpha", "beta"},
        {"Fresh", {}, {false, false, true, false, false, true}, "", "Fresh"},
    };
    for (Case const& c : cases) {
        Opened opened("Name", c.category, c.categories);
        EditSettingsDlg& d = *opened.dialog;
        EXPECT_EQ(StatesOf(d), c.states) << c.category;
        EXPECT_EQ(d.categoryCombo->currentText(), c.comboText) << c.category;
        EXPECT_EQ(d.newCategoryEdit->text(), c.newText) << c.category;
        // A category that is not in the list must not be added to the combo box.
        EXPECT_EQ(d.categoryCombo->count(), c.categories.size());
    }
}

TEST(EditSettingsDialog, BuildsTheFieldsTitleAndLayout)
{
    Opened opened("Soft Glow", "Beta", {"Beta", "Alpha"}, "Line one\nline two");
    EditSettingsDlg& d = *opened.dialog;
    EXPECT_EQ(d.windowTitle(), "Settings Properties");
    EXPECT_FALSE(d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(d.nameEdit->text(), "Soft Glow");
    EXPECT_EQ(d.descriptionEdit->toPlainText(), "Line one\nline two");
    EXPECT_EQ(d.descriptionEdit->maximumHeight(), 70);
    // "Beta" is passed before "Alpha", so a dialog that sorted the list itself would fail here.
    EXPECT_EQ(d.categoryCombo->itemText(0), "Beta"); // in the order given
    // With this constraint the dialog keeps the size its layout asks for, and the user can't
    // resize it.
    EXPECT_EQ(d.layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(d.nameEdit->toolTip(),
              "You can edit the setting name here.\nThe setting name is displayed on the Settings tab.");
    EXPECT_TRUE(d.descriptionEdit->toolTip().startsWith("Enter the description of your setting here."));

    auto* grid = qobject_cast<QGridLayout*>(d.layout());
    ASSERT_NE(grid, nullptr);
    // Gives row, column, row span and column span, in that order. Only for widgets that lie
    // directly in this grid, not for those inside the group box.
    auto cellOf = [grid](QWidget* w) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        return std::array{row, column, rowSpan, columnSpan};
    };
    QGroupBox* const box = d.findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Category");
    // Row 0, columns 2 to 4. The group box below spans columns 0 to 4, so both end at the same
    // right edge, as does Cancel in column 4.
    EXPECT_EQ(cellOf(d.nameEdit), (std::array{0, 2, 1, 3}));
    EXPECT_EQ(cellOf(box), (std::array{1, 0, 1, 5}));
    EXPECT_EQ(cellOf(d.descriptionEdit), (std::array{5, 2, 1, 3}));
    EXPECT_EQ(cellOf(Button(d, "OK")), (std::array{7, 3, 1, 1}));
    EXPECT_EQ(cellOf(Button(d, "Cancel")), (std::array{7, 4, 1, 1}));
    QStringList labels;
    // findChildren also goes into nested widgets, so the list can hold more labels than the two
    // looked for, and the test asks only whether they are contained.
    for (QLabel* label : d.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Setting Name:    "));
    EXPECT_TRUE(labels.contains("Description:     "));
}

// Uses click() instead of setChecked(), so the buttons behave as they do for a user, and a
// disabled one ignores it.
TEST(EditSettingsDialog, FieldsFollowTheCheckedButton)
{
    Opened opened("Name", "", {"Alpha"});
    EditSettingsDlg& d = *opened.dialog;
    d.existingButton->click();
    EXPECT_EQ(StatesOf(d), (States{false, true, false, true, true, false}));
    d.newButton->click();
    EXPECT_EQ(StatesOf(d), (States{false, false, true, true, false, true}));
    d.noneButton->click();
    EXPECT_EQ(StatesOf(d), (States{true, false, false, true, false, false}));
    // Goes from New straight to Existing, without None in between: the edit field must be disabled
    // and the combo box enabled in one step.
    d.newButton->click();
    d.existingButton->click();
    EXPECT_EQ(StatesOf(d), (States{false, true, false, true, true, false}));

    // With no categories "Existing" stays out of reach and the combo box disabled.
    Opened empty("Name", "", {});
    EditSettingsDlg& e = *empty.dialog;
    e.newButton->click();
    e.noneButton->click();
    EXPECT_EQ(StatesOf(e), (States{true, false, false, false, false, false}));
    // A click on a disabled button does nothing, so None remains the choice.
    e.existingButton->click();
    EXPECT_FALSE(e.existingButton->isChecked());
}

// Covers the three ways out of the dialog: OK with an empty name, OK with a name, and Cancel.
TEST(EditSettingsDialog, RefusesAnEmptyNameAndStaysOpen)
{
    // Must exist before OK is clicked: it records the message, so the click returns instead of
    // waiting in a modal box.
    ScriptedPrompts prompts;
    Opened opened("Name", "", {}, "text");
    EditSettingsDlg& d = *opened.dialog;
    d.show();
    d.nameEdit->clear();
    Button(d, "OK")->click();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].parent, &d);
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[0].title, "Vorlen 2");
    EXPECT_EQ(prompts.messages[0].text, "The Name cannot be empty");
    EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Ok);
    // Visibility is what tells a refusal from a cancel, since Rejected is also the result of a
    // dialog that has not been closed yet.
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.descriptionEdit->toPlainText(), "text");

    d.nameEdit->setText("  "); // only emptiness is refused
    Button(d, "OK")->click();
    // Still the one message from before: a name of two spaces is accepted without a prompt.
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(opened.name, "Name"); // never written back

    Opened cancelled("Name", "", {});
    cancelled.dialog->show();
    cancelled.dialog->nameEdit->setText("Other");
    Button(*cancelled.dialog, "Cancel")->click();
    EXPECT_FALSE(cancelled.dialog->isVisible());
    EXPECT_EQ(cancelled.dialog->result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.name, "Name");
    // Cancel does not check the name and shows no message.
    EXPECT_EQ(prompts.messages.size(), 1);
}

TEST(EditSettingsDialog, NameHasTheFocusWithItsTextSelectedOnceShown)
{
    Opened opened("Portrait", "", {});
    EditSettingsDlg& d = *opened.dialog;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // An exposed window need not be active yet, and focus arrives through later events, so the
    // test polls for both for up to ten seconds before it looks at the selection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &d && d.nameEdit->hasFocus(); }, 10000));
    EXPECT_EQ(d.nameEdit->selectedText(), "Portrait");
    // Typing replaces the selected text. Without the selection the old name would still be part of
    // the result.
    QTest::keyClicks(d.nameEdit, "New");
    EXPECT_EQ(d.nameEdit->text(), "New");
}

namespace {

// Runs the tree's question against real setting files, with ScriptedPrompts standing in for the
// user. The prompts member is built with the test object, so it is in place before SetUp creates
// the tree.
class SettingProperties : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fixture = std::make_unique<SettingsFixture>();
        // Three files have a category and "Top" has none. The mix of upper and lower case makes
        // the sort order visible in the combo box.
        for (auto [file, name, category] : {std::tuple{"1.f1s", "Top", ""}, std::tuple{"2.f1s", "A", "Zeta"},
                                            std::tuple{"3.f1s", "B", "Alpha"}, std::tuple{"4.f1s", "C", "beta"}})
            SettingsFixture::WriteSetting(SettingsFixture::UserFolder(), file, name, category);
        // Created after the files are written, so that they are there when the tree looks for its
        // settings.
        tree = std::make_unique<SettingsTreeWidget>(UserSettings);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the tree goes first, while the fixture it was built on still
        // exists.
        tree.reset();
        fixture.reset();
    }

    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsTreeWidget> tree;
    ScriptedPrompts prompts;
};

} // namespace

// Each case plays one choice in the dialog and accepts it; the name and description edits are the
// same in all of them.
TEST_F(SettingProperties, OkGivesTheFieldsOfTheCheckedChoice)
{
    struct Case
    {
        // Makes the choice of category only. The handler below edits the other fields and accepts
        // the dialog.
        std::function<void(EditSettingsDlg&)> play;
        const char* category;
    };
    const Case cases[] = {
        {[](EditSettingsDlg& d) { d.noneButton->click(); }, ""},
        {[](EditSettingsDlg& d) {
             d.existingButton->click();
             // Index 2 is "beta" in the sorted list Alpha, Zeta, beta.
             d.categoryCombo->setCurrentIndex(2);
         },
         "beta"},
        {[](EditSettingsDlg& d) {
             d.newButton->click();
             d.newCategoryEdit->setText("Brand New");
         },
         "Brand New"},
        {[](EditSettingsDlg& d) {
             d.newButton->click();
             // New with an empty field is no error: the setting simply ends up without a category.
             d.newCategoryEdit->clear();
         },
         ""},
    };
    for (Case const& c : cases) {
        // "Zeta" is one of the tree's categories, so the dialog opens with Existing checked, which
        // the handler confirms before it plays the case.
        QString name = "Old", category = "Zeta", description = "old";
        QStringList comboItems;
        QWidget* parent = nullptr;
        // Captures this pass's locals by reference. That holds because each pass installs a new
        // handler before it asks the tree.
        prompts.dialogHandler = [&](QDialog& dialog) {
            auto& d = static_cast<EditSettingsDlg&>(dialog);
            parent = d.parentWidget();
            for (int i = 0; i < d.categoryCombo->count(); ++i)
                comboItems << d.categoryCombo->itemText(i);
            EXPECT_TRUE(d.existingButton->isChecked());
            c.play(d);
            d.nameEdit->setText(" New name ");
            d.descriptionEdit->setPlainText("\n  A description\n with lines \t\n");
            return ScriptedPrompts::AcceptDialog(d);
        };
        ASSERT_TRUE(tree->GetSettingNameAndCategory(name, category, description));
        EXPECT_EQ(parent, tree.get());
        // Capitals sort before small letters, so "Zeta" precedes "beta". The setting without a
        // category adds no empty entry.
        EXPECT_EQ(comboItems, QStringList({"Alpha", "Zeta", "beta"})); // the tree's categories, sorted
        EXPECT_EQ(category, c.category);
        // The name keeps its outer spaces, while the description loses white space at both ends
        // but keeps the line break and the indent inside.
        EXPECT_EQ(name, " New name ");
        EXPECT_EQ(description, "A description\n with lines");
    }
    // The prompts object lives through the whole loop, so the titles add up to one per case.
    EXPECT_EQ(prompts.dialogTitles.size(), 4);
    EXPECT_EQ(prompts.dialogTitles[0], "Settings Properties");
}

TEST_F(SettingProperties, CancelLeavesTheValuesAlone)
{
    prompts.dialogHandler = [](QDialog& dialog) {
        auto& d = static_cast<EditSettingsDlg&>(dialog);
        d.nameEdit->setText("Changed");
        d.noneButton->click();
        // Both fields were changed first, so the test shows that the edits are dropped and not
        // merely absent.
        d.reject();
        return d.result();
    };
    QString name = "Old", category = "Fresh", description = "old";
    EXPECT_FALSE(tree->GetSettingNameAndCategory(name, category, description));
    EXPECT_EQ(name, "Old");
    EXPECT_EQ(category, "Fresh");
    EXPECT_EQ(description, "old");

    // An empty name is refused: the dialog did not end accepted.
    prompts.dialogHandler = [](QDialog& dialog) {
        static_cast<EditSettingsDlg&>(dialog).nameEdit->clear();
        return ScriptedPrompts::AcceptDialog(dialog);
    };
    EXPECT_FALSE(tree->GetSettingNameAndCategory(name, category, description));
    EXPECT_EQ(name, "Old");
    // Only the refused name gave a message; the cancelled dialog before it gave none.
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, "The Name cannot be empty");
}

// Uses the real message box, without ScriptedPrompts, so something has to answer it from inside
// its own event loop.
TEST(ModalPrompts, ShowTheProductTitledBoxAndReturnTheButtonPressed)
{
    QWidget parent;
    struct Case
    {
        UserPrompts::Icon icon;
        QMessageBox::Icon boxIcon;
        const char* press; // the button clicked, or null for Escape
        QMessageBox::StandardButton expected;
    };
    const Case cases[] = {
        {UserPrompts::Icon::Question, QMessageBox::Question, "&No", QMessageBox::No},
        {UserPrompts::Icon::None, QMessageBox::NoIcon, "&Yes", QMessageBox::Yes},
        {UserPrompts::Icon::Critical, QMessageBox::Critical, nullptr, QMessageBox::No},
    };
    for (Case const& c : cases) {
        QString seenTitle, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QWidget* seenParent = nullptr;
        QString seenDefault;
        // Queued before Show is called, it fires once the box's event loop runs. Show returns only
        // after the box has closed, so the captured locals are filled and still alive.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            seenParent = box->parentWidget();
            seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (c.press)
                box->button(c.press == QStringLiteral("&No") ? QMessageBox::No : QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        const QMessageBox::StandardButton answer =
            UserPrompts::Show(&parent, c.icon, "Question?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seenTitle, "Vorlen 2");
        EXPECT_EQ(seenText, "Question?");
        EXPECT_EQ(seenIcon, c.boxIcon);
        EXPECT_EQ(seenParent, &parent);
        EXPECT_EQ(seenDefault, "&Yes");
    }
}
