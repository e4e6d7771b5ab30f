/*
 * Builds the "Vorlen" and "Vignette" tabs of the filter dialog and keeps their controls in step
 * with the filter's parameters. InitParameterControls creates the controls, each tied to a
 * parameter key. UpdateUIState receives the key of a parameter, reads current values from
 * pGenFilter and enables or disables the dependent controls, found by key in the inherited
 * controls map. ManageinPreviewControlVisibility decides which of the two region editors is on the
 * preview, from the current tool, the tab and the vignette shape. InstallVorlenDialogFactory
 * registers how the dialog is created and, as a second step, initialised.
 */
#include "ui/dialog/VorlenDialog.h"

#include <QGroupBox>
#include <QMetaObject>

#include <boost/make_shared.hpp>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/KernelControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/VorlenParameters.h"

namespace {

using namespace VorlenKeys;
using namespace VorlenValues;

// The tabs' indices: "Settings" comes first, from the filter dialog.
constexpr int kSettingsTab = 0;
// Depends on the order of the AddStandardTabPage calls in InitParameterControls: "Vorlen" comes
// first and gets 1, "Vignette" second and gets 2. A page inserted before it must change this
// number, or the wrong region editor appears.
constexpr int kVignetteTab = 2;
// The preview tool whose mouse events reach the region editors.
constexpr int kInPreviewTool = 1;

// Points at the filter's own parameters, not at a copy, so each call sees the present values. Null
// while there is no filter; the two readers below turn that into a default.
FilterParameters const* CurrentParameters()
{
    return pGenFilter ? &pGenFilter->currentParameters : nullptr;
}

// Without a filter the result is 0, which UpdateUIState treats like a slider at zero: the grain
// sliders and Twist are then disabled.
int CurrentInt(int key)
{
    FilterParameters const* parameters = CurrentParameters();
    return parameters ? parameters->GetParameter<int>(key) : 0;
}

QString CurrentText(int key)
{
    FilterParameters const* parameters = CurrentParameters();
    return parameters ? parameters->GetParameter<QString>(key) : QString();
}

} // namespace

VorlenDialog::VorlenDialog(QWidget* parent) : FilterDialog(parent) {}

VorlenDialog::~VorlenDialog() = default;

int VorlenDialog::GetTabAreaWidth()
{
    return 317;
}

