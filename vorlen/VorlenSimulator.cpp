#include "vorlen/VorlenSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "image/system/NumericFunctions.h"
#include "image/system/ProcessorSpeed.h"

namespace {

// How far the far edge moves so that far - near becomes a multiple of 16
// (the remainder taken as the truncating division leaves it, so a negative
// extent rises to the next multiple toward zero, as stepping one by one would).
int64_t PaddingTo16(int64_t extent)
{
    const int64_t r = extent % 16;
    return r == 0 ? 0 : (r > 0 ? 16 - r : -r);
}

} // namespace

IntRect VorlenSimulator::ComputePaddedImageArea(IntRect const& area, Vector2<int> const& extent)
{
    const int64_t left = int64_t(area.left) - extent.x;
    const int64_t top = int64_t(area.top) - extent.y;
    int64_t right = int64_t(area.right) + extent.x;
    int64_t bottom = int64_t(area.bottom) + extent.y;
    right += PaddingTo16(right - left);
    bottom += PaddingTo16(bottom - top);
    return IntRect(Saturated(left), Saturated(top), Saturated(right), Saturated(bottom));
}

void VorlenSimulator::EnhanceHighlights(VorlenPlaneList const& input, VorlenPlaneList& output,
                                        SingleChannelImage<float> const& depth, float threshold, float width,
                                        float boost)
{
    if (input.empty() || output.empty())
        return;
    float lower, upper;
    if (width > 0.000001f) {
        lower = threshold + width * (-0.5f);
        upper = threshold + width * 0.5f;
    } else {
        width = 0.000001f;
        lower = threshold - 0.0000005f;
        upper = threshold + 0.0000005f;
    }
    const IntRect R = input[0]->Rect().Intersection(output[0]->Rect()).Intersection(depth.Rect());
    if (R.IsEmpty())
        return;
    const size_t n = std::min(output.size(), input.size());
    const float widthSquared = width * width;

    std::vector<float const*> in(n);
    std::vector<float*> out(n);
    for (int y = R.top; y < R.bottom; ++y) {
        for (size_t k = 0; k < n; ++k) {
            in[k] = input[k]->PixelAt(R.left, y);
            out[k] = output[k]->PixelAt(R.left, y);
        }
        float const* focus = depth.PixelAt(R.left, y);
        for (int x = 0, w = R.Width(); x < w; ++x) {
            const float L = n > 2 ? 0.299f * in[0][x] + 0.587f * in[1][x] + 0.114f * in[2][x] : in[0][x];
            float weight;
            if (L < lower) {
                weight = 0.0f;
            } else if (L >= upper) {
                weight = 1.0f;
            } else {
                const float d = L - upper;
                const float u = 1.0f - d * d / widthSquared;
                weight = u * u;
            }
            const float t = std::fabs(1.0f - focus[x]) * weight;
            for (size_t k = 0; k < n; ++k) {
                const float v = in[k][x];
                out[k][x] = v + (boost * v - v) * t;
            }
        }
    }
}

void VorlenSimulator::GenerateDepthLayerAlphaChannel(SingleChannelImage<float> const& depth, float low, float high,
                                                     float softness, SingleChannelImage<float>& alpha)
{
    alpha.Fill(0.0f, alpha.Rect());
    const float s = std::max(softness, 0.0000001f);
    const float riseFrom = low - s;
    const float riseSpan = low - riseFrom;
    const float fallTo = high + s;
    const float fallSpan = fallTo - high;
    const IntRect R = depth.Rect().Intersection(alpha.Rect());
    for (int y = R.top; y < R.bottom; ++y) {
        float const* d = depth.PixelAt(R.left, y);
        float* a = alpha.PixelAt(R.left, y);
        for (int x = 0, w = R.Width(); x < w; ++x) {
            const float v = d[x];
            float rise, fall;
            if (v < riseFrom)
                rise = 0.0f;
            else if (v > low)
                rise = 1.0f;
            else
                rise = SmoothStep((v - riseFrom) / riseSpan);
            if (v < high)
                fall = 0.0f;
            else if (v > fallTo)
                fall = 1.0f;
            else
                fall = SmoothStep((v - high) / fallSpan);
            a[x] = rise - fall;
        }
    }
}

