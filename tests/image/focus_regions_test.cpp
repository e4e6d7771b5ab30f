// Focus regions: the text form, list editing and the editing geometry.
#include <cmath>
#include <memory>

#include <QLocale>

#include <gtest/gtest.h>

#include "image/regions/FocusRegions.h"
#include "image/system/SpaceBarState.h"

namespace {

// 400 x 300 has the diagonal 500: a default radial region sits at (200, 150)
// with its inner ring 60 and its outer ring 140 pixels from the centre.
const IntRect kArea(0, 0, 400, 300);
constexpr double kPi = 3.14159265358979;

RadialRegion* Radial(MultipleRegions& list, int index)
{
    return dynamic_cast<RadialRegion*>(list.GetRegion(index).get());
}

MultipleRegions Parsed(QString const& text)
{
    MultipleRegions list;
    list.SetValueWithText(text);
    return list;
}

bool spaceBarDown = false;
bool QuerySpaceBar() { return spaceBarDown; }

}

TEST(FocusRegionText, WritesDefaultsOfEveryType)
{
    MultipleRegions list;
    EXPECT_EQ(list.GetValueAsText(), "0");
    EXPECT_EQ(list.activeRegion, -1);

    list.AddRegion(kRegionTypeRadial);
    EXPECT_EQ(list.GetValueAsText(), "1 0 1 0 0 0.2 0.2 0 0.4");

    MultipleRegions planar;
    planar.AddRegion(kRegionTypePlanar);
    EXPECT_EQ(planar.GetValueAsText(), "1 0 2 0 0 50 0.1 0 1");

    list.AddRegion(kRegionTypeHalfPlanar);
    EXPECT_EQ(list.activeRegion, 1);
    EXPECT_EQ(list.GetValueAsText(), "2 1 1 0 0 0.2 0.2 0 0.4 3 0 0 50 0.1 0 1");

    list.AddRegion(kRegionTypeClosedCurve);
    EXPECT_EQ(list.GetValueAsText(), "3 2 1 0 0 0.2 0.2 0 0.4 3 0 0 50 0.1 0 1 4");
}

TEST(FocusRegionText, SixSignificantDigitsWhateverTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    MultipleRegions list;
    auto* r = dynamic_cast<RadialRegion*>(list.AddRegion(kRegionTypeRadial).get());
    r->centerX = 0.123456789;
    r->centerY = -2.5e-9;
    r->radiusX = 1234567.0f;
    r->angle = -3.0f;
    EXPECT_EQ(list.GetValueAsText(), "1 0 1 0.123457 -2.5e-09 1.23457e+06 0.2 -3 0.4");
    QLocale::setDefault(previous);
}