// Controls go into a group box or straight onto a page, except two that are shown inside another
// control: those are only registered, and must be created before the control that receives their
// pointer. Sliders from 0 to 100 set a strength or size, while those from -100 to 100 have a
// neutral middle with opposite effects on either side.
void VorlenDialog::InitParameterControls()
{
    // --- "Vorlen" ---
    QWidget* lensPage = AddStandardTabPage(tr("Vorlen"));
    AddNewLayerControlsToStandardTabPage(lensPage);

    QGroupBox* focusBox = AddStandardGroupBoxToStandardTabPage(tr("Focus Region"), lensPage);
    // Shown by the focus-regions editor at the end of its top row.
    auto* invertSelection = new CheckboxControl(InvertedSelection, tr("Invert Selection"),
                                                tr("Invert the selection mask. This does not affect the built-in shapes."));
    // Registered instead of added to focusBox, because the editor places it itself; adding it as
    // well would give it two places. UpdateUIState looks it up under its own key.
    RegisterParameterControl(invertSelection);
    // The same class serves both tabs. This editor works on BlurRegions in opaque white with the
    // extra checkbox and the depth map; the one on the vignette page works on VignetteRegions in
    // light blue, without a checkbox and with the vignette map.
    blurRegionsControl = new InPreviewRegionsControl(BlurRegions, this, QColor(255, 255, 255, 255), invertSelection,
                                                     PreviewDisplayMode, PreviewNormal, PreviewDepthMap);
    // Both editors are hidden unless currentTool is kInPreviewTool, so an action in an editor is
    // tied to the dialog's slot for that tool.
    connect(blurRegionsControl, &InPreviewRegionsControl::ActionExecuted, this, &FilterDialog::setInPreviewTool);
    AddInPreviewParameterControlToStandardGroupBox(blurRegionsControl, focusBox);

    QGroupBox* lensBox = AddStandardGroupBoxToStandardTabPage(tr("Lens"), lensPage);
    AddParameterControlToStandardGroupBox(new IntSliderControl(Amount, tr("Vorlen Amount"), tr("Amount of blur"), 0, 100),
                                          lensBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(Zoom, tr("Zoom"),
                             tr("Create a zooming motion seen in high-end tilt-shift lenses. This effect can be turned "
                                "into a spin by adjusting the Twist slider."),
                             0, 100),
        lensBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(Twist, tr("Twist"), tr("Twist the zooming effect to create spiral and spinning motion effects."),
                             -100, 100),
        lensBox);
    // Shown inside the aperture-shape control, beside its picture.
    auto* rotation = new RotationControl(ApertureRotation, tr("Rotation (°)"), tr("Rotation of the aperture opening"));
    // Same arrangement as the invert checkbox: KernelControl receives the pointer and shows the
    // control, while UpdateUIState enables it by key according to the aperture shape.
    RegisterParameterControl(rotation);
    AddParameterControlToStandardGroupBox(
        new KernelControl(ApertureShape, QString(),
                          tr("Shape of the aperture opening. This shape will be most noticeable in the highlights."),
                          QSize(60, 60), rotation),
        lensBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(Creamy, tr("Creamy"),
                             tr("Positive values create smooth and creamy vorlen. Negative values create hollow-shaped "
                                "vorlen."),
                             -100, 100),
        lensBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(ApertureCurvature, tr("Blade Curvature"),
                             tr("Positive values make the shape more round. Negative values make the shape more "
                                "star-like."),
                             -100, 100),
        lensBox);

    QGroupBox* highlightsBox = AddStandardGroupBoxToStandardTabPage(tr("Highlights"), lensPage);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(HighlightThreshold, tr("Threshold"), tr("Higher thresholds cause more pixels to be brightened."),
                             0, 100),
        highlightsBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(HighlightBoost, tr("Boost Amount"), tr("Brighten highlights by this amount."), 0, 100),
        highlightsBox);

    QGroupBox* grainBox = AddStandardGroupBoxToStandardTabPage(tr("Grain Matching"), lensPage);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(GrainStrength, tr("Strength"),
                             tr("Strength of the grain to be added to the blurred areas. Adjust this slider so that the "
                                "grain strength matches that of the non-blurred areas."),
                             0, 100),
        grainBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(GrainSize, tr("Size"),
                             tr("Adjust the grain size until it matches the grain in the non-blurred areas."), 0, 100),
        grainBox);

    // --- "Vignette" ---
    QWidget* vignettePage = AddStandardTabPage(tr("Vignette"));
    auto* shape = new RadioGroupControl(
        VignetteShape, tr("Shape"),
        tr("The vignette can follow the Vorlen region, a natural lens shape or a custom region."), 1, 3);
    // The stored value steers the rest of the page in UpdateUIState. VignetteNatural enables Size,
    // Roundness and Feather, VignetteCustomRegions enables the region editor, and
    // VignetteFollowsRegions enables none of these but shows the blur editor on this tab.
    shape->AddPair(VignetteFollowsRegions, tr("Vorlen Region"));
    shape->AddPair(VignetteNatural, tr("Natural"));
    shape->AddPair(VignetteCustomRegions, tr("Custom Region"));
    AddParameterControlToStandardTabPage(shape, vignettePage);

    QGroupBox* styleBox = AddStandardGroupBoxToStandardTabPage(tr("Style"), vignettePage);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(VignetteColorIntensity, tr("Amount"),
                             tr("Positive values make the vignette brighter. Negative values make the vignette darker."),
                             -100, 100),
        styleBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(VignetteDesaturation, tr("Bleach"), tr("Remove the color in the vignette area."), 0, 100),
        styleBox);

    QGroupBox* naturalBox = AddStandardGroupBoxToStandardTabPage(tr("Natural"), vignettePage);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(VignetteSize, tr("Size"), tr("Change the size of the vignette."), 0, 100), naturalBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(VignetteRoundness, tr("Roundness"),
                             tr("Positive values make the vignette more round. Negative values make the vignette "
                                "follow the rectangular shape of the image."),
                             -100, 100),
        naturalBox);
    AddParameterControlToStandardGroupBox(
        new IntSliderControl(VignetteFeather, tr("Feather"), tr("Soften the vignette edge."), 0, 100), naturalBox);

    QGroupBox* customBox = AddStandardGroupBoxToStandardTabPage(tr("Custom Region"), vignettePage);
    // The null pointer stands where the focus editor gets its "Invert Selection" checkbox: the
    // vignette regions have no such option.
    vignetteRegionsControl = new InPreviewRegionsControl(VignetteRegions, this, QColor(180, 205, 255, 255), nullptr,
                                                         PreviewDisplayMode, PreviewNormal, PreviewVignetteMap);
    AddInPreviewParameterControlToStandardGroupBox(vignetteRegionsControl, customBox);
    connect(vignetteRegionsControl, &InPreviewRegionsControl::ActionExecuted, this, &FilterDialog::setInPreviewTool);
}

