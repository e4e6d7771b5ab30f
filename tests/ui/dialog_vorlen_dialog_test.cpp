// The product dialog on the lens-blur filter over a fake host: a control for
// every parameter the user edits, with its range and default; the enable
// rules; which region editor is shown over the preview by tab, tool and
// vignette shape; the vignette shape choosing the in-preview tool; the
// framework's dialog factory.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QUrl>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QSettings>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "support/ControlHarness.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "support/WindowsShown.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/KernelControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/dialog/HelpTargets.h"
#include "ui/dialog/VorlenDialog.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/VorlenParameters.h"

using namespace VorlenKeys;
using namespace VorlenValues;

namespace {

// Builds the product dialog through the framework's factory, over a filter and host held by the
// harness. The tests change parameters through Edit and then look at the controls, the tool or the
// editors over the preview. Replacing the dialog means updating both created and dialog.
class VorlenDialogTest : public ::testing::Test
{
protected:
    VorlenDialogTest()
    {
        // No messages check: the dialog stays off the network.
        QSettings settings;
        // Clears what earlier tests stored, so that the dialog opens with its defaults.
        settings.clear();
        settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
        settings.setValue(QString::fromLatin1(MESSAGE_CHECK_FREQ_STR), 4);
        settings.endGroup();
        // Must come before CreateFilterDialog, which makes its dialog through the installed
        // factory.
        InstallVorlenDialogFactory();
        created = GeneralFilter::CreateFilterDialog(nullptr, 0);
        // Gives null for a dialog of another class. A constructor cannot use the ASSERT macros, so
        // a null is let through here and each test checks the pointer before using it.
        dialog = qobject_cast<VorlenDialog*>(created.get());
        if (dialog)
            dialog->Init();
    }
    ~VorlenDialogTest() override
    {
        // The dialog goes first, while the factory is still installed, and the preferences are
        // cleared last so that anything it stores while closing is removed too.
        created.reset();
        GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
        QSettings().clear();
    }

    // Returns null for a key without a control. It uses dialog unchecked, so a test has to assert
    // that pointer first.
    ParameterControl* Control(int key) const { return dialog->Controls().value(key, nullptr); }
    bool Enabled(int key) const
    {
        // A missing control counts as disabled. Qt also reports a control as disabled while one of
        // its parents is, but a hidden tab does not matter, so no test has to switch tabs before
        // asking.
        ParameterControl* control = Control(key);
        return control && control->isEnabled();
    }
    // An edit as a control makes it: stored, then the key's rule runs.
    void Edit(int key, QVariant const& value) { dialog->OnUIParameterChanged(key, value); }
    FilterParametersMap& Parameters() { return harness.Parameters(); }

