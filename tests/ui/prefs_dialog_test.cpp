// The preferences dialog: every preference read, written on OK and read back,
// stored values out of range clamped, Cancel and "Reset to Default" storing
// nothing, the style pages and icons, and the import of the earlier release's
// user settings from a small folder made here.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "filter/base/FourCC.h"
#include "filter/settings/XMLSettingReader.h"
#include "support/ControlHarness.h"
#include "support/ScriptedPrompts.h"
#include "support/WindowsShown.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/prefs/PreferencesDialog.h"

namespace {

// Runs the real preferences dialog against QSettings and a data folder, both emptied by the
// PreferencesTest fixture before and after each test. Values go in through the widgets or directly
// under their keys, and a newly built dialog shows what was read back. The import tests put files
// into EarlierFolder, run doUpdate, and look at TargetFolder, the report, the signal and the
// stored flag. The report window is answered by the fixture's prompt handler, which keeps its
// title and text for the tests.
QString Text(int r, int g, int b)
{
    // The space at the end belongs to the format. The same text is compared with the controls and
    // stored in the settings, so Text(1, 2, 3) must give exactly "RGB: 1 2 3 ".
    return QStringLiteral("RGB: %1 %2 %3 ").arg(r).arg(g).arg(b);
}

QString DataHome()
{
    // The fixture deletes the Morvane folder below this path with everything in it, so the tests
    // need a data home of their own.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString EarlierFolder()
{
    // Differs from the target in the product folder alone, "Vorlen" against "Vorlen 2". Both lie
    // below Morvane, so one removal clears them together.
    return DataHome() + QStringLiteral("/Morvane/Vorlen/Vorlen");
}

QString TargetFolder()
{
    // The tests never create this folder themselves, so its existence tells whether an import
    // wrote anything.
    return DataHome() + QStringLiteral("/Morvane/Vorlen 2/Vorlen");
}

void ClearPreferences()
{
    // A default-built QSettings opens the application's own store, the one the tests read the
    // dialog's values from, so clearing it brings back the state of a first start.
    QSettings settings;
    settings.clear();
}

// A setting of the earlier release: aperture 3 is the three-blade kernel now.
QByteArray EarlierSetting(QString const& name, int aperture)
{
    // The key goes in as the number that FourCC returns, since the reader expects a numeric keyid.
    // The arguments are filled in one after another, so a name must not contain a percent sign
    // followed by a digit, and it is not escaped for XML.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<setting name=\"%1\" category=\"Old\"><parameters>"
                          "<param keyid=\"%2\">%3</param></parameters></setting>")
        .arg(name)
        .arg(FourCC("VLas"))
        .arg(aperture)
        .toUtf8();
}

// ASSERT_TRUE leaves the function with a plain return, so this helper has to return void. The file
// is closed, and its bytes written out, when it goes out of scope.
void WriteFile(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Refuses to read the files whose names it is given, as an unreadable disk would.
class UnreadableFilesDialog : public PreferencesDialog
{
public:
    // The names are bare file names without a folder, because the override compares them with
    // fileName().
    UnreadableFilesDialog(QStringList names) : PreferencesDialog(nullptr), unreadable(std::move(names)) {}

protected:
    // Fails before the base class touches the file, so a file with valid content can play the
    // unreadable one. Other files take the normal path.
    bool ReadEarlierSettingFile(QString const& path, QString& text) override
    {
        if (unreadable.contains(QFileInfo(path).fileName()))
            return false;
        return PreferencesDialog::ReadEarlierSettingFile(path, text);
    }

private:
    QStringList unreadable;
};

// Gives each test an empty store and no Morvane folder, and answers the dialogs that the import
// opens. It cleans up at both ends, so data left by a run that broke off does not reach the next
// one.
class PreferencesTest : public ::testing::Test
{
protected:
    PreferencesTest()
    {
        ClearPreferences();
        QDir(DataHome() + QStringLiteral("/Morvane")).removeRecursively();
        // Called in place of running a modal dialog. It expects the import report, a window with a
        // read-only text field, and copies its contents because the dialog is gone once the import
        // returns.
        prompts.dialogHandler = [this](QDialog& dialog) {
            reportTitles << dialog.windowTitle();
            QTextEdit* edit = dialog.findChild<QTextEdit*>();
            EXPECT_NE(edit, nullptr);
            if (edit) {
                EXPECT_TRUE(edit->isReadOnly());
                EXPECT_GE(edit->minimumWidth(), 450);
                reportTexts << edit->toPlainText();
            }
            // The returned code is what the caller gets as the dialog's result, as if the user had
            // closed the report with OK.
            return int(QDialog::Accepted);
        };
    }
    ~PreferencesTest() override
    {
        ClearPreferences();
        QDir(DataHome() + QStringLiteral("/Morvane")).removeRecursively();
    }

    ControlHarness harness;
    ScriptedPrompts prompts;
    // Gets one entry for each dialog that was answered, so an empty list means that no report came
    // up.
    QStringList reportTitles;
    QStringList reportTexts;
};

TEST_F(PreferencesTest, FreshStoreShowsTheDefaults)
{
    ASSERT_TRUE(harness.Live());
    PreferencesDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    // The store is empty here, so these are the values the dialog falls back on when a key is
    // missing.
    EXPECT_EQ(dialog.SpeedSlider()->value(), 50);
    EXPECT_TRUE(dialog.ProgressiveBox()->isChecked());
    EXPECT_FALSE(dialog.NewLayerBox()->isChecked());
    EXPECT_EQ(dialog.FrequencyBox()->currentText(), QStringLiteral("Weekly"));
    EXPECT_FALSE(dialog.PromptBox()->isChecked());
    EXPECT_EQ(dialog.StyleBox()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(dialog.Color1Control()->GetSelectedColor().GetComponentsAsText(), Text(204, 204, 204));
    EXPECT_EQ(dialog.Color2Control()->GetSelectedColor().GetComponentsAsText(), Text(255, 255, 255));
    EXPECT_EQ(dialog.MatteColorControl()->GetSelectedColor().GetComponentsAsText(), Text(0, 255, 255));
    EXPECT_EQ(dialog.GridSizeBox()->value(), 8);
    EXPECT_EQ(dialog.ImportStatusLabel()->text(), QStringLiteral("Please press the button to import \nVorlen user settings."));
    EXPECT_EQ(dialog.StyleStack()->currentIndex(), 0);
    // The dialog itself is never shown, so isVisible would be false for both groups. isVisibleTo
    // asks whether a group would appear if the dialog did.
    EXPECT_TRUE(dialog.CheckerboardGroup()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.MatteColorGroup()->isVisibleTo(&dialog));
}

TEST_F(PreferencesTest, BuildingTheDialogPutsUpNoWindow)
{
    // The import builds this dialog while the filter window opens: no page
    // of it may show as a window of its own.
    VorlenTest::WindowsShown shown;
    {
        // The recorder is already running when the dialog is built and still running when it is
        // destroyed, so a window that appears in either phase is noted.
        PreferencesDialog dialog(nullptr);
    }
    EXPECT_TRUE(shown.Names().isEmpty()) << shown.Names().toStdString();
}

TEST_F(PreferencesTest, OkWritesEveryPreferenceAndANewDialogReadsThemBack)
{
    {
        PreferencesDialog dialog(nullptr);
        // The values chosen here all differ from the defaults, so a preference that is not stored
        // shows up when it is read back.
        dialog.SpeedSlider()->setValue(80);
        dialog.ProgressiveBox()->setChecked(false);
        dialog.NewLayerBox()->setChecked(true);
        dialog.PromptBox()->setChecked(true);
        dialog.FrequencyBox()->setCurrentIndex(3);
        dialog.StyleBox()->setCurrentIndex(4);
        dialog.GridSizeBox()->setValue(17);
        // Emitting the signal stands in for picking a colour. Numbers 1 and 2 are the two
        // checkerboard colours and 3 is the custom matte colour, as the keys read below confirm.
        emit dialog.setBackgroundColor(1, Text(1, 2, 3));
        emit dialog.setBackgroundColor(2, Text(4, 5, 6));
        emit dialog.setBackgroundColor(3, Text(7, 8, 9));
        // The button is found by its label, and the click takes the same path as a user's, which
        // writes the preferences and closes the dialog.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK"))
                QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Reading the raw keys pins down their names and the form of the values. A dialog that wrote
    // and read the same wrong key would pass the check with a second dialog alone.
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Favor Speed Factor")).toInt(), 80);
    // The key is worded as a prohibition: the ticked box is stored as "true" for disabling.
    EXPECT_EQ(settings.value(QStringLiteral("Disable Output On New Layer")).toString(), QStringLiteral("true"));
    EXPECT_EQ(settings.value(QStringLiteral("Kestrin/Message Check Frequency")).toInt(), 3);
    EXPECT_EQ(settings.value(QStringLiteral("Kestrin/Prompt Before Connecting")).toString(), QStringLiteral("true"));
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Vorlen/Use Progressive Preview")).toString(),
              QStringLiteral("false"));
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Preview Matte")).toInt(), 4);
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Preview Checkerboard Size")).toInt(), 17);
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Preview Checkerboard Color 1")).toString(), Text(1, 2, 3));
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Preview Checkerboard Color 2")).toString(), Text(4, 5, 6));
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Custom Matte Color")).toString(), Text(7, 8, 9));
    // Pressing OK must not mark the import as done, or the earlier settings would never be fetched
    // by themselves.
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Vorlen/User Settings Imported")));

    // The first dialog is already destroyed, so these values can only have come from the store.
    PreferencesDialog again(nullptr);
    EXPECT_EQ(again.SpeedSlider()->value(), 80);
    EXPECT_FALSE(again.ProgressiveBox()->isChecked());
    EXPECT_TRUE(again.NewLayerBox()->isChecked());
    EXPECT_TRUE(again.PromptBox()->isChecked());
    EXPECT_EQ(again.FrequencyBox()->currentIndex(), 3);
    EXPECT_EQ(again.StyleBox()->currentIndex(), 4);
    // Loading a style must also turn to its page, not merely select the entry in the box.
    EXPECT_EQ(again.StyleStack()->currentIndex(), 4);
    EXPECT_EQ(again.GridSizeBox()->value(), 17);
    EXPECT_EQ(again.Color1Control()->GetSelectedColor().GetComponentsAsText(), Text(1, 2, 3));
    EXPECT_EQ(again.Color2Control()->GetSelectedColor().GetComponentsAsText(), Text(4, 5, 6));
    EXPECT_EQ(again.MatteColorControl()->GetSelectedColor().GetComponentsAsText(), Text(7, 8, 9));
    EXPECT_FALSE(again.CheckerboardGroup()->isVisibleTo(&again));
    EXPECT_TRUE(again.MatteColorGroup()->isVisibleTo(&again));
}

TEST_F(PreferencesTest, StoredValuesOutOfRangeOrUnreadableAreClampedOrDefaulted)
{
    // The stored values are variants so that a row can hold numbers, numeric text or text that is
    // no number at all.
    struct Case
    {
        QVariant speed, frequency, matte, size, progressive, color1;
        int expectedSpeed, expectedFrequency, expectedMatte, expectedSize;
        bool expectedProgressive;
        QString expectedColor1;
    };
    // Numbers beyond a limit move to that limit: 250 becomes speed 100, and a grid size of 99
    // becomes 30 while 1 becomes 2. Text that is no whole number, such as "fast" or "1e9", gives
    // the default. A number too large for 32 bits is still a number, so 99999999999 becomes the
    // highest frequency, 4, and not the default 1. Colour parts are limited one by one: 300, -5,
    // 12 becomes 255, 0, 12.
    const std::vector<Case> cases = {
        {250, 9, 7, 99, QStringLiteral("false"), Text(300, -5, 12), 100, 4, 4, 30, false, Text(255, 0, 12)},
        {-3, -2, -1, 1, QStringLiteral("0"), QStringLiteral("RGB: 9 9 9 "), 0, 0, 0, 2, false, Text(9, 9, 9)},
        {QStringLiteral("fast"), QStringLiteral(""), QStringLiteral("x"), QStringLiteral("1e9"),
         QStringLiteral("perhaps"), QStringLiteral("purple"), 50, 1, 0, 8, true, Text(204, 204, 204)},
        {QStringLiteral(" 70 "), QStringLiteral("99999999999"), QStringLiteral("2"), QStringLiteral("-99999999999"),
         QStringLiteral("TRUE"), QStringLiteral(""), 70, 4, 2, 2, true, Text(204, 204, 204)},
    };
    for (Case const& c : cases) {
        // The expected speeds 100, 0, 50 and 70 are all different, so the number names the failing
        // row.
        SCOPED_TRACE(c.expectedSpeed);
        {
            // Each row writes all six keys, so nothing of the row before it remains, and the
            // writer is gone before the dialog reads.
            QSettings settings;
            settings.setValue(QStringLiteral("Favor Speed Factor"), c.speed);
            settings.setValue(QStringLiteral("Kestrin/Message Check Frequency"), c.frequency);
            settings.setValue(QStringLiteral("FilterDialog/Preview Matte"), c.matte);
            settings.setValue(QStringLiteral("FilterDialog/Preview Checkerboard Size"), c.size);
            settings.setValue(QStringLiteral("FilterDialog/Vorlen/Use Progressive Preview"), c.progressive);
            settings.setValue(QStringLiteral("FilterDialog/Preview Checkerboard Color 1"), c.color1);
        }
        PreferencesDialog dialog(nullptr);
        EXPECT_EQ(dialog.SpeedSlider()->value(), c.expectedSpeed);
        EXPECT_EQ(dialog.FrequencyBox()->currentIndex(), c.expectedFrequency);
        EXPECT_EQ(dialog.StyleBox()->currentIndex(), c.expectedMatte);
        EXPECT_EQ(dialog.GridSizeBox()->value(), c.expectedSize);
        EXPECT_EQ(dialog.ProgressiveBox()->isChecked(), c.expectedProgressive);
        EXPECT_EQ(dialog.Color1Control()->GetSelectedColor().GetComponentsAsText(), c.expectedColor1);
    }
}

TEST_F(PreferencesTest, CancelAndResetStoreNothing)
{
    PreferencesDialog dialog(nullptr);
    dialog.SpeedSlider()->setValue(10);
    dialog.ProgressiveBox()->setChecked(false);
    dialog.NewLayerBox()->setChecked(true);
    dialog.PromptBox()->setChecked(true);
    dialog.FrequencyBox()->setCurrentIndex(0);
    dialog.GridSizeBox()->setValue(20);
    // Both colours are moved away from their defaults first, otherwise the reset would have
    // nothing to undo.
    emit dialog.setBackgroundColor(1, Text(1, 1, 1));
    emit dialog.setBackgroundColor(2, Text(2, 2, 2));

    // Both stay null if no button has the label, and the assertion below stops the test before a
    // click on a null pointer.
    QPushButton* reset = nullptr;
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Reset to Default"))
            reset = button;
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    }
    ASSERT_TRUE(reset && cancel);
    // The reset changes the controls of the open dialog. Storing is left to OK, which is never
    // pressed here.
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(dialog.GridSizeBox()->value(), 8);
    EXPECT_EQ(dialog.Color1Control()->GetSelectedColor().GetComponentsAsText(), Text(204, 204, 204));
    EXPECT_EQ(dialog.Color2Control()->GetSelectedColor().GetComponentsAsText(), Text(255, 255, 255));
    EXPECT_EQ(dialog.SpeedSlider()->value(), 10); // only the checkerboard is reset

    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The pattern matches keys that do not begin with ColorHistory, so "Favor Speed Factor" would
    // be listed and fail the test while a colour history entry is passed over. The list is printed
    // to show which key was written.
    EXPECT_TRUE(QSettings().allKeys().filter(QRegularExpression(QStringLiteral("^(?!ColorHistory)"))).isEmpty())
        << QSettings().allKeys().join(QLatin1Char(',')).toStdString();
}

TEST_F(PreferencesTest, StyleChoosesThePageAndTheIconsFollowTheColours)
{
    PreferencesDialog dialog(nullptr);
    // Draws the icon at 16 x 16 and reads one pixel, so the coordinates below run from 0 to 15.
    auto iconPixel = [&](int item, int x, int y) {
        return dialog.StyleBox()->itemIcon(item).pixmap(16, 16).toImage().pixelColor(x, y);
    };
    // The checkerboard icon: frame, white inset, colour 1 with two squares of colour 2.
    EXPECT_EQ(iconPixel(0, 0, 0), QColor(Qt::black));
    EXPECT_EQ(iconPixel(0, 1, 1), QColor(Qt::white));
    // The point (10, 4) lies in the upper right square and has colour 1. The points (4, 4) and
    // (12, 12) lie on the diagonal in the two squares of colour 2.
    EXPECT_EQ(iconPixel(0, 10, 4), QColor(204, 204, 204));
    EXPECT_EQ(iconPixel(0, 4, 4), QColor(255, 255, 255));
    EXPECT_EQ(iconPixel(0, 12, 12), QColor(255, 255, 255));
    // Entries 1 to 4 are filled with one colour, so the middle pixel is enough: black, Qt's grey
    // (160, 160, 164), white and the custom matte colour.
    EXPECT_EQ(iconPixel(1, 8, 8), QColor(Qt::black));
    EXPECT_EQ(iconPixel(2, 8, 8), QColor(160, 160, 164));
    EXPECT_EQ(iconPixel(3, 8, 8), QColor(Qt::white));
    EXPECT_EQ(iconPixel(4, 8, 8), QColor(0, 255, 255));

    struct Case
    {
        int style;
        bool checkerboard, matte;
    };
    // The dialog opens with style 0, so the list starts with 4 and ends with 0. That way each step
    // is a real change of the index, including the way back to the checkerboard.
    for (Case c : {Case{4, false, true}, Case{1, false, false}, Case{2, false, false}, Case{3, false, false},
                   Case{0, true, false}}) {
        SCOPED_TRACE(c.style);
        dialog.StyleBox()->setCurrentIndex(c.style);
        EXPECT_EQ(dialog.StyleStack()->currentIndex(), c.style);
        EXPECT_EQ(dialog.CheckerboardGroup()->isVisibleTo(&dialog), c.checkerboard);
        // A group that is not shown must be disabled as well, so both states are compared with the
        // same expected value.
        EXPECT_EQ(dialog.CheckerboardGroup()->isEnabled(), c.checkerboard);
        EXPECT_EQ(dialog.MatteColorGroup()->isVisibleTo(&dialog), c.matte);
        EXPECT_EQ(dialog.MatteColorGroup()->isEnabled(), c.matte);
    }

    // A colour the user picks shows in the icons at once.
    dialog.MatteColorControl()->BlackSelected();
    EXPECT_EQ(iconPixel(4, 8, 8), QColor(Qt::black));
    dialog.Color2Control()->BlackSelected();
    // The pixel (4, 4) was white before, as checked above, so the icon must have been drawn again
    // without OK being pressed.
    EXPECT_EQ(iconPixel(0, 4, 4), QColor(Qt::black));
}

TEST_F(PreferencesTest, ImportWithoutEarlierSettingsShowsNothingAndWritesOnlyTheFlag)
{
    // The fixture has cleared the store, so the flag is missing and counts as not imported.
    EXPECT_FALSE(PreferencesDialog::UserSettingsImported());
    PreferencesDialog importer(nullptr);
    QSignalSpy added(&importer, &PreferencesDialog::newUserSettingsAdded);
    // Neither folder exists at this point. The import must stay silent but still set the flag, so
    // that it counts as done on later starts.
    importer.doUpdate();
    EXPECT_TRUE(reportTitles.isEmpty());
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(TargetFolder()));
    EXPECT_TRUE(PreferencesDialog::UserSettingsImported());
    // Null means that no override cursor is left: if the import sets a busy cursor, it must take
    // it back on this early way out too.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Once imported, an empty earlier folder says so and still writes nothing.
    ASSERT_TRUE(QDir().mkpath(EarlierFolder()));
    // The flag is set now, so this counts as a repeated import, and the user gets an answer even
    // though there is nothing to convert.
    importer.doUpdate();
    ASSERT_EQ(reportTexts.size(), 1);
    // The report is HTML, and its breaks leave blank lines in the plain text, so these are trimmed
    // first.
    EXPECT_EQ(reportTexts.first().trimmed(), QStringLiteral("No new settings were found."));
    EXPECT_FALSE(QFileInfo::exists(TargetFolder()));
    EXPECT_EQ(added.count(), 0);
}

TEST_F(PreferencesTest, ImportConvertsTheEarlierSettingsAndReportsEachFileOnce)
{
    ASSERT_TRUE(QDir().mkpath(EarlierFolder()));
    // A plain UTF-8 file with the value 3; the next one is UTF-16 with the value 5, so both
    // encodings and two different values are converted.
    WriteFile(EarlierFolder() + QStringLiteral("/Alpha.f1s"), EarlierSetting(QStringLiteral("Alpha"), 3));
    // UTF-16 with a byte order mark, as setting files are written.
    QStringEncoder utf16(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    // The characters < > and & in the file name have to be escaped in the HTML report, but must
    // stay as they are in the name of the converted file.
    WriteFile(EarlierFolder() + QStringLiteral("/<b>&Beta.f1s"),
              utf16.encode(QString::fromUtf8(EarlierSetting(QStringLiteral("Beta"), 5))));
    // Its content is valid. It fails because UnreadableFilesDialog refuses to read a file of this
    // name.
    WriteFile(EarlierFolder() + QStringLiteral("/Broken.f1s"), EarlierSetting(QStringLiteral("Broken"), 1));
    // Readable, but the keyid "abc" is not a number, so the conversion itself has to fail.
    WriteFile(EarlierFolder() + QStringLiteral("/Junk.f1s"),
              "<setting><parameters><param keyid=\"abc\">1</param></parameters></setting>");
    // The content is a valid setting, so the extension is what keeps this file out of both lists.
    WriteFile(EarlierFolder() + QStringLiteral("/notes.txt"), EarlierSetting(QStringLiteral("Notes"), 1));

    UnreadableFilesDialog importer({QStringLiteral("Broken.f1s")});
    QSignalSpy added(&importer, &PreferencesDialog::newUserSettingsAdded);
    importer.doUpdate();
    ASSERT_EQ(reportTitles.size(), 1);
    EXPECT_EQ(reportTitles.first(), QStringLiteral("Vorlen 2"));
    // Two settings were converted, yet the signal comes once for the whole run.
    EXPECT_EQ(added.count(), 1);
    const QString first = importer.LastImportReport();
    // Failures are listed before successes, and names are sorted within each list. "<" sorts
    // before "A", so the Beta file stands before Alpha.
    EXPECT_EQ(first,
              QStringLiteral("<p style=\"font-size : large;\">The automated settings upgrader failed on the following "
                             "settings:</p><br> Broken.f1s<br> Junk.f1s<br><br>"
                             "<p style=\"font-size : large;\">The following settings were automatically "
                             "upgraded:</p><br> &lt;b&gt;&amp;Beta.f1s<br> Alpha.f1s<br><br>"));
    // Unescaped, <b> would be taken as a tag and vanish from the plain text. Finding the full name
    // once proves that it was escaped, and that the file is listed a single time.
    EXPECT_EQ(reportTexts.first().count(QStringLiteral("<b>&Beta.f1s")), 1);

    // The converted settings are where the user settings tree lists them.
    EXPECT_EQ(QDir(TargetFolder()).entryList(QDir::Files),
              (QStringList{QStringLiteral("<b>&Beta.f1s"), QStringLiteral("Alpha.f1s")}));
    FilterParametersMap alpha;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(TargetFolder() + QStringLiteral("/Alpha.f1s"), alpha));
    // The stored number becomes the name of a kernel: 3 turns into "Internal&3 Blades", and 5 in
    // the Beta file into "Internal&5 Blades".
    EXPECT_EQ(alpha.map.value(FourCC("VLas")).toString(), QStringLiteral("Internal&3 Blades"));
    FilterParametersMap beta;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(TargetFolder() + QStringLiteral("/<b>&Beta.f1s"), beta));
    EXPECT_EQ(beta.map.value(FourCC("VLas")).toString(), QStringLiteral("Internal&5 Blades"));
    // The flag is set although two files failed, so a partly failed import counts as done.
    EXPECT_TRUE(PreferencesDialog::UserSettingsImported());

