/*
 * Fills a destination image, or one tile of it, from a source by nearest pixel, table kernel or
 * two-pass resampling. ScaleImage picks the method: the nearest kinds copy pixels directly, the
 * others sample a kernel into a table that the 4-tap or 8-tap entry hands to ScaleSeparable. That
 * routine works out taps per column and row, keeps a ring of horizontally filtered rows, sums them
 * vertically and rounds once at the end. The Lanczos, bicubic and bilinear entries instead share
 * ScaleTwoPass and its intermediate image. Work buffers are local to a call, and positions come
 * from absolute destination coordinates.
 */
#include "image/scaling/Resampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "image/pixels/SampleConversion.h"

namespace MVImageUtils {

namespace {

template <typename T>
constexpr float MaxSample()
{
    return float(SampleFullScale<T>());
}

// floor(v + 0.5) clamped to the sample range.
template <typename T>
inline T RoundClamp(float v)
{
    const float r = std::floor(v + 0.5f);
    // Written as a negated comparison so that a NaN also ends up as 0 instead of reaching the
    // integer cast.
    if (!(r > 0.0f))
        return T(0);
    // Tested before the cast, because overshoot from kernels with negative lobes can exceed the
    // range of T.
    if (r >= MaxSample<T>())
        return T(MaxSample<T>());
    return T(static_cast<int>(r));
}

// A tap position p (from the image's first pixel) mirrored once about the
// edge pixel without repeating it, then held inside 0 .. size - 1 for images
// too small for one reflection.
inline int ReflectTap(int p, int size)
{
    // With size 5, position -2 becomes 2 and position 6 becomes 2 * 4 - 6 = 2.
    if (p < 0)
        p = -p;
    else if (p > size - 1)
        p = 2 * (size - 1) - p;
    // With size 2, position 3 reflects to -1 and is held at 0. The size must be at least 1, since
    // clamp needs an upper bound that is not below the lower one.
    return std::clamp(p, 0, size - 1);
}

// Does not cut off at distance 2, where the kernel ends; the table builders cap t there
// themselves.
inline double Lanczos2(double t)
{
    constexpr double pi = 3.141592654;
    // The formula is 0 / 0 here; its limit is 1.
    if (t == 0.0)
        return 1.0;
    return 2.0 * std::sin(pi * t) * std::sin(pi * t / 2.0) / (pi * pi * t * t);
}

// Expects a distance that is not negative. The pieces meet at 0 for x = 1 and end at 0 for x = 2.
// Halfway between two pixels the four taps weigh -0.0625, 0.5625, 0.5625 and -0.0625, which add up
// to 1.
inline float KeysCubic(float x)
{
    if (x <= 1.0f)
        return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
    if (x <= 2.0f)
        return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
    return 0.0f;
}

// Source positions of destination columns (or rows): position x * ratio in
// double precision, kept in single precision. The position depends only on
// the absolute destination coordinate, so tiles of one job agree exactly.
inline float SourcePosition(int x, double ratio)
{
    return static_cast<float>(static_cast<double>(x) * ratio);
}

// Weights and reflected tap indices of one axis for n taps starting o before
// the truncated position, over a table of reach R.
template <int n>
struct AxisTaps
{
    std::unique_ptr<int[]> index;     // count x n positions from the source's first pixel
    std::unique_ptr<float[]> weight;  // count x n normalised weights
    std::unique_ptr<int[]> first;     // per destination position: trunc(position) - o, absolute