    // Declared first, so it is built before the dialog and destroyed after it.
    ControlHarness harness;
    ScriptedPrompts prompts;
    boost::shared_ptr<QDialog> created;
    // Points into created and owns nothing; it dangles once created is reset, until it is assigned
    // again.
    VorlenDialog* dialog = nullptr;
};

TEST_F(VorlenDialogTest, FactoryMakesTheProductDialogForTheProductFilterOnly)
{
    ASSERT_TRUE(harness.Live());
    ASSERT_NE(dialog, nullptr);
    // Index 1 is not the product filter, so the framework's plain FilterDialog is expected
    // although the product factory is installed.
    const boost::shared_ptr<QDialog> other = GeneralFilter::CreateFilterDialog(nullptr, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qobject_cast<VorlenDialog*>(other.get()), nullptr);
    EXPECT_NE(qobject_cast<FilterDialog*>(other.get()), nullptr);
    // The batch program's adapter connects its pyramid to this slot.
    EXPECT_GE(dialog->metaObject()->indexOfSlot("ForceReloadOfImages()"), 0);
}

TEST_F(VorlenDialogTest, OpeningPutsUpNoOtherWindow)
{
    // Every window shown while the dialog is built, opened and past its
    // one-time import.
    created.reset();
    {
        // Created before the dialog, so that windows put up during construction and Init are
        // recorded as well.
        VorlenTest::WindowsShown shown;
        created = GeneralFilter::CreateFilterDialog(nullptr, 0);
        dialog = qobject_cast<VorlenDialog*>(created.get());
        ASSERT_NE(dialog, nullptr);
        dialog->Init();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        VorlenTest::LetTimersRun(200, 2);
        // The whole list must be this one name; a second window, even one shown briefly, would
        // lengthen it.
        EXPECT_EQ(shown.Names().toStdString(), "VorlenDialog");
    }
    // Shows that the import did run within the wait, so the check above covers it too.
    EXPECT_TRUE(QSettings().value(QStringLiteral("FilterDialog/Vorlen/User Settings Imported")).toBool());
}

TEST_F(VorlenDialogTest, TabsAndGroupsInOrder)
{
    ASSERT_NE(dialog, nullptr);
    QTabWidget* tabs = dialog->TabWidgetOf();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Vorlen"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Vignette"));
    EXPECT_EQ(dialog->GetTabAreaWidth(), 317);
    // Equal minimum and maximum widths fix the tab area at 317, whatever the dialog's size.
    EXPECT_EQ(tabs->minimumWidth(), 317);
    EXPECT_EQ(tabs->maximumWidth(), 317);

    // Walks the object tree, nested boxes included, and leaves out untitled boxes, which only
    // group controls. The order is that of the child lists, not of positions on screen.
    const auto titles = [&](int tab) {
        QStringList list;
        for (QGroupBox* box : tabs->widget(tab)->findChildren<QGroupBox*>())
            if (!box->title().isEmpty())
                list.append(box->title());
        return list;
    };
    const QStringList lens = titles(1);
    const QStringList expectedLens{QStringLiteral("Focus Region"), QStringLiteral("Lens"), QStringLiteral("Highlights"),
                                   QStringLiteral("Grain Matching")};
    // Only the relative order counts, so other titled boxes may stand in between. indexOf gives -1
    // for a missing title, which cannot be above its predecessor's index, so together with the
    // check that the first title is present this proves that all are there.
    for (int i = 1; i < expectedLens.size(); ++i)
        EXPECT_LT(lens.indexOf(expectedLens[i - 1]), lens.indexOf(expectedLens[i])) << lens.join(',').toStdString();
    EXPECT_GE(lens.indexOf(expectedLens[0]), 0) << lens.join(',').toStdString();
    const QStringList vignette = titles(2);
    const QStringList expectedVignette{QStringLiteral("Shape"), QStringLiteral("Style"), QStringLiteral("Natural"),
                                       QStringLiteral("Custom Region")};
    EXPECT_GE(vignette.indexOf(expectedVignette[0]), 0) << vignette.join(',').toStdString();
    for (int i = 1; i < expectedVignette.size(); ++i)
        EXPECT_LT(vignette.indexOf(expectedVignette[i - 1]), vignette.indexOf(expectedVignette[i]))
            << vignette.join(',').toStdString();
}

