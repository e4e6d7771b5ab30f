// Focus regions: rasterising into a float focus mask, and the weighted focus
// centre of a list.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "image/regions/FocusRegions.h"
#include "image/pixels/Image.h"
#include "image/system/ProcessorSpeed.h"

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

// One row of an ellipse's coverage added to a mask: the coverage of the
// pixel at x in the row dy below the centre, combined with the mask value
// as a + m - a m; beyond the outer ellipse, or for a distance that is not a
// number, the value stays as it is.
struct EllipseRow
{
    float cx, s, k, gx, gy, inside, outside;

    template <typename T>
    void Add(T* m, int x, float dy) const
    {
        const float dx = float(x) - cx;
        const float u = (dx * k + dy * s) * gx;
        const float v = (dy * k - dx * s) * gy;
        const float dist = std::sqrt(u * u + v * v);
        float a;
        if (dist < inside) {
            a = 1;
        } else if (dist > outside) {
            return;
        } else {
            float t = (dist - inside) / (outside - inside);
            t = t * t * (3 - 2 * t);
            // A distance that is not a number (a zero radius) covers nothing.
            a = t < 0 ? 1.0f : 1.0f - std::min(1.0f, t);
            if (!(a == a))
                return;
        }
        if (a != 0)
            *m = T(a + *m - a * *m);
    }

    // The same operations eight pixels at a time from x0 on; returns the
    // first x it left to Add.
    __attribute__((target("avx2"))) int AddAvx2(float* m, int x0, int x1, float dy) const
    {
        const __m256 vcx = _mm256_set1_ps(cx), vs = _mm256_set1_ps(s), vk = _mm256_set1_ps(k);
        const __m256 vgx = _mm256_set1_ps(gx), vgy = _mm256_set1_ps(gy);
        const __m256 vin = _mm256_set1_ps(inside), vout = _mm256_set1_ps(outside);
        const __m256 span = _mm256_set1_ps(outside - inside);
        const __m256 vdy = _mm256_set1_ps(dy);
        const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), three = _mm256_set1_ps(3.0f);
        const __m256 zero = _mm256_setzero_ps();
        const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        int x = x0;
        for (; x + 8 <= x1; x += 8, m += 8) {
            // float(x + i) exactly, as the pixel loop converts it.
            const __m256 fx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), steps));
            const __m256 dx = _mm256_sub_ps(fx, vcx);
            const __m256 u = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(dx, vk), _mm256_mul_ps(vdy, vs)), vgx);
            const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(vdy, vk), _mm256_mul_ps(dx, vs)), vgy);
            const __m256 dist = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v)));
            const __m256 within = _mm256_cmp_ps(dist, vin, _CMP_LT_OQ);
            const __m256 beyond = _mm256_cmp_ps(dist, vout, _CMP_GT_OQ);
            if (_mm256_movemask_ps(beyond) == 0xff)
                continue;
            __m256 t = _mm256_div_ps(_mm256_sub_ps(dist, vin), span);
            t = _mm256_mul_ps(_mm256_mul_ps(t, t), _mm256_sub_ps(three, _mm256_mul_ps(two, t)));
            // min(t, 1) is t < 1 ? t : 1, as std::min(1.0f, t).
            __m256 a = _mm256_blendv_ps(_mm256_sub_ps(one, _mm256_min_ps(t, one)), one,
                                        _mm256_cmp_ps(t, zero, _CMP_LT_OQ));
            a = _mm256_blendv_ps(a, one, within);
            // Not beyond, and a neither 0 nor a value that is not a number.
            const __m256 write = _mm256_andnot_ps(beyond, _mm256_cmp_ps(a, zero, _CMP_NEQ_OQ));
            const __m256 old = _mm256_loadu_ps(m);
            const __m256 combined = _mm256_sub_ps(_mm256_add_ps(a, old), _mm256_mul_ps(a, old));
            _mm256_storeu_ps(m, _mm256_blendv_ps(old, combined, write));
        }
        return x;
    }
};

template <typename T>
void RasterizeEllipse(EllipseValues const& e, SingleChannelImage<T>& mask, IntRect const& area)
{
    const IntRect rect = mask.Rect();
    if (rect.IsEmpty())
        return;
    const float w = float(double(area.right) - double(area.left));
    const float h = float(double(area.bottom) - double(area.top));
    const float d = DiagonalLength(area);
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

    const EllipseRow row{ cx, s, k, gx, gy, inside, outside };
    for (int y = y0; y < y1; ++y) {
        T* m = mask.PixelAt(x0, y);
        const float dy = float(y) - cy;
        int x = x0;
        if constexpr (std::is_same_v<T, float>) {
            if (ProcessorHasAvx2())
                x = row.AddAvx2(m, x0, x1, dy);
        }
        for (m += x - x0; x < x1; ++x, ++m)
            row.Add(m, x, dy);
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
