// Focus regions: the geometry of editing them over the preview (centres,
// directions, hit tests, dragging, outlines and bounding rectangles).
#include <algorithm>
#include <cmath>
#include <limits>

#include <QLineF>
#include <QRectF>
#include <QTransform>

#include "image/regions/FocusRegions.h"
#include "image/system/SpaceBarState.h"

namespace {

constexpr double kPi = 3.141592654;
constexpr double kHalfPi = 1.570796327;
constexpr float kQuarterPi = 0.7853982f;
// The smallest radius (and planar half-width) a drag leaves, in diagonals.
constexpr float kMinimumRadius = 0.001f;

// The subtraction runs in double because right minus left can overflow int when the coordinates
// are extreme.
float AreaWidthF(IntRect const& area) { return float(double(area.right) - double(area.left)); }
float AreaHeightF(IntRect const& area) { return float(double(area.bottom) - double(area.top)); }

// Centres and radii are stored as fractions of this length. A 4000 x 3000 area has a diagonal of
// 5000, so a radius of 0.2 is 1000 pixels.
double DiagonalD(IntRect const& area)
{
    const double w = double(area.right) - double(area.left), h = double(area.bottom) - double(area.top);
    return std::sqrt(w * w + h * h);
}

// The pointer tolerance in image pixels: 20 display pixels.
float Tolerance(float zoom)
{
    // The tolerance grows as the view shrinks: at zoom 0.5 it is 40 image pixels. A zoom near zero
    // or below would give a huge or negative value, so 20 is used instead.
    return zoom < 1e-7f ? 20.0f : 20.0f / zoom;
}

// The angle of (dx, dy) on the screen (y down) in degrees, in [0, 360).
double LineAngle(double dx, double dy)
{
    return QLineF(QPointF(0, 0), QPointF(dx, dy)).angle();
}

// The region angle that turns the local x axis onto (dx, dy); in (-2 pi, 0].
float Direction(double dx, double dy)
{
    // QLineF measures counter-clockwise while region angles turn clockwise on the screen, hence
    // the minus. A point straight below gives 270 degrees and so -3/2 pi, which equals a quarter
    // turn clockwise.
    return float(LineAngle(dx, dy) * -kPi / 180.0);
}

// Shift held: the nearest multiple of 45 degrees, nudged off the exact value.
float SnapAngle(float angle)
{
    // Adding 0.5 before floor rounds to the nearest step for negative angles too: -1.5 / 0.785 +
    // 0.5 is about -1.41, which gives step -2, or -90 degrees.
    const int steps = int(std::floor(angle / kQuarterPi + 0.5f));
    return float(steps) * kQuarterPi + 0.0001f;
}

// Shift held while moving: horizontal, vertical or diagonal only.
void LockToAxis(double& dx, double& dy)
{
    const double theta = LineAngle(dx, dy);
    if (theta <= 22.5 || theta >= 337.5 || (theta >= 157.5 && theta <= 202.5)) {
        dy = 0;
    } else if ((theta >= 67.5 && theta <= 112.5) || (theta >= 247.5 && theta <= 292.5)) {
        dx = 0;
    } else if ((theta >= 22.5 && theta <= 67.5) || (theta >= 202.5 && theta <= 247.5)) {
        // In these two sectors dx and dy have opposite signs, so the smaller magnitude is applied
        // to each with its own sign: (0.3, -0.2) becomes (0.2, -0.2).
        const double m = std::min(std::fabs(dx), std::fabs(dy));
        dx = std::copysign(m, dx);
        dy = std::copysign(m, dy);
    } else {
        const double m = std::min(dx, dy);
        dx = m;
        dy = m;
    }
}

// A radius that a drag brought to (near) zero stays at the minimum.
float HoldRadius(float radius)
{
    // The sign survives, so -0.0002 becomes -0.001. NaN fails the comparison and passes through;
    // KeepFiniteShape deals with it at the end of a drag.
    return std::fabs(radius) < kMinimumRadius ? std::copysign(kMinimumRadius, radius) : radius;
}

// Truncation toward zero, saturated into the int32 range (NaN gives 0).
int32_t TruncateToInt(double value)
{
    if (!(value == value))
        return 0;
    constexpr double lo = double(std::numeric_limits<int32_t>::min());
    constexpr double hi = double(std::numeric_limits<int32_t>::max());
    // The clamp must come before the cast, since converting an out-of-range double to an integer
    // is undefined. Both int32 limits are exact in double.
    return int32_t(std::clamp(std::trunc(value), lo, hi));
}

// Local coordinates of p about centre c for a region turned by angle.
QPointF ToLocal(QPointF p, QPointF c, float angle)
{
    // This undoes Placement: subtract the centre, then rotate by -angle. With a quarter turn, a
    // point one pixel below the centre becomes (1, 0), on the local x axis.
    const double dx = p.x() - c.x(), dy = p.y() - c.y();
    const double cs = std::cos(double(angle)), sn = std::sin(double(angle));
    return QPointF(dx * cs + dy * sn, -dx * sn + dy * cs);
}

double Length(QPointF p)
{
    return std::sqrt(p.x() * p.x() + p.y() * p.y());
}

// Qt applies the last added operation first, so points are rotated about the origin and then moved
// to the centre. Shapes mapped with this must be built around (0, 0).
QTransform Placement(QPointF center, float angle)
{
    QTransform t;
    t.translate(center.x(), center.y());
    t.rotateRadians(angle);
    return t;
}

}