TEST_F(VorlenDialogTest, EverySliderHasItsRangeLabelAndDefault)
{
    ASSERT_NE(dialog, nullptr);
    // One row for each slider, with the tab it belongs to. The label alone does not identify a
    // slider, since "Size" is used on both tabs; the key does.
    const struct
    {
        int key;
        const char* label;
        int minimum, maximum, value;
        int tab;
    } sliders[] = {
        {Amount, "Vorlen Amount", 0, 100, 20, 1},
        {Zoom, "Zoom", 0, 100, 0, 1},
        {Twist, "Twist", -100, 100, 0, 1},
        {Creamy, "Creamy", -100, 100, 10, 1},
        {ApertureCurvature, "Blade Curvature", -100, 100, 0, 1},
        {HighlightThreshold, "Threshold", 0, 100, 20, 1},
        {HighlightBoost, "Boost Amount", 0, 100, 0, 1},
        {GrainStrength, "Strength", 0, 100, 0, 1},
        {GrainSize, "Size", 0, 100, 0, 1},
        {VignetteColorIntensity, "Amount", -100, 100, 0, 2},
        {VignetteDesaturation, "Bleach", 0, 100, 0, 2},
        {VignetteSize, "Size", 0, 100, 90, 2},
        {VignetteRoundness, "Roundness", -100, 100, 80, 2},
        {VignetteFeather, "Feather", 0, 100, 50, 2},
    };
    for (auto const& s : sliders) {
        SCOPED_TRACE(s.label);
        auto* slider = qobject_cast<IntSliderControl*>(Control(s.key));
        ASSERT_NE(slider, nullptr);
        // The range is held by the control and by the slider inside it, so both are compared with
        // the table.
        EXPECT_EQ(slider->Minimum(), s.minimum);
        EXPECT_EQ(slider->Maximum(), s.maximum);
        EXPECT_EQ(slider->Slider()->minimum(), s.minimum);
        EXPECT_EQ(slider->Slider()->maximum(), s.maximum);
        EXPECT_EQ(slider->Slider()->Caption(), QString::fromLatin1(s.label));
        EXPECT_EQ(slider->Slider()->value(), s.value);
        // The value on screen and the one in the filter must agree from the start. Creamy, for
        // example, has to be 10 in both, or the dialog would show a setting that is not applied.
        EXPECT_EQ(Parameters().GetParameter<int>(s.key), s.value);
        // A tool tip on either the control or its inner slider is enough; this fails only when
        // both are empty.
        EXPECT_FALSE(slider->toolTip().isEmpty() && slider->Slider()->toolTip().isEmpty());
        // isAncestorOf holds at any depth, so a slider may move between groups but not to the
        // other tab.
        EXPECT_TRUE(dialog->TabWidgetOf()->widget(s.tab)->isAncestorOf(slider));
    }
}

TEST_F(VorlenDialogTest, ShapeRotationCheckBoxRadioGroupAndRegionEditors)
{
    ASSERT_NE(dialog, nullptr);
    auto* shape = qobject_cast<KernelControl*>(Control(ApertureShape));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->CurrentID(), KernelControl::CircleID);
    EXPECT_EQ(shape->ImageSize(), QSize(60, 60));

    auto* rotation = qobject_cast<RotationControl*>(Control(ApertureRotation));
    ASSERT_NE(rotation, nullptr);
    EXPECT_TRUE(shape->isAncestorOf(rotation)); // shown beside the shape's picture
    EXPECT_EQ(rotation->Dial()->Angle(), 0);
    QStringList rotationLabels;
    // The caption is looked for among all labels inside the control, so its place in the layout is
    // left open.
    for (QLabel* label : rotation->findChildren<QLabel*>())
        rotationLabels.append(label->text());
    EXPECT_TRUE(rotationLabels.contains(QStringLiteral("Rotation (\u00b0)"))) << rotationLabels.join(',').toStdString();

    auto* invert = qobject_cast<CheckboxControl*>(Control(InvertedSelection));
    ASSERT_NE(invert, nullptr);
    EXPECT_EQ(invert->Box()->text(), QStringLiteral("Invert Selection"));
    EXPECT_FALSE(invert->Box()->isChecked());
    ASSERT_NE(dialog->BlurRegionsEditor(), nullptr);
    // The check box has its own key and entry among the controls, yet it is placed inside the blur
    // region editor and is shown and hidden with it.
    EXPECT_TRUE(static_cast<QWidget*>(dialog->BlurRegionsEditor())->isAncestorOf(invert));

    auto* vignetteShape = qobject_cast<RadioGroupControl*>(Control(VignetteShape));
    ASSERT_NE(vignetteShape, nullptr);
    const struct
    {
        int value;
        const char* label;
    } pairs[] = {{VignetteFollowsRegions, "Vorlen Region"}, {VignetteNatural, "Natural"},
                 {VignetteCustomRegions, "Custom Region"}};
    auto* grid = qobject_cast<QGridLayout*>(vignetteShape->Group()->layout());
    ASSERT_NE(grid, nullptr);
    int expectedRow = 0;
    for (auto const& p : pairs) {
        QRadioButton* button = vignetteShape->Button(p.value);
        ASSERT_NE(button, nullptr) << p.label;
        EXPECT_EQ(button->text(), QString::fromLatin1(p.label));
        // Exactly one button is checked at the start, the one for the vignette that follows the
        // regions.
        EXPECT_EQ(button->isChecked(), p.value == VignetteFollowsRegions) << p.label;
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        // The position is read from the layout itself, so the buttons must lie in rows 0, 1 and 2
        // in the order of the table.
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, expectedRow++) << p.label; // one column, three rows
        EXPECT_EQ(column, 0) << p.label;
    }

    // The editors are registered under their parameter keys like any other control, so loading a
    // setting reaches them by the same path as the sliders.
    EXPECT_EQ(Control(BlurRegions), dialog->BlurRegionsEditor());
    EXPECT_EQ(Control(VignetteRegions), dialog->VignetteRegionsEditor());
    ASSERT_NE(dialog->VignetteRegionsEditor(), nullptr);
    // Regions are stored as text, so the editor's own text form must equal the stored value
    // exactly.
    EXPECT_EQ(dialog->BlurRegionsEditor()->Regions().GetValueAsText(), Parameters().GetParameter<QString>(BlurRegions));
    // The vignette editor has no check box at all; inverting the selection is offered only with
    // the blur regions.
    EXPECT_EQ(dialog->VignetteRegionsEditor()->findChildren<CheckboxControl*>().size(), 0);

    // Keys that no control of this dialog edits.
    for (int key : {SharpenSelectionEdge, SmoothBlending, UseVorlen1Kernels, VignetteStyle, VignetteColor,
                    VignetteHighlightRecovery, PreviewDisplayMode})
        EXPECT_EQ(Control(key), nullptr) << key;
}

