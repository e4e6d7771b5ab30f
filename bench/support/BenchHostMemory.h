#pragma once
// The benchmarks' pixel memory: the C heap, with the live and peak bytes
// handed out counted, so that a benchmark can report the pixel memory one
// run needed.
#include <cstdint>

namespace BenchHostMemory {

// Bytes from host_malloc not yet freed.
int64_t LiveBytes();
// The highest LiveBytes since the last ResetPeak.
int64_t PeakBytes();
// Starts a new peak from the bytes live now.
void ResetPeak();

} // namespace BenchHostMemory
