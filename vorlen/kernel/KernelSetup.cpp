/*
 * Turns the aperture id and slider values into a configured KernelGenerator. The id is looked up
 * in a fixed table, the sliders are scaled to fractions and radians, and one of three descriptor
 * types (ellipse, quadratic curves or polygon) goes to the generator. GenerateKernelsConvenience
 * runs that step first and then adds the focus levels, scaled by FocusLevelScale.
 */
#include "vorlen/kernel/KernelSetup.h"

#include <boost/make_shared.hpp>
#include <cmath>

#include "filter/base/FourCC.h"
#include "vorlen/VorlenParameters.h"

namespace {

struct ApertureEntry
{
    // An address, so the string is first read at lookup and need not be constructed before the
    // table.
    QString const* id;
    int shapeClass;
    int blades;
};

// The shape classes: the circle, the heart and the bladed shapes by count.
constexpr int kCircle = FourCC("VLci");
constexpr int kHeart = FourCC("VLhe");

// The circle's 10 blades count only with the earlier kernels, where it is built as a regular
// curved aperture; the heart's branch uses no blade count.
ApertureEntry const kApertures[] = {
    { &KernelSetup::CircleID, kCircle, 10 },          { &KernelSetup::HeartsID, kHeart, 0 },
    { &KernelSetup::Blades3ID, FourCC("VL03"), 3 },   { &KernelSetup::Blades4ID, FourCC("VL04"), 4 },
    { &KernelSetup::Blades5ID, FourCC("VL05"), 5 },   { &KernelSetup::Blades6ID, FourCC("VL06"), 6 },
    { &KernelSetup::Blades7ID, FourCC("VL07"), 7 },   { &KernelSetup::Blades8ID, FourCC("VL08"), 8 },
    { &KernelSetup::Blades9ID, FourCC("VL09"), 9 },   { &KernelSetup::Blades10ID, FourCC("VL10"), 10 },
    { &KernelSetup::Blades11ID, FourCC("VL11"), 11 },
};

} // namespace

void KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(QString const& id,
                                                                          FilterParameters const& parameters,
                                                                          float maxRadius, KernelGenerator& generator)
{
    int shapeClass = kCircle;
    int blades = 10;
    for (ApertureEntry const& entry : kApertures)
        if (*entry.id == id) {
            shapeClass = entry.shapeClass;
            blades = entry.blades;
            break;
        }
    // The circle ignores the curvature slider and keeps 1, the value a slider at 100 gives.
    float curvature = 1.0f;
    if (shapeClass != kCircle)
        curvature = float(GetVorlenInt(parameters, VorlenKeys::ApertureCurvature)) * 0.01f;

    // Degrees, clamped to one turn here (not wrapped as the getter would).
    float rotation = float(double(parameters.GetParameter<int>(VorlenKeys::ApertureRotation)) * 0.017453292);
    // 90 degrees gives about 1.571, -90 gives 0, and 400 (about 6.98) gives 6.2831855.
    if (rotation < 0.0f)
        rotation = 0.0f;
    else if (rotation > 6.2831855f)
        rotation = 6.2831855f;

    const float creamy = float(GetVorlenInt(parameters, VorlenKeys::Creamy)) * 0.01f;
    const float stretch =
        KernelGenerator::ComputeMaxStretchFactorFromSliderValue(float(GetVorlenInt(parameters, VorlenKeys::Zoom)));
    const bool earlierStyle = parameters.GetParameter<bool>(VorlenKeys::UseVorlen1Kernels);

    float edgeSoftness = 0, hollowSize = 0, hollowStrength = 0;
    // The sign of Creamy picks the effect, so softness and hollow are never both set: 40 gives
    // softness 0.4, -30 gives hollow size and strength 0.3 each.
    if (creamy >= 0.0f) {
        edgeSoftness = creamy;
    } else {
        hollowSize = std::fabs(creamy);
        hollowStrength = std::fabs(creamy);
    }

    boost::shared_ptr<KernelShapeDescriptor> shape;
    // The order of the tests matters: the heart is caught before the curvature test, so neither
    // curvature nor the earlier kernels change its shape. A bladed shape at curvature 50 (0.5)
    // gets curves, at 5 (0.05) a polygon, unless the earlier kernels are on.
    if (shapeClass == kCircle && !earlierStyle) {
        shape = boost::make_shared<KernelShapeDescriptorUsingEllipse>();
    } else if (shapeClass == kHeart) {
        QuadraticBezierConnectedCurveList curves;
        KernelGenerator::ConstructHeartShapedApertureCurveSegments(curves, rotation);
        shape = boost::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(curves);
    } else if (curvature > 0.1f || earlierStyle) {
        QuadraticBezierConnectedCurveList curves;
        KernelGenerator::ConstructRegularApertureCurveSegments(curves, blades, rotation, curvature);
        shape = boost::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(curves);
    } else {
        MVPolygon<float> polygon;
        KernelGenerator::ConstructRegularPolygon(polygon, blades, rotation, curvature);
        shape = boost::make_shared<KernelShapeDescriptorUsingPolygon>(polygon);
    }
    generator.InitializeWithKernelShapeDescriptor(shape, edgeSoftness, hollowSize, hollowStrength, maxRadius, stretch);
}

float FocusLevelScale(FilterParameters const& parameters)
{
    const float zoom = float(GetVorlenInt(parameters, VorlenKeys::Zoom));
    const float amount = float(GetVorlenInt(parameters, VorlenKeys::Amount));
    const float stretch = KernelGenerator::ComputeMaxStretchFactorFromSliderValue(zoom);
    // Amount 40 and Zoom 50 with a stretch of 4 give 0.4 * 0.5 * 2 + 1 = 1.4; either slider at 0
    // gives 1.
    return amount * 0.01f * zoom * 0.01f * std::sqrt(stretch) + 1.0f;
}

void GenerateKernelsConvenience(FilterParameters const& parameters, float maxRadius,
                                SingleChannelImage<float> const& focusMap, KernelGenerator& generator)
{
    const QString id = parameters.GetParameter<QString>(VorlenKeys::ApertureShape);
    KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(id, parameters, maxRadius, generator);
    // Must follow the call above, which empties the focus levels.
    generator.InitializeFocusArray(focusMap, FocusLevelScale(parameters));
}
