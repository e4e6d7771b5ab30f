// Focus regions: the weighted focus centre of a list.
#include "image/FocusRegions.h"

Vector2<float> MultipleRegions::ComputeWeightedFocusCenter(IntRect const& area) const
{
    float sumX = 0, sumY = 0, weight = 0;
    const auto visiting = regions;
    for (auto const& region : visiting) {
        QPainterPath inner, outer;
        QPolygonF handles;
        QPointF center(0, 0);
        region->DeriveRegionElements(inner, outer, handles, center, 1.0f, area);
        const float a = region->Area();
        sumX += float(center.x()) * a;
        sumY += float(center.y()) * a;
        weight += a;
    }
    if (weight > 1e-7f)
        return Vector2<float>(sumX / weight, sumY / weight);
    return Vector2<float>(float(double(area.right) - double(area.left) - 1) * 0.5f + float(area.left),
                          float(double(area.bottom) - double(area.top) - 1) * 0.5f + float(area.top));
}