TEST_F(VorlenDialogTest, EnableRules)
{
    ASSERT_NE(dialog, nullptr);
    // A shape id joins a source and a name with an ampersand. The rules tell built-in shapes from
    // the user's own by it, as the "User&Star" case shows.
    const QString sixBlades = QStringLiteral("Internal&6 Blades");
    // Each case makes one edit and lists the states it must lead to; keys that are not listed are
    // not checked. The cases share one dialog and run in order, so a state has to follow from the
    // new value and not from what was set before.
    const struct
    {
        const char* what;
        int key;
        QVariant value;
        // Grain and twist depend on a value other than zero, so -1 enables grain just as 35 does.
        // Curvature needs a bladed shape, rotation anything but the circle, and creamy a built-in
        // shape. Size, roundness and feather belong to the natural vignette alone, and an unknown
        // shape leaves all four vignette controls disabled.
        std::vector<std::pair<int, bool>> expected;
    } cases[] = {
        {"amount 0", Amount, 0, {{GrainStrength, false}, {GrainSize, false}}},
        {"amount 35", Amount, 35, {{GrainStrength, true}, {GrainSize, true}}},
        {"amount -1", Amount, -1, {{GrainStrength, true}, {GrainSize, true}}},
        {"zoom 0", Zoom, 0, {{Twist, false}}},
        {"zoom 12", Zoom, 12, {{Twist, true}}},
        {"circle", ApertureShape, KernelControl::CircleID,
         {{ApertureRotation, false}, {Creamy, true}, {ApertureCurvature, false}}},
        {"heart", ApertureShape, KernelControl::HeartsID,
         {{ApertureRotation, true}, {Creamy, true}, {ApertureCurvature, false}}},
        {"six blades", ApertureShape, sixBlades, {{ApertureRotation, true}, {Creamy, true}, {ApertureCurvature, true}}},
        {"a shape of the user", ApertureShape, QStringLiteral("User&Star"),
         {{ApertureRotation, true}, {Creamy, false}, {ApertureCurvature, false}}},
        {"natural vignette", VignetteShape, VignetteNatural,
         {{VignetteRegions, false}, {VignetteSize, true}, {VignetteRoundness, true}, {VignetteFeather, true}}},
        {"custom vignette", VignetteShape, VignetteCustomRegions,
         {{VignetteRegions, true}, {VignetteSize, false}, {VignetteRoundness, false}, {VignetteFeather, false}}},
        {"vignette by the regions", VignetteShape, VignetteFollowsRegions,
         {{VignetteRegions, false}, {VignetteSize, false}, {VignetteRoundness, false}, {VignetteFeather, false}}},
        {"unknown vignette shape", VignetteShape, 12345,
         {{VignetteRegions, false}, {VignetteSize, false}, {VignetteRoundness, false}, {VignetteFeather, false}}},
    };
    for (auto const& c : cases) {
        Edit(c.key, c.value);
        for (auto const& [key, enabled] : c.expected)
            EXPECT_EQ(Enabled(key), enabled) << c.what << ", key " << key;
    }
}