// ---- SingleRegion defaults -------------------------------------------------------

bool SingleRegion::BeginDragging(QPointF, int, IntRect)
{
    // The base class refuses a drag, and its other defaults report no hit and change nothing, so a
    // region type overrides only what it supports.
    return false;
}

void SingleRegion::EndDragging(QPointF, IntRect) {}

void SingleRegion::Dragging(QPointF, Qt::KeyboardModifiers, QPointF, SingleRegion const*, IntRect) {}

int SingleRegion::HitTest(QPointF, bool, IntRect, float) const
{
    return kRegionHandleNone;
}

IntRect SingleRegion::ComputeBoundingRect(bool, IntRect) const
{
    return IntRect();
}

float SingleRegion::ComputeDirectionAtPoint(QPointF, IntRect) const
{
    return 0;
}

void SingleRegion::MoveCenter(Vector2<float>, IntRect) {}

QPointF SingleRegion::GetRegionCenterInImageCoordinates(IntRect) const
{
    return QPointF(0, 0);
}

void SingleRegion::SetRegionCenterInImageCoordinates(QPointF, IntRect) {}

// ---- RadialRegion ------------------------------------------------------------------

QPointF RadialRegion::CenterPixel(IntRect area) const
{
    // The stored centre is an offset from the middle of the area in diagonals. In a 4000 x 3000
    // area, centerX = 0.1 gives 2000 + 500 = 2500. Only the size of the area enters, not its left
    // and top.
    const float d = DiagonalLength(area);
    return QPointF(AreaWidthF(area) * 0.5f + d * centerX, AreaHeightF(area) * 0.5f + d * centerY);
}

// The result is in diagonals, not pixels, and relative to the current centre, so it compares
// directly with radiusX and radiusY.
Vector2<double> RadialRegion::OffsetFromCenter(QPointF point, IntRect area) const
{
    const double d = DiagonalD(area);
    const double w = double(area.right) - double(area.left), h = double(area.bottom) - double(area.top);
    return Vector2<double>((point.x() - w / 2) / d - centerX, (point.y() - h / 2) / d - centerY);
}

QPointF RadialRegion::GetRegionCenterInImageCoordinates(IntRect area) const
{
    return CenterPixel(area);
}

void RadialRegion::SetRegionCenterInImageCoordinates(QPointF point, IntRect area)
{
    const float d = DiagonalLength(area);
    centerX = (point.x() - AreaWidthF(area) * 0.5f) / d;
    centerY = (point.y() - AreaHeightF(area) * 0.5f) / d;
}

float RadialRegion::ComputeDirectionAtPoint(QPointF point, IntRect area) const
{
    const Vector2<double> v = OffsetFromCenter(point, area);
    return Direction(v.x, v.y);
}

