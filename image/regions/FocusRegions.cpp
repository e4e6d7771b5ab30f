// Focus regions: the model, its defaults and validity, and the text form.
#include "image/regions/FocusRegions.h"

#include <algorithm>
#include <cmath>

namespace {

int ClampHandle(int handle)
{
    return std::clamp(handle, int(kRegionHandleNone), int(kRegionHandleLast));
}

// A piece that does not convert (also one whose value overflows) reads as 0.
int PieceToInt(QString const& piece)
{
    bool ok = false;
    const int value = piece.toInt(&ok, 10);
    return ok ? value : 0;
}

float PieceToFloat(QString const& piece)
{
    bool ok = false;
    const float value = piece.toFloat(&ok);
    return ok ? value : 0.0f;
}

// Six significant digits, trailing zeros dropped, '.' whatever the locale.
QString FormatValue(double value)
{
    return QString::number(value, 'g', 6);
}

}

// ---- SingleRegion ------------------------------------------------------------

SingleRegion::~SingleRegion() = default;

void SingleRegion::Reset()
{
    paintHighlightIdentifier = 0;
    dragHandle = 0;
}

void SingleRegion::Sanitize()
{
    paintHighlightIdentifier = ClampHandle(paintHighlightIdentifier);
    dragHandle = ClampHandle(dragHandle);
}

void SingleRegion::AppendValueToStringList(QStringList&) const {}

void SingleRegion::SetValueFromStringList(QStringList&) {}

// ---- RadialRegion ------------------------------------------------------------

SingleRegion* RadialRegion::Clone() const
{
    auto* copy = new RadialRegion;
    copy->paintHighlightIdentifier = paintHighlightIdentifier;
    copy->dragHandle = dragHandle;
    copy->centerX = centerX;
    copy->centerY = centerY;
    copy->radiusX = radiusX;
    copy->radiusY = radiusY;
    copy->angle = angle;
    copy->feather = feather;
    return copy;
}

void RadialRegion::Reset()
{
    SingleRegion::Reset();
    centerX = 0;
    centerY = 0;
    radiusX = 0.2f;
    radiusY = 0.2f;
    angle = 0;
    feather = 0.4f;
}

// Values come from setting files, preferences and host scripts: anything not
// finite (NaN or infinite) is replaced, and the extents are bounded, so that
// the mask, the area and the focus centre computed from them stay finite.
// Signs and small values are kept as they are.
void RadialRegion::Sanitize()
{
    SingleRegion::Sanitize();
    if (!std::isfinite(centerX) || !std::isfinite(centerY)) {
        centerX = 0;
        centerY = 0;
    }
    if (!std::isfinite(radiusX))
        radiusX = 0.2f;
    if (!std::isfinite(radiusY))
        radiusY = 0.2f;
    if (!std::isfinite(angle))
        angle = 0;
    if (!std::isfinite(feather))
        feather = 0.4f;
    centerX = std::clamp(centerX, -double(kExtentLimit), double(kExtentLimit));
    centerY = std::clamp(centerY, -double(kExtentLimit), double(kExtentLimit));
    radiusX = std::clamp(radiusX, -kExtentLimit, kExtentLimit);
    radiusY = std::clamp(radiusY, -kExtentLimit, kExtentLimit);
    feather = std::clamp(feather, -kExtentLimit, kExtentLimit);
}

void RadialRegion::AppendValueToStringList(QStringList& pieces) const
{
    pieces.append(QStringLiteral("%1 %2 %3 %4 %5 %6")
                      .arg(FormatValue(centerX), FormatValue(centerY), FormatValue(radiusX), FormatValue(radiusY),
                           FormatValue(angle), FormatValue(feather)));
}

void RadialRegion::SetValueFromStringList(QStringList& pieces)
{
    Reset();
    if (pieces.size() >= 6) {
        // Read in single precision; a stored centre carries float precision.
        centerX = PieceToFloat(pieces[0]);
        centerY = PieceToFloat(pieces[1]);
        radiusX = PieceToFloat(pieces[2]);
        radiusY = PieceToFloat(pieces[3]);
        angle = PieceToFloat(pieces[4]);
        feather = PieceToFloat(pieces[5]);
        pieces.erase(pieces.begin(), pieces.begin() + 6);
    }
    Sanitize();
}

bool RadialRegion::BeginDragging(QPointF, int handle, IntRect)
{
    dragHandle = handle;
    return handle != kRegionHandleNone;
}

void RadialRegion::EndDragging(QPointF, IntRect)
{
    dragHandle = kRegionHandleNone;
}

float RadialRegion::Area() const
{
    return 3.1415927f * radiusX * radiusY;
}