TEST_F(VorlenDialogTest, InvertSelectionNeedsASelectionInTheHost)
{
    ASSERT_NE(dialog, nullptr);
    // With the override on, selectionExists alone decides what the host answers, whatever image it
    // holds.
    harness.host.selectionExistsOverride = true;
    harness.host.selectionExists = false;
    // Changing the host's answer notifies nobody, so an edit is needed to run the rule. The value
    // is true here and false below, yet the control follows the selection and not the value.
    Edit(InvertedSelection, true);
    EXPECT_FALSE(Enabled(InvertedSelection));
    harness.host.selectionExists = true;
    Edit(InvertedSelection, false);
    EXPECT_TRUE(Enabled(InvertedSelection));

    // A loaded setting runs every rule: still disabled without a selection.
    harness.host.selectionExists = false;
    // A copy of the current parameters, so that the loaded setting differs from them only in the
    // key under test.
    FilterParametersMap setting = Parameters();
    setting.SetParameter(InvertedSelection, true);
    harness.object->UseTheseParameters(setting);
    EXPECT_FALSE(Enabled(InvertedSelection));
    // Disabled does not mean reset: the box still shows the loaded value, which is kept for a host
    // that has a selection.
    EXPECT_TRUE(qobject_cast<CheckboxControl*>(Control(InvertedSelection))->Box()->isChecked());
}

TEST_F(VorlenDialogTest, CurvatureCreamyAndRotationRedrawTheApertureThumbnail)
{
    ASSERT_NE(dialog, nullptr);
    auto* shape = qobject_cast<KernelControl*>(Control(ApertureShape));
    ASSERT_NE(shape, nullptr);
    const QString sixBlades = QStringLiteral("Internal&6 Blades");
    // The shape as the control shows it after its own edit: its picture is
    // drawn at once for a new id.
    Edit(ApertureShape, sixBlades);
    shape->SetValueWithKey(ApertureShape, sixBlades);
    const auto picture = [&] { return shape->ImageButton()->icon().pixmap(QSize(60, 60)).toImage(); };
    // The control redraws 10 ms after it is handed its own id again.
    const auto changedFrom = [&](QImage const& old) {
        QElapsedTimer clock;
        clock.start();
        QImage now = picture();
        while (now == old && clock.elapsed() < 5000) {
            QTest::qWait(10);
            now = picture();
        }
        return now;
    };
    QImage before = picture();
    for (int key : {ApertureCurvature, Creamy, ApertureRotation}) {
        // Each value is far from its default: 40 and -80 against 0, or against 10 for creamy, so
        // the redrawn picture has to differ visibly.
        Edit(key, key == ApertureRotation ? 40 : -80);
        const QImage after = changedFrom(before);
        EXPECT_NE(after, before) << key;
        EXPECT_EQ(shape->CurrentID(), sixBlades) << key;
        // The changes add up, so each picture is compared with the one just before it and not with
        // the first.
        before = after;
    }
}

