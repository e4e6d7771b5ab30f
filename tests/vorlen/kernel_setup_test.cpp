/*
 * Checks how aperture parameters become a kernel shape, edge settings and a list of focus levels.
 * The helpers turn a small aperture record into filter parameters, run the setup on a generator
 * and give a typed view of the resulting shape. The first two tests go through that path, while
 * the last one passes parameters and a focus map to the convenience call and compares its levels
 * with a list computed directly.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "filter/base/FourCC.h"
#include "vorlen/kernel/KernelSetup.h"

namespace {

// The point of a quadratic piece at parameter 0.5.
Vector2<double> MiddleOf(QuadraticBezierCurve const& piece)
{
    // Weights of a quadratic Bezier at t = 0.5: (1-t)^2 = 0.25, 2t(1-t) = 0.5, t^2 = 0.25.
    auto const& p = piece.controlPoints;
    return p[0] * 0.25 + p[1] * 0.5 + p[2] * 0.25;
}

// The tests fill this by position, so reordering the fields would silently change what the integer
// cases mean. Trailing fields left out keep the defaults below.
struct Aperture
{
    QString id;
    int curvature = 0;
    int rotation = 0;
    int creamy = 0;
    int zoom = 0;
    bool earlierStyle = false;
};

// Writes every field, including those still at zero, so a missing key is not covered by going
// through here; the bare generator further down covers that.
FilterParameters ParametersOf(Aperture const& a)
{
    FilterParameters p;
    p.SetParameter(FourCC("VLas"), a.id);
    p.SetParameter(FourCC("VLbc"), a.curvature);
    p.SetParameter(FourCC("VLro"), a.rotation);
    p.SetParameter(FourCC("VLcr"), a.creamy);
    p.SetParameter(FourCC("VLsf"), a.zoom);
    p.SetParameter(FourCC("VLqb"), a.earlierStyle);
    return p;
}

KernelGenerator Configured(Aperture const& a, float radius = 10)
{
    KernelGenerator g;
    // A leftover entry put in before the setup, so that a test can see the setup empty the list.
    g.focusArray.push_back({ 3, 0.5f });
    KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(a.id, ParametersOf(a), radius, g);
    return g;
}

// The kind tag is checked before the static_cast, which does no check itself. The result points
// into the shape held by g, so g has to outlive it; null means another kind or no shape.
KernelShapeDescriptorUsingPolygon const* AsPolygon(KernelGenerator const& g)
{
    return g.shape && g.shape->kind == KernelShapeDescriptor::Polygon
               ? static_cast<KernelShapeDescriptorUsingPolygon const*>(g.shape.get())
               : nullptr;
}

KernelShapeDescriptorUsingQuadraticBezierCurve const* AsCurves(KernelGenerator const& g)
{
    return g.shape && g.shape->kind == KernelShapeDescriptor::QuadraticBezierOutline
               ? static_cast<KernelShapeDescriptorUsingQuadraticBezierCurve const*>(g.shape.get())
               : nullptr;
}

} // namespace

TEST(KernelSetup, ShapeIdsAndCurvature)
{
    // Polygons are expected to have 2n + 1 points for n blades (6 gives 13, 7 gives 15), curve
    // outlines one piece per blade. Curvatures 10 and 11 pin the switch from polygon to curves; a
    // negative curvature stays a polygon, and the earlier style gives curves even at 0.
    struct Case
    {
        Aperture aperture;
        int kind;
        int pieces; // polygon points or curve pieces; 0 for the ellipse
    } cases[] = {
        { { KernelSetup::CircleID }, KernelShapeDescriptor::Ellipse, 0 },
        { { KernelSetup::CircleID, 50, 0, 0, 0, true }, KernelShapeDescriptor::QuadraticBezierOutline, 10 },
        { { KernelSetup::HeartsID }, KernelShapeDescriptor::QuadraticBezierOutline, 8 },
        { { KernelSetup::HeartsID, -40, 0, 0, 0, true }, KernelShapeDescriptor::QuadraticBezierOutline, 8 },
        { { KernelSetup::Blades6ID, 10 }, KernelShapeDescriptor::Polygon, 13 },
        { { KernelSetup::Blades6ID, 11 }, KernelShapeDescriptor::QuadraticBezierOutline, 6 },
        { { KernelSetup::Blades6ID, -60 }, KernelShapeDescriptor::Polygon, 13 },
        { { KernelSetup::Blades6ID, 0, 0, 0, 0, true }, KernelShapeDescriptor::QuadraticBezierOutline, 6 },
        { { KernelSetup::Blades3ID }, KernelShapeDescriptor::Polygon, 7 },
        { { KernelSetup::Blades11ID, 100 }, KernelShapeDescriptor::QuadraticBezierOutline, 11 },
        { { QStringLiteral("Internal&7 Blades"), 0 }, KernelShapeDescriptor::Polygon, 15 },
        { { QStringLiteral("Internal&10 Blades"), 0 }, KernelShapeDescriptor::Polygon, 21 },
        // Anything else is the circle: a blade count of 12, the bare word,
        // another case, the empty text.
        { { QStringLiteral("Internal&12 Blades"), 50 }, KernelShapeDescriptor::Ellipse, 0 },
        { { QStringLiteral("Circle") }, KernelShapeDescriptor::Ellipse, 0 },
        { { QStringLiteral("internal&heart") }, KernelShapeDescriptor::Ellipse, 0 },
        { { QString() }, KernelShapeDescriptor::Ellipse, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.aperture.id.toStdString() + " curvature " + std::to_string(c.aperture.curvature));
        KernelGenerator g = Configured(c.aperture);
        // A failure here leaves the whole test, not just this case, since the next line
        // dereferences the shape.
        ASSERT_TRUE(g.shape);
        EXPECT_EQ(g.shape->kind, c.kind);
        EXPECT_TRUE(g.focusArray.empty());
        // An ellipse enters neither branch, so its piece count of 0 is not compared.
        if (auto polygon = AsPolygon(g)) {
            EXPECT_EQ(int(polygon->outline.points.size()), c.pieces);
        }
        if (auto curves = AsCurves(g)) {
            EXPECT_EQ(int(curves->outline.curves.size()), c.pieces);
        }
    }

    // The circle in the earlier style is ten rounded blades of curvature 1:
    // the middles of their edges lie on the unit circle.
    KernelGenerator earlier = Configured({ KernelSetup::CircleID, -70, 0, 0, 0, true });
    // The generator is a named variable because the loop walks curves it owns; a temporary could
    // be gone before the first piece is read.
    for (auto const& piece : AsCurves(earlier)->outline.curves)
        EXPECT_NEAR(MiddleOf(piece).Length(), 1.0, 1e-9);
}

TEST(KernelSetup, RotationCreamyAndZoom)
{
    struct Case
    {
        // Degrees, expected to be clamped to 0..360 rather than wrapped: 400 must give cos = 1,
        // where wrapping to 40 would give about 0.77. Likewise -30 must act as 0.
        int rotation;
        double angle;
    } rotations[] = { { 0, 0 }, { 90, M_PI / 2 }, { 400, 2 * M_PI }, { -30, 0 }, { 360, 2 * M_PI } };
    for (Case c : rotations) {
        KernelGenerator g = Configured({ KernelSetup::Blades3ID, 0, c.rotation });
        Vector2<float> first = AsPolygon(g)->outline.points[0];
        EXPECT_NEAR(first.x, std::cos(c.angle), 1e-5) << c.rotation;
        EXPECT_NEAR(first.y, std::sin(c.angle), 1e-5) << c.rotation;
    }

    // The sign picks the effect: -40 gives hollow size and strength 0.4 with no softness, +40
    // gives softness 0.4 with no hollow.
    KernelGenerator hollow = Configured({ KernelSetup::CircleID, 0, 0, -40 });
    EXPECT_EQ(hollow.edgeSoftness, 0.0f);
    EXPECT_FLOAT_EQ(hollow.hollowSize, 0.4f);
    EXPECT_FLOAT_EQ(hollow.hollowStrength, 0.4f);
    KernelGenerator soft = Configured({ KernelSetup::CircleID, 0, 0, 40 });
    EXPECT_FLOAT_EQ(soft.edgeSoftness, 0.4f);
    EXPECT_EQ(soft.hollowSize, 0.0f);
    EXPECT_EQ(soft.hollowStrength, 0.0f);

    // Zoom 100 stretches to 5 and zoom 0 leaves 1; the radius argument arrives unchanged as
    // maxRadius.
    KernelGenerator zoomed = Configured({ KernelSetup::HeartsID, 0, 0, 0, 100 }, 33);
    EXPECT_EQ(zoomed.maxStretch, 5.0f);
    EXPECT_EQ(zoomed.maxRadius, 33.0f);
    EXPECT_EQ(Configured({ KernelSetup::HeartsID }).maxStretch, 1.0f);

    // Missing parameters read as their empty values: the circle, no stretch.
    KernelGenerator bare;
    KernelSetup::InitializeKernelGeneratorForInternallyGeneratedKernels(QString(), FilterParameters(), 5, bare);
    EXPECT_EQ(bare.shape->kind, KernelShapeDescriptor::Ellipse);
    EXPECT_EQ(bare.maxStretch, 1.0f);
    EXPECT_EQ(bare.edgeSoftness, 0.0f);
}

TEST(KernelSetup, GenerateKernelsConvenienceUsesTheApertureAndAFinerLevelScale)
{
    // A gradient of focus values: the level count grows with the level scale.
    SingleChannelImage<float> map(IntRect(0, 0, 200, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 200; ++x)
            *map.PixelAt(x, y) = float(x) / 199.0f;

    // Curvature 30 is above the polygon limit, so five blades give five curve pieces. The id
    // reaches this call through the parameters alone.
    FilterParameters p = ParametersOf({ KernelSetup::Blades5ID, 30, 10, 20, 100 });
    p.SetParameter(FourCC("VLmb"), 100);
    KernelGenerator g;
    GenerateKernelsConvenience(p, 10, map, g);
    ASSERT_TRUE(AsCurves(g));
    EXPECT_EQ(AsCurves(g)->outline.curves.size(), 5u);
    EXPECT_FLOAT_EQ(g.edgeSoftness, 0.2f);
    EXPECT_EQ(g.maxStretch, 5.0f);

    // Both percentages are 100, so the product is sqrt 5 and the scale about 3.24; over a radius
    // of 10 that is about 32.4 steps.
    const float levelScale = 100 * 0.01f * 100 * 0.01f * std::sqrt(5.0f) + 1; // 1 + sqrt 5
    std::vector<KernelGenerator::KernelDescriptor> expected;
    KernelGenerator::ComputeUsefulFocusValues(map, 10, 5, levelScale, expected);
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(g.focusArray.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g.focusArray[i].radius, expected[i].radius);
        EXPECT_EQ(g.focusArray[i].focus, expected[i].focus);
    }
    EXPECT_GT(expected.size(), 11u); // 33 bins, thin ones merged

    // Without Zoom the scale is 1: one bin per pixel of radius.
    p.SetParameter(FourCC("VLsf"), 0);
    // Reuses the filled generator, so the old levels must be replaced: appending would leave more
    // than 11.
    GenerateKernelsConvenience(p, 10, map, g);
    EXPECT_EQ(g.focusArray.size(), 11u);
    EXPECT_EQ(g.maxStretch, 1.0f);
}
