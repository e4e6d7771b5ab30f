// How the region editor draws its regions over the preview, and the cursor
// and tooltip of each handle kind.
//
// The painter works in scene coordinates (image pixels) that the view scales
// by the zoom, so every length is given in screen pixels divided by the zoom
// and every pen is cosmetic. A cosmetic pen's dash pattern is measured in
// device pixels (in units of its width), so the feather line's dashes keep
// their screen length without any adjustment: 10 on, 10 off for the line and
// for its 2-pixel shadow alike. The dashes are laid out here, in screen
// pixels, so that the line and its shadow dash together (DrawDashedPath).
#include <QBrush>
#include <QCoreApplication>
#include <QGradient>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/regions/InPreviewRegionsControl.h"

namespace {

constexpr float kCollapsedSymbolRadius = 7.0f; // screen pixels
constexpr float kHandleRadius = 5.5f;          // screen pixels
constexpr float kHalfPi = 1.5707964f;

const char* const kRotationCursorName = ":/cursors/rotation_16_cursor.png";
const char* const kDirectionalResizeCursorName = ":/cursors/directional_resize_16_cursor.png";

// Where segment a-b lies inside rect: the parameters t0 < t1 in 0..1, or
// false when it misses the rectangle.
bool ClipSegment(QPointF a, QPointF b, QRectF const& rect, double& t0, double& t1)
{
    t0 = 0;
    t1 = 1;
    const double d[2] = {b.x() - a.x(), b.y() - a.y()};
    const double lo[2] = {rect.left() - a.x(), rect.top() - a.y()};
    const double hi[2] = {rect.right() - a.x(), rect.bottom() - a.y()};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(d[k]) < 1e-12) {
            if (lo[k] > 0 || hi[k] < 0)
                return false;
            continue;
        }
        double u = lo[k] / d[k], v = hi[k] / d[k];
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 >= t1)
            return false;
    }
    return true;
}

// Strokes path with the dash pattern of a cosmetic pen, measured along the
// path in screen pixels from the start of each subpath, as solid pieces.
// Qt's own dashing of cosmetic pens starts the pattern of a one-pixel pen
// and of a wider pen at different places on the same path (so a line and its
// shadow would not dash together), and draws a path solid once its pattern
// would repeat too often (a planar region's lines are 50 diagonals long).
// Only the pieces in the painted area are made; the pattern keeps its place
// along the path however the view is scrolled.
void DrawDashedPath(QPainter* painter, QPainterPath const& path, QPen const& pen)
{
    const QList<qreal> pattern = pen.dashPattern();
    if (!pen.isCosmetic() || pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen || pattern.size() < 2) {
        painter->setPen(pen);
        painter->drawPath(path);
        return;
    }
    const double width = pen.widthF() > 0 ? pen.widthF() : 1.0;
    std::vector<double> ends; // cumulative ends of the pattern's entries
    double period = 0;
    for (qreal entry : pattern) {
        period += std::max(0.0, double(entry)) * width;
        ends.push_back(period);
    }
    if (!(period > 1e-3))
        return;
    const QTransform world = painter->worldTransform();
    const double margin = 2 * width + 2;
    const QRectF visible = QRectF(painter->window()).adjusted(-margin, -margin, margin, margin);
    QPen solid = pen;
    solid.setStyle(Qt::SolidLine);

    painter->save();
    painter->resetTransform();
    painter->setPen(solid);
    painter->setBrush(Qt::NoBrush);
    QPolygonF dash;
    auto flush = [&] {
        if (dash.size() >= 2)
            painter->drawPolyline(dash);
        dash.clear();
    };
    const double offset = std::fmod(std::max(0.0, double(pen.dashOffset())) * width, period);
    for (QPolygonF const& polyline : path.toSubpathPolygons(world)) {
        double position = offset; // along the subpath, from its start
        for (int i = 0; i + 1 < polyline.size(); ++i) {
            const QPointF a = polyline[i], b = polyline[i + 1];
            const double length = QLineF(a, b).length();
            double t0, t1;
            if (length <= 0 || !ClipSegment(a, b, visible, t0, t1)) {
                flush();
                position += length;
                continue;
            }
            if (t0 > 0)
                flush();
            double s = position + t0 * length;
            const double end = position + t1 * length;
            while (s < end) {
                const double m = std::fmod(s, period);
                const size_t entry = size_t(std::upper_bound(ends.begin(), ends.end(), m) - ends.begin());
                double next = s - m + ends[std::min(entry, ends.size() - 1)];
                if (!(next > s))
                    next = std::nextafter(s, end + 1);
                const double stop = std::min(next, end);
                if (entry % 2 == 0) {
                    const QPointF from = a + (b - a) * ((s - position) / length);
                    if (dash.isEmpty())
                        dash << from;
                    dash << a + (b - a) * ((stop - position) / length);
                    if (stop < end || t1 < 1)
                        flush(); // the dash ends here, or leaves the painted area
                } else {
                    flush();
                }
                s = stop;
            }
            position += length;
        }
        flush();
    }
    painter->restore();
}

