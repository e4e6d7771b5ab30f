#pragma once
// The whole-image selection mask: at Start, before the dialog and before any
// render, the host's selection for the whole layer is copied once into a
// buffer of the run's own, which then serves every mask read without
// calling the host.
//
// The mask is one channel at the host's depth (full selection 255, 32768 or
// 1.0; 0 unselected) over its own rectangle in layer coordinates, its memory
// from host_malloc. It comes from the layer's transparency (only for a
// filter that selects automatically, on a layer with transparency and no
// selection), else from the host's selection, else it is a constant full
// mask over the filter rectangle.
//
// Every answer is an MVResult code (0 done, 1 cancelled in the host, -1
// error, -108 out of memory); mask receives the new buffer, null when none
// was built.
#include "image/geometry/IntRect.h"
#include "image/pixels/Image.h"

namespace MVCopyMask {

// Chooses the source and builds the mask; autoSelecting tells whether it
// came from the transparency, coversWhole whether every sample is full.
int CopyWholeMask(MVImageBuffer*& mask, bool supportsAutoSelecting, bool& autoSelecting, bool& coversWhole);

int WholeMaskFromExplicitSelection(MVImageBuffer*& mask, bool& coversWhole);
int WholeMaskFromOpacityChannel(MVImageBuffer*& mask, bool& coversWhole, bool& autoSelecting);
int WholeMaskFromImplicitSelection(MVImageBuffer*& mask);

// From the host's 8-bit selection over its rectangle (shrunk to the bounding
// box of its selected samples when it is the whole layer).
template <typename T>
int WholeMaskImageFromHostMaskData(MVImageBuffer*& mask, SingleChannelImage<unsigned char> const& hostMask,
                                   bool& coversWhole);
// value everywhere over rect.
template <typename T>
int WholeMaskImageFromConstantArea(MVImageBuffer*& mask, IntRect const& rect, T const& value);
// The transparency cropped to the bounding box of its opaque samples.
template <typename T>
int WholeMaskImageFromInputOpacityChannel(MVImageBuffer*& mask, SingleChannelImage<T> const& opacity,
                                          bool& coversWhole, bool& autoSelecting);

} // namespace MVCopyMask
