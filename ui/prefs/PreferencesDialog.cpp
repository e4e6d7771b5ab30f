/*
 * Builds the preferences dialog, fills it from QSettings, writes it back on OK, and imports
 * setting files of the previous product. The constructor runs BuildControls before ReadSettings,
 * because reading drives the controls through signals connected there. The style box is the hub:
 * its index picks the page of the stack, the group UpdateUI shows and the value stored. The import
 * in doUpdate, which the Run button starts, works apart from OK and Cancel: it converts the old
 * files, shows a report, announces new settings and stores the imported flag at once.
 */
#include "ui/prefs/PreferencesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QTextEdit>
#include <QVBoxLayout>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/UserPrompts.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "image/color/MVColor.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/prefs/PreferenceValues.h"

namespace {

// setBackgroundColor goes to all three colour controls together with one of these keys, and each
// control is built with its own, so the values must stay distinct.
constexpr int kColor1Key = 1;
constexpr int kColor2Key = 2;
constexpr int kMatteColorKey = 3;

constexpr int kDefaultSpeedFactor = 50;
constexpr int kDefaultFrequency = 1;
constexpr int kDefaultCheckerboardSize = 8;
constexpr int kMinimumCheckerboardSize = 2;
constexpr int kMaximumCheckerboardSize = 30;
// Must equal the number of entries in styleBox and of pages in styleStack; the first style and the
// last, kStyleCount - 1, are the two with settings of their own.
constexpr int kStyleCount = 5;
const char* const kDefaultColor1 = "RGB: 204 204 204 ";
const char* const kDefaultColor2 = "RGB: 255 255 255 ";
const char* const kDefaultMatteColor = "RGB: 0 255 255 ";

// The per-filter group inside FILTER_DIALOG_GROUP: the live filter's
// internal name, which is the product filter's.
QString FilterGroupName()
{
    if (pGenFilter && pGenFilter->filter)
        return pGenFilter->filter->GetInternalFilterName();
    return QStringLiteral("Vorlen");
}

// Leaves two groups open. A caller that goes on with the same QSettings must call endGroup twice,
// or its next keys land under the filter's group.
void BeginFilterGroup(QSettings& settings)
{
    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    settings.beginGroup(FilterGroupName());
}

QString PreviousProductName()
{
    const BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    return application ? application->PreviousProduct() : QStringLiteral("Vorlen");
}

QString ProductName()
{
    const BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    return application ? application->GetProductName() : QStringLiteral("Vorlen 2");
}

// A stored colour text, read over its default and brought into range, in
// the text form again.
QString ColorPreference(QSettings const& settings, const char* key, const char* defaultText)
{
    MVColor colour;
    colour.SetComponentsFromText(QString::fromLatin1(defaultText));
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (stored.isValid())
        colour.SetComponentsFromText(stored.toString());
    colour.Sanitize();
    return colour.GetComponentsAsText();
}

ColorControl* MakeColorControl(int key, QString const& label, QString const& toolTip)
{
    auto* control = new ColorControl(key, label, toolTip, false);
    if (control->layout())
        control->layout()->setContentsMargins(3, 1, 3, 1);
    return control;
}

// Restores the cursor however the import ends.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore()
    {
        // Qt keeps override cursors on a stack, so each one set must be taken off once. The flag
        // lets Restore run early and again from the destructor without taking off a cursor set
        // elsewhere.
        if (active)
            QApplication::restoreOverrideCursor();
        active = false;
    }

private:
    bool active = true;
};

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    BuildControls();
    ReadSettings();
}

PreferencesDialog::~PreferencesDialog() = default;