TEST(FocusRegionText, ReadsAndWritesBack)
{
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"0", "0"},
        {"-3", "0"},
        {"", "0"},
        {"1", "0"},
        {"1 0 4", "1 0 4"},
        // An active index that names no region discards the whole list.
        {"1 5 1 0 0 0.2 0.2 0 0.4", "0"},
        {"2 -1 1 0 0 0.2 0.2 0 0.4 1 0.1 0 0.2 0.2 0 0.4", "0"},
        {"2 1 1 0.1 0 0.2 0.2 0 0.4", "0"},
        // Fewer than six values: the region keeps its defaults.
        {"1 0 1 0.1 0.2", "1 0 1 0 0 0.2 0.2 0 0.4"},
        // A planar region's length is always 50 diagonals.
        {"1 0 2 0.1 -0.2 3 0.05 0.5 0.3", "1 0 2 0.1 -0.2 50 0.05 0.5 0.3"},
        {"2 1 1 0.1 0.2 0.3 0.4 0.5 0.6 3 -0.1 0.25 50 0.05 1.5 0.3",
         "2 1 1 0.1 0.2 0.3 0.4 0.5 0.6 3 -0.1 0.25 50 0.05 1.5 0.3"},
        // Pieces after the counted regions are ignored.
        {"1 0 1 0.1 0.2 0.3 0.4 0.5 0.6 7 8 9", "1 0 1 0.1 0.2 0.3 0.4 0.5 0.6"},
        // Reading stops at an unknown type.
        {"3 0 1 0 0 0.2 0.2 0 0.4 9 1 0 0 0.2 0.2 0 0.4", "1 0 1 0 0 0.2 0.2 0 0.4"},
        {"2 0 1 0 0 0.2 0.2 0 0.4 x", "1 0 1 0 0 0.2 0.2 0 0.4"},
        // Unreadable numbers become 0; a doubled blank is an empty piece.
        {"1 0 1 a 0.1 0.2 0.3 b 0.5", "1 0 1 0 0.1 0.2 0.3 0 0.5"},
        {"1  0 1 0 0 0.2 0.2 0 0.4", "0"},
        // Non-finite values are replaced; a value beyond float range reads as 0.
        {"1 0 1 nan 0.5 inf -inf nan 1e40", "1 0 1 0 0 0.2 0.2 0 0"},
        {"1 0 2 0.5 inf 50 nan inf 0.2", "1 0 2 0 0 50 0.2 0 0.2"},
        // A count without regions gives an empty list, whatever active index follows.
        {"1 -5", "0"},
        {"3 7", "0"},
        // A huge count reserves nothing: it reads what the text holds.
        {"2147483647 0 1 0 0 0.2 0.2 0 0.4", "1 0 1 0 0 0.2 0.2 0 0.4"},
    };
    for (Case const& c : cases) {
        const MultipleRegions list = Parsed(QString::fromLatin1(c.text));
        EXPECT_EQ(list.GetValueAsText(), QString::fromLatin1(c.written)) << c.text;
        const int count = list.GetRegionCount();
        EXPECT_TRUE(count == 0 ? list.activeRegion == -1 : list.activeRegion >= 0 && list.activeRegion < count)
            << c.text;
    }
}

TEST(FocusRegionText, ReadingReplacesTheListAndKeepsTypes)
{
    MultipleRegions list;
    list.AddRegion(kRegionTypeRadial);
    list.AddRegion(kRegionTypeRadial);
    list.SetValueWithText("2 0 4 3 0.1 0.1 50 0.2 0 0.5");
    ASSERT_EQ(list.GetRegionCount(), 2);
    EXPECT_EQ(list.GetRegion(0)->GetRegionType(), kRegionTypeClosedCurve);
    EXPECT_EQ(list.GetRegion(1)->GetRegionType(), kRegionTypeHalfPlanar);
    EXPECT_FLOAT_EQ(Radial(list, 1)->radiusY, 0.2f);
    // The centre is read in single precision.
    EXPECT_EQ(Radial(list, 1)->centerX, double(0.1f));

    list.SetValueWithText("0");
    EXPECT_EQ(list.GetRegionCount(), 0);
    EXPECT_EQ(list.activeRegion, -1);
}

TEST(FocusRegionList, DeleteActiveRegionActivatesTheNextOne)
{
    MultipleRegions list;
    list.DeleteActiveRegion();
    EXPECT_EQ(list.activeRegion, -1);
    for (int type : {1, 2, 3})
        list.AddRegion(type);
    list.SetActiveRegion(1);
    list.DeleteActiveRegion();
    ASSERT_EQ(list.GetRegionCount(), 2);
    EXPECT_EQ(list.activeRegion, 1);
    EXPECT_EQ(list.GetRegion(1)->GetRegionType(), kRegionTypeHalfPlanar);
    list.DeleteActiveRegion();
    EXPECT_EQ(list.activeRegion, 0);
    list.DeleteActiveRegion();
    EXPECT_EQ(list.activeRegion, -1);
    EXPECT_EQ(list.GetRegionCount(), 0);
}

