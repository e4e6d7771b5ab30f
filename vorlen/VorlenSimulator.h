#pragma once
// The blur algorithms of the engine, grouped in one class without data; the
// blur task makes one on its stack per tile.
#include "image/IntRect.h"
#include "image/Vector2.h"

class VorlenSimulator
{
public:
    // area grown by extent.x on the left and right and by extent.y at the
    // top and bottom, then its right edge moved out until the width is a
    // multiple of 16 and its bottom edge until the height is: the transform
    // area of a tile. Edges are computed in 64 bits and kept inside the
    // int32 range.
    static IntRect ComputePaddedImageArea(IntRect const& area, Vector2<int> const& extent);
};
