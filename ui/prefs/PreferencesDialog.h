#pragma once
// The application-wide preferences: the final render's speed against its
// memory, progressive preview, the background drawn behind transparent
// pixels, the messages check frequency and prompt, and whether the plug-in
// may put its output on a new layer. Read when the dialog is built, written
// only on OK.
//
// It also carries the import of the earlier release's user settings
// (doUpdate). The filter dialog runs it once per filter, until one import
// finished (UserSettingsImported), on a hidden dialog built without a parent:
//     PreferencesDialog importer(nullptr);
//     connect(&importer, &PreferencesDialog::newUserSettingsAdded, tree, &SettingsTreeWidget::PopulateList);
//     importer.doUpdate();
// The "Run" button runs it again on request.
#include <QDialog>
#include <QString>
#include <QVariant>

class ColorControl;
class IntSpinBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;

class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget* parent);
    ~PreferencesDialog() override;

    void ReadSettings();
    void WriteSettings();

    // Whether the import of the earlier release's user settings finished
    // once for the live filter.
    static bool UserSettingsImported();

    // The report of the last import (rich text), empty when none was shown.
    QString LastImportReport() const { return lastImportReport; }

    QCheckBox* ProgressiveBox() const { return progressiveBox; }
    QCheckBox* NewLayerBox() const { return newLayerBox; }
    QCheckBox* PromptBox() const { return promptBox; }
    QSlider* SpeedSlider() const { return speedSlider; }
    IntSpinBox* GridSizeBox() const { return gridSizeBox; }
    ColorControl* Color1Control() const { return color1Control; }
    ColorControl* Color2Control() const { return color2Control; }
    ColorControl* MatteColorControl() const { return matteColorControl; }
    QComboBox* FrequencyBox() const { return frequencyBox; }
    QComboBox* StyleBox() const { return styleBox; }
    QLabel* ImportStatusLabel() const { return importStatusLabel; }
    QGroupBox* CheckerboardGroup() const { return checkerboardGroup; }
    QGroupBox* MatteColorGroup() const { return matteColorGroup; }
    QStackedLayout* StyleStack() const { return styleStack; }

signals:
    void newUserSettingsAdded();
    void setBackgroundColor(int key, QVariant colourText);

public slots:
    void doUpdate();
    void OnOk();
    void FillBackgroundStyleImages();
    void UpdateUI();
    void ResetCheckerboardToDefaults();

protected:
    // The text of an earlier-release setting file; false when it cannot be
    // opened or read (it is no regular file, or too large to be a setting).
    virtual bool ReadEarlierSettingFile(QString const& path, QString& text);

private:
    void BuildControls();

    QCheckBox* progressiveBox = nullptr;
    QCheckBox* newLayerBox = nullptr;
    QCheckBox* promptBox = nullptr;
    QSlider* speedSlider = nullptr;
    IntSpinBox* gridSizeBox = nullptr;
    ColorControl* color1Control = nullptr;
    ColorControl* color2Control = nullptr;
    ColorControl* matteColorControl = nullptr;
    QComboBox* frequencyBox = nullptr;
    QComboBox* styleBox = nullptr;
    QLabel* importStatusLabel = nullptr;
    QGroupBox* checkerboardGroup = nullptr;
    QGroupBox* matteColorGroup = nullptr;
    QStackedLayout* styleStack = nullptr;
    QString lastImportReport;
};