TEST_F(VorlenDialogTest, VignetteShapeChoosesTheInPreviewTool)
{
    ASSERT_NE(dialog, nullptr);
    // The tools are numbered 0 for the hand, 1 for the in-preview tool and 2 for the zoom tool.
    EXPECT_EQ(dialog->CurrentTool(), 1); // the filter has in-preview controls
    const struct
    {
        int shape;
        int tool;
    } cases[] = {{VignetteCustomRegions, 1}, {VignetteFollowsRegions, 1}, {VignetteNatural, 0}, {777, 0}};
    for (auto const& c : cases) {
        // Starts each case from the hand tool, so a 1 afterwards must come from the rule. Shapes
        // without regions to edit, the unknown 777 included, leave the hand tool selected.
        dialog->setHandDrag();
        Edit(VignetteShape, c.shape);
        EXPECT_EQ(dialog->CurrentTool(), c.tool) << c.shape;
    }
    dialog->setZoomTool();
    // The natural shape has nothing to edit over the preview, but it must not take the zoom tool
    // away from the user either.
    Edit(VignetteShape, VignetteNatural);
    EXPECT_EQ(dialog->CurrentTool(), 2);

    // A setting loaded while the hand tool is selected runs the rule too.
    dialog->setHandDrag();
    FilterParametersMap setting = Parameters();
    setting.SetParameter(VignetteShape, VignetteCustomRegions);
    harness.object->UseTheseParameters(setting);
    // The setting was given to the filter and not edited through a control, so loading has to run
    // the same rule as an edit.
    EXPECT_EQ(dialog->CurrentTool(), 1);
    EXPECT_TRUE(qobject_cast<RadioGroupControl*>(Control(VignetteShape))->Button(VignetteCustomRegions)->isChecked());
}

TEST_F(VorlenDialogTest, RegionEditorShownByTabToolAndVignetteShape)
{
    ASSERT_NE(dialog, nullptr);
    dialog->resize(1000, 700);
    dialog->show();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // would mean nothing without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    InPreviewRegionsControl* blur = dialog->BlurRegionsEditor();
    InPreviewRegionsControl* vignette = dialog->VignetteRegionsEditor();

    // In the order of the dialog's own tool numbers, which lets the value be compared with
    // CurrentTool() by a plain cast.
    enum Tool { Hand, InPreview, ZoomTool };
    // An editor appears only with the in-preview tool. The "Vorlen" tab then shows the blur editor
    // whatever the vignette shape. On the "Vignette" tab the shape decides: the blur editor when
    // the vignette follows the regions, the vignette editor for custom regions, and neither for
    // the natural or an unknown shape.
    const struct
    {
        int tab;
        Tool tool;
        int shape;
        bool blurShown, vignetteShown;
    } cases[] = {
        {0, InPreview, VignetteFollowsRegions, true, false},
        {1, InPreview, VignetteFollowsRegions, true, false},
        {1, InPreview, VignetteNatural, true, false},
        {1, InPreview, VignetteCustomRegions, true, false},
        {2, InPreview, VignetteFollowsRegions, true, false},
        {2, InPreview, VignetteNatural, false, false},
        {2, InPreview, VignetteCustomRegions, false, true},
        {2, InPreview, 999, false, false},
        {1, Hand, VignetteFollowsRegions, false, false},
        {2, Hand, VignetteCustomRegions, false, false},
        {0, ZoomTool, VignetteFollowsRegions, false, false},
        {2, ZoomTool, VignetteCustomRegions, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "tab " << c.tab << ", tool " << c.tool << ", shape " << c.shape);
        // The shape is set before the tool because its rule may pick a tool itself. In the case of
        // tab 1 with the hand, the edit selects the in-preview tool and setHandDrag then takes it
        // back; the other way round the case would run with the wrong tool.
        Edit(VignetteShape, c.shape);
        dialog->TabWidgetOf()->setCurrentIndex(c.tab);
        switch (c.tool) {
        case Hand: dialog->setHandDrag(); break;
        case InPreview: dialog->setInPreviewTool(); break;
        case ZoomTool: dialog->setZoomTool(); break;
        }
        EXPECT_EQ(dialog->CurrentTool(), int(c.tool));
        EXPECT_EQ(blur->IsShownOverPreview(), c.blurShown);
        EXPECT_EQ(vignette->IsShownOverPreview(), c.vignetteShown);
        // A hidden editor never keeps the keyboard; a shown one takes it
        // except on "Settings".
        if (!c.blurShown)
            EXPECT_FALSE(blur->hasFocus());
        if (!c.vignetteShown)
            EXPECT_FALSE(vignette->hasFocus());
        // Tab 0 is left out here, because an editor shown there leaves the focus alone; that is
        // checked after the loop.
        if (c.tab != 0 && c.blurShown)
            EXPECT_TRUE(blur->hasFocus());
        if (c.tab != 0 && c.vignetteShown)
            EXPECT_TRUE(vignette->hasFocus());
    }

    // On "Settings" the shown editor leaves the focus where it is.
    Edit(VignetteShape, VignetteFollowsRegions);
    dialog->TabWidgetOf()->setCurrentIndex(1);
    dialog->setHandDrag();
    // The editor must start without the focus, or the last check could not tell whether showing it
    // had moved the focus.
    ASSERT_FALSE(blur->hasFocus());
    dialog->TabWidgetOf()->setCurrentIndex(0);
    dialog->setInPreviewTool();
    EXPECT_TRUE(blur->IsShownOverPreview());
    EXPECT_FALSE(blur->hasFocus());
}

