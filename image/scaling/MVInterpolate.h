#pragma once
// Bilinear sampling of typed images at fractional positions: the sample of
// pixel (i, j) lies exactly at (i, j). Integer results are truncated.
#include <cmath>
#include <type_traits>

#include "image/pixels/Image.h"
#include "image/geometry/Vector2.h"

namespace MVInterpolate {

namespace detail {
template <typename T, typename C>
inline T Truncate(C v)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v);
    else
        return static_cast<T>(static_cast<long long>(v));
}
}

// Single-channel sample; neighbours outside the plane take its outside value.
template <typename T, typename C>
T Interpolate(SingleChannelImage<T> const& plane, Vector2<C> const& position)
{
    const C fx = std::floor(position.x), fy = std::floor(position.y);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const C dx = position.x - fx, dy = position.y - fy;
    IntRect const& r = plane.Rect();
    auto at = [&](int x, int y) -> T {
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
            return plane.outsideValue;
        return *plane.PixelAt(x, y);
    };
    const T a = at(x0, y0), b = at(x0, y0 + 1), c = at(x0 + 1, y0), d = at(x0 + 1, y0 + 1);
    if (a == b && a == c && a == d)
        return a;
    const C v = a * (1 - dx) * (1 - dy) + b * (1 - dx) * dy + c * dx * (1 - dy) + d * dx * dy;
    return detail::Truncate<T>(v);
}

// Every channel of the four neighbours, opacity included, with the position
// clamped into the image (0.01 inside its last column and row).
template <typename T, typename S, typename C>
void InterpolatePremultiplied(Image<T> const& image, Vector2<C> const& position, Pixel<S>& out)
{
    IntRect const& r = image.Rect();
    C x = position.x, y = position.y;
    y = y < r.top ? C(r.top) : std::min(y, C(r.bottom) - C(0.01));
    x = x < r.left ? C(r.left) : std::min(x, C(r.right) - C(0.01));
    const C fx = std::floor(x), fy = std::floor(y);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const C dx = x - fx, dy = y - fy;
    T const* A = image.PixelAt(x0, y0);
    T const* B = (y0 + 1 < r.bottom) ? image.PixelAt(x0, y0 + 1) : A;
    T const* Cp;
    T const* D;
    if (x0 + 1 < r.right) {
        Cp = image.PixelAt(x0 + 1, y0);
        D = (y0 + 1 < r.bottom) ? image.PixelAt(x0 + 1, y0 + 1) : B;
    } else {
        Cp = A;
        D = B;
    }
    const C wa = (1 - dx) * (1 - dy), wb = (1 - dx) * dy, wc = dx * (1 - dy), wd = dx * dy;
    const int n = image.organization.channelsPerPixel;
    for (int ch = 0; ch < n; ++ch)
        out.values[ch] = detail::Truncate<S>(A[ch] * wa + B[ch] * wb + Cp[ch] * wc + D[ch] * wd);
}

// Colour averaged over the neighbours weighted by their opacity; neighbours
// outside the image count as fully transparent. An image without opacity is
// sampled plainly.
template <typename T, typename S, typename C>
void Interpolate(Image<T> const& image, Vector2<C> const& position, Pixel<S>& out)
{
    PixelOrganization const& o = image.organization;
    if (!o.hasOpacity) {
        InterpolatePremultiplied<T, S, C>(image, position, out);
        return;
    }
    IntRect const& r = image.Rect();
    const C fx = std::floor(position.x), fy = std::floor(position.y);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const C dx = position.x - fx, dy = position.y - fy;
    const int xs[4] = {x0, x0, x0 + 1, x0 + 1};
    const int ys[4] = {y0, y0 + 1, y0, y0 + 1};
    const C ws[4] = {(1 - dx) * (1 - dy), (1 - dx) * dy, dx * (1 - dy), dx * dy};
    const int opacity = o.OpacityIndex();
    const int firstColor = o.FirstColorIndex();
    T const* p[4];
    C w[4];
    C total = 0;
    for (int i = 0; i < 4; ++i) {
        const bool inside = xs[i] >= r.left && xs[i] < r.right && ys[i] >= r.top && ys[i] < r.bottom;
        p[i] = inside ? image.PixelAt(xs[i], ys[i]) : nullptr;
        w[i] = p[i] ? ws[i] * C(p[i][opacity]) : C(0);
        total += w[i];
    }
    out.values[opacity] = detail::Truncate<S>(total);
    if (total == 0)
        return;
    for (int ch = 0; ch < o.colorChannels; ++ch) {
        C sum = 0;
        for (int i = 0; i < 4; ++i)
            if (p[i])
                sum += C(p[i][firstColor + ch]) * w[i];
        out.values[firstColor + ch] = detail::Truncate<S>(sum / total);
    }
}

} // namespace MVInterpolate