    // For 4 taps (o = 1), ratio 1.5 and destination 3, s is 4.5, so j = 4, f = 0.5 and the taps
    // are 3, 4, 5, 6 at distances 1.5, 0.5, 0.5, 1.5. With scale 0.5 and 10000 entries these read
    // entries 7499, 2499, 2499 and 7499.
    AxisTaps(int dstFirst, int count, double ratio, int srcFirst, int srcSize, int o, float scale,
             float const* table, int tableSize)
        : index(new int[size_t(count) * n]), weight(new float[size_t(count) * n]), first(new int[count])
    {
        for (int i = 0; i < count; ++i) {
            const float s = SourcePosition(dstFirst + i, ratio);
            const int j = static_cast<int>(s);
            const float f = s - static_cast<float>(j);
            first[i] = j - o;
            float raw[n];
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) {
                const float d = std::fabs(f + static_cast<float>(o) - static_cast<float>(k));
                // A negative position truncates towards zero, so f is negative and a distance can
                // pass the table's reach: s = -0.5 puts the fourth of 4 taps at 2.5, which would
                // be entry 12498. The cap makes it read the last entry.
                const int t = std::min(static_cast<int>(d * scale * static_cast<float>(tableSize - 1)), tableSize - 1);
                raw[k] = table[t];
                sum += raw[k];
                index[size_t(i) * n + k] = ReflectTap(j - o + k - srcFirst, srcSize);
            }
            // Dividing by the sum keeps flat areas flat although table lookups are truncated, and
            // cancels any constant factor in the table. The sum must not be 0.
            const float inv = 1.0f / sum;
            for (int k = 0; k < n; ++k)
                weight[size_t(i) * n + k] = raw[k] * inv;
        }
    }
};

// One source row filtered horizontally for every destination column: V
// values per pixel known at compile time (0: given at run time).
template <typename T, int n, int V>
inline void FilterRowHorizontally(T const* line, int const* index, float const* weight, int dw, int values,
                                  float* out)
{
    const int vals = V ? V : values;
    for (int i = 0; i < dw; ++i) {
        int const* idx = index + size_t(i) * n;
        float const* w = weight + size_t(i) * n;
        // The run-time path has room for 8 values, so a source pixel step handled there must not
        // exceed 8.
        float acc[V ? V : 8];
        for (int c = 0; c < vals; ++c)
            acc[c] = 0.0f;
        for (int k = 0; k < n; ++k) {
            // The indices count pixels from the start of the row and are already reflected, so no
            // bounds test is needed here.
            T const* p = line + ptrdiff_t(idx[k]) * vals;
            const float wk = w[k];
            for (int c = 0; c < vals; ++c)
                acc[c] += wk * static_cast<float>(p[c]);
        }
        for (int c = 0; c < vals; ++c)
            out[size_t(i) * vals + c] = acc[c];
    }
}

// Both ratios come from the job's rectangles while the loops cover dst's own rectangle, which is
// what lets dst be a single tile. Reflection happens at the edges of the whole source image, not
// of srcRect, so taps may read pixels beyond srcRect.
template <typename T, int n>
void ScaleSeparable(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    float const* table, int tableSize)
{
    // Taps before the truncated position: 1 of 4, or 3 of 8.
    constexpr int o = n / 2 - 1;
    // One over the table's reach: 2 for 4 taps, 4 for 8 taps.
    constexpr float scale = n == 4 ? 0.5f : 0.25f;
    const double ratioX = double(srcRect.Width()) / double(dstRect.Width());
    const double ratioY = double(srcRect.Height()) / double(dstRect.Height());
    IntRect const& dr = dst.Rect();
    IntRect const& sr = src.Rect();
    const int dw = dr.Width(), dh = dr.Height();
    if (dw <= 0 || dh <= 0)
        return;
    const int values = src.pixelStep;
    const size_t rowValues = size_t(dw) * size_t(values);

    AxisTaps<n> cols(dr.left, dw, ratioX, sr.left, sr.Width(), o, scale, table, tableSize);
    AxisTaps<n> rows(dr.top, dh, ratioY, sr.top, sr.Height(), o, scale, table, tableSize);
    // Holds n horizontally filtered rows as unrounded floats, so overshoot from the first
    // direction survives until the vertical sum is rounded.
    std::unique_ptr<float[]> ringMemory(new float[rowValues * n]);
    float* ring[n];
    for (int k = 0; k < n; ++k)
        ring[k] = ringMemory.get() + rowValues * size_t(k);

    // Takes a row number that may lie outside the source and reflects it first: with top 0 and
    // height 5, row -1 is read from row 1. The cases for 1, 3 and 4 values pass the count as a
    // template argument; others use the run-time count.
    auto filterRow = [&](int absoluteRow, float* out) {
        const int r = ReflectTap(absoluteRow - sr.top, sr.Height());
        T const* line = src.PixelAt(sr.left, sr.top + r);
        switch (values) {
        case 1: FilterRowHorizontally<T, n, 1>(line, cols.index.get(), cols.weight.get(), dw, 1, out); break;
        case 3: FilterRowHorizontally<T, n, 3>(line, cols.index.get(), cols.weight.get(), dw, 3, out); break;
        case 4: FilterRowHorizontally<T, n, 4>(line, cols.index.get(), cols.weight.get(), dw, 4, out); break;
        default: FilterRowHorizontally<T, n, 0>(line, cols.index.get(), cols.weight.get(), dw, values, out); break;
        }
    };
    std::unique_ptr<float[]> accumulator(new float[rowValues]);

    // ringStart is the slot of the topmost row of the vertical window, and c is that row's
    // absolute number. The start value of c stands for an empty ring: with sr.top 0 and a first
    // window row of -1 the gap is 99, so m becomes n and every slot is filled.
    int ringStart = 0;
    int c = sr.top - 100;
    for (int y = 0; y < dh; ++y) {
        const int r0 = rows.first[y];
        if (r0 > c) {
            // Only the rows that entered the window are filtered. If a 4-row ring holds rows 2 to
            // 5 from slot 0 and r0 becomes 4, then m = 2, ringStart becomes 2, rows 6 and 7 go
            // into slots 0 and 1, and rows 4 and 5 stay in slots 2 and 3. This relies on r0 not
            // decreasing as y grows; when enlarging, r0 often repeats and nothing is filtered.
            const int m = std::min(r0 - c, n);
            ringStart = (ringStart + m) % n;
            for (int q = 0; q < m; ++q) {
                const int slot = (ringStart + n - m + q) % n;
                filterRow(r0 + n - m + q, ring[slot]);
            }
            c = r0;
        }
        // Vertical filter over the ring, tap by tap for the whole row (the
        // same order of additions as per value).
        float const* w = &rows.weight[size_t(y) * n];
        float* acc = accumulator.get();
        {
            // The first tap assigns rather than adds, which also clears what the previous output
            // row left in the accumulator.
            float const* r0row = ring[ringStart];
            for (size_t at = 0; at < rowValues; ++at)
                acc[at] = 0.0f + w[0] * r0row[at];
        }
        for (int k = 1; k < n; ++k) {
            float const* rk = ring[(ringStart + k) % n];
            const float wk = w[k];
            for (size_t at = 0; at < rowValues; ++at)
                acc[at] += wk * rk[at];
        }
        T* out = dst.PixelAt(dr.left, dr.top + y);
        // With equal pixel steps the row is one run of values. Otherwise the destination advances
        // by its own step, and values of a wider destination pixel beyond the source's count are
        // left as they were.
        if (dst.pixelStep == values) {
            for (size_t at = 0; at < rowValues; ++at)
                out[at] = RoundClamp<T>(acc[at]);
        } else {
            for (int i = 0; i < dw; ++i)
                for (int ch = 0; ch < values; ++ch)
                    out[ptrdiff_t(i) * dst.pixelStep + ch] = RoundClamp<T>(acc[size_t(i) * values + ch]);
        }
    }
}

} // namespace