// A circle for radial regions, a rounded square for the others.
void DrawSymbol(QPainter* painter, int type, QPointF const& centre, qreal r)
{
    if (type == kRegionTypeRadial)
        painter->drawEllipse(centre, r, r);
    else
        painter->drawRoundedRect(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 50, 50, Qt::RelativeSize);
}

void PaintRegionElements(QPainter* painter, SingleRegion const& region, float scale,
                         InPreviewRegionsControlPainterAttributes const& attributes, float zoom,
                         IntRect const& layerArea)
{
    QPainterPath outline, feather;
    QPolygonF handles;
    QPointF centre;
    region.DeriveRegionElements(outline, feather, handles, centre, scale, layerArea);
    const int h = region.paintHighlightIdentifier;
    const int type = region.GetRegionType();

    if (scale < 0.01f) {
        painter->setPen(attributes.handlePen);
        painter->setBrush(h == kRegionHandleInactiveCenter ? *attributes.highlightedHandleBrush
                                                            : *attributes.handleBrush);
        DrawSymbol(painter, type, centre, kCollapsedSymbolRadius / zoom);
        return;
    }

    painter->setBrush(Qt::NoBrush);
    const bool outlineLit = h == kRegionHandleInnerEdge;
    painter->setPen(outlineLit ? attributes.highlightedOutlineShadowPen : attributes.outlineShadowPen);
    painter->drawPath(outline);
    painter->setPen(outlineLit ? attributes.highlightedOutlinePen : attributes.outlinePen);
    painter->drawPath(outline);

    const bool featherLit = h == kRegionHandleOuterEdge;
    DrawDashedPath(painter, feather,
                   AdjustPenToZoomLevel(featherLit ? attributes.highlightedFeatherShadowPen : attributes.featherShadowPen,
                                        zoom));
    DrawDashedPath(painter, feather,
                   AdjustPenToZoomLevel(featherLit ? attributes.highlightedFeatherPen : attributes.featherPen, zoom));

    // Handles that crowd together fade.
    float alpha = 1.0f;
    if (type == kRegionTypeRadial)
        alpha = 1.0f - 0.8f * static_cast<RadialRegion const&>(region).AreControlPointsColliding(layerArea, zoom);
    QPen pen = attributes.handlePen;
    QColor penColour = pen.color();
    penColour.setAlphaF(alpha);
    pen.setColor(penColour);
    painter->setPen(pen);
    const QBrush plain(ComputeBrushGradientWithAlpha(alpha, attributes.handleBrush->gradient()));
    const QBrush lit(ComputeBrushGradientWithAlpha(alpha, attributes.highlightedHandleBrush->gradient()));
    const qreal r = kHandleRadius / zoom;
    for (int i = 0; i < handles.size(); ++i) {
        painter->setBrush(h == kRegionHandleAxisPlusX + i ? lit : plain);
        DrawSymbol(painter, type, handles[i], r);
    }
}

// The pictures of the handle cursors, made on first use and released with
// the application object (pixmaps must not outlive it).
struct CursorCache
{
    QCursor expand;
    QCursor arrowHead;
    QCursor pan;
    QCursor arrow;
    // Turned cursors by picture name and angle step (map nodes stay put, so
    // a cursor's address tells it apart).
    std::map<QString, std::map<int, QCursor>> turned;
};

CursorCache* cursorCache = nullptr;

void ReleaseCursorCache()
{
    delete cursorCache;
    cursorCache = nullptr;
}

