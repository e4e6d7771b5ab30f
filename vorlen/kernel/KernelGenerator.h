#pragma once
// The aperture kernels of the lens blur: an aperture configuration (shape,
// maximum blur radius, Creamy edge and hollow, maximum stretch), the focus
// levels of one render derived from its depth map, the outline builders, and
// the rasterising of one kernel, either centred for a picture of the aperture
// or wrapped around sample (0, 0) and normalised for FFT convolution.
//
// Aperture frame: x to the right, y upwards, origin at the aperture centre,
// pixels once scaled (the outlines are built at unit size); angles are
// radians, counter-clockwise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/base/Progress.h"

#include "image/pixels/Image.h"
#include "image/geometry/MVPolygon.h"
#include "image/geometry/QuadraticBezier.h"
#include "image/geometry/Vector2.h"

// The focus bins of one focus map (every bin's pixel count and value sum)
// for the bin counts used last: kept beside a map that stays as it is, so
// that the focus levels of a later render from the same map skip the pass
// over it (a whole layer's map at 50 megapixels takes tens of
// milliseconds). The bin count follows the blur radius alone, so most
// parameter changes ask for one already kept. Safe from several threads.
class FocusBinningCache
{
public:
    // The bins for n when kept: true, count and sum replaced.
    bool Find(int n, std::vector<uint64_t>& count, std::vector<float>& sum);
    // Keeps the bins for n, dropping the one used least recently beyond the
    // limit.
    void Keep(int n, std::vector<uint64_t> const& count, std::vector<float> const& sum);

private:
    struct Entry
    {
        int n;
        std::vector<uint64_t> count;
        std::vector<float> sum;
    };
    static constexpr size_t kKeptEntries = 4;
    std::mutex mutex;
    // The one used last first.
    std::vector<Entry> entries;
};