// Grades how crowded the four axis handles are, from 1 (on top of each other) to 0 (well apart),
// by the mean inner radius in pixels. At zoom 1 the ramp runs from 30 to 40 pixels, so 35 gives
// 0.5.
float RadialRegion::AreControlPointsColliding(IntRect area, float zoom) const
{
    const float s = (radiusX + radiusY) / 2 * ((1 - feather) * DiagonalLength(area));
    float lo = 30, hi = 40;
    if (!(zoom < 1e-7f)) {
        lo = 1.5f * (20 / zoom);
        hi = 2 * (20 / zoom);
    }
    if (s < lo)
        return 1;
    if (s >= hi)
        return 0;
    return 1 - (s - lo) / (hi - lo);
}

int RadialRegion::HitTest(QPointF point, bool active, IntRect area, float zoom) const
{
    // Reporting no handle also makes BeginDragging return false if it is given this result.
    if (SpaceBarState::IsHeld())
        return kRegionHandleNone;
    const float d = DiagonalLength(area);
    const QPointF q = ToLocal(point, CenterPixel(area), angle);
    const float tolerance = Tolerance(zoom);
    const float inner = d * (1 - feather);
    const float outer = d * (1 + feather);
    if (!active)
        return Length(q) < tolerance ? kRegionHandleInactiveCenter : kRegionHandleNone;

    // The order +x, -y, -x, +y must match the consecutive handle constants, because the index is
    // added to kRegionHandleAxisPlusX below.
    const QPointF handles[4] = {QPointF(radiusX * inner, 0), QPointF(0, -radiusY * inner),
                                QPointF(-radiusX * inner, 0), QPointF(0, radiusY * inner)};
    int candidate = kRegionHandleNone;
    double best = 1000000.0;
    for (int i = 0; i < 4; ++i) {
        const double distance = Length(q - handles[i]);
        if (distance < best) {
            best = distance;
            candidate = kRegionHandleAxisPlusX + i;
        }
    }
    // A handle within reach wins at once only while the handles are spread out. When they are
    // crowded it stays as the candidate and the rings and body are tried first, so a small region
    // can still be moved and resized.
    if (best > tolerance)
        candidate = kRegionHandleNone;
    else if (AreControlPointsColliding(area, zoom) < 0.99f)
        return candidate;

    // Handles crowded together (or missed): the rings and the body.
    const float e = float(Length(QPointF(q.x() / radiusX, q.y() / radiusY)));
    // Dividing by the radii turned the ellipse into a circle, so e compares with the inner and
    // outer values directly. That also magnifies distances for small radii, so the tolerance is
    // widened: 2.6 times at a mean radius of 0.2, falling to 1 at radius 1.
    const float meanRadius = (radiusX + radiusY) / 2;
    const float ringTolerance = meanRadius <= 1 ? tolerance * (3 - 2 * meanRadius) : tolerance;
    // The outer ring is tested first, so it wins where a small feather brings both rings within
    // tolerance.
    if (std::fabs(e - outer) <= ringTolerance)
        return kRegionHandleOuterEdge;
    if (std::fabs(e - inner) <= ringTolerance)
        return kRegionHandleInnerEdge;
    if (e <= outer)
        return kRegionHandleBody;
    return candidate;
}

// The offset is added to the snapshot's centre, not the current one, so repeated calls during one
// drag do not accumulate.
void RadialRegion::MoveFromSnapshot(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                                    RadialRegion const& snapshot, IntRect area)
{
    const double d = DiagonalD(area);
    double dx = (point.x() - pressPoint.x()) / d;
    double dy = (point.y() - pressPoint.y()) / d;
    if (modifiers.testFlag(Qt::ShiftModifier))
        LockToAxis(dx, dy);
    centerX = snapshot.centerX + dx;
    centerY = snapshot.centerY + dy;
}

// Radii and feather are restored together because a ring drag solves them as one set; mixing old
// and new values would give a shape that was never asked for. The angle is independent.
void RadialRegion::KeepFiniteShape(RadialRegion const& snapshot)
{
    if (!std::isfinite(radiusX) || !std::isfinite(radiusY) || !std::isfinite(feather)) {
        radiusX = snapshot.radiusX;
        radiusY = snapshot.radiusY;
        feather = snapshot.feather;
    }
    if (!std::isfinite(angle))
        angle = snapshot.angle;
}