CursorCache& Cursors()
{
    if (cursorCache == nullptr) {
        cursorCache = new CursorCache;
        const QPixmap expand(QStringLiteral(":/cursors/expand_16_cursor.png"));
        cursorCache->expand = QCursor(expand, expand.width() / 2, expand.height() / 2);
        cursorCache->arrowHead = QCursor(QPixmap(QStringLiteral(":/cursors/arrow_head_16_cursor.png")), 0, 0);
        const QPixmap pan(QStringLiteral(":/cursors/pan_16_cursor.png"));
        cursorCache->pan = QCursor(pan, pan.width() / 2, pan.height() / 2);
        // The preview view shows the same arrow outside the image with its
        // hot spot at the tip, which is the picture's centre; the editor uses
        // the same hot spot so that the pointer does not jump at the edge.
        const QPixmap arrow(QStringLiteral(":/cursors/arrow_16_cursor.png"));
        cursorCache->arrow = QCursor(arrow, arrow.width() / 2, arrow.height() / 2);
        qAddPostRoutine(ReleaseCursorCache);
    }
    return *cursorCache;
}

} // namespace

QPen AdjustPenToZoomLevel(QPen pen, float zoom)
{
    if (pen.isCosmetic() || pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen)
        return pen;
    const float z = zoom > 0.0f ? zoom : 1.0f;
    QList<qreal> dashes = pen.dashPattern();
    for (qreal& entry : dashes)
        entry = std::max<qreal>(1.0, qreal(float(entry) / z));
    pen.setDashPattern(dashes);
    return pen;
}

QGradient ComputeBrushGradientWithAlpha(float alpha, QGradient const* gradient)
{
    if (gradient == nullptr)
        return QGradient();
    QGradient copy = *gradient;
    QGradientStops stops = copy.stops();
    for (QGradientStop& stop : stops)
        stop.second.setAlphaF(std::clamp(alpha, 0.0f, 1.0f));
    copy.setStops(stops);
    return copy;
}

namespace {

QCursor const& TurnedCursor(QString const& resourceName, float angle)
{
    constexpr int steps = 360 / kCursorAngleStepDegrees;
    const double degrees = double(angle) * 180.0 / 3.14159265358979323846;
    int step = std::isfinite(degrees) ? int(std::lround(std::fmod(degrees, 360.0) / kCursorAngleStepDegrees)) : 0;
    step %= steps;
    if (step < 0)
        step += steps;
    std::map<int, QCursor>& turned = Cursors().turned[resourceName];
    const auto found = turned.find(step);
    if (found != turned.end())
        return found->second;
    QTransform rotation;
    rotation.rotate(step * kCursorAngleStepDegrees);
    const QPixmap pixmap = QPixmap(resourceName).transformed(rotation, Qt::SmoothTransformation);
    return turned.emplace(step, QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2)).first->second;
}

} // namespace

QCursor GenerateCursorByRotationAngle(QString const& resourceName, float angle)
{
    return TurnedCursor(resourceName, angle);
}

void InPreviewRegionsControl::SetupPaintingAttributes(QColor const& colour)
{
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    const QColor c(r, g, b, 255);
    const QColor dark(int(r * 0.8), int(g * 0.8), int(b * 0.8), 255);
    const QColor darkHalf(dark.red() / 2, dark.green() / 2, dark.blue() / 2, 255);
    const QColor half(r / 2, g / 2, b / 2, 255);

    QPen outline(dark);
    outline.setWidthF(1.0);
    outline.setCosmetic(true);
    attributes.outlinePen = outline;
    attributes.highlightedOutlinePen = outline;
    attributes.highlightedOutlinePen.setColor(c);
    attributes.outlineShadowPen = outline;
    attributes.outlineShadowPen.setWidthF(2.0);
    attributes.outlineShadowPen.setColor(darkHalf);
    attributes.highlightedOutlineShadowPen = attributes.outlineShadowPen;
    attributes.highlightedOutlineShadowPen.setColor(half);

    attributes.featherPen = outline;
    attributes.featherPen.setDashPattern({10, 10});
    attributes.highlightedFeatherPen = attributes.featherPen;
    attributes.highlightedFeatherPen.setColor(c);
    attributes.featherShadowPen = attributes.featherPen;
    attributes.featherShadowPen.setWidthF(2.0);
    attributes.featherShadowPen.setColor(darkHalf);
    attributes.featherShadowPen.setDashPattern({5, 5});
    attributes.highlightedFeatherShadowPen = attributes.featherShadowPen;
    attributes.highlightedFeatherShadowPen.setColor(half);

    QPen handle(QColor(0, 0, 0));
    handle.setWidthF(1.0);
    handle.setCosmetic(true);
    handle.setCapStyle(Qt::RoundCap);
    attributes.handlePen = handle;

    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, dark);
    gradient.setColorAt(1, darkHalf);
    attributes.handleBrush.reset(new QBrush(gradient));
    QLinearGradient lit(0, 0, 0, 1);
    lit.setCoordinateMode(QGradient::ObjectBoundingMode);
    lit.setColorAt(0, c);
    lit.setColorAt(1, half);
    attributes.highlightedHandleBrush.reset(new QBrush(lit));
}