// The new value in the second argument is ignored and read from the filter instead, so the
// parameter must already be stored when this is called. A key without dependent controls does
// nothing.
void VorlenDialog::UpdateUIState(int key, QVariant)
{
    // The lookup yields null for a key without a control and adds no entry to the map, so a case
    // may name a control that has not been created.
    const auto enable = [this](int controlKey, bool enabled) {
        if (ParameterControl* control = controls.value(controlKey, nullptr))
            control->setEnabled(enabled);
    };

    switch (key) {
    case ApertureShape: {
        const QString shape = CurrentText(ApertureShape);
        const bool builtIn = KernelControl::IsInternalShape(shape);
        // A circle looks the same at any angle, so only there is rotation pointless. With hearts,
        // rotation stays enabled and curvature is off; with a shape that IsInternalShape rejects,
        // rotation stays enabled while Creamy and curvature are both off.
        enable(ApertureRotation, shape != KernelControl::CircleID);
        enable(Creamy, builtIn);
        enable(ApertureCurvature, builtIn && shape != KernelControl::CircleID && shape != KernelControl::HeartsID);
        break;
    }
    // The slot is called by name through the meta-object system: renaming it or changing its
    // argument types still compiles here, but the call then fails at run time. The direct
    // connection runs it before invokeMethod returns.
    case ApertureCurvature:
    case Creamy:
    case ApertureRotation:
        // The aperture picture is drawn from these: hand the unchanged shape
        // to the shape control again so that it redraws.
        if (ParameterControl* shapeControl = controls.value(ApertureShape, nullptr))
            QMetaObject::invokeMethod(shapeControl, "SetValueWithKey", Qt::DirectConnection, Q_ARG(int, ApertureShape),
                                      Q_ARG(QVariant, QVariant(CurrentText(ApertureShape))));
        break;
    case Amount:
        // Grain is meant for the blurred areas, and an amount of 0 leaves none.
        enable(GrainStrength, CurrentInt(Amount) != 0);
        enable(GrainSize, CurrentInt(Amount) != 0);
        break;
    case InvertedSelection: {
        // This depends on the host's selection, not on the parameter's value. Without a filter, a
        // host or a selection the checkbox is disabled.
        IHostAdapter* host = pGenFilter ? pGenFilter->host : nullptr;
        enable(InvertedSelection, host && host->SelectionExists());
        break;
    }
    case Zoom:
        // Twist bends the zooming motion, so it has nothing to act on at a zoom of 0.
        enable(Twist, CurrentInt(Zoom) != 0);
        break;
    case VignetteShape: {
        const int shape = CurrentInt(VignetteShape);
        enable(VignetteRegions, shape == VignetteCustomRegions);
        enable(VignetteSize, shape == VignetteNatural);
        enable(VignetteRoundness, shape == VignetteNatural);
        enable(VignetteFeather, shape == VignetteNatural);
        // These two shapes are drawn as regions, so they call for the preview tool. The natural
        // shape leaves the current tool alone.
        if (shape == VignetteCustomRegions || shape == VignetteFollowsRegions)
            setInPreviewTool();
        // Comes after the tool call because it reads currentTool. It is needed for the natural
        // shape too, where it hides both editors on the "Vignette" tab.
        ManageinPreviewControlVisibility();
        break;
    }
    default:
        break;
    }
}

// Must run again whenever the tool, the tab or the vignette shape changes, since the result
// depends on all three. At most one editor is visible, because the two conditions exclude each
// other.
void VorlenDialog::ManageinPreviewControlVisibility()
{
    const int tab = GetCurrentTab();
    const int shape = CurrentInt(VignetteShape);
    bool blurVisible = false;
    bool vignetteVisible = false;
    if (currentTool == kInPreviewTool) {
        // On tab 0 or 1 the blur editor shows whatever the shape is. On tab 2
        // VignetteFollowsRegions shows the blur editor, VignetteCustomRegions the vignette editor
        // and VignetteNatural neither.
        blurVisible = tab != kVignetteTab || shape == VignetteFollowsRegions;
        vignetteVisible = tab == kVignetteTab && shape == VignetteCustomRegions;
    }

    const struct
    {
        InPreviewRegionsControl* editor;
        bool visible;
    } editors[] = {{blurRegionsControl, blurVisible}, {vignetteRegionsControl, vignetteVisible}};
    for (auto const& e : editors) {
        if (!e.editor)
            continue;
        e.editor->SetVisible(e.visible);
        // Its keys work while it has the focus; on "Settings" the settings
        // lists keep theirs.
        if (!e.visible)
            e.editor->clearFocus();
        else if (tab != kSettingsTab)
            e.editor->setFocus();
    }
    // Called once after the loop, so the preview is updated when both editors have their final
    // visibility.
    UpdatePreview();
}

// Has to run before GeneralFilter is asked for a dialog. Filter index 0 gets the dialog with the
// two extra tabs, any other index the plain FilterDialog.
void InstallVorlenDialogFactory()
{
    GeneralFilter::SetFilterDialogFactory(
        [](QWidget* parent, int filterIndex) -> boost::shared_ptr<QDialog> {
            if (filterIndex == 0)
                return boost::make_shared<VorlenDialog>(parent);
            return boost::make_shared<FilterDialog>(parent);
        },
        [](QDialog& dialog) {
            // Init runs on the finished object, where virtual calls reach VorlenDialog's
            // overrides; from the FilterDialog constructor they would not. The cast gives null for
            // a dialog of another class, which is left as it is.
            if (auto* filterDialog = qobject_cast<FilterDialog*>(&dialog))
                filterDialog->Init();
        });
}