namespace {

// One row of the depth pulse, one pixel at a time: the quotients a branch
// would skip are computed and dropped, as the AVX2 version below does eight
// at a time; the processor decides which version runs.
// With d1 <= d2 a pixel is on one ramp at most: below d2 the falling edge
// is 0, from d2 on (so from d1 on) the rising one is 1. One quotient a pixel
// then gives the same values.
inline __attribute__((always_inline)) void DepthPulseRowBody(float const* __restrict c, float* __restrict out,
                                                             int w, float d0, float d1, float d2, float d3,
                                                             float rise, float fall)
{
    if (d1 <= d2) {
        for (int i = 0; i < w; ++i) {
            const float C = c[i];
            const bool rising = C < d2;
            const float q = (C - (rising ? d0 : d2)) / (rising ? rise : fall);
            const float H = C < d0 ? 0.0f : (C >= d1 ? 1.0f : q);
            const float I = rising ? 0.0f : (C >= d3 ? 1.0f : q);
            out[i] = H - I;
        }
        return;
    }
    for (int i = 0; i < w; ++i) {
        const float C = c[i];
        const float up = (C - d0) / rise;
        const float down = (C - d2) / fall;
        const float H = C < d0 ? 0.0f : (C >= d1 ? 1.0f : up);
        const float I = C < d2 ? 0.0f : (C >= d3 ? 1.0f : down);
        out[i] = H - I;
    }
}
void DepthPulseRowPlain(float const* c, float* out, int w, float d0, float d1, float d2, float d3, float rise,
                        float fall)
{
    DepthPulseRowBody(c, out, w, d0, d1, d2, d3, rise, fall);
}
// The AVX2 version takes eight pixels at a time in vector registers, with
// the same operations lane by lane (IEEE quotients, the same selections), so
// the same values, and the loop above for the rest of the row. The compiler
// does not vectorise that loop itself: it may not move a comparison out of a
// branch (with a NaN it could trap).
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline Float8 Select(Int8 mask, Float8 yes, Float8 no)
{
    return mask ? yes : no;
}

__attribute__((target("avx2"))) void DepthPulseRowAvx2(float const* c, float* out, int w, float d0, float d1,
                                                       float d2, float d3, float rise, float fall)
{
    const Float8 D0 = Float8{} + d0, D1 = Float8{} + d1, D2 = Float8{} + d2, D3 = Float8{} + d3;
    const Float8 Rise = Float8{} + rise, Fall = Float8{} + fall;
    const Float8 zero = Float8{}, one = Float8{} + 1.0f;
    int i = 0;
    if (d1 <= d2) {
        for (; i + 8 <= w; i += 8) {
            Float8 C;
            std::memcpy(&C, c + i, sizeof C);
            const Int8 rising = C < D2;
            const Float8 q = (C - Select(rising, D0, D2)) / Select(rising, Rise, Fall);
            const Float8 H = Select(C < D0, zero, Select(C >= D1, one, q));
            const Float8 I = Select(rising, zero, Select(C >= D3, one, q));
            const Float8 result = H - I;
            std::memcpy(out + i, &result, sizeof result);
        }
    } else {
        for (; i + 8 <= w; i += 8) {
            Float8 C;
            std::memcpy(&C, c + i, sizeof C);
            const Float8 up = (C - D0) / Rise;
            const Float8 down = (C - D2) / Fall;
            const Float8 H = Select(C < D0, zero, Select(C >= D1, one, up));
            const Float8 I = Select(C < D2, zero, Select(C >= D3, one, down));
            const Float8 result = H - I;
            std::memcpy(out + i, &result, sizeof result);
        }
    }
    DepthPulseRowBody(c + i, out + i, w - i, d0, d1, d2, d3, rise, fall);
}

// Runs row(x, y, n, out) to write the weights of the n pixels from (x, y)
// into out, over each row of R within its span, and gathers the box of the
// weights of 0.001 or more and the spans of those that are not 0.
template <typename Row>
IntRect WeightRows(IntRect const& R, SingleChannelImage<float>& weight, std::vector<RowSpan> const* within,
                   std::vector<RowSpan>* nonzero, Row&& row)
{
    const IntRect W = weight.Rect();
    if (nonzero)
        nonzero->assign(size_t(std::max(W.Height(), 0)), RowSpan());
    int left = R.right, top = R.bottom, right = R.left, bottom = R.top;
    for (int y = R.top; y < R.bottom; ++y) {
        int x0 = R.left, x1 = R.right;
        if (within) {
            RowSpan const& span = (*within)[size_t(y - W.top)];
            x0 = std::max(x0, span.left);
            x1 = std::min(x1, span.right);
        }
        if (x0 >= x1)
            continue;
        float* out = weight.PixelAt(x0, y);
        const int w = x1 - x0;
        row(x0, y, w, out);
        // A weight that is not a number counts as not 0.
        int first = 0;
        while (first < w && out[first] == 0.0f)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while (out[last] == 0.0f)
            --last;
        if (nonzero)
            (*nonzero)[size_t(y - W.top)] = RowSpan{ x0 + first, x0 + last + 1 };
        while (first <= last && !(out[first] >= 0.001f))
            ++first;
        if (first > last)
            continue;
        while (!(out[last] >= 0.001f))
            --last;
        left = std::min(left, x0 + first);
        right = std::max(right, x0 + last + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    IntRect bounds;
    bounds.MakeEmpty();
    if (left < right && top < bottom)
        bounds = IntRect(left, top, right, bottom);
    return bounds;
}

// One row of the weights of a depth pulse times an orientation pulse.
struct PulseRowConstants
{
    float a, s1, s2, s3, e1, e2; // the orientation pulse, from its start a
    float d0, d1, d2, d3;        // the depth pulse
};
constexpr float kPulsePi = 3.1415927f;
constexpr float kPulseTiny = 0.0000001f;

inline __attribute__((always_inline)) void PulseRowBody(float const* __restrict o, float const* __restrict c,
                                                        float* __restrict out, int w, PulseRowConstants const& k)
{
    for (int i = 0; i < w; ++i) {
        float B = o[i] - k.a;
        if (B < 0.0f)
            B += kPulsePi;
        else if (B >= kPulsePi)
            B -= kPulsePi;
        const float C = c[i];
        const float H = C < k.d0 ? 0.0f : (C >= k.d1 ? 1.0f : (C - k.d0) / (k.d1 - k.d0));
        const float I = C < k.d2 ? 0.0f : (C >= k.d3 ? 1.0f : (C - k.d2) / (k.d3 - k.d2));
        const float J = B < -kPulseTiny ? 0.0f : (B >= k.s1 ? 1.0f : (kPulseTiny + B) / k.e1);
        const float K = B < k.s2 ? 0.0f : (B >= k.s3 ? 1.0f : (B - k.s2) / k.e2);
        out[i] = (H - I) * (J - K);
    }
}
void PulseRowPlain(float const* o, float const* c, float* out, int w, PulseRowConstants const& k)
{
    PulseRowBody(o, c, out, w, k);
}
// Eight pixels at a time with the same operations lane by lane (the
// quotients a branch would skip computed and dropped), so the same values;
// the loop above for the rest of the row.
__attribute__((target("avx2"))) void PulseRowAvx2(float const* o, float const* c, float* out, int w,
                                                  PulseRowConstants const& k)
{
    const Float8 A = Float8{} + k.a, Pi = Float8{} + kPulsePi, Tiny = Float8{} + kPulseTiny;
    const Float8 MinusTiny = Float8{} - kPulseTiny;
    const Float8 S1 = Float8{} + k.s1, S2 = Float8{} + k.s2, S3 = Float8{} + k.s3;
    const Float8 E1 = Float8{} + k.e1, E2 = Float8{} + k.e2;
    const Float8 D0 = Float8{} + k.d0, D1 = Float8{} + k.d1, D2 = Float8{} + k.d2, D3 = Float8{} + k.d3;
    const Float8 Rise = Float8{} + (k.d1 - k.d0), Fall = Float8{} + (k.d3 - k.d2);
    const Float8 zero = Float8{}, one = Float8{} + 1.0f;
    int i = 0;
    for (; i + 8 <= w; i += 8) {
        Float8 O, C;
        std::memcpy(&O, o + i, sizeof O);
        std::memcpy(&C, c + i, sizeof C);
        const Float8 B0 = O - A;
        const Float8 B = Select(B0 < zero, B0 + Pi, Select(B0 >= Pi, B0 - Pi, B0));
        const Float8 H = Select(C < D0, zero, Select(C >= D1, one, (C - D0) / Rise));
        const Float8 I = Select(C < D2, zero, Select(C >= D3, one, (C - D2) / Fall));
        const Float8 J = Select(B < MinusTiny, zero, Select(B >= S1, one, (Tiny + B) / E1));
        const Float8 K = Select(B < S2, zero, Select(B >= S3, one, (B - S2) / E2));
        const Float8 result = (H - I) * (J - K);
        std::memcpy(out + i, &result, sizeof result);
    }
    PulseRowBody(o + i, c + i, out + i, w - i, k);
}

} // namespace

IntRect ComputeDepthAlphaMap(PulseParameters const& depthPulse, SingleChannelImage<float> const& depth,
                             SingleChannelImage<float>& weight, std::vector<RowSpan> const* within,
                             std::vector<RowSpan>* nonzero)
{
    const IntRect R = weight.Rect().Intersection(depth.Rect());
    const float d0 = depthPulse.riseStart, d1 = depthPulse.riseEnd;
    const float d2 = depthPulse.fallStart, d3 = depthPulse.fallEnd;
    const float rise = d1 - d0, fall = d3 - d2;
    auto* const pulse = ProcessorHasAvx2() ? DepthPulseRowAvx2 : DepthPulseRowPlain;
    return WeightRows(R, weight, within, nonzero, [&](int x, int y, int w, float* out) {
        if (y + kPrefetchRowsAhead < R.bottom)
            PrefetchBytes(depth.PixelAt(x, y + kPrefetchRowsAhead), size_t(w) * sizeof(float));
        pulse(depth.PixelAt(x, y), out, w, d0, d1, d2, d3, rise, fall);
    });
}

IntRect ComputeAlphaMap(PulseParameters const& depthPulse, PulseParameters const& anglePulse,
                        SingleChannelImage<float> const& depth, SingleChannelImage<float> const& orientation,
                        SingleChannelImage<float>& weight, std::vector<RowSpan> const* within,
                        std::vector<RowSpan>* nonzero)
{
    const IntRect R = weight.Rect().Intersection(depth.Rect()).Intersection(orientation.Rect());

    constexpr float tiny = 0.0000001f;
    PulseRowConstants k;
    k.a = anglePulse.riseStart;
    k.s1 = anglePulse.riseEnd - k.a;
    k.s2 = anglePulse.fallStart - k.a;
    k.s3 = (anglePulse.fallEnd - k.a) + tiny;
    k.e1 = tiny + k.s1;
    k.e2 = k.s3 - k.s2;
    k.d0 = depthPulse.riseStart;
    k.d1 = depthPulse.riseEnd;
    k.d2 = depthPulse.fallStart;
    k.d3 = depthPulse.fallEnd;
    auto* const pulse = ProcessorHasAvx2() ? PulseRowAvx2 : PulseRowPlain;

    return WeightRows(R, weight, within, nonzero, [&](int x, int y, int w, float* out) {
        if (y + kPrefetchRowsAhead < R.bottom) {
            PrefetchBytes(orientation.PixelAt(x, y + kPrefetchRowsAhead), size_t(w) * sizeof(float));
            PrefetchBytes(depth.PixelAt(x, y + kPrefetchRowsAhead), size_t(w) * sizeof(float));
        }
        pulse(orientation.PixelAt(x, y), depth.PixelAt(x, y), out, w, k);
    });
}
