#pragma once
// The estimated work of the depth-level convolution of one tile, for the
// blur's tile scheduler: computed from a sparse sample of the tile's depth
// map with the convolution's own planning of each cell (direct or by
// transforms, at full or reduced scale), so that tiles whose work lies in
// direct sums, weights and accumulation are costed as well as those whose
// work lies in transforms.
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"
#include "image/pixels/Image.h"
#include "vorlen/kernel/KernelGenerator.h"

// The parts of the estimate, each in units of one n log2 n of a transform
// of n floats (the unit the cells are planned in).
struct ConvolutionCostParts
{
    double transforms = 0; // the transform cells' transforms
    double direct = 0;     // the direct cells' sums
    double pixels = 0;     // the cells' pixels times the planes: weights and accumulation
    double reduced = 0;    // the samples the averaged input of the reduced scales reads
    double fixed = 0;      // the tile's pixels: the orientation map and the level spans

    double Total() const;
};

// The work of the Lensbaby convolution (ConvolveUsingFFT_NoDepthDiscontuities_Lensbaby)
// of planeCount planes over tile with the kernels' focus levels, the focus
// centre and twist, from every sampleStep-th sample of every
// sampleStep-th row of depth.
ConvolutionCostParts EstimateConvolutionCost(KernelGenerator const& kernels, SingleChannelImage<float> const& depth,
                                             IntRect const& tile, Vector2<float> const& focusCentre, float twist,
                                             int planeCount, int sampleStep = 8);