void RadialRegion::Dragging(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                            SingleRegion const* snapshotRegion, IntRect area)
{
    // A null snapshot or one of another type leaves the region untouched. A planar snapshot
    // passes, since PlanarRegion derives from RadialRegion.
    auto const* snapshot = dynamic_cast<RadialRegion const*>(snapshotRegion);
    if (snapshot == nullptr)
        return;
    const Vector2<double> v = OffsetFromCenter(point, area);
    const Vector2<double> vp = OffsetFromCenter(pressPoint, area);
    const float t = Vector2<float>(v).Length();
    const float tp = Vector2<float>(vp).Length();
    const float fs = snapshot->feather;
    const float fin = 1 - fs;
    const float fout = 1 + fs;
    // Axis handles sit on the inner ring, at radius x (1 - feather), so the radius is the pointer
    // distance divided by that factor: distance 0.3 with feather 0.4 gives 0.5.
    const float axisRadius = HoldRadius(std::fabs(fin) < 1e-7f ? kMinimumRadius : t / fin);
    float phi = Direction(v.x, v.y);
    if (modifiers.testFlag(Qt::ShiftModifier))
        phi = SnapAngle(phi);

    switch (dragHandle) {
    case kRegionHandleBody:
        MoveFromSnapshot(point, modifiers, pressPoint, *snapshot, area);
        break;
    case kRegionHandleInnerEdge: {
        // The outer ring stays where it was; the inner ring follows the pointer.
        const float outerRing = fout * tp / fin;
        // Solves r(1 - a) = t and r(1 + a) = outerRing for the new feather. With feather 0.4 and a
        // press at 0.3 the outer ring is at 0.7; dragging to 0.5 gives a = 0.2 / 1.2 = 0.167 and k
        // = 1.4 / 1.167 = 1.2, so a radius of 0.5 becomes 0.6.
        const float a = (outerRing - t) / (t + outerRing);
        float k;
        if (a < 0) {
            // Dragged past the outer ring: no feather, the region grows.
            feather = 0;
            k = (t / outerRing) * fout;
        } else {
            feather = a;
            k = std::fabs(1 + a) < 1e-7f ? kMinimumRadius : fout / (1 + a);
        }
        radiusX = HoldRadius(snapshot->radiusX * k);
        radiusY = HoldRadius(snapshot->radiusY * k);
        break;
    }
    case kRegionHandleOuterEdge: {
        // The inner ring stays where it was; the outer ring follows the pointer.
        const float innerRing = fin * tp / fout;
        // The mirror of the inner case. With feather 0.4 and a press at 0.7 the inner ring is at
        // 0.3; dragging to 0.9 gives a = 0.5 and k = 0.6 / 0.5 = 1.2, so the rings land at 0.3 and
        // 0.9.
        const float a = (t - innerRing) / (t + innerRing);
        float k;
        if (a < 0) {
            feather = 0;
            // Inside the inner ring both rings collapse onto the pointer: with the inner ring at
            // 0.3, t = 0.15 gives k = 0.3 and a radius of 0.5 becomes 0.15.
            k = (t / innerRing) * fin;
        } else {
            feather = a;
            k = std::fabs(1 - a) < 1e-7f ? kMinimumRadius : fin / (1 - a);
        }
        radiusX = HoldRadius(snapshot->radiusX * k);
        radiusY = HoldRadius(snapshot->radiusY * k);
        break;
    }
    case kRegionHandleAxisPlusX:
        radiusX = axisRadius;
        angle = phi;
        break;
    case kRegionHandleAxisMinusY:
        radiusY = axisRadius;
        // The quarter turn lays the local y axis on the line through the pointer. An ellipse looks
        // the same after half a turn, so only the line matters for its shape.
        angle = float(double(phi) - kHalfPi);
        break;
    case kRegionHandleAxisMinusX:
        radiusX = axisRadius;
        angle = float(double(phi) - kPi);
        break;
    case kRegionHandleAxisPlusY:
        radiusY = axisRadius;
        angle = float(double(phi) + kHalfPi);
        break;
    default:
        break;
    }
    // Must follow the switch: a press exactly on the centre makes the ring ratios divide by zero,
    // and this puts the snapshot's shape back.
    KeepFiniteShape(*snapshot);
}

