#pragma once
// The "over" operation: a foreground with straight opacity laid over a
// background (with or without opacity) into an output, within a rectangle.
// The 8-bit forms read the background's weight and the resulting opacity
// from a 256 x 256 table built once, on first use, safely from any thread.
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

namespace MVImageUtils {

// Every pixel of rect (not clipped; inside all three images) of output
// becomes foreground over background at the same (x, y). The foreground has
// opacity; all three are opacity-last with the output's colour channels.
// T: unsigned char, unsigned short.
template <typename T>
void CompositeFramebuffer(IntRect const& rect, Image<T> const& foreground, Image<T> const& background,
                          Image<T>& output);

// Entry [i][j], for foreground opacity i over background opacity j:
// {floor((255 - i) x j / 255), i + that weight}.
struct CompositeWeightTable
{
    unsigned char table[256][256][2];
    bool statics_initialized = false;
};

// The table, complete before the first caller reads it, built exactly once.
CompositeWeightTable const& CompositeWeights();

} // namespace MVImageUtils
