/*
 * Builds the dialog's widgets, fills them from the caller's values and keeps the category fields
 * in step with three radio buttons. The constructor connects the buttons before it checks one, so
 * the initial state is set by the same handlers that later follow the user's clicks. OK goes
 * through accept, which closes the dialog only when there is a name; the entered values then stay
 * in the widgets.
 */
#include "filter/settings/EditSettingsDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include "filter/settings/UserPrompts.h"
#include "ui/app/BaseGraphicsApplication.h"

EditSettingsDlg::EditSettingsDlg(QWidget* parent, QString& name, QString category, QStringList const& categories,
                                 QString& description)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* nameLabel = new QLabel(tr("Setting Name:    "), this);
    // The name and the description arrive by reference but are only read; edits do not flow back
    // into the caller's strings.
    nameEdit = new QLineEdit(name, this);
    nameEdit->setToolTip(tr("You can edit the setting name here.\nThe setting name is displayed on the Settings tab."));

    auto* categoryBox = new QGroupBox(tr("Category"), this);
    categoryBox->setToolTip(tr("You can change the category using these controls. You can select\n"
                               "None, use one of the existing categories or create a new one."));

    auto* descriptionLabel = new QLabel(tr("Description:     "), this);
    descriptionEdit = new QTextEdit(this);
    descriptionEdit->setPlainText(description);
    descriptionEdit->setMaximumHeight(70);
    descriptionEdit->setToolTip(tr("Enter the description of your setting here. It will be displayed as a tooltip\n"
                                   "when you hover your mouse over the setting on the Settings tab."));

    auto* okButton = new QPushButton(tr("OK"), this);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);

    // The three buttons share categoryBox as parent, which makes them exclusive: checking one
    // unchecks the others.
    noneButton = new QRadioButton(tr("None"), categoryBox);
    existingButton = new QRadioButton(tr("Existing"), categoryBox);
    newButton = new QRadioButton(tr("New"), categoryBox);
    categoryCombo = new QComboBox(categoryBox);
    newCategoryEdit = new QLineEdit(categoryBox);

    auto* boxLayout = new QGridLayout(categoryBox);
    boxLayout->addWidget(noneButton, 0, 0);
    boxLayout->addWidget(existingButton, 1, 0);
    boxLayout->addWidget(categoryCombo, 1, 1, 1, 3);
    boxLayout->addWidget(newButton, 2, 0);
    boxLayout->addWidget(newCategoryEdit, 2, 1, 1, 3);

    auto* layout = new QGridLayout(this);
    layout->addWidget(nameLabel, 0, 0);
    layout->addWidget(nameEdit, 0, 2, 1, 3);
    layout->addWidget(categoryBox, 1, 0, 1, 5);
    layout->addWidget(descriptionLabel, 5, 0);
    layout->addWidget(descriptionEdit, 5, 2, 1, 3);
    layout->addWidget(okButton, 7, 3);
    layout->addWidget(cancelButton, 7, 4);

    connect(okButton, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &EditSettingsDlg::reject);

    // The fields follow the checked button.
    connect(noneButton, &QRadioButton::toggled, this, [this](bool checked) {
        // A change of choice fires two handlers, first that of the button being unchecked, then
        // that of the checked one, whose settings therefore stand. Going from Existing to None,
        // the first disables the combo box and enables the edit field, and this one then disables
        // both.
        categoryCombo->setEnabled(!checked);
        newCategoryEdit->setEnabled(!checked);
    });
    connect(existingButton, &QRadioButton::toggled, this, [this](bool checked) {
        categoryCombo->setEnabled(checked);
        newCategoryEdit->setEnabled(!checked);
    });
    connect(newButton, &QRadioButton::toggled, this, [this](bool checked) {
        categoryCombo->setEnabled(!checked);
        newCategoryEdit->setEnabled(checked);
    });

    categoryCombo->addItems(categories);
    // Without categories Existing cannot be chosen, so no handler leaves the combo box enabled:
    // None disables it, and so does New.
    if (categories.isEmpty()) {
        categoryCombo->setEnabled(false);
        existingButton->setEnabled(false);
    }

    if (category.isEmpty()) {
        noneButton->setChecked(true);
        // Choosing Existing later then starts from the first category; on an empty combo box the
        // index stays -1.
        categoryCombo->setCurrentIndex(0);
    } else {
        // Case counts in the match: with "Portrait" in the list, "portrait" is not found and is
        // offered as a new category, so its spelling is kept.
        const int index = categoryCombo->findText(category, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            existingButton->setChecked(true);
            categoryCombo->setCurrentIndex(index);
        } else {
            newButton->setChecked(true);
            newCategoryEdit->setText(category);
        }
    }

    setWindowTitle(tr("Settings Properties"));
    nameEdit->setFocus();
    nameEdit->selectAll();
    // Ties the dialog to its layout's preferred size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Inside a 32-bit host the host's window activation stays the host's.
    if (!BaseGraphicsApplication::RunningFor32BitHosts())
        QTimer::singleShot(10, this, &EditSettingsDlg::grabFocus);
}

void EditSettingsDlg::accept()
{
    if (nameEdit->text().isEmpty()) {
        UserPrompts::Show(this, UserPrompts::Icon::Critical, tr("The Name cannot be empty"), QMessageBox::Ok);
        return;
    }
    // The base version hides the dialog and sets the Accepted result; calling accept() here
    // instead would recurse.
    QDialog::accept();
}

void EditSettingsDlg::grabFocus()
{
    activateWindow();
    nameEdit->setFocus();
}