// Appends to the paths and handles without clearing them. The scale shrinks the radii only; the
// centre stays in place.
void RadialRegion::DeriveRegionElements(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles,
                                        QPointF& center, float scale, IntRect area) const
{
    const float d = DiagonalLength(area);
    const float rx = d * radiusX * scale;
    const float ry = d * radiusY * scale;
    const float f = feather;
    center = CenterPixel(area);
    const QTransform placement = Placement(center, angle);
    // With a feather above 1 the inner ring would have a negative size, so it is left out.
    if (1 - f >= 0) {
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(-rx * (1 - f), -ry * (1 - f), 2 * rx * (1 - f), 2 * ry * (1 - f)));
        inner.addPath(placement.map(ellipse));
    }
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(-rx * (1 + f), -ry * (1 + f), 2 * rx * (1 + f), 2 * ry * (1 + f)));
    outer.addPath(placement.map(ellipse));
    QPolygonF points;
    // Same order as the handles in HitTest.
    points << QPointF(rx * (1 - f), 0) << QPointF(0, -ry * (1 - f)) << QPointF(-rx * (1 - f), 0)
           << QPointF(0, ry * (1 - f));
    handles << placement.map(points);
}

IntRect RadialRegion::ComputeBoundingRect(bool active, IntRect area) const
{
    QPainterPath inner, outer;
    QPolygonF handles;
    QPointF c;
    // An inactive region needs only its centre, so its outline is collapsed with scale 0 and the
    // result is a small box around that point.
    DeriveRegionElements(inner, outer, handles, c, active ? 1.0f : 0.0f, area);
    if (!active)
        return IntRect(TruncateToInt(c.x() - 1), TruncateToInt(c.y() - 1), TruncateToInt(c.x() + 1),
                       TruncateToInt(c.y() + 1));
    const QRectF b = inner.boundingRect().united(outer.boundingRect());
    // One is added to the far edges because truncation would otherwise cut off a partly covered
    // last pixel: 15.7 becomes 16, not 15.
    return IntRect(TruncateToInt(b.x()), TruncateToInt(b.y()), TruncateToInt(b.x() + b.width() + 1),
                   TruncateToInt(b.y() + b.height() + 1));
}

// ---- PlanarRegion -------------------------------------------------------------------

int PlanarRegion::HitTest(QPointF point, bool active, IntRect area, float zoom) const
{
    if (SpaceBarState::IsHeld())
        return kRegionHandleNone;
    const float d = DiagonalLength(area);
    const QPointF q = ToLocal(point, CenterPixel(area), angle);
    const float tolerance = Tolerance(zoom);
    const double y = q.y();
    // The band reaches to the outer edge, so the feather counts: radiusY 0.1 with feather 1 gives
    // 0.2 diagonals on each side of the line.
    const double halfWidth = (1 + feather) * radiusY * d;
    if (!active)
        return Length(q) < tolerance ? kRegionHandleInactiveCenter : kRegionHandleNone;
    const bool planar = regionType == kRegionTypePlanar;
    // A half plane's band and edge lie on its negative local y side only.
    if (std::fabs(-y - halfWidth) < tolerance || (planar && std::fabs(y - halfWidth) < tolerance))
        return kRegionHandleOuterEdge;
    // The centre lies on the centre line, so it must be tested before it. Dragging treats this
    // handle as a move and the line as a rotation.
    if (Length(q) < tolerance)
        return kRegionHandleAxisPlusX;
    if (std::fabs(y) < tolerance)
        return kRegionHandleInnerEdge;
    if (halfWidth > std::fabs(y) && (planar || y < 0))
        return kRegionHandleBody;
    return kRegionHandleNone;
}