// The smooth step from 0 to 1 over t in 0..1, in the aperture profiles' own
// order of operations, t x t x (3 - 2t). It is not the shared SmoothStep
// (NumericFunctions.h, t x t x (-2t + 3)) on purpose: the kernels' samples
// are what the golden renders pin, so the profile keeps the expression it
// was measured with whatever form the shared one takes later (another
// grouping or a fused multiply-add would move the kernels by a rounding).
inline float KernelSmoothStep(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// Stretch factors along and across the stretch direction for a stretch
// fraction a (0..1) of the maximum stretch s: s >= 1 stretches along it,
// s < 1 across it.
inline void KernelStretchFactors(float maxStretch, float fraction, float& sx, float& sy)
{
    if (maxStretch >= 1.0f) {
        sx = (maxStretch - 1.0f) * fraction + 1.0f;
        sy = 1.0f;
    } else {
        sx = 1.0f;
        sy = (1.0f / maxStretch - 1.0f) * fraction + 1.0f;
    }
}

// An aperture outline and the per-call quantities the rasterising loops read
// for every sample. Made straight into a boost::shared_ptr of its concrete
// type, which destroys it; the base has no virtual destructor.
class KernelShapeDescriptor
{
public:
    enum Kind { Ellipse = 1, QuadraticBezierOutline = 2, Polygon = 3 };

    // Prepares the shape for one rasterisation.
    virtual void SetParameters(float radius, float stretchFraction, float stretchAngle, float maxStretch,
                               float edgeSoftness, float hollowSize, float hollowStrength) = 0;

    int32_t kind;

protected:
    explicit KernelShapeDescriptor(int32_t k) : kind(k) {}
    KernelShapeDescriptor(KernelShapeDescriptor const&) = default;
    ~KernelShapeDescriptor() = default;
};

// The circle and its stretched forms.
class KernelShapeDescriptorUsingEllipse final : public KernelShapeDescriptor
{
public:
    KernelShapeDescriptorUsingEllipse() : KernelShapeDescriptor(Ellipse) {}

    void SetParameters(float radius, float stretchFraction, float stretchAngle, float maxStretch, float edgeSoftness,
                       float hollowSize, float hollowStrength) override;

    // Edge profile minus the dimmed hollow at (x, y).
    float Profile(float x, float y) const
    {
        const float u = (cosAngle * x + sinAngle * y) * inverseStretchX;
        const float v = (cosAngle * y - sinAngle * x) * inverseStretchY;
        const float rho = std::sqrt(u * u + v * v);
        // Comparisons include the band ends, which keeps an empty band from
        // dividing by zero and gives the same values as the smooth step there.
        float edge;
        if (rho <= innerEdgeRadius)
            edge = 1.0f;
        else if (rho >= outerEdgeRadius)
            edge = 0.0f;
        else
            edge = 1.0f - KernelSmoothStep((rho - innerEdgeRadius) / (outerEdgeRadius - innerEdgeRadius));
        float hollow;
        if (rho <= hollowInnerRadius)
            hollow = 1.0f;
        else if (rho >= hollowOuterRadius)
            hollow = 0.0f;
        else
            hollow = 1.0f - KernelSmoothStep((rho - hollowInnerRadius) / (hollowOuterRadius - hollowInnerRadius));
        return edge - hollowStrength * hollow;
    }

    float inverseStretchX = 0;
    float inverseStretchY = 0;
    float sinAngle = 0;
    float cosAngle = 0;
    float innerEdgeRadius = 0;
    float outerEdgeRadius = 0;
    float hollowInnerRadius = 0;
    float hollowOuterRadius = 0;
    float hollowStrength = 0;
};

// Profile of the outline kinds from the signed distance d to the outline
// (positive inside), the edge half-width w and the ring width g.
inline float KernelOutlineProfile(float d, float w, float g, float hollowStrength)
{
    float edge;
    if (d <= -w)
        edge = 0.0f;
    else if (d >= w)
        edge = 1.0f;
    else
        edge = KernelSmoothStep((d + w) / (2.0f * w));
    float hollow;
    if (d <= g)
        hollow = 0.0f;
    else if (d >= g + 2.0f * w)
        hollow = 1.0f;
    else
        hollow = KernelSmoothStep((d - g) / (2.0f * w));
    return edge - hollowStrength * hollow;
}

// Straight-edged (or inward-bent) blades.
class KernelShapeDescriptorUsingPolygon final : public KernelShapeDescriptor
{
public:
    explicit KernelShapeDescriptorUsingPolygon(MVPolygon<float> const& polygon)
        : KernelShapeDescriptor(Polygon), outline(polygon)
    {
    }

    void SetParameters(float radius, float stretchFraction, float stretchAngle, float maxStretch, float edgeSoftness,
                       float hollowSize, float hollowStrength) override;

    float Profile(float x, float y) const
    {
        bool inside = false;
        const float d = workingOutline.DistanceToPoint(Vector2<float>(x, y), inside);
        return KernelOutlineProfile(d, edgeHalfWidth, ringWidth, hollowStrength);
    }

    MVPolygon<float> const outline;
    MVPolygon<float> workingOutline;
    float edgeHalfWidth = 0;
    float ringWidth = 0;
    float hollowStrength = 0;
};

// Rounded blades and the heart.
class KernelShapeDescriptorUsingQuadraticBezierCurve final : public KernelShapeDescriptor
{
public:
    explicit KernelShapeDescriptorUsingQuadraticBezierCurve(QuadraticBezierConnectedCurveList const& curves)
        : KernelShapeDescriptor(QuadraticBezierOutline), outline(curves)
    {
    }

    void SetParameters(float radius, float stretchFraction, float stretchAngle, float maxStretch, float edgeSoftness,
                       float hollowSize, float hollowStrength) override;

    float Profile(float x, float y) const
    {
        bool inside = false;
        const float d = float(workingOutline.InteriorDistanceToPoint(Vector2<double>(x, y), 3, inside));
        return KernelOutlineProfile(d, edgeHalfWidth, ringWidth, hollowStrength);
    }

    QuadraticBezierConnectedCurveList const outline;
    QuadraticBezierConnectedCurveList workingOutline;
    float edgeHalfWidth = 0;
    float ringWidth = 0;
    float hollowStrength = 0;
};

class KernelGenerator
{
public:
    // One focus level: its blur radius in pixels and the mean focus value of
    // the pixels it stands for.
    struct KernelDescriptor
    {
        float radius = 0;
        float focus = 0;
    };

    // 1 + 0.04 x Zoom.
    static float ComputeMaxStretchFactorFromSliderValue(float zoom);

    // Empties the focus levels and takes the shape and the numbers.
    void InitializeWithKernelShapeDescriptor(boost::shared_ptr<KernelShapeDescriptor> const& shape,
                                             float edgeSoftness, float hollowSize, float hollowStrength,
                                             float maxRadius, float maxStretch);
    // Replaces the focus levels by those of a focus map.
    void InitializeFocusArray(SingleChannelImage<float> const& focusMap, float levelScale);
    // The focus levels of a focus map (1 sharp, 0 blurred with maxRadius),
    // about levelScale levels per pixel of radius, sorted by focus value.
    // maxStretch takes no part. onPool: large maps are binned in bands on the
    // global thread pool; false from inside a task of that pool, which must
    // not wait for it. abort, when given, is tested while the map is binned
    // (a whole layer's map at 50 megapixels takes tens of milliseconds):
    // RenderAbortException once it answers true, levels unchanged. kept,
    // when given, holds bins of this very map: those for this bin count are
    // taken from it, or binned and kept in it.
    static void ComputeUsefulFocusValues(SingleChannelImage<float> const& focusMap, float maxRadius,
                                         float maxStretch, float levelScale, std::vector<KernelDescriptor>& levels,
                                         bool onPool = true, AbortTester const* abort = nullptr,
                                         FocusBinningCache* kept = nullptr);
    // Empties the focus levels; everything else stays.
    void Clear() { focusArray.clear(); }

    // How many twist angles the depth-layer convolution samples.
    int ComputeMaxNumRotationAnglesFromMaxStretchFactor() const;
    // Half width and half height of the kernel at full stretch, turned by angle.
    Vector2<int> ComputeMaxHalfKernelSize(float angle) const;
    // Half width and half height of one kernel, as RasterizeForFourierTransform
    // lays it out: the samples it writes lie within this many columns and
    // rows of sample (0, 0), wrapped around.
    Vector2<int> ComputeHalfKernelSize(float focus, float stretchFraction, float angle) const;

    // Outlines of unit size centred on the origin; each replaces its output.
    static void ConstructRegularPolygon(MVPolygon<float>& polygon, int blades, float rotation, float curvature);
    static void ConstructRegularApertureCurveSegments(QuadraticBezierConnectedCurveList& curves, int blades,
                                                      float rotation, float curvature);
    static void ConstructHeartShapedApertureCurveSegments(QuadraticBezierConnectedCurveList& curves, float rotation);

    // The kernel of a focus value centred in image (column W div 2, row
    // H div 2), not normalised: for pictures of the aperture.
    void Rasterize(float focus, float stretchFraction, float stretchAngle, SingleChannelImage<float>& image) const;
    // The kernel wrapped around sample (0, 0) and normalised to a sum of 1
    // (the identity kernel when nothing is lit): for FFT convolution. The
    // image must be wider and taller than twice the kernel's half extent.
    void RasterizeForFourierTransform(float focus, float stretchFraction, float stretchAngle,
                                      SingleChannelImage<float>& image) const;
    // The same kernel sampled every spacing.x pixels along x and every
    // spacing.y pixels along y (spacings of 1 or more), for a convolution of
    // input averaged over blocks of that size; its half extent in samples
    // is ComputeHalfKernelSizeSampled's.
    void RasterizeForFourierTransformSampled(float focus, float stretchFraction, float stretchAngle,
                                             Vector2<int> const& spacing, SingleChannelImage<float>& image) const;
    Vector2<int> ComputeHalfKernelSizeSampled(float focus, float stretchFraction, float angle,
                                              Vector2<int> const& spacing) const;

    std::vector<KernelDescriptor> focusArray;
    boost::shared_ptr<KernelShapeDescriptor> shape;
    float maxRadius = 0;
    float edgeSoftness = 0;
    float hollowSize = 0;
    float hollowStrength = 0;
    float maxStretch = 0;
};