TEST_F(VorlenDialogTest, EveryButtonOfEitherEditorSelectsTheInPreviewTool)
{
    ASSERT_NE(dialog, nullptr);
    Edit(VignetteShape, VignetteCustomRegions); // enables the custom-region editor
    for (InPreviewRegionsControl* editor : {dialog->BlurRegionsEditor(), dialog->VignetteRegionsEditor()}) {
        for (QToolButton* button : {editor->RadialButton(), editor->PlanarButton(), editor->HalfPlanarButton(),
                                    editor->DeleteButton()}) {
            // Needed before each button: the shape edit above and every earlier click have already
            // selected the in-preview tool, which would hide a button that does nothing.
            dialog->setHandDrag();
            // A click on a disabled button has no effect, so this tells a disabled button from one
            // that fails to select the tool.
            ASSERT_TRUE(button->isEnabled());
            button->click();
            EXPECT_EQ(dialog->CurrentTool(), 1) << button->text().toStdString();
        }
    }
}

// Stands in for the desktop: keeps every URL it is handed.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of opening, so a test can check the sequence as well as the targets.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, given as text, so it has to stay a slot that takes
    // one URL.
    void open(QUrl const& url) { opened.append(url); }
};

TEST_F(VorlenDialogTest, HelpMenuOpensTheManualThePagesAndTheAboutBox)
{
    ASSERT_NE(dialog, nullptr);
    UrlRecorder desktop;
    for (char const* scheme : {"file", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    const QString folder = HelpTargets::ManualFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file name is appended directly, so ManualFolder() has to end with a separator.
    const QString manual = folder + QStringLiteral("Vorlen 2 Manual.pdf");
    {
        QFile file(manual);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }
    QStringList dialogs;
    // Takes the place of running a dialog: its object name is noted and it is accepted at once, so
    // the About box does not block the test.
    prompts.dialogHandler = [&](QDialog& d) {
        dialogs.append(d.objectName());
        return int(QDialog::Accepted);
    };

    dialog->HelpAction()->trigger();
    // Finds a menu entry by its exact text and gives null if there is none, so a changed label
    // fails with the wanted text in the message.
    const auto entry = [&](QString const& text) -> QAction* {
        for (QAction* action : dialog->HelpMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    for (char const* text : {"Support...", "Vorlen 2 Home Page...", "About Vorlen 2..."}) {
        QAction* action = entry(QString::fromLatin1(text));
        ASSERT_NE(action, nullptr) << text;
        action->trigger();
    }
    // The list must match in order and length: the manual from the help action, then the two pages
    // from the menu. The About entry adds no URL.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(manual), QUrl(QStringLiteral("https://www.morvane.com/support")),
                                           QUrl(QStringLiteral("https://www.morvane.com/vorlen"))}));
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("AboutBox")});
    // No message box came up, so the manual was found and the pages opened without a complaint.
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Removes the manual again, so that other tests do not find one where they expect none.
    QFile::remove(manual);
    // Gives both schemes back to the desktop, since the handlers are global and would otherwise
    // outlast this test's setup.
    for (char const* scheme : {"file", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace

#include "dialog_vorlen_dialog_test.moc"