// The table must run from distance 0 to 2, because a distance d is looked up at d / 2 of its
// length.
template <typename T>
void ScaleImage4tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    float const* table, int tableSize)
{
    ScaleSeparable<T, 4>(dst, src, srcRect, dstRect, table, tableSize);
}

// The table must run from distance 0 to 4, because a distance d is looked up at d / 4 of its
// length.
template <typename T>
void ScaleImage8tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    float const* table, int tableSize)
{
    ScaleSeparable<T, 8>(dst, src, srcRect, dstRect, table, tableSize);
}

// Samples at pixel centres: enlarging 2 columns to 4 gives ratio 0.5 and positions 0.25, 0.75,
// 1.25, 1.75, hence columns 0, 0, 1, 1. Reads are confined to the part of srcRect inside the
// source, unlike the table kernels.
template <typename T>
void ScaleImageNearestNeighbor(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect)
{
    const double ratioX = double(srcRect.Width()) / double(dstRect.Width());
    const double ratioY = double(srcRect.Height()) / double(dstRect.Height());
    IntRect const& dr = dst.Rect();
    const IntRect clip = src.Rect().Intersection(srcRect);
    // An empty clip would give the clamps below an upper bound under the lower one.
    if (dr.IsEmpty() || clip.IsEmpty())
        return;
    const int dw = dr.Width();
    std::unique_ptr<int[]> sxs(new int[dw]);
    for (int i = 0; i < dw; ++i) {
        const float sx = static_cast<float>((double(dr.left + i) + 0.5) * ratioX);
        sxs[i] = std::clamp(static_cast<int>(std::floor(sx)), clip.left, clip.right - 1);
    }
    // The destination's pixel size is the copy length, so source pixels must be at least as large.
    const size_t pixelBytes = size_t(dst.buffer.pixelBytes);
    for (int y = dr.top; y < dr.bottom; ++y) {
        const float syf = static_cast<float>((double(y) + 0.5) * ratioY);
        const int sy = std::clamp(static_cast<int>(std::floor(syf)), clip.top, clip.bottom - 1);
        uint8_t* out = dst.buffer.PixelAddress(dr.left, y);
        for (int i = 0; i < dw; ++i, out += dst.buffer.pixelBytes)
            std::memcpy(out, src.buffer.PixelAddress(sxs[i], sy), pixelBytes);
    }
}