// ---- PlanarRegion ------------------------------------------------------------

PlanarRegion::PlanarRegion(int type) : regionType(type)
{
    SetPlanarDefaults();
}

void PlanarRegion::SetPlanarDefaults()
{
    centerX = 0;
    centerY = 0;
    radiusX = kLength;
    radiusY = 0.1f;
    angle = 0;
    feather = 1.0f;
}

void PlanarRegion::Reset()
{
    SingleRegion::Reset();
    SetPlanarDefaults();
}

void PlanarRegion::Sanitize()
{
    RadialRegion::Sanitize();
    if (regionType != kRegionTypePlanar && regionType != kRegionTypeHalfPlanar)
        regionType = kRegionTypePlanar;
    radiusX = kLength;
}

// ---- ClosedCurveRegion ---------------------------------------------------------

SingleRegion* ClosedCurveRegion::Clone() const
{
    auto* copy = new ClosedCurveRegion;
    copy->paintHighlightIdentifier = paintHighlightIdentifier;
    copy->dragHandle = dragHandle;
    return copy;
}

void ClosedCurveRegion::DeriveRegionElements(QPainterPath&, QPainterPath&, QPolygonF&, QPointF&, float,
                                             IntRect) const
{
}

// ---- MultipleRegions -----------------------------------------------------------

boost::shared_ptr<SingleRegion> MultipleRegions::MakeRegion(int type)
{
    switch (type) {
    case kRegionTypeRadial:
        return boost::shared_ptr<SingleRegion>(new RadialRegion);
    case kRegionTypePlanar:
    case kRegionTypeHalfPlanar:
        return boost::shared_ptr<SingleRegion>(new PlanarRegion(type));
    case kRegionTypeClosedCurve:
        return boost::shared_ptr<SingleRegion>(new ClosedCurveRegion);
    default:
        return {};
    }
}

void MultipleRegions::Reset()
{
    activeRegion = -1;
    regions.clear();
}

boost::shared_ptr<SingleRegion> MultipleRegions::AddRegion(int type)
{
    boost::shared_ptr<SingleRegion> region = MakeRegion(type);
    if (!region)
        return region;
    regions.push_back(region);
    activeRegion = int(regions.size()) - 1;
    return region;
}

void MultipleRegions::DeleteActiveRegion()
{
    if (activeRegion < 0)
        return;
    if (size_t(activeRegion) < regions.size())
        regions.erase(regions.begin() + activeRegion);
    if (regions.empty())
        activeRegion = -1;
    else
        activeRegion = std::clamp(activeRegion, 0, int(regions.size()) - 1);
}

void MultipleRegions::Sanitize()
{
    const int count = int(regions.size());
    // An empty list has no active region, whatever index the text gave.
    if ((activeRegion < 0 && count > 0) || activeRegion >= count || count == 0)
        Reset();
    const auto visiting = regions;
    for (auto const& region : visiting)
        region->Sanitize();
}

void MultipleRegions::ClearPaintHighlightIdentifier()
{
    const auto visiting = regions;
    for (auto const& region : visiting) {
        region->paintHighlightIdentifier = kRegionHandleNone;
        region->Sanitize();
    }
}

QString MultipleRegions::GetValueAsText() const
{
    if (regions.empty())
        return QStringLiteral("0");
    const auto visiting = regions;
    QStringList pieces;
    for (auto const& region : visiting) {
        pieces.append(QString::number(region->GetRegionType()));
        region->AppendValueToStringList(pieces);
    }
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(visiting.size()), QString::number(activeRegion), pieces.join(QLatin1Char(' ')));
}

void MultipleRegions::SetValueWithText(QString const& text)
{
    // Empty pieces (doubled, leading or trailing blanks) count as pieces.
    QStringList pieces = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (pieces.isEmpty()) {
        Reset();
        Sanitize();
        return;
    }
    const int count = PieceToInt(pieces.takeFirst());
    if (count < 1) {
        Reset();
        Sanitize();
        return;
    }
    activeRegion = pieces.isEmpty() ? -1 : PieceToInt(pieces.takeFirst());
    regions.clear();
    // The count comes from outside text: nothing is reserved for it, and every
    // region read consumes at least its type piece, so the loop ends with the
    // text.
    while (int(regions.size()) < count && !pieces.isEmpty()) {
        boost::shared_ptr<SingleRegion> region = MakeRegion(PieceToInt(pieces.takeFirst()));
        if (!region)
            break; // an unknown type: what follows cannot be read reliably
        region->SetValueFromStringList(pieces);
        regions.push_back(region);
    }
    Sanitize();
}