void PlanarRegion::Dragging(QPointF point, Qt::KeyboardModifiers modifiers, QPointF pressPoint,
                            SingleRegion const* snapshotRegion, IntRect area)
{
    auto const* snapshot = dynamic_cast<RadialRegion const*>(snapshotRegion);
    if (snapshot == nullptr)
        return;
    const Vector2<double> v = OffsetFromCenter(point, area);
    const Vector2<double> vp = OffsetFromCenter(pressPoint, area);
    switch (dragHandle) {
    case kRegionHandleBody:
    case kRegionHandleAxisPlusX:
        MoveFromSnapshot(point, modifiers, pressPoint, *snapshot, area);
        break;
    case kRegionHandleInnerEdge: {
        // Rotate about the centre by the angle the pointer turned since the press.
        float turned = Direction(v.x, v.y) - Direction(vp.x, vp.y) + snapshot->angle;
        // The resulting angle is snapped, not the amount turned, so the region lines up with the
        // screen whatever its angle was at the press.
        if (modifiers.testFlag(Qt::ShiftModifier))
            turned = SnapAngle(turned);
        angle = turned;
        break;
    }
    case kRegionHandleOuterEdge: {
        // The width scales with the pointer's distance across the centre line;
        // through the line it stays at the minimum.
        const float nx = -std::sin(angle), ny = std::cos(angle);
        // This is the pointer's local y coordinate, its signed distance from the centre line. The
        // angle does not change during this drag, so both distances use the same normal.
        const float across = float(v.x) * nx + float(v.y) * ny;
        const float acrossAtPress = float(vp.x) * nx + float(vp.y) * ny;
        // A press at 0.1 dragged to 0.15 widens the band by half. A press on the line itself
        // divides by zero: NaN falls to the minimum, because std::max keeps its first argument,
        // and infinity is undone by KeepFiniteShape.
        radiusY = std::max(kMinimumRadius, std::fabs(across / acrossAtPress * snapshot->radiusY));
        break;
    }
    default:
        break;
    }
    KeepFiniteShape(*snapshot);
    // The length of a planar region is fixed. It is set last because KeepFiniteShape may have
    // copied another radiusX from the snapshot.
    radiusX = kLength;
}

void PlanarRegion::DeriveRegionElements(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles,
                                        QPointF& center, float scale, IntRect area) const
{
    const float d = DiagonalLength(area);
    const float length = d * radiusX * scale;
    const float halfWidth = d * radiusY * scale * (1 + feather);
    center = CenterPixel(area);
    const QTransform placement = Placement(center, angle);
    if (1 - feather >= 0) {
        QPainterPath line;
        line.moveTo(length, 0);
        line.lineTo(-length, 0);
        inner.addPath(placement.map(line));
    }
    QPainterPath edges;
    // A half plane has only the edge on its negative local y side, the same side HitTest accepts.
    if (regionType == kRegionTypePlanar) {
        edges.moveTo(length, halfWidth);
        edges.lineTo(-length, halfWidth);
    }
    edges.moveTo(length, -halfWidth);
    edges.lineTo(-length, -halfWidth);
    outer.addPath(placement.map(edges));
    handles << placement.map(QPointF(0, 0));
}

// ---- MultipleRegions ---------------------------------------------------------------

int MultipleRegions::GetRegionIndexByPosition(QPointF point, IntRect area, float zoom, int& handle) const
{
    handle = kRegionHandleNone;
    int best = -1;
    float bestDistance = 1e10f;
    // Iterating over a copy of the list keeps the indices and regions valid even if the list
    // changes during the calls.
    const auto visiting = regions;
    for (int i = 0; i < int(visiting.size()); ++i) {
        if (i == activeRegion)
            continue;
        const int hit = visiting[size_t(i)]->HitTest(point, false, area, zoom);
        const QPointF c = visiting[size_t(i)]->GetRegionCenterInImageCoordinates(area);
        const float dx = float(point.x() - c.x()), dy = float(point.y() - c.y());
        const float distance = dx * dx + dy * dy;
        // Distances stay squared, as only their order matters. The comparison is strict, so of two
        // equally near centres the earlier region wins.
        if (hit != kRegionHandleNone && distance < bestDistance) {
            handle = hit;
            best = i;
            bestDistance = distance;
        }
    }
    // The active region is asked last, so another region's centre can be picked even where it lies
    // on the active one's body. The index is checked because it may be -1 or out of range.
    if (best == -1 && activeRegion >= 0 && activeRegion < int(visiting.size())) {
        handle = visiting[size_t(activeRegion)]->HitTest(point, true, area, zoom);
        if (handle != kRegionHandleNone)
            best = activeRegion;
    }
    return best;
}

IntRect MultipleRegions::ComputeBoundingRect(IntRect area) const
{
    // The union starts from the area's top-left pixel, so an empty list yields that one pixel and
    // other results include it as well.
    IntRect bounds(area.left, area.top, area.left + 1, area.top + 1);
    const auto visiting = regions;
    for (int i = 0; i < int(visiting.size()); ++i)
        bounds = bounds.Union(visiting[size_t(i)]->ComputeBoundingRect(i == activeRegion, area));
    return bounds;
}
