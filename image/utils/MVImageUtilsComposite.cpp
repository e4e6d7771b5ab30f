/*
 * The image form walks the rectangle row by row and hands each pixel to an 8-bit or a 16-bit
 * routine chosen at compile time; the single-pixel form uses the same 8-bit routine, so both give
 * equal results. Full opacity is 255 in one routine and 32768 in the other. Both read the
 * opacities first and each colour before writing the same index, so the output may be one of the
 * inputs if the layouts agree. A background without opacity counts as opaque, and then the
 * output's opacity is not written.
 */
#include "image/utils/MVImageUtilsComposite.h"

#include <cstdint>

namespace MVImageUtils {

namespace {

CompositeWeightTable BuildWeights()
{
    CompositeWeightTable t;
    for (int i = 0; i < 256; ++i) {
        t.table[i][0][0] = 0;
        t.table[i][0][1] = static_cast<unsigned char>(i);
        for (int j = 1; j < 256; ++j) {
            // At most 255 - i, so i + weight still fits a byte. i = j = 128 gives 127 x 128 / 255
            // = 63 and a resulting opacity of 191.
            const int weight = (255 - i) * j / 255;
            t.table[i][j][0] = static_cast<unsigned char>(weight);
            t.table[i][j][1] = static_cast<unsigned char>(i + weight);
        }
    }
    t.statics_initialized = true;
    return t;
}

// One 8-bit pixel: f foreground, g background, o output values; n colour
// channels; opacity at each pixel's own index.
inline void CompositeByte(unsigned char const* f, int fOpacity, unsigned char const* g, bool gHasOpacity,
                          int gOpacity, unsigned char* o, int oOpacity, int n, CompositeWeightTable const& weights)
{
    const int a = f[fOpacity];
    if (gHasOpacity) {
        // Same result as the general formula, where the background's weight would be 0, but
        // without the table and the divisions.
        if (a == 255) {
            for (int k = 0; k < n; ++k)
                o[k] = f[k];
            o[oOpacity] = 255;
            return;
        }
        const int b = g[gOpacity];
        // Must come before the division below: with both opacities 0 the resulting opacity is 0.
        // In that case the output colours keep their old values and only the opacity is written.
        if (a == 0) {
            if (b != 0)
                for (int k = 0; k < n; ++k)
                    o[k] = g[k];
            o[oOpacity] = static_cast<unsigned char>(b);
            return;
        }
        unsigned char const* entry = weights.table[a][b];
        const int u = entry[0], resulting = entry[1];
        // The divisor is at least 1 here, since a is. Foreground 200 over background 100, both at
        // opacity 128, gives (128 x 200 + 63 x 100) / 191 = 167.
        for (int k = 0; k < n; ++k)
            o[k] = static_cast<unsigned char>((a * f[k] + u * g[k]) / resulting);
        o[oOpacity] = static_cast<unsigned char>(resulting);
        return;
    }
    if (a == 255) {
        for (int k = 0; k < n; ++k)
            o[k] = f[k];
    } else if (a == 0) {
        for (int k = 0; k < n; ++k)
            o[k] = g[k];
    } else {
        // The difference is signed and its scaled value is cut towards zero, so the result never
        // passes f. At a = 128, 100 over 200 gives 200 - 50 = 150.
        for (int k = 0; k < n; ++k)
            o[k] = static_cast<unsigned char>(g[k] + ((int(f[k]) - int(g[k])) * a) / 255);
    }
}

inline void CompositeShort(unsigned short const* f, int fOpacity, unsigned short const* g, bool gHasOpacity,
                           int gOpacity, unsigned short* o, int oOpacity, int n)
{
    // 64 bits, because a product of two 16-bit samples can exceed the int range.
    const int64_t a = f[fOpacity];
    if (gHasOpacity) {
        const int64_t b = g[gOpacity];
        // With a = b = 16384, u is 8192 and the resulting opacity 24576; colours 30000 over 9000
        // then give 23000.
        const int64_t u = (32768 - a) * b / 32768;
        const int64_t resulting = a + u;
        // Zero only when both opacities are 0; the colours are then left as they were and the
        // division is avoided.
        if (resulting != 0)
            for (int k = 0; k < n; ++k)
                o[k] = static_cast<unsigned short>((a * f[k] + u * g[k]) / resulting);
        o[oOpacity] = static_cast<unsigned short>(resulting);
        return;
    }
    for (int k = 0; k < n; ++k)
        o[k] = static_cast<unsigned short>(g[k] + ((int64_t(f[k]) - int64_t(g[k])) * a) / 32768);
}

} // namespace

CompositeWeightTable const& CompositeWeights()
{
    // The language makes other threads wait while the first caller builds a local static, and the
    // reference stays valid until the program ends.
    static const CompositeWeightTable weights = BuildWeights();
    return weights;
}

template <typename T>
void CompositeFramebuffer(IntRect const& rect, Image<T> const& foreground, Image<T> const& background,
                          Image<T>& output)
{
    if (rect.IsEmpty())
        return;
    const int n = output.organization.colorChannels;
    const int fOpacity = foreground.organization.OpacityIndex();
    const bool gHasOpacity = background.organization.hasOpacity;
    const int gOpacity = background.organization.OpacityIndex();
    const int oOpacity = output.organization.OpacityIndex();
    // Fetched once outside the loops, which spares each pixel the check of the static; 16-bit
    // images never cause the table to be built.
    CompositeWeightTable const* weights = nullptr;
    if constexpr (sizeof(T) == 1)
        weights = &CompositeWeights();
    for (int y = rect.top; y < rect.bottom; ++y) {
        T const* f = foreground.PixelAt(rect.left, y);
        T const* g = background.PixelAt(rect.left, y);
        T* o = output.PixelAt(rect.left, y);
        // Each pointer moves by its own image's step, so a background without opacity can be
        // combined with an output that has it.
        for (int x = rect.left; x < rect.right;
             ++x, f += foreground.pixelStep, g += background.pixelStep, o += output.pixelStep) {
            if constexpr (sizeof(T) == 1)
                CompositeByte(f, fOpacity, g, gHasOpacity, gOpacity, o, oOpacity, n, *weights);
            else
                CompositeShort(f, fOpacity, g, gHasOpacity, gOpacity, o, oOpacity, n);
        }
    }
}

template void CompositeFramebuffer<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                                  Image<unsigned char> const&, Image<unsigned char>&);
template void CompositeFramebuffer<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                                   Image<unsigned short> const&, Image<unsigned short>&);

} // namespace MVImageUtils

// The channel count and the opacity's place come from this pixel's own organization, which must be
// set before the call.
template <>
void Pixel<unsigned char>::CompositeFramebuffer(Pixel<unsigned char> const& foreground,
                                                Pixel<unsigned char> const& background)
{
    MVImageUtils::CompositeByte(foreground.values, foreground.organization.OpacityIndex(), background.values,
                                background.organization.hasOpacity, background.organization.OpacityIndex(), values,
                                organization.OpacityIndex(), organization.colorChannels,
                                MVImageUtils::CompositeWeights());
}
