#pragma once
// The level-span pass of the depth-level convolution: one read of the depth
// map that finds, for every focus level, the rows' spans of the pixels the
// level's weights can reach.
#include <vector>

#include "image/geometry/IntRect.h"
#include "image/pixels/Image.h"
#include "vorlen/VorlenSimulator.h"
#include "vorlen/kernel/KernelGenerator.h"

// The pixels of one focus level's band: per row of box, the span of the
// runs that reach it (rows[y - box.top]), and the box around them.
struct LevelRows
{
    IntRect box;
    std::vector<RowSpan> rows;
};

// For every focus level, the spans (within area) holding every pixel whose
// focus value lies in the level's band [riseStart, fallEnd], inclusive: the
// only pixels the level's weights can reach. Each row's span ends on whole
// runs of 32 pixels, whose lowest and highest value decide which bands they
// reach, so that the pass costs little more than reading the depth map. The
// weights computed over the spans then give the exact box of the pixels that
// count. NaN focus values reach no band.
std::vector<LevelRows> LevelSpans(std::vector<KernelGenerator::KernelDescriptor> const& levels,
                                  SingleChannelImage<float> const& depth, IntRect const& area);
