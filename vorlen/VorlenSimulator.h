#pragma once
// The blur algorithms of the engine, grouped in one class of static
// functions without data; the blur task calls them for its tile.
//
// Planes are float planes of linear light, addressed by image coordinates;
// two planes are combined pixel by pixel over the intersection of their
// rectangles. The depth map holds one focus value per pixel: 1 sharp, 0
// blurred with the generator's maximum radius. Cancellation
// (RenderAbortException) and memory exhaustion (std::bad_alloc) leave every
// operation as exceptions, after its working planes are released.
#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/base/Progress.h"
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"

class KernelGenerator;
class KernelSpectrumCache;
class ScratchPlanes;

using VorlenPlaneList = std::vector<boost::shared_ptr<SingleChannelImage<float>>>;

// A pulse over a value: 0 below riseStart, rising linearly to 1 at riseEnd,
// 1 up to fallStart, falling linearly to 0 at fallEnd (rise minus fall).
// With riseEnd equal to fallStart it is a tent. Over an angle it is read
// modulo pi.
struct PulseParameters
{
    float riseStart = 0;
    float riseEnd = 0;
    float fallStart = 0;
    float fallEnd = 0;
};

// A run of one row's pixels, [left, right) in x; empty when left >= right.
struct RowSpan
{
    int left = 0;
    int right = 0;
    bool IsEmpty() const { return left >= right; }
};

// The weight of one focus level and orientation sector at every pixel of
// the intersection of the three planes' rectangles: the depth pulse of its
// focus value times the angle pulse of its orientation (0 .. pi). Returns the
// bounding box of the pixels weighing 0.001 or more, the all-zero rectangle
// when there are none. Samples of weight outside that intersection are not
// written.
// With within (within[y - weight.Rect().top] for each row of weight), only
// the pixels of each row's span are computed and written: the caller knows
// the weights beyond them to be 0. With nonzero, it receives for each row of
// weight the span from its first to its last pixel whose weight is not 0
// (empty when there is none).
IntRect ComputeAlphaMap(PulseParameters const& depthPulse, PulseParameters const& anglePulse,
                        SingleChannelImage<float> const& depth, SingleChannelImage<float> const& orientation,
                        SingleChannelImage<float>& weight, std::vector<RowSpan> const* within = nullptr,
                        std::vector<RowSpan>* nonzero = nullptr);

// ComputeAlphaMap of an orientation pulse that spans the whole half turn
// ({0, 0, pi, pi}): its sector weight is exactly 1 at every orientation in
// 0 .. pi, so the weight is the depth pulse alone and the same in every bit.
// Written over the intersection of weight's and depth's rectangles.
IntRect ComputeDepthAlphaMap(PulseParameters const& depthPulse, SingleChannelImage<float> const& depth,
                             SingleChannelImage<float>& weight, std::vector<RowSpan> const* within = nullptr,
                             std::vector<RowSpan>* nonzero = nullptr);

class VorlenSimulator
{
public:
    // area grown by extent.x on the left and right and by extent.y at the
    // top and bottom, then its right edge moved out until the width is a
    // multiple of 16 and its bottom edge until the height is: the transform
    // area of a tile. Edges are computed in 64 bits and kept inside the
    // int32 range.
    static IntRect ComputePaddedImageArea(IntRect const& area, Vector2<int> const& extent);

    // Multiplies the bright pixels of the input planes by up to boost, in
    // proportion to how far their focus value lies from sharp
    // (|1 - focus|), and writes them into the output planes (which may be the
    // input planes themselves). The weight rises smoothly from 0 to 1 over
    // luminance threshold -/+ width / 2 (width at least 1e-6); the luminance
    // is Rec. 601 of the first three planes, or the first plane when there
    // are fewer than three. All planes of a pixel get the same factor.
    static void EnhanceHighlights(VorlenPlaneList const& input, VorlenPlaneList& output,
                                  SingleChannelImage<float> const& depth, float threshold, float width, float boost);

    // The layer alpha of the band [low, high] of focus values: 1 inside it,
    // smooth steps of the given softness (at least 1e-7) below low and above
    // high, 0 beyond them and wherever alpha lies outside the depth map.
    static void GenerateDepthLayerAlphaChannel(SingleChannelImage<float> const& depth, float low, float high,
                                               float softness, SingleChannelImage<float>& alpha);

