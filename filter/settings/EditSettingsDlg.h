#pragma once
// The small modal dialog in which the user names a setting, chooses its
// category (none, an existing one or a new one) and types its description.
// It only collects the three values: whoever runs it reads the widgets back
// once it was accepted.
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

class EditSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // categories fill the combo box in their order (the caller sorts them).
    EditSettingsDlg(QWidget* parent, QString& name, QString category, QStringList const& categories,
                    QString& description);

    QRadioButton* noneButton = nullptr;
    QRadioButton* existingButton = nullptr;
    QRadioButton* newButton = nullptr;
    QComboBox* categoryCombo = nullptr;
    QLineEdit* newCategoryEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QTextEdit* descriptionEdit = nullptr;

public slots:
    // Refuses an empty name with a message and stays open.
    void accept() override;
    // Makes the dialog the active window with the name field focused.
    void grabFocus();
};