namespace {

// out[i] = in[columns[i]] for pixels of the given size.
template <size_t N>
void PickPixelsOf(uint8_t* out, uint8_t const* in, int const* columns, int count)
{
    for (int i = 0; i < count; ++i, out += N)
        std::memcpy(out, in + size_t(columns[i]) * N, N);
}

// The fixed sizes are those of pixels with 3 or 4 samples of 8 or 16 bits; other sizes take the
// run-time loop. Both buffers must use the same pixel size, as it steps through input and output
// alike.
void PickPixels(uint8_t* out, uint8_t const* in, int const* columns, int count, size_t pixelBytes)
{
    switch (pixelBytes) {
    case 3: PickPixelsOf<3>(out, in, columns, count); return;
    case 4: PickPixelsOf<4>(out, in, columns, count); return;
    case 6: PickPixelsOf<6>(out, in, columns, count); return;
    case 8: PickPixelsOf<8>(out, in, columns, count); return;
    default:
        for (int i = 0; i < count; ++i, out += pixelBytes)
            std::memcpy(out, in + size_t(columns[i]) * pixelBytes, pixelBytes);
    }
}

} // namespace

// Rounds x * ratio instead of sampling at centres: enlarging 2 columns to 4 gives 0, 1, 1 and 2,
// the last clamped to 1, where ScaleImageNearestNeighbor gives 0, 0, 1, 1. Clamping is to the
// whole source image, not to srcRect.
template <typename T>
void ScaleImageNearestNeighborShift(Image<T>& dst, Image<T> const& src, IntRect const& srcRect,
                                    IntRect const& dstRect)
{
    // Compares the images' own rectangles; when they match, srcRect and dstRect play no part.
    if (src.Rect() == dst.Rect()) {
        CopyOverlap(src, dst);
        return;
    }
    const double ratioX = double(srcRect.Width()) / double(dstRect.Width());
    const double ratioY = double(srcRect.Height()) / double(dstRect.Height());
    IntRect const& dr = dst.Rect();
    IntRect const& sr = src.Rect();
    if (dr.IsEmpty() || sr.IsEmpty())
        return;
    const int dw = dr.Width();
    std::unique_ptr<int[]> sxs(new int[dw]);
    for (int i = 0; i < dw; ++i)
        sxs[i] = std::clamp(static_cast<int>(std::floor(ratioX * (dr.left + i) + 0.5)) - sr.left, 0, sr.Width() - 1);
    const size_t pixelBytes = size_t(dst.buffer.pixelBytes);
    // The row copies below need one pixel size for both images. When the sizes differ, each pixel
    // is addressed separately and the destination's size is copied.
    if (size_t(src.buffer.pixelBytes) != pixelBytes) {
        for (int y = dr.top; y < dr.bottom; ++y) {
            const int cy = std::clamp(static_cast<int>(std::floor(ratioY * y + 0.5)) - sr.top, 0, sr.Height() - 1);
            uint8_t* out = dst.buffer.PixelAddress(dr.left, y);
            for (int i = 0; i < dw; ++i, out += dst.buffer.pixelBytes)
                std::memcpy(out, src.buffer.PixelAddress(sr.left + sxs[i], sr.top + cy), pixelBytes);
        }
        return;
    }
    // The preview enlarges its render pixels with this on the GUI thread:
    // an output row that picks the same source row as the one before is a
    // copy of it, consecutive source columns are one copy, and the pixel
    // copies have the pixel's size fixed.
    bool consecutive = true;
    for (int i = 1; i < dw && consecutive; ++i)
        consecutive = sxs[i] == sxs[0] + i;
    // Counts just the pixels of this image's row, so when dst is a view of a larger image,
    // neighbouring tiles are not touched.
    const size_t rowBytes = size_t(dw) * pixelBytes;
    // The clamped source row is at least 0, so -1 makes the first output row come from the source.
    int previousRow = -1;
    uint8_t const* previousOut = nullptr;
    for (int y = dr.top; y < dr.bottom; ++y) {
        const int cy = std::clamp(static_cast<int>(std::floor(ratioY * y + 0.5)) - sr.top, 0, sr.Height() - 1);
        uint8_t* out = dst.buffer.PixelAddress(dr.left, y);
        if (cy == previousRow) {
            std::memcpy(out, previousOut, rowBytes);
        } else {
            uint8_t const* in = src.buffer.PixelAddress(sr.left, sr.top + cy);
            if (consecutive)
                std::memcpy(out, in + size_t(sxs[0]) * pixelBytes, rowBytes);
            else
                PickPixels(out, in, sxs.get(), dw, pixelBytes);
        }
        previousRow = cy;
        previousOut = out;
    }
}