    // The blur with a kernel that follows each pixel's focus value and its
    // direction from the focus centre (stretched up to the generator's
    // maximum stretch, turned further by twist): one FFT convolution per
    // focus level and orientation sector, summed with tent weights. Output i
    // receives input i over its whole rectangle; the first output plane's
    // rectangle is the area worked on. Input planes are only read; where a
    // cell's transform area reaches beyond an input plane it sees 0. With
    // scratch, the working planes come from it (and stay there for the next
    // call); the input and output planes must not be among them. With
    // spectra, the kernels' spectra come from that cache (the block's, shared
    // by its tiles); without it every cell makes its own.
    static void ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby(VorlenPlaneList const& input, VorlenPlaneList& output,
                                                               KernelGenerator const& kernels,
                                                               SingleChannelImage<float> const& depth,
                                                               Vector2<float> const& focusCentre, float twist,
                                                               ProgressRange* progress, AbortTester* abort,
                                                               ScratchPlanes* scratch = nullptr,
                                                               KernelSpectrumCache* spectra = nullptr);

    // The blur of every plane once per focus level with that level's
    // unstretched kernel over the first input plane's rectangle (the
    // transform area), interpolated between levels by each pixel's focus
    // value. The input planes are left holding spectra: a plane made by
    // FourierTransformWrapper::CreatePlane over the transform area is
    // transformed in place, any other is first replaced in the list by such
    // a copy of it. spectra as for the Lensbaby convolution.
    static void ConvolveUsingFFT_NoDepthDiscontuities(VorlenPlaneList& input, VorlenPlaneList& output,
                                                      KernelGenerator const& kernels,
                                                      SingleChannelImage<float> const& depth,
                                                      ProgressRange* progress, AbortTester* abort,
                                                      KernelSpectrumCache* spectra = nullptr);

    // Moves result toward blurred where the focus value lies between
    // previousFocus and focus, linearly; result becomes blurred at and above
    // focus and stays below previousFocus (or where the fraction is not a
    // number).
    static void LerpConvolvedResults(float previousFocus, SingleChannelImage<float> const& blurred, float focus,
                                     SingleChannelImage<float> const& depth, SingleChannelImage<float>& result);

    // The blur with a selection, first step: the layer alpha (1 to blur, 0
    // sharp: focus values 0 .. 0.9, falling to 0 at 1) goes into layerAlpha
    // (over the first input plane's rectangle), the input planes are
    // premultiplied by it and blurred together with it, and the blurred
    // colour is divided by the blurred alpha into the output planes. The
    // input planes are changed (premultiplied, or holding spectra on the path
    // without stretch): unpack them again before Step2. spectra as for the
    // Lensbaby convolution.
    static void ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step1(
        VorlenPlaneList& input, VorlenPlaneList& output, KernelGenerator const& kernels,
        SingleChannelImage<float> const& depth, boost::shared_ptr<SingleChannelImage<float>>& layerAlpha,
        Vector2<float> const& focusCentre, float twist, ProgressRange* progress, AbortTester* abort,
        KernelSpectrumCache* spectra = nullptr);

    // Second step: output = input + (output - input) x layer alpha over the
    // first output plane's rectangle, so the sharp input shows where the
    // alpha is 0.
    static void ConvolveUsingFFT_HandleDepthDiscontuities_Lensbaby_Step2(
        VorlenPlaneList& input, VorlenPlaneList& output, boost::shared_ptr<SingleChannelImage<float>>& layerAlpha);

    // Softens the seam at the selection's edge: near the edge of the mask
    // (blurred by radius / 2) each plane is blended with a copy Gaussian-
    // blurred by radius, both encoded with 1 / gamma; elsewhere the planes
    // stay as they are. Works over the intersection of the first input
    // plane, the first output plane and the mask; the mask is blurred over
    // all of its rectangle, so a mask larger by AntialiasMaskMargin on every
    // side gives the band that the whole mask would give there.
    static void AntialiasDepthLayers(VorlenPlaneList const& input, VorlenPlaneList& output,
                                     SingleChannelImage<float> const& mask, float radius, float gamma,
                                     ProgressRange* progress, AbortTester* abort);
    // The reach of the antialiasing's Gaussians for a radius: the planes are
    // blurred with sigma radius, the mask with radius / 2. Pixels that far
    // inside the planes' rectangle come out as the whole image would give
    // them, whatever the tile, to rounding. Four sigma: the recursive
    // filter's response goes on beyond three, where a 16-bit render still
    // moved by 11 levels with the tile layout (by 5 at four sigma).
    static int AntialiasMargin(float radius) { return int(std::ceil(4.0f * std::max(radius, 0.0f))); }
    static int AntialiasMaskMargin(float radius) { return int(std::ceil(2.0f * std::max(radius, 0.0f))); }
};
