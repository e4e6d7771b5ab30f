/*
 * Registers the filter's parameters, fills in their defaults, reads settings and creates the
 * filter object. The kParameters table drives registration only, while InitializeParameters sets
 * the values one by one, so a new key has to be entered in both. Settings read from text go
 * through the base class first and are then converted in place. Transform plans are loaded when a
 * filter is built and saved when it is destroyed, which carries them from one filter to the next.
 */
#include "vorlen/Vorlen.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <QMetaType>

#include "filter/GeneralFilter.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "image/regions/FocusRegions.h"
#include "image/color/MVColor.h"
#include "image/system/NumericFunctions.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "vorlen/fft/TransformPlanStore.h"
#include "vorlen/EarlierReleaseSettings.h"
#include "vorlen/VorlenParameters.h"

namespace {

// One row of the registration table. The type given here should agree with the type of the default
// that InitializeParameters stores under the same key.
struct ParameterRow
{
    int key;
    int type; // a QMetaType id
    const char* name;
};

// Registration order.
const ParameterRow kParameters[] = {
    {VorlenKeys::Amount, QMetaType::Int, "Vorlen Amount"},
    {VorlenKeys::ApertureShape, QMetaType::QString, "Aperture Shape"},
    {VorlenKeys::Creamy, QMetaType::Int, "Creamy"},
    {VorlenKeys::ApertureRotation, QMetaType::Int, "Aperture Rotation"},
    {VorlenKeys::Twist, QMetaType::Int, "Twist"},
    {VorlenKeys::ApertureCurvature, QMetaType::Int, "Aperture Curvature"},
    {VorlenKeys::InvertedSelection, QMetaType::Bool, "Inverted Selection"},
    {VorlenKeys::PreviewDisplayMode, QMetaType::Int, "Preview Display Mode"},
    {VorlenKeys::SharpenSelectionEdge, QMetaType::Int, "Sharpen Selection Edge"},
    {VorlenKeys::SmoothBlending, QMetaType::Int, "Smooth Blending"},
    {VorlenKeys::UseVorlen1Kernels, QMetaType::Bool, "Use Vorlen 1 Kernels"},
    {VorlenKeys::Zoom, QMetaType::Int, "Zoom"},
    {VorlenKeys::HighlightThreshold, QMetaType::Int, "Highlight Selection Threshold"},
    {VorlenKeys::HighlightBoost, QMetaType::Int, "Highlight Boost Amount"},
    {VorlenKeys::GrainStrength, QMetaType::Int, "Grain Strength"},
    {VorlenKeys::GrainSize, QMetaType::Int, "Grain Size"},
    {VorlenKeys::BlurRegions, QMetaType::QString, "Blur In-Preview Regions"},
    {VorlenKeys::VignetteShape, QMetaType::Int, "Vignette Shape"},
    {VorlenKeys::VignetteRegions, QMetaType::QString, "Vignette In-Preview Regions"},
    {VorlenKeys::VignetteSize, QMetaType::Int, "Vignette Size"},
    {VorlenKeys::VignetteRoundness, QMetaType::Int, "Vignette Roundness"},
    {VorlenKeys::VignetteFeather, QMetaType::Int, "Vignette Feather"},
    {VorlenKeys::VignetteStyle, QMetaType::Int, "Vignette Style"},
    {VorlenKeys::VignetteColor, QMetaType::QString, "Vignette Color"},
    {VorlenKeys::VignetteColorIntensity, QMetaType::Int, "Vignette Color Intensity"},
    {VorlenKeys::VignetteDesaturation, QMetaType::Int, "Vignette Desaturation Amount"},
    {VorlenKeys::VignetteHighlightRecovery, QMetaType::Int, "Vignette Highlight Recovery Amount"},
};

} // namespace

// Each pipeline receives this filter as a Filter pointer while the object is still under
// construction; the base part is complete by then, but the pipelines declared later are not.
Vorlen::Vorlen() : pipeline8(this), pipeline16(this), pipeline32(this)
{
    TransformPlanStore::Load(TransformPlanStore::DefaultPath());
}

Vorlen::~Vorlen()
{
    // The plans this filter's renders made serve the next process too.
    try {
        // A destructor is noexcept by default, so an exception leaving it would end the process. A
        // failed save therefore only loses the plans.
        TransformPlanStore::Save(TransformPlanStore::DefaultPath());
    } catch (...) {
    }
}

QString Vorlen::DefaultRegionsText()
{
    // The text comes from a real region object, so the default has the same format as any other
    // regions text that class writes.
    MultipleRegions regions;
    regions.AddRegion(kRegionTypeRadial);
    return regions.GetValueAsText();
}