// Table kernels are sampled once per call and the one table serves both axes. Tent and Cubic fill
// it over distances 0 to 2 for 4 taps, the Lanczos kinds over 0 to 4 for 8 taps; these spans must
// match the lookup scale in ScaleSeparable.
template <typename T>
void ScaleImage(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                Interpolation interpolation)
{
    const int value = static_cast<int>(interpolation);
    if (value < 0 || value > 5)
        return;
    if (value == NearestNeighbor) {
        ScaleImageNearestNeighbor(dst, src, srcRect, dstRect);
        return;
    }
    if (value == NearestNeighborShift) {
        ScaleImageNearestNeighborShift(dst, src, srcRect, dstRect);
        return;
    }
    constexpr int N = kKernelTableSize;
    std::unique_ptr<float[]> table(new float[N]());
    float w = 1.0f;
    if (value == Tent || value == Lanczos) {
        // Sizes less one are held at 1 or more, which avoids a division by zero for one-pixel
        // rectangles.
        const float a = float(std::max(srcRect.Width() - 1, 1)) / float(std::max(dstRect.Width() - 1, 1));
        const float b = float(std::max(srcRect.Height() - 1, 1)) / float(std::max(dstRect.Height() - 1, 1));
        const float u = 0.9f * std::max(a, b);
        // w stretches the kernel when shrinking, by the stronger of the two axes: 1000 to 500
        // pixels on both gives 0.9 * 999 / 499, about 1.8. It stops at 2 because the tent then
        // reaches 2 and the Lanczos kernel 4, as far as their taps go.
        w = u < 1.0f ? 1.0f : std::min(u, 2.0f);
    }
    for (int i = 0; i < N; ++i) {
        if (value == Tent) {
            const float x = 2.0f * float(i) / 9999.0f;
            table[i] = (1.0f - std::min(x, w) / w) / w;
        } else if (value == Cubic) {
            table[i] = KeysCubic(2.0f * float(i) / 9999.0f);
        } else {
            const float x = 4.0f * float(i) / 9999.0f;
            // Capping the distance at 2w holds t at 2, where the kernel is practically 0, so the
            // rest of the table adds nothing.
            const float t = std::min(x, 2.0f * w) / w;
            table[i] = static_cast<float>(Lanczos2(t)) / w;
        }
    }
    if (value == Tent || value == Cubic)
        ScaleImage4tap(dst, src, srcRect, dstRect, table.get(), N);
    else
        ScaleImage8tap(dst, src, srcRect, dstRect, table.get(), N);
}