// Widgets made without a parent get one when their layout is installed in a group or in the
// dialog. The connections come last, so no slot runs while controls are still missing.
void PreferencesDialog::BuildControls()
{
    setWindowTitle(tr("Preferences"));

    progressiveBox = new QCheckBox(tr("Use progressive preview"));
    progressiveBox->setToolTip(
        tr("Uncheck this box if you want to disable the progressive refinement in the preview"));
    newLayerBox = new QCheckBox(tr("Disable Output On New Layer"));
    newLayerBox->setToolTip(tr("Disable the feature that renders the results of the filter on a new layer"));
    promptBox = new QCheckBox(tr("Ask me before making a network connection"));

    speedSlider = new QSlider(Qt::Horizontal);
    speedSlider->setRange(0, 100);
    speedSlider->setTickInterval(25);
    speedSlider->setTickPosition(QSlider::TicksBelow);
    speedSlider->setToolTip(tr("Favor Memory or Speed"));

    gridSizeBox = new IntSpinBox;
    gridSizeBox->setFocusPolicy(Qt::StrongFocus);
    gridSizeBox->setRange(kMinimumCheckerboardSize, kMaximumCheckerboardSize);
    gridSizeBox->setToolTip(tr("Size of squares in checkerboard pattern"));
    gridSizeBox->setFixedSize(gridSizeBox->sizeHint());

    color1Control = MakeColorControl(kColor1Key, tr("Color 1"), tr("Color 1"));
    color2Control = MakeColorControl(kColor2Key, tr("Color 2"), tr("Color 2"));
    matteColorControl = MakeColorControl(kMatteColorKey, tr("Color"), tr("Custom Matte Color"));

    // The position is what gets stored, and KestrinWidget::CheckIntervalSeconds turns it into
    // seconds: a new order here would change the meaning of stored choices.
    frequencyBox = new QComboBox;
    frequencyBox->addItems({tr("Daily"), tr("Weekly"), tr("Monthly"), tr("Every 6 months"), tr("Never")});

    // The pages of styleStack, the icons in FillBackgroundStyleImages and the stored index all
    // rely on this order.
    styleBox = new QComboBox;
    styleBox->addItems({tr("None"), tr("Black Matte"), tr("Gray Matte"), tr("White Matte"), tr("Custom Matte")});
    styleBox->setIconSize(QSize(16, 16));
    styleBox->setToolTip(tr("Changes the way the background is drawn on images with transparency"));

    importStatusLabel = new QLabel;
    checkerboardGroup = new QGroupBox(tr("Checkerboard"));
    matteColorGroup = new QGroupBox(tr("Matte Color"));

    // Performance.
    auto* performance = new QGroupBox(tr("Performance"));
    auto* performanceLayout = new QVBoxLayout(performance);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(tr("Memory")));
    speedRow->addWidget(speedSlider);
    speedRow->addWidget(new QLabel(tr("Speed")));
    performanceLayout->addLayout(speedRow);
    performanceLayout->addWidget(progressiveBox);

    // Transparency settings: one page per style.
    auto* transparency = new QGroupBox(tr("Transparency Settings"));
    auto* transparencyLayout = new QVBoxLayout(transparency);
    auto* styleRow = new QHBoxLayout;
    auto* styleLabel = new QLabel(tr("Style: "));
    styleLabel->setToolTip(styleBox->toolTip());
    styleRow->addWidget(styleLabel);
    styleRow->addWidget(styleBox);
    styleRow->addStretch();
    transparencyLayout->addLayout(styleRow);
    // The stack joins its group before it gets its pages: it shows the first
    // page it is given, which would otherwise be a window of its own.
    styleStack = new QStackedLayout;
    transparencyLayout->addLayout(styleStack);
    styleStack->addWidget(checkerboardGroup);
    // Empty pages for styles 1 to 3 keep page numbers equal to style numbers, so the matte group
    // becomes page 4.
    for (int page = 1; page < kStyleCount - 1; ++page)
        styleStack->addWidget(new QWidget);
    styleStack->addWidget(matteColorGroup);

    auto* checkerboardLayout = new QGridLayout(checkerboardGroup);
    checkerboardLayout->addWidget(color1Control, 0, 0);
    checkerboardLayout->addWidget(color2Control, 1, 0);
    checkerboardLayout->setColumnMinimumWidth(1, 30);
    auto* gridRow = new QHBoxLayout;
    auto* gridLabel = new QLabel(tr("Grid Size (pixels)"));
    gridLabel->setToolTip(gridSizeBox->toolTip());
    gridRow->addWidget(gridLabel);
    gridRow->addWidget(gridSizeBox);
    gridRow->addStretch();
    checkerboardLayout->addLayout(gridRow, 0, 2);
    auto* resetButton = new QPushButton(tr("Reset to Default"));
    resetButton->setToolTip(tr("Reset the checkerboard parameters to the factory default"));
    resetButton->setFixedSize(resetButton->sizeHint());
    checkerboardLayout->addWidget(resetButton, 1, 2);

    auto* matteLayout = new QVBoxLayout(matteColorGroup);
    matteLayout->addWidget(matteColorControl);
    matteLayout->addStretch();

    // Messages service.
    auto* kestrin = new QGroupBox(tr("Kestrin"));
    kestrin->setToolTip(
        tr("This program can use an internet connection to check\n for product updates and special offers."));
    auto* kestrinLayout = new QVBoxLayout(kestrin);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(new QLabel(tr("Message checking frequency: ")));
    frequencyRow->addWidget(frequencyBox);
    kestrinLayout->addLayout(frequencyRow);
    kestrinLayout->addWidget(promptBox);

    // Miscellaneous.
    auto* miscellaneous = new QGroupBox(tr("Miscellaneous"));
    auto* miscellaneousLayout = new QVBoxLayout(miscellaneous);
    miscellaneousLayout->addWidget(newLayerBox);
    auto* importRow = new QHBoxLayout;
    auto* runButton = new QPushButton(tr("Run"));
    runButton->setToolTip(tr("The user settings from the old version are imported automatically.\nUse this "
                             "button if you want to force the process to run again."));
    importRow->addWidget(runButton);
    importRow->addWidget(importStatusLabel);
    miscellaneousLayout->addLayout(importRow);

    auto* left = new QVBoxLayout;
    left->addWidget(performance);
    left->addWidget(transparency);
    left->addWidget(kestrin);
    left->addWidget(miscellaneous);

    auto* okButton = new QPushButton(tr("OK"));
    okButton->setDefault(true);
    okButton->setToolTip(tr("Close the dialog and apply changes"));
    auto* cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setToolTip(tr("Close the dialog and discard changes"));
    auto* right = new QVBoxLayout;
    right->addWidget(okButton);
    right->addWidget(cancelButton);
    right->addStretch();

    auto* outer = new QHBoxLayout(this);
    outer->addLayout(left);
    outer->addLayout(right);
    // Ties the dialog's size to its size hint, so it follows the groups that UpdateUI shows and
    // hides, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Slots run in the order of connection: UpdateUI sets the groups' visibility first, then the
    // stack turns to the page.
    connect(styleBox, &QComboBox::currentIndexChanged, this, &PreferencesDialog::UpdateUI);
    connect(styleBox, &QComboBox::currentIndexChanged, styleStack, &QStackedLayout::setCurrentIndex);
    connect(resetButton, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    connect(runButton, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    connect(okButton, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    // Cancel writes nothing, as WriteSettings is called from OnOk. An import already run stays,
    // because doUpdate stores its files and flag by itself.
    connect(cancelButton, &QPushButton::clicked, this, &PreferencesDialog::reject);
    for (ColorControl* control : {color1Control, color2Control, matteColorControl}) {
        connect(this, &PreferencesDialog::setBackgroundColor, control, &ColorControl::SetValueWithKey);
        connect(control, &ColorControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }
}

// The numbers are clamped to what the controls offer, so a stored style of 9 becomes 4 and a grid
// size of 1 becomes 2. The groups are opened and closed in turn on one QSettings object, as a key
// is looked up under whatever group is open at the time.
void PreferencesDialog::ReadSettings()
{
    QSettings settings;
    speedSlider->setValue(ReadIntPreference(settings, SPEED_FAVOR_FACTOR_STR, kDefaultSpeedFactor, 0, 100));
    newLayerBox->setChecked(ReadBoolPreference(settings, OUTPUT_ON_NEW_LAYER_STR, false));

    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    frequencyBox->setCurrentIndex(
        ReadIntPreference(settings, MESSAGE_CHECK_FREQ_STR, kDefaultFrequency, 0, frequencyBox->count() - 1));
    promptBox->setChecked(ReadBoolPreference(settings, PROMPT_BEFORE_CONNECT_STR, false));
    settings.endGroup();

    BeginFilterGroup(settings);
    progressiveBox->setChecked(ReadBoolPreference(settings, USE_PROGRESSIVE_PREVIEW_STR, true));
    const bool imported = ReadBoolPreference(settings, USER_SETTINGS_IMPORTED_STR, false);
    settings.endGroup();
    settings.endGroup();
    const QString previous = PreviousProductName();
    if (imported)
        importStatusLabel->setText(
            previous + tr(" user settings have already been imported.\nPress this button if you want to do it again."));
    else
        importStatusLabel->setText(tr("Please press the button to import \n") + previous + tr(" user settings."));

    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    // Sender and controls live in one thread, so each control has received its colour when emit
    // returns, before the last UpdateUI draws the icons from them.
    emit setBackgroundColor(kMatteColorKey, ColorPreference(settings, CUSTOM_BACKGROUND_COLOR_STR, kDefaultMatteColor));
    emit setBackgroundColor(kColor1Key, ColorPreference(settings, PREVIEW_CHECKERBOARD_COLOR_1_STR, kDefaultColor1));
    emit setBackgroundColor(kColor2Key, ColorPreference(settings, PREVIEW_CHECKERBOARD_COLOR_2_STR, kDefaultColor2));
    styleBox->setCurrentIndex(ReadIntPreference(settings, PREVIEW_MATTE_STR, 0, 0, kStyleCount - 1));
    gridSizeBox->setValue(ReadIntPreference(settings, PREVIEW_CHECKBOARD_SIZE_STR, kDefaultCheckerboardSize,
                                            kMinimumCheckerboardSize, kMaximumCheckerboardSize));
    settings.endGroup();

    // The stack follows the style box's signal, which a first index of 0
    // never sends.
    styleStack->setCurrentIndex(styleBox->currentIndex());
    // Called outright because a stored state equal to the controls' first one may send no signal,
    // and the groups and icons must still be set.
    UpdateUI();
}

// Each key goes to the group ReadSettings takes it from: speed and new-layer output at the top,
// the rest in three groups. The service address and the imported flag are not touched.
void PreferencesDialog::WriteSettings()
{
    QSettings settings;
    settings.setValue(QString::fromLatin1(SPEED_FAVOR_FACTOR_STR), speedSlider->value());
    settings.setValue(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR), newLayerBox->isChecked());

    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    settings.setValue(QString::fromLatin1(MESSAGE_CHECK_FREQ_STR), frequencyBox->currentIndex());
    settings.setValue(QString::fromLatin1(PROMPT_BEFORE_CONNECT_STR), promptBox->isChecked());
    settings.endGroup();

    BeginFilterGroup(settings);
    settings.setValue(QString::fromLatin1(USE_PROGRESSIVE_PREVIEW_STR), progressiveBox->isChecked());
    settings.endGroup();
    settings.endGroup();

    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    settings.setValue(QString::fromLatin1(PREVIEW_MATTE_STR), styleBox->currentIndex());
    settings.setValue(QString::fromLatin1(PREVIEW_CHECKBOARD_SIZE_STR), gridSizeBox->value());
    settings.setValue(QString::fromLatin1(PREVIEW_CHECKERBOARD_COLOR_1_STR),
                      color1Control->GetSelectedColor().GetComponentsAsText());
    settings.setValue(QString::fromLatin1(PREVIEW_CHECKERBOARD_COLOR_2_STR),
                      color2Control->GetSelectedColor().GetComponentsAsText());
    settings.setValue(QString::fromLatin1(CUSTOM_BACKGROUND_COLOR_STR),
                      matteColorControl->GetSelectedColor().GetComponentsAsText());
    settings.endGroup();
}

// Asks the store and not the dialog, so the answer follows a finished doUpdate at once. The groups
// may stay open, as the QSettings object ends with the call.
bool PreferencesDialog::UserSettingsImported()
{
    QSettings settings;
    BeginFilterGroup(settings);
    return ReadBoolPreference(settings, USER_SETTINGS_IMPORTED_STR, false);
}

void PreferencesDialog::OnOk()
{
    // Stored before accept(), so whoever waits for the dialog to close finds the new values.
    WriteSettings();
    accept();
}

// Shows at most one of the two groups: the checkerboard for style 0, the matte colour for style 4,
// neither for the three fixed mattes.
void PreferencesDialog::UpdateUI()
{
    FillBackgroundStyleImages();
    const int style = styleBox->currentIndex();
    const bool checkerboard = style == 0;
    const bool custom = style == kStyleCount - 1;
    checkerboardGroup->setEnabled(checkerboard);
    checkerboardGroup->setVisible(checkerboard);
    matteColorGroup->setEnabled(custom);
    matteColorGroup->setVisible(custom);
}

// Draws each icon as a 16 by 16 square: a black edge of one pixel, a white ring of one, and inside
// it a 12 by 12 swatch from (2, 2) to (13, 13).
void PreferencesDialog::FillBackgroundStyleImages()
{
    QImage base(16, 16, QImage::Format_RGB32);
    base.fill(Qt::black);
    const QRect swatch = base.rect().adjusted(2, 2, -2, -2);
    {
        // The block ends this painter before base is copied by the lambda below.
        QPainter painter(&base);
        painter.fillRect(base.rect().adjusted(1, 1, -1, -1), Qt::white);
        painter.fillRect(swatch, Qt::black);
    }
    auto filled = [&](QColor const& colour) {
        QImage icon = base.copy();
        QPainter painter(&icon);
        painter.fillRect(swatch, colour);
        return icon;
    };
    QImage none = filled(color1Control->GetSelectedColor().ToQColor());
    {
        QPainter painter(&none);
        const QColor second = color2Control->GetSelectedColor().ToQColor();
        // Two of the swatch's four 6 by 6 quarters get the second colour, at (2, 2) and at (8, 8);
        // the other two keep the first, which gives the checkerboard.
        painter.fillRect(QRect(2, 2, 6, 6), second);
        painter.fillRect(QRect(8, 8, 6, 6), second);
    }
    QColor matte = matteColorControl->GetSelectedColor().ToQColor();
    // A translucent matte would blend with the black swatch beneath it and show too dark.
    matte.setAlpha(255);
    const QImage icons[kStyleCount] = {none, base, filled(QColor(Qt::gray)), filled(QColor(Qt::white)), filled(matte)};
    for (int i = 0; i < kStyleCount; ++i)
        styleBox->setItemIcon(i, QIcon(QPixmap::fromImage(icons[i])));
}

// Touches the checkerboard values alone; the style and the matte colour stay, and nothing is
// stored until OnOk.
void PreferencesDialog::ResetCheckerboardToDefaults()
{
    emit setBackgroundColor(kColor1Key, QString::fromLatin1(kDefaultColor1));
    emit setBackgroundColor(kColor2Key, QString::fromLatin1(kDefaultColor2));
    gridSizeBox->setValue(kDefaultCheckerboardSize);
    UpdateUI();
}

// False puts the file on the failed list in doUpdate. The text may have been changed even then,
// when the decoding met an error.
bool PreferencesDialog::ReadEarlierSettingFile(QString const& path, QString& text)
{
    // A FIFO would block the open, and a setting takes a few kilobytes.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > XMLSettingReader::kMaxDocumentBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Asks for one byte more than allowed, so a file that grew after the size test still shows up
    // as too long.
    const QByteArray bytes = file.read(XMLSettingReader::kMaxDocumentBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > XMLSettingReader::kMaxDocumentBytes)
        return false;
    // Setting files carry a byte order mark (UTF-16); without one the text
    // is taken as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    text = decoder.decode(bytes);
    // Bytes that do not fit the encoding make the read fail, rather than pass on text with
    // replacement characters.
    return !decoder.hasError();
}

// Imports the previous product's settings in one pass: read the flag, list the files, convert
// each, report, then store the flag. The flag does not stop a run; it only chooses the wording of
// the report. A file ends in one of three ways: skipped because its target exists, listed as
// upgraded, or listed as failed.
void PreferencesDialog::doUpdate()
{
    WaitCursor cursor;

    bool alreadyImported = false;
    {
        QSettings settings;
        BeginFilterGroup(settings);
        alreadyImported = ReadBoolPreference(settings, USER_SETTINGS_IMPORTED_STR, false);
    }

    Filter* filter = pGenFilter ? pGenFilter->filter.get() : nullptr;
    QStringList names;
    QDir source;
    if (filter) {
        const QString sourcePath = filter->GetPreviousUserSettingPath();
        if (!sourcePath.isEmpty() && QFileInfo(sourcePath).isDir()) {
            source = QDir(sourcePath);
            names = source.entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name);
        }
    }

    QString upgraded;
    QString failed;
    // Names go into HTML, so they are escaped; an ampersand in a file name could otherwise be read
    // as the start of an entity.
    auto listed = [](QString const& name) { return QStringLiteral(" ") + name.toHtmlEscaped() + QStringLiteral("<br>"); };
    // The list has entries only when a filter was found, so filter and pGenFilter are not null
    // inside.
    if (!names.isEmpty()) {
        // The user's settings folder is made only when there is something to
        // import into it.
        const QString targetFolder =
            FilterSettingsFolder(pGenFilter->GetUserSettingsFolderPath(), filter->GetInternalFilterName());
        // When the folder cannot be made the loop still runs, so that each file is listed as
        // failed rather than dropped in silence.
        const bool targetReady = !targetFolder.isEmpty() && QDir().mkpath(targetFolder);
        for (QString const& name : names) {
            const QString target = targetFolder + QLatin1Char('/') + name;
            // An existing target is kept and not listed, which lets the import run again without
            // overwriting settings the user has changed since.
            if (targetReady && QFileInfo::exists(target))
                continue;
            QString text;
            if (!ReadEarlierSettingFile(source.absolutePath() + QLatin1Char('/') + name, text)) {
                failed += listed(name);
                continue;
            }
            FilterParametersMap parameters;
            QString messages;
            if (!filter->UpdateSetting(text, parameters, messages)) {
                failed += listed(name);
                continue;
            }
            if (targetReady && XMLSettingWriter().WriteSettingsToFile(target, parameters))
                upgraded += listed(name);
            else
                failed += listed(name);
        }
    }

    QString report;
    if (!failed.isEmpty()) {
        const QString heading =
            alreadyImported
                ? tr("<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>")
                : tr("<p style=\"font-size : large;\">The automated settings upgrader failed on the following "
                     "settings:</p><br>");
        report = heading + failed + QStringLiteral("<br>");
    }
    if (!upgraded.isEmpty()) {
        const QString heading =
            alreadyImported
                ? tr("<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>")
                : tr("<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>");
        report += heading + upgraded + QStringLiteral("<br>");
    } else if (alreadyImported) {
        // Said only on a repeated run: a first run without files leaves the report empty, and no
        // dialog opens.
        report += tr("<p style=\"font-size : large;\">No new settings were found.</p><br>");
    }

    // Must come before the report dialog, or the wait cursor would stay over it; the destructor
    // then has nothing left to do.
    cursor.Restore();

    lastImportReport = report;
    if (!report.isEmpty()) {
        QDialog reportDialog(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        reportDialog.setWindowTitle(ProductName());
        auto* layout = new QVBoxLayout(&reportDialog);
        auto* okButton = new QPushButton(tr("OK"));
        connect(okButton, &QPushButton::clicked, &reportDialog, &QDialog::accept);
        layout->addWidget(okButton, 0, Qt::AlignRight);
        auto* text = new QTextEdit;
        text->setReadOnly(true);
        text->setMinimumWidth(450);
        text->setHtml(report);
        layout->addWidget(text);
        UserPrompts::Current().RunDialog(reportDialog);
    }

    // Sent only when at least one file was written, and before the flag is stored: a slot that
    // calls UserSettingsImported during a first import still gets false.
    if (!upgraded.isEmpty())
        emit newUserSettingsAdded();

    QSettings settings;
    BeginFilterGroup(settings);
    // Set whatever the outcome. A file that could not be read or converted left no target, so a
    // later run tries it again.
    settings.setValue(QString::fromLatin1(USER_SETTINGS_IMPORTED_STR), true);
}
