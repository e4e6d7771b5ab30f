#pragma once
// Whether the depth-level convolution may convolve the levels whose kernels
// have a wide soft edge at a reduced scale (on unless turned off). The
// benchmarks turn it off to measure the reduced-scale render against the
// full-scale one; the setting holds for the whole process.
namespace ReducedScaleConvolution {

void SetEnabled(bool enabled);
bool Enabled();

} // namespace ReducedScaleConvolution