TEST(FocusRegionList, SanitizeClampsIdentifiersAndClearsHighlights)
{
    MultipleRegions list;
    auto region = list.AddRegion(kRegionTypePlanar);
    auto* planar = dynamic_cast<PlanarRegion*>(region.get());
    planar->paintHighlightIdentifier = 12;
    planar->dragHandle = -3;
    planar->regionType = 7;
    planar->radiusX = 2;
    list.Sanitize();
    EXPECT_EQ(planar->paintHighlightIdentifier, 8);
    EXPECT_EQ(planar->dragHandle, 0);
    EXPECT_EQ(planar->GetRegionType(), kRegionTypePlanar);
    EXPECT_EQ(planar->radiusX, 50.0f);
    list.ClearPaintHighlightIdentifier();
    EXPECT_EQ(planar->paintHighlightIdentifier, 0);

    // A clone of a region is independent of it and carries its values.
    planar->centerX = 0.3;
    std::unique_ptr<SingleRegion> copy(planar->Clone());
    planar->centerX = 0;
    EXPECT_EQ(dynamic_cast<RadialRegion*>(copy.get())->centerX, 0.3);
}

TEST(FocusRegionGeometry, CentreAndDirection)
{
    RadialRegion r;
    EXPECT_EQ(r.GetRegionCenterInImageCoordinates(kArea), QPointF(200, 150));
    r.SetRegionCenterInImageCoordinates(QPointF(300, 50), kArea);
    EXPECT_NEAR(r.centerX, 0.2, 1e-7);
    EXPECT_NEAR(r.centerY, -0.2, 1e-7);
    EXPECT_NEAR(r.GetRegionCenterInImageCoordinates(kArea).x(), 300, 1e-4);
    r.Reset();
    EXPECT_NEAR(r.ComputeDirectionAtPoint(QPointF(300, 150), kArea), 0, 1e-6);
    EXPECT_NEAR(r.ComputeDirectionAtPoint(QPointF(200, 50), kArea), -kPi / 2, 1e-6);
    EXPECT_NEAR(r.ComputeDirectionAtPoint(QPointF(100, 150), kArea), -kPi, 1e-6);
    EXPECT_NEAR(r.ComputeDirectionAtPoint(QPointF(200, 250), kArea), -1.5 * kPi, 1e-6);
    // Turning the region by a direction puts its x axis onto that point.
    r.angle = r.ComputeDirectionAtPoint(QPointF(300, 250), kArea);
    QPainterPath inner, outer;
    QPolygonF handles;
    QPointF c;
    r.DeriveRegionElements(inner, outer, handles, c, 1, kArea);
    ASSERT_EQ(handles.size(), 4);
    EXPECT_NEAR(handles[0].x(), 200 + 60 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(handles[0].y(), 150 + 60 / std::sqrt(2.0), 1e-3);
}

TEST(FocusRegionGeometry, ControlPointsCollideWhenZoomedOut)
{
    RadialRegion r;
    EXPECT_EQ(r.AreControlPointsColliding(kArea, 1.0f), 0.0f);
    EXPECT_EQ(r.AreControlPointsColliding(kArea, 0.25f), 1.0f);
    // Handles 60 pixels out: at zoom 0.6 the limits are 50 and 66.7.
    EXPECT_NEAR(r.AreControlPointsColliding(kArea, 0.6f), 1 - (60 - 50) / (66.6667 - 50), 1e-4);
    // No zoom known: the limits are 30 and 40 pixels.
    EXPECT_EQ(r.AreControlPointsColliding(kArea, 0.0f), 0.0f);
}

TEST(FocusRegionGeometry, RadialHitTestAtZoomOneAndQuarter)
{
    RadialRegion r;
    const double inner45 = 60 / std::sqrt(2.0);
    struct Case {
        QPointF point;
        bool active;
        float zoom;
        int handle;
    };
    const Case cases[] = {
        // Zoom 1: handles 60 pixels out, tolerance 20.
        {{275, 150}, true, 1, kRegionHandleAxisPlusX},
        {{200, 71}, true, 1, kRegionHandleAxisMinusY},
        {{141, 150}, true, 1, kRegionHandleAxisMinusX},
        {{200, 229}, true, 1, kRegionHandleAxisPlusY},
        {{200 + inner45, 150 + inner45}, true, 1, kRegionHandleInnerEdge},
        {{340, 150}, true, 1, kRegionHandleOuterEdge},
        {{200, 150}, true, 1, kRegionHandleBody},
        {{200, 10}, true, 1, kRegionHandleOuterEdge},
        {{395, 150}, true, 1, kRegionHandleNone},
        {{210, 150}, false, 1, kRegionHandleInactiveCenter},
        {{221, 150}, false, 1, kRegionHandleNone},
        // Zoom 0.25: tolerance 80 and the handles crowd together, so a click
        // on a handle falls through to the rings and the body.
        {{260, 150}, true, 0.25f, kRegionHandleInnerEdge},
        {{200, 150}, true, 0.25f, kRegionHandleBody},
        {{340, 150}, true, 0.25f, kRegionHandleOuterEdge},
        {{270, 150}, false, 0.25f, kRegionHandleInactiveCenter},
        {{390, 150}, true, 0.25f, kRegionHandleNone},
    };
    for (Case const& c : cases)
        EXPECT_EQ(r.HitTest(c.point, c.active, kArea, c.zoom), c.handle)
            << c.point.x() << "," << c.point.y() << " zoom " << c.zoom;

    // A turned region turns its handles with it.
    r.angle = float(kPi / 2);
    EXPECT_EQ(r.HitTest(QPointF(200, 210), true, kArea, 1), kRegionHandleAxisPlusX);
}

TEST(FocusRegionGeometry, PlanarHitTest)
{
    // Half-width (1 + 1) x 0.1 x 500 = 100 pixels about the centre line y = 150.
    struct Case {
        QPointF point;
        int planar;
        int halfPlanar;
    };
    const Case cases[] = {
        {{200, 250}, kRegionHandleOuterEdge, kRegionHandleNone},
        {{200, 50}, kRegionHandleOuterEdge, kRegionHandleOuterEdge},
        {{205, 150}, kRegionHandleAxisPlusX, kRegionHandleAxisPlusX},
        {{330, 160}, kRegionHandleInnerEdge, kRegionHandleInnerEdge},
        {{330, 200}, kRegionHandleBody, kRegionHandleNone},
        {{330, 100}, kRegionHandleBody, kRegionHandleBody},
        {{330, 275}, kRegionHandleNone, kRegionHandleNone},
    };
    PlanarRegion planar(kRegionTypePlanar), half(kRegionTypeHalfPlanar);
    for (Case const& c : cases) {
        EXPECT_EQ(planar.HitTest(c.point, true, kArea, 1), c.planar) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(half.HitTest(c.point, true, kArea, 1), c.halfPlanar) << c.point.x() << "," << c.point.y();
    }
    EXPECT_EQ(planar.HitTest(QPointF(200, 165), false, kArea, 1), kRegionHandleInactiveCenter);
    EXPECT_EQ(planar.HitTest(QPointF(330, 150), false, kArea, 1), kRegionHandleNone);
}

TEST(FocusRegionGeometry, RegionIndexByPosition)
{
    MultipleRegions list;
    list.AddRegion(kRegionTypeRadial); // 0 at (200, 150)
    list.AddRegion(kRegionTypeRadial); // 1 at (250, 150)
    list.AddRegion(kRegionTypeRadial); // 2 at (150, 150)
    Radial(list, 1)->SetRegionCenterInImageCoordinates(QPointF(250, 150), kArea);
    Radial(list, 2)->SetRegionCenterInImageCoordinates(QPointF(150, 150), kArea);
    list.SetActiveRegion(0);
    int handle = -1;

    // An inactive centre inside the active region wins; the nearer one of two.
    EXPECT_EQ(list.GetRegionIndexByPosition(QPointF(240, 150), kArea, 1, handle), 1);
    EXPECT_EQ(handle, kRegionHandleInactiveCenter);
    EXPECT_EQ(list.GetRegionIndexByPosition(QPointF(166, 150), kArea, 1, handle), 2);
    // Equal distances: the earlier region in the list.
    Radial(list, 2)->SetRegionCenterInImageCoordinates(QPointF(250, 170), kArea);
    EXPECT_EQ(list.GetRegionIndexByPosition(QPointF(250, 160), kArea, 1, handle), 1);
    // Elsewhere the active region's own handles.
    EXPECT_EQ(list.GetRegionIndexByPosition(QPointF(200, 90), kArea, 1, handle), 0);
    EXPECT_EQ(handle, kRegionHandleAxisMinusY);
    EXPECT_EQ(list.GetRegionIndexByPosition(QPointF(399, 299), kArea, 1, handle), -1);
    EXPECT_EQ(handle, kRegionHandleNone);

    // With the space bar held nothing is hit.
    SpaceBarState::SetQuery(&QuerySpaceBar);
    spaceBarDown = true;
    for (QPointF p : {QPointF(240, 150), QPointF(200, 150), QPointF(200, 90)})
        EXPECT_EQ(list.GetRegionIndexByPosition(p, kArea, 1, handle), -1);
    EXPECT_EQ(PlanarRegion().HitTest(QPointF(200, 150), true, kArea, 1), kRegionHandleNone);
    spaceBarDown = false;
    EXPECT_EQ(list.GetRegionIndexByPosition(QPointF(200, 90), kArea, 1, handle), 0);
    SpaceBarState::SetQuery(nullptr);
}

TEST(FocusRegionDrag, RadialRings)
{
    struct Case {
        int handle;
        QPointF press;
        QPointF to;
        float feather;
        float radius;
    };
    // Inner ring at 0.12, outer at 0.28 diagonals (60 and 140 pixels).
    const Case cases[] = {
        // Inner ring inward: the outer ring stays at 0.28.
        {kRegionHandleInnerEdge, {260, 150}, {230, 150}, 0.22f / 0.34f, 0.28f / (1 + 0.22f / 0.34f)},
        // Inner ring past the outer ring: no feather, the region grows with the pointer.
        {kRegionHandleInnerEdge, {260, 150}, {400, 150}, 0.0f, 0.4f},
        {kRegionHandleInnerEdge, {260, 150}, {450, 150}, 0.0f, 0.5f},
        // Outer ring outward: the inner ring stays at 0.12.
        {kRegionHandleOuterEdge, {340, 150}, {400, 150}, 0.28f / 0.52f, 0.12f / (1 - 0.28f / 0.52f)},
        // Outer ring inside the inner ring, then onto the centre.
        {kRegionHandleOuterEdge, {340, 150}, {225, 150}, 0.0f, 0.05f},
        {kRegionHandleOuterEdge, {340, 150}, {200, 150}, 0.0f, 0.001f},
    };
    for (Case const& c : cases) {
        RadialRegion r;
        std::unique_ptr<SingleRegion> snapshot(r.Clone());
        ASSERT_TRUE(r.BeginDragging(c.press, c.handle, kArea));
        r.Dragging(c.to, Qt::NoModifier, c.press, snapshot.get(), kArea);
        EXPECT_NEAR(r.feather, c.feather, 1e-5) << c.handle << " to " << c.to.x();
        EXPECT_NEAR(r.radiusX, c.radius, 1e-5) << c.handle << " to " << c.to.x();
        EXPECT_EQ(r.radiusX, r.radiusY);
        EXPECT_GE(r.feather, 0.0f);
        r.EndDragging(c.to, kArea);
        EXPECT_EQ(r.dragHandle, 0);
    }
    RadialRegion r;
    EXPECT_FALSE(r.BeginDragging(QPointF(0, 0), kRegionHandleNone, kArea));
}

TEST(FocusRegionDrag, RadialAxisHandles)
{
    struct Case {
        int handle;
        QPointF to;
        Qt::KeyboardModifiers modifiers;
        float radiusX, radiusY;
        double angle;
    };
    const float third = 0.2f / 0.6f;
    const Case cases[] = {
        {kRegionHandleAxisPlusX, {300, 150}, Qt::NoModifier, 0.2f / 0.6f, 0.2f, 0},
        {kRegionHandleAxisPlusX, {200, 250}, Qt::NoModifier, third, 0.2f, -1.5 * kPi},
        {kRegionHandleAxisMinusY, {200, 50}, Qt::NoModifier, 0.2f, third, -kPi},
        {kRegionHandleAxisMinusX, {100, 150}, Qt::NoModifier, third, 0.2f, -2 * kPi},
        {kRegionHandleAxisPlusY, {200, 250}, Qt::NoModifier, 0.2f, third, -kPi},
        // Shift snaps the angle to 45 degrees (plus 0.0001): 40 degrees up-right.
        {kRegionHandleAxisPlusX, {200 + 100 * std::cos(40 * kPi / 180), 150 - 100 * std::sin(40 * kPi / 180)},
         Qt::ShiftModifier, third, 0.2f, -0.7853982 + 0.0001},
        // Pointer on the centre: the radius is held at the minimum.
        {kRegionHandleAxisPlusX, {200, 150}, Qt::NoModifier, 0.001f, 0.2f, 0},
        {kRegionHandleAxisPlusY, {200, 150}, Qt::NoModifier, 0.2f, 0.001f, kPi / 2},
    };
    for (Case const& c : cases) {
        RadialRegion r;
        std::unique_ptr<SingleRegion> snapshot(r.Clone());
        r.BeginDragging(QPointF(260, 150), c.handle, kArea);
        r.Dragging(c.to, c.modifiers, QPointF(260, 150), snapshot.get(), kArea);
        EXPECT_NEAR(r.radiusX, c.radiusX, 1e-5) << c.handle << " to " << c.to.x() << "," << c.to.y();
        EXPECT_NEAR(r.radiusY, c.radiusY, 1e-5) << c.handle << " to " << c.to.x() << "," << c.to.y();
        EXPECT_NEAR(r.angle, c.angle, 1e-5) << c.handle << " to " << c.to.x() << "," << c.to.y();
        EXPECT_EQ(r.feather, 0.4f);
    }
}

TEST(FocusRegionDrag, MoveWithShiftLocksToAxes)
{
    // Moves of 100 pixels from the press point along a line angle (degrees,
    // counter-clockwise on screen); expected offsets in pixels.
    struct Case {
        double degrees;
        Qt::KeyboardModifiers modifiers;
        double dx, dy;
    };
    auto cosd = [](double d) { return 100 * std::cos(d * kPi / 180); };
    auto sind = [](double d) { return 100 * std::sin(d * kPi / 180); };
    const Case cases[] = {
        {10, Qt::NoModifier, cosd(10), -sind(10)},
        {10, Qt::ShiftModifier, cosd(10), 0},
        {190, Qt::ShiftModifier, cosd(190), 0},
        {80, Qt::ShiftModifier, 0, -sind(80)},
        {45, Qt::ShiftModifier, cosd(45), -sind(45)},
        {50, Qt::ShiftModifier, cosd(50), -cosd(50)},
        {220, Qt::ShiftModifier, -sind(40), sind(40)},
        // Octants where both components share a sign take the smaller signed value.
        {310, Qt::ShiftModifier, cosd(50), cosd(50)},
        {140, Qt::ShiftModifier, cosd(140), cosd(140)},
    };
    const QPointF press(210, 140);
    for (Case const& c : cases) {
        for (int type : {kRegionTypeRadial, kRegionTypePlanar}) {
            MultipleRegions list;
            auto* r = dynamic_cast<RadialRegion*>(list.AddRegion(type).get());
            r->centerX = 0.02;
            std::unique_ptr<SingleRegion> snapshot(r->Clone());
            const int handle = type == kRegionTypeRadial ? kRegionHandleBody : kRegionHandleAxisPlusX;
            r->BeginDragging(press, handle, kArea);
            r->Dragging(press + QPointF(cosd(c.degrees), -sind(c.degrees)), c.modifiers, press, snapshot.get(),
                        kArea);
            EXPECT_NEAR(r->centerX, 0.02 + c.dx / 500, 1e-9) << c.degrees << " type " << type;
            EXPECT_NEAR(r->centerY, c.dy / 500, 1e-9) << c.degrees << " type " << type;
        }
    }
}

TEST(FocusRegionDrag, PlanarRotateSnapsAndWidthStaysPositive)
{
    // Rotating from the press direction 0 to the line angles below.
    for (double degrees : {10.0, 30.0, 50.0, 100.0, 170.0, 200.0, 290.0, 350.0}) {
        PlanarRegion p;
        std::unique_ptr<SingleRegion> snapshot(p.Clone());
        const QPointF press(300, 150);
        const QPointF to(200 + 100 * std::cos(degrees * kPi / 180), 150 - 100 * std::sin(degrees * kPi / 180));
        p.BeginDragging(press, kRegionHandleInnerEdge, kArea);
        p.Dragging(to, Qt::NoModifier, press, snapshot.get(), kArea);
        EXPECT_NEAR(p.angle, -degrees * kPi / 180, 1e-5) << degrees;
        p.Dragging(to, Qt::ShiftModifier, press, snapshot.get(), kArea);
        const double steps = (p.angle - 0.0001) / 0.7853982;
        EXPECT_NEAR(steps, std::round(steps), 1e-5) << degrees;
        EXPECT_NEAR(steps, std::round(-degrees / 45), 1e-5) << degrees;
        EXPECT_EQ(p.radiusX, 50.0f);
    }

    // Width: the press on the band edge 100 pixels below the centre line.
    struct Case {
        double toY;
        float radiusY;
    };
    const Case cases[] = {{350, 0.2f}, {200, 0.05f}, {150, 0.001f}, {100, 0.05f}, {149.99, 0.001f}};
    for (Case const& c : cases) {
        PlanarRegion p;
        std::unique_ptr<SingleRegion> snapshot(p.Clone());
        p.BeginDragging(QPointF(260, 250), kRegionHandleOuterEdge, kArea);
        p.Dragging(QPointF(330, c.toY), Qt::NoModifier, QPointF(260, 250), snapshot.get(), kArea);
        EXPECT_NEAR(p.radiusY, c.radiusY, 1e-6) << c.toY;
        EXPECT_EQ(p.radiusX, 50.0f);
    }
    // A press on the centre line itself gives no scale to follow: the width stays.
    PlanarRegion p;
    std::unique_ptr<SingleRegion> snapshot(p.Clone());
    p.BeginDragging(QPointF(300, 150), kRegionHandleOuterEdge, kArea);
    p.Dragging(QPointF(300, 250), Qt::NoModifier, QPointF(300, 150), snapshot.get(), kArea);
    EXPECT_TRUE(std::isfinite(p.radiusY));
    EXPECT_EQ(p.radiusY, 0.1f);
}

TEST(FocusRegionGeometry, OutlinesAndBoundingRects)
{
    MultipleRegions list;
    auto* r = dynamic_cast<RadialRegion*>(list.AddRegion(kRegionTypeRadial).get());
    const IntRect active = r->ComputeBoundingRect(true, kArea);
    // The outer ellipse spans 60..340 by 10..290.
    EXPECT_NEAR(active.left, 60, 1);
    EXPECT_NEAR(active.top, 10, 1);
    EXPECT_NEAR(active.right, 341, 1);
    EXPECT_NEAR(active.bottom, 291, 1);
    EXPECT_EQ(list.ComputeBoundingRect(kArea), IntRect(0, 0, active.right, active.bottom));

    // Inactive: int(c - 1) .. int(c + 1), truncated toward zero.
    r->SetRegionCenterInImageCoordinates(QPointF(0.5, 150.5), kArea);
    EXPECT_EQ(r->ComputeBoundingRect(false, kArea), IntRect(0, 149, 1, 151));
    r->SetRegionCenterInImageCoordinates(QPointF(-10.5, 20.5), kArea);
    EXPECT_EQ(r->ComputeBoundingRect(false, kArea), IntRect(-11, 19, -9, 21));

    // Scale 0 collapses the outline onto the centre.
    r->Reset();
    QPainterPath inner, outer;
    QPolygonF handles;
    QPointF c;
    r->DeriveRegionElements(inner, outer, handles, c, 0, kArea);
    for (QPointF h : handles)
        EXPECT_EQ(h, QPointF(200, 150));
    // A feather above 1 has no inner ring.
    r->feather = 1.5f;
    QPainterPath noInner, outer2;
    QPolygonF handles2;
    r->DeriveRegionElements(noInner, outer2, handles2, c, 1, kArea);
    EXPECT_TRUE(noInner.isEmpty());
    EXPECT_NEAR(outer2.boundingRect().width(), 2 * 0.2 * 500 * 2.5, 1e-3);

    // A half plane draws only the edge on its negative local y side.
    PlanarRegion half(kRegionTypeHalfPlanar), planar(kRegionTypePlanar);
    QPainterPath hi, ho, pi, po;
    QPolygonF hh, ph;
    half.DeriveRegionElements(hi, ho, hh, c, 1, kArea);
    planar.DeriveRegionElements(pi, po, ph, c, 1, kArea);
    ASSERT_EQ(hh.size(), 1);
    EXPECT_EQ(hh[0], QPointF(200, 150));
    EXPECT_NEAR(ho.boundingRect().top(), 50, 1e-3);
    EXPECT_NEAR(ho.boundingRect().bottom(), 50, 1e-3);
    EXPECT_NEAR(po.boundingRect().top(), 50, 1e-3);
    EXPECT_NEAR(po.boundingRect().bottom(), 250, 1e-3);
    EXPECT_NEAR(pi.boundingRect().width(), 2 * 50 * 500, 1e-2);
    EXPECT_EQ(planar.ComputeBoundingRect(true, kArea).bottom, 251);

    // A closed curve draws and bounds nothing.
    ClosedCurveRegion curve;
    EXPECT_TRUE(curve.ComputeBoundingRect(true, kArea).IsEmpty());
    EXPECT_EQ(curve.HitTest(QPointF(200, 150), true, kArea, 1), kRegionHandleNone);
}

TEST(FocusRegionCentre, WeightedByArea)
{
    MultipleRegions list;
    const IntRect area(0, 0, 100, 50);
    Vector2<float> c = list.ComputeWeightedFocusCenter(area);
    EXPECT_EQ(c, Vector2<float>(49.5f, 24.5f));
    EXPECT_EQ(list.ComputeWeightedFocusCenter(IntRect(10, 20, 110, 70)), Vector2<float>(59.5f, 44.5f));

    // Two radial regions: the larger one pulls harder.
    list.AddRegion(kRegionTypeRadial);
    auto* small = dynamic_cast<RadialRegion*>(list.AddRegion(kRegionTypeRadial).get());
    small->radiusX = small->radiusY = 0.1f;
    small->SetRegionCenterInImageCoordinates(QPointF(200, 50), kArea);
    c = list.ComputeWeightedFocusCenter(kArea);
    EXPECT_NEAR(c.x, (200 * 0.04 + 200 * 0.01) / 0.05, 1e-3);
    EXPECT_NEAR(c.y, (150 * 0.04 + 50 * 0.01) / 0.05, 1e-3);

    // A closed curve adds the weight 123 at (0, 0).
    MultipleRegions curve;
    curve.AddRegion(kRegionTypeRadial);
    curve.AddRegion(kRegionTypeClosedCurve);
    const float w = 3.1415927f * 0.2f * 0.2f;
    c = curve.ComputeWeightedFocusCenter(kArea);
    EXPECT_NEAR(c.x, 200 * w / (w + 123), 1e-4);
    EXPECT_NEAR(c.y, 150 * w / (w + 123), 1e-4);

    // A planar region weighs 50 pi radiusY and pulls the centre onto its own.
    MultipleRegions withPlane;
    withPlane.AddRegion(kRegionTypeRadial);
    auto* plane = dynamic_cast<RadialRegion*>(withPlane.AddRegion(kRegionTypePlanar).get());
    plane->SetRegionCenterInImageCoordinates(QPointF(100, 100), kArea);
    EXPECT_NEAR(plane->Area(), 50 * 3.1415927f * 0.1f, 1e-5);
    c = withPlane.ComputeWeightedFocusCenter(kArea);
    EXPECT_NEAR(c.x, 100, 1);
    EXPECT_NEAR(c.y, 100, 1);
}