void Vorlen::RegisterParameterTypes()
{
    // The registry is one shared object that outlives this filter, so registration may meet
    // entries from an earlier call. The contains test below keeps the unsaved list free of
    // duplicates in that case.
    ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    for (ParameterRow const& row : kParameters) {
        registry.AddParameter(row.key, row.type, QString::fromLatin1(row.name));
        // The display mode belongs to the dialog alone: never saved, never
        // handed to a host.
        if (row.key == VorlenKeys::PreviewDisplayMode && !registry.unsavedKeys.contains(row.key))
            registry.unsavedKeys.append(row.key);
    }
    RegisterFrameworkParameterTypes();
}

void Vorlen::InitializeParameters(FilterParameters& parameters)
{
    // The order matters: clearing drops keys left from earlier use, the base class then adds its
    // own defaults, and the values set after that call win over them.
    parameters.Clear();
    Filter::InitializeParameters(parameters);
    parameters.SetParameter(ParameterKeys::NewLayer, false);

    // Blur and vignette start from the same regions text, stored under two separate keys, so
    // changing one later leaves the other as it was.
    const QString regions = DefaultRegionsText();
    const QString white = MVColor().SetRGB(255, 255, 255).GetComponentsAsText();
    using namespace VorlenKeys;
    parameters.SetParameter(Amount, 20);
    parameters.SetParameter(ApertureShape, QStringLiteral("Internal&Circle"));
    parameters.SetParameter(Creamy, 10);
    parameters.SetParameter(ApertureRotation, 0);
    parameters.SetParameter(Twist, 0);
    parameters.SetParameter(ApertureCurvature, 0);
    parameters.SetParameter(InvertedSelection, false);
    // The enumerated parameters hold four-character codes as Ints, not positions in a list, and
    // have no entry in the range table, so they are never clamped.
    parameters.SetParameter(PreviewDisplayMode, VorlenValues::PreviewNormal);
    parameters.SetParameter(SharpenSelectionEdge, 100);
    parameters.SetParameter(SmoothBlending, 20);
    parameters.SetParameter(UseVorlen1Kernels, false);
    parameters.SetParameter(Zoom, 0);
    parameters.SetParameter(HighlightThreshold, 20);
    parameters.SetParameter(HighlightBoost, 0);
    parameters.SetParameter(GrainStrength, 0);
    parameters.SetParameter(GrainSize, 0);
    parameters.SetParameter(BlurRegions, regions);
    parameters.SetParameter(VignetteShape, VorlenValues::VignetteFollowsRegions);
    parameters.SetParameter(VignetteRegions, regions);
    parameters.SetParameter(VignetteSize, 90);
    parameters.SetParameter(VignetteRoundness, 80);
    parameters.SetParameter(VignetteFeather, 50);
    parameters.SetParameter(VignetteStyle, VorlenValues::VignetteStyleDefault);
    parameters.SetParameter(VignetteColor, white);
    // With intensity and desaturation both 0, the vignette stage reports its smaller progress
    // figure, 0.02.
    parameters.SetParameter(VignetteColorIntensity, 0);
    parameters.SetParameter(VignetteDesaturation, 0);
    parameters.SetParameter(VignetteHighlightRecovery, 0);
}

void Vorlen::OutputAreaDesired(IntRect const& request, FilterParameters const&, IntRect& out)
{
    // The sums are made in 64 bits and then brought back to int. A request from 0 to 100 becomes
    // -1000000 to 1000100, while a left edge of -2147000000 would pass the int minimum and stops
    // there instead of wrapping round to a positive number.
    constexpr int64_t grow = 1000000;
    out = IntRect(Saturated(int64_t(request.left) - grow), Saturated(int64_t(request.top) - grow),
                  Saturated(int64_t(request.right) + grow), Saturated(int64_t(request.bottom) + grow));
}

bool Vorlen::UpdateSetting(QString const& settingText, FilterParametersMap& map, QString& errors)
{
    // The conversion runs only after the base class has read the text successfully. On failure the
    // caller gets false with the map left unconverted, so its contents should not be taken as
    // current values.
    if (!Filter::UpdateSetting(settingText, map, errors))
        return false;
    ConvertEarlierReleaseValues(map);
    return true;
}

QString Vorlen::GetPreviousUserSettingPath()
{
    // The application object can be null; an empty folder is then passed on in place of the user's
    // data path.
    BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    return EarlierReleaseUserSettingPath(application ? application->GetUserApplicationDataPath() : QString(),
                                         GetInternalFilterName());
}

void InstallVorlenFilterFactory()
{
    // The lambda captures nothing, so it stays valid for as long as the factory is installed. Each
    // call makes a new Vorlen with its own three pipelines, owned by the returned pointer.
    GeneralFilter::SetFilterFactory([](int filterIndex) -> boost::shared_ptr<Filter> {
        // An unknown index throws instead of returning null, so callers that pass other indexes
        // have to expect the exception.
        if (filterIndex != 0)
            throw std::invalid_argument("no filter with this index");
        return boost::shared_ptr<Filter>(new Vorlen);
    });
}