// ---- two-pass resamplers ----------------------------------------------------

namespace {

// Weighted sum in single precision, then + 0.5 in double, clamped and truncated.
template <typename T>
inline T RoundTwoPass(float sum)
{
    const double r = static_cast<double>(sum) + 0.5;
    // Sums between -0.5 and 0 pass this test and truncate to 0 below.
    if (r < 0.0)
        return T(0);
    return T(static_cast<int>(std::min(r, static_cast<double>(MaxSample<T>()))));
}

// A template argument of ScaleTwoPass, so tap count, table and edge rule are fixed at compile
// time.
enum class TwoPassKind { Lanczos, Bicubic, Bilinear };

// The first pass resamples rows of srcRect to dst's columns, the second resamples those columns to
// dst's rows. The intermediate image keeps absolute coordinates, with x from the destination and y
// from the source, so both passes use the same position formula. For Lanczos, a stretches the
// kernel to a reach of 2a.
template <typename T, TwoPassKind kind>
void ScaleTwoPass(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect, int a)
{
    const double ratioX = double(srcRect.Width()) / double(dstRect.Width());
    const double ratioY = double(srcRect.Height()) / double(dstRect.Height());
    IntRect const& dr = dst.Rect();
    if (dr.IsEmpty() || srcRect.IsEmpty())
        return;
    // Bilinear repeats the edge of srcRect, which must therefore lie inside the source. The other
    // kinds may read source columns beyond srcRect.
    const IntRect clamp = kind == TwoPassKind::Bilinear ? srcRect : src.Rect();
    const int values = dst.pixelStep;
    const IntRect midRect(dr.left, srcRect.top, dr.right, srcRect.bottom);
    Image<T> mid(dst.organization, midRect);

    constexpr int N = kKernelTableSize;
    std::unique_ptr<float[]> table;
    if (kind != TwoPassKind::Bilinear) {
        table.reset(new float[N]);
        for (int i = 0; i < N; ++i) {
            const double x = 2.0 * double(i) / 9999.0;
            table[i] = kind == TwoPassKind::Lanczos ? static_cast<float>(Lanczos2(x) / a)
                                                    : KeysCubic(static_cast<float>(x));
        }
    }
    constexpr int taps = kind == TwoPassKind::Lanczos ? 8 : kind == TwoPassKind::Bicubic ? 4 : 2;
    constexpr int firstTap = kind == TwoPassKind::Lanczos ? -3 : kind == TwoPassKind::Bicubic ? -1 : 0;
    auto weightAt = [&](float d) {
        // Maps a distance to its table entry: for Lanczos with a = 2, distance 1 gives entry 2499,
        // filled from x of about 0.5. Distances past the reach are clamped to the last entry,
        // which is practically 0.
        const float scaled = kind == TwoPassKind::Lanczos ? d / float(2 * a) * 9999.0f : d * 0.5f * 9999.0f;
        return table[std::clamp(static_cast<int>(scaled), 0, N - 1)];
    };

    // One output value from taps p(k) of one channel at position s.
    auto resample = [&](float s, auto&& value) -> T {
        const int j = static_cast<int>(s);
        if constexpr (kind == TwoPassKind::Bilinear) {
            const float f = std::fabs(s - float(j));
            const int p0 = value(j), p1 = value(j + 1);
            // The truncated difference keeps the result between the two samples, so no clamp is
            // needed: 10 and 13 at f = 0.5 give 11, and 13 and 10 give 12.
            return T(p0 + static_cast<int>(float(p1 - p0) * f));
        } else {
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k) {
                const int tap = j + firstTap + k;
                sum += weightAt(std::fabs(s - float(tap))) * float(value(tap));
            }
            return RoundTwoPass<T>(sum);
        }
    };