void InPreviewRegionsControl::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    const double sceneZoom = SceneZoom();
    if (sceneZoom == 0.0)
        return;
    const IntRect layer = LayerArea();
    if (layer.IsEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const float z = std::max(float(sceneZoom), 0.001f);
    const float progress = float(animationProgress);
    for (int i = 0; i < regions.GetRegionCount(); ++i) {
        painter->save();
        const float scale = i == regions.activeRegion ? progress : 0.0f;
        PaintRegionElements(painter, *regions.GetRegion(i), scale, attributes, z, layer);
        painter->restore();
    }
    if (fadingRegion && animationProgress < 0.99) {
        painter->save();
        PaintRegionElements(painter, *fadingRegion, 1.0f - progress, attributes, z, layer);
        painter->restore();
    } else {
        fadingRegion.reset();
    }
}

void InPreviewRegionsControl::SetItemCursor(QCursor const& cursor, void const* identity)
{
    if (identity != nullptr && identity == cursorIdentity)
        return;
    cursorIdentity = identity;
    QGraphicsItem::setCursor(cursor);
}

void InPreviewRegionsControl::UpdateMouseCursor(boost::shared_ptr<SingleRegion> region, int kind,
                                                QPointF const& position)
{
    CursorCache& cursors = Cursors();
    if (!region)
        kind = 0;
    switch (kind) {
    case kRegionHandleInactiveCenter:
        SetItemCursor(cursors.expand, &cursors.expand);
        break;
    case kRegionHandleBody:
        SetItemCursor(cursors.pan, &cursors.pan);
        break;
    case kRegionHandleInnerEdge:
    case kRegionHandleOuterEdge: {
        const IntRect layer = LayerArea();
        const bool radial = region->GetRegionType() == kRegionTypeRadial;
        QString name;
        float angle = 0;
        if (kind == kRegionHandleInnerEdge) {
            name = QString::fromLatin1(radial ? kDirectionalResizeCursorName : kRotationCursorName);
            angle = region->ComputeDirectionAtPoint(position, layer);
        } else {
            name = QString::fromLatin1(kDirectionalResizeCursorName);
            if (radial) {
                angle = region->ComputeDirectionAtPoint(position, layer);
            } else {
                auto const* shaped = dynamic_cast<RadialRegion const*>(region.get());
                angle = (shaped ? shaped->angle : 0.0f) + kHalfPi;
            }
        }
        QCursor const& cursor = TurnedCursor(name, angle);
        SetItemCursor(cursor, &cursor);
        break;
    }
    case kRegionHandleAxisPlusX:
    case kRegionHandleAxisMinusY:
    case kRegionHandleAxisMinusX:
    case kRegionHandleAxisPlusY:
        SetItemCursor(cursors.arrowHead, &cursors.arrowHead);
        break;
    default:
        SetItemCursor(cursors.arrow, &cursors.arrow);
        break;
    }
}

void InPreviewRegionsControl::setProperTooltip(boost::shared_ptr<SingleRegion> region, int kind)
{
    if (!region)
        kind = 0;
    const bool radial = region && region->GetRegionType() == kRegionTypeRadial;
    QString text;
    switch (kind) {
    case kRegionHandleInactiveCenter:
        text = tr("Click to expand this collapsed region");
        break;
    case kRegionHandleBody:
        text = tr("Click to drag this region");
        break;
    case kRegionHandleInnerEdge:
        text = radial ? tr("Drag to stretch or shrink the region") : tr("Drag to rotate this region");
        break;
    case kRegionHandleOuterEdge:
        text = tr("Drag to increase or decrease feathering");
        break;
    case kRegionHandleAxisPlusX:
    case kRegionHandleAxisMinusY:
    case kRegionHandleAxisMinusX:
    case kRegionHandleAxisPlusY:
        text = radial ? tr("Drag to stretch and rotate this region") : tr("Click to drag this region");
        break;
    default:
        break;
    }
    if (QGraphicsItem::toolTip() != text)
        QGraphicsItem::setToolTip(text);
}
