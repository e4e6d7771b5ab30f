#pragma once
// How much input around an output area the blur needs: the reach of the
// strongest kernel, stretched by Zoom and widened by Creamy, rounded to the
// transform sizes.
#include "filter/base/FilterParameters.h"
#include "image/geometry/IntRect.h"

// The input area for area: area grown by the largest half kernel extent of
// the blur that amount ('VLmb'), creamy ('VLcr') and zoom ('VLsf') give on a
// layer of that diagonal, then padded to multiples of 16 in width and height.
// A negative amount counts as 0, a negative creamy as 0; numbers that are
// not finite give no margin.
IntRect ComputeBlurInputAreaDesired(float diagonal, float amount, float creamy, float zoom, IntRect const& area);

// The input area of the set-up and blur stages for block: the margin rule
// with the layer's diagonal and the parameters (brought into range), grown by
// 16 on every side. The layer area is the host's; layerArea stands in when no
// filter object runs.
IntRect VorlenBlurStageInputArea(IntRect const& block, FilterParameters const* parameters, IntRect const& layerArea);