    // Again: what was converted is left alone, the failures are tried again.
    const QByteArray alphaBytes = [] {
        QFile file(TargetFolder() + QStringLiteral("/Alpha.f1s"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Broken and Junk are still in the earlier folder without a converted counterpart, so they are
    // tried and reported again. Nothing new is added, so the signal count stays at one.
    importer.doUpdate();
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(importer.LastImportReport(),
              QStringLiteral("<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>"
                             " Broken.f1s<br> Junk.f1s<br><br>"
                             "<p style=\"font-size : large;\">No new settings were found.</p><br>"));
    QFile alphaFile(TargetFolder() + QStringLiteral("/Alpha.f1s"));
    ASSERT_TRUE(alphaFile.open(QIODevice::ReadOnly));
    // Equal bytes show that a setting the user already has, and may have edited since, keeps its
    // content when the import runs again.
    EXPECT_EQ(alphaFile.readAll(), alphaBytes);

    // The status label of a dialog built now tells that the import ran.
    PreferencesDialog later(nullptr);
    EXPECT_EQ(later.ImportStatusLabel()->text(),
              QStringLiteral("Vorlen user settings have already been imported.\nPress this button if you want to do it again."));
}

TEST_F(PreferencesTest, RunButtonStartsTheImport)
{
    ASSERT_TRUE(QDir().mkpath(EarlierFolder()));
    // One convertible file is enough to tell a real import from a click that does nothing.
    WriteFile(EarlierFolder() + QStringLiteral("/Gamma.f1s"), EarlierSetting(QStringLiteral("Gamma"), 4));
    PreferencesDialog dialog(nullptr);
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    // The click runs the whole import, including its report. The fixture's handler answers that
    // window, so the click returns.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Run"))
            QTest::mouseClick(button, Qt::LeftButton);
    // The same signal as after a direct call of doUpdate, so whoever listens for new user settings
    // also hears of an import started by the button.
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(QFileInfo::exists(TargetFolder() + QStringLiteral("/Gamma.f1s")));
}

} // namespace