    for (int y = srcRect.top; y < srcRect.bottom; ++y) {
        // For Lanczos and bicubic, srcRect may extend above or below the source; such rows repeat
        // the nearest edge row.
        const int cy = std::clamp(y, clamp.top, clamp.bottom - 1);
        for (int x = dr.left; x < dr.right; ++x) {
            const float s = SourcePosition(x, ratioX);
            T* out = mid.PixelAt(x, y);
            for (int ch = 0; ch < values; ++ch)
                out[ch] = resample(s, [&](int tap) {
                    return int(src.PixelAt(std::clamp(tap, clamp.left, clamp.right - 1), cy)[ch]);
                });
        }
    }
    for (int x = dr.left; x < dr.right; ++x) {
        for (int y = dr.top; y < dr.bottom; ++y) {
            const float s = SourcePosition(y, ratioY);
            T* out = dst.PixelAt(x, y);
            for (int ch = 0; ch < values; ++ch)
                out[ch] = resample(s, [&](int tap) {
                    // The second clamp is needed because the intermediate image holds just the
                    // rows of srcRect, while clamp may span the whole source.
                    const int row = std::clamp(std::clamp(tap, clamp.top, clamp.bottom - 1), midRect.top,
                                               midRect.bottom - 1);
                    return int(mid.PixelAt(x, row)[ch]);
                });
        }
    }
}

} // namespace

template <typename T>
void ScaleImageLanczos(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect, int a)
{
    // Raises a to at least 1, since the table and its lookup divide by it.
    ScaleTwoPass<T, TwoPassKind::Lanczos>(dst, src, srcRect, dstRect, std::max(a, 1));
}

template <typename T>
void ScaleImageBicubic(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect)
{
    ScaleTwoPass<T, TwoPassKind::Bicubic>(dst, src, srcRect, dstRect, 1);
}

template <typename T>
void ScaleImageBilinear(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect)
{
    ScaleTwoPass<T, TwoPassKind::Bilinear>(dst, src, srcRect, dstRect, 1);
}

// The template bodies live in this source file, so a sample type can be used elsewhere only if it
// is instantiated here.
#define VORLEN_INSTANTIATE_RESAMPLING(T)                                                                         \
    template void ScaleImage<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&, Interpolation);    \
    template void ScaleImage4tap<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&, float const*,  \
                                    int);                                                                      \
    template void ScaleImage8tap<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&, float const*,  \
                                    int);                                                                      \
    template void ScaleImageNearestNeighbor<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&);    \
    template void ScaleImageNearestNeighborShift<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&); \
    template void ScaleImageLanczos<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&, int);       \
    template void ScaleImageBicubic<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&);            \
    template void ScaleImageBilinear<T>(Image<T>&, Image<T> const&, IntRect const&, IntRect const&);

VORLEN_INSTANTIATE_RESAMPLING(unsigned char)
VORLEN_INSTANTIATE_RESAMPLING(unsigned short)

} // namespace MVImageUtils
