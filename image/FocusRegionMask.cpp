// Focus regions: rasterising into a float focus mask, and the weighted focus
// centre of a list.
#include <algorithm>
#include <cmath>

#include "image/FocusRegions.h"
#include "image/Image.h"

namespace {

// The values of an ellipse to rasterise (a radial region, or the long
// ellipse that stands for a planar one).
struct EllipseValues
{
    double centerX;
    double centerY;
    float radiusX;
    float radiusY;
    float angle;
    float feather;
};

// The first and one-past-last pixel of a range that covers [from, to],
// clamped into [lo, hi); an empty range when it misses.
void CoveredRange(double from, double to, int lo, int hi, int& first, int& last)
{
    if (!(from <= to)) { // NaN: no bound known, cover everything
        first = lo;
        last = hi;
        return;
    }
    const double f = std::floor(from), t = std::ceil(to) + 1;
    first = f <= double(lo) ? lo : (f >= double(hi) ? hi : int(f));
    last = t >= double(hi) ? hi : (t <= double(lo) ? lo : int(t));
    if (last < first)
        last = first;
}

template <typename T>
void RasterizeEllipse(EllipseValues const& e, SingleChannelImage<T>& mask, IntRect const& area)
{
    const IntRect rect = mask.Rect();
    if (rect.IsEmpty())
        return;
    const float w = float(double(area.right) - double(area.left));
    const float h = float(double(area.bottom) - double(area.top));
    const float d = std::sqrt(w * w + h * h);
    const float cx = d * float(e.centerX) + w * 0.5f;
    const float cy = d * float(e.centerY) + h * 0.5f;
    const float s = std::sin(e.angle);
    const float k = std::cos(e.angle);
    const float gx = 1.0f / (d * e.radiusX);
    const float gy = 1.0f / (d * e.radiusY);
    const float o = std::max(e.feather, 1e-7f);
    const float inside = 1 - o;
    const float outside = 1 + o;

    // Beyond the outer ellipse the coverage is 0, which leaves a mask value
    // exactly as it is: only the ellipse's bounding box is visited. The box is
    // widened well past the float rounding of the per-pixel distance.
    const double semiX = std::fabs(double(d) * e.radiusX) * outside;
    const double semiY = std::fabs(double(d) * e.radiusY) * outside;
    const double extentX = std::hypot(semiX * k, semiY * s);
    const double extentY = std::hypot(semiX * s, semiY * k);
    const double far = std::max({std::fabs(double(rect.left)), std::fabs(double(rect.right)),
                                 std::fabs(double(rect.top)), std::fabs(double(rect.bottom))});
    const double margin =
        2.0 + 1e-4 * (extentX + extentY + std::fabs(double(cx)) + std::fabs(double(cy)) + far);
    int x0, x1, y0, y1;
    CoveredRange(double(cx) - extentX - margin, double(cx) + extentX + margin, rect.left, rect.right, x0, x1);
    CoveredRange(double(cy) - extentY - margin, double(cy) + extentY + margin, rect.top, rect.bottom, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return;

    for (int y = y0; y < y1; ++y) {
        T* m = mask.PixelAt(x0, y);
        const float dy = float(y) - cy;
        for (int x = x0; x < x1; ++x, ++m) {
            const float dx = float(x) - cx;
            const float u = (dx * k + dy * s) * gx;
            const float v = (dy * k - dx * s) * gy;
            const float dist = std::sqrt(u * u + v * v);
            float a;
            if (dist < inside) {
                a = 1;
            } else if (dist > outside) {
                continue;
            } else {
                float t = (dist - inside) / (outside - inside);
                t = t * t * (3 - 2 * t);
                // A distance that is not a number (a zero radius) covers nothing.
                a = t < 0 ? 1.0f : 1.0f - std::min(1.0f, t);
                if (!(a == a))
                    continue;
            }
            if (a != 0)
                *m = T(a + *m - a * *m);
        }
    }
}

EllipseValues ValuesOf(RadialRegion const& r)
{
    return EllipseValues{r.centerX, r.centerY, r.radiusX, r.radiusY, r.angle, r.feather};
}

}

template <typename T>
void RadialRegion::AddRadialToMask(SingleChannelImage<T>& mask, IntRect const& area) const
{
    RasterizeEllipse(ValuesOf(*this), mask, area);
}

template <typename T>
void PlanarRegion::AddPlanarToMask(SingleChannelImage<T>& mask, IntRect const& area) const
{
    EllipseValues e = ValuesOf(*this);
    e.radiusX = kLength;
    if (regionType == kRegionTypeHalfPlanar) {
        // One diagonal along the region's own +y axis, widened by one diagonal
        // so that the sharp core ends on the region's centre line.
        e.centerX += -std::sin(double(angle));
        e.centerY += std::cos(double(angle));
        e.radiusY = radiusY + 1;
        e.feather = radiusY / (radiusY + 1);
    }
    RasterizeEllipse(e, mask, area);
}

template <typename T>
void MultipleRegions::AddToMask(SingleChannelImage<T>& mask, IntRect const& area) const
{
    const auto visiting = regions;
    for (auto const& region : visiting) {
        switch (region->GetRegionType()) {
        case kRegionTypeRadial:
            if (auto const* radial = dynamic_cast<RadialRegion const*>(region.get()))
                radial->AddRadialToMask(mask, area);
            break;
        case kRegionTypePlanar:
        case kRegionTypeHalfPlanar:
            if (auto const* planar = dynamic_cast<PlanarRegion const*>(region.get()))
                planar->AddPlanarToMask(mask, area);
            break;
        default:
            break; // a closed curve adds nothing
        }
    }
}

template void RadialRegion::AddRadialToMask<float>(SingleChannelImage<float>&, IntRect const&) const;
template void PlanarRegion::AddPlanarToMask<float>(SingleChannelImage<float>&, IntRect const&) const;
template void MultipleRegions::AddToMask<float>(SingleChannelImage<float>&, IntRect const&) const;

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
