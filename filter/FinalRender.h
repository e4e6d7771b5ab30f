#pragma once
// The final render: the filter's pipeline over the host's layer at full
// resolution, block by block, each stage's tasks on the global thread pool,
// reading from and writing back through the host adapter.
#include <cstdint>

// The edge of a square block of the final render. A block of referenceEdge
// pixels square is taken to need referenceMegabytes MiB, growing with the
// square of the edge; the block may use a fraction of the installed memory
// that the "Favor Speed Factor" preference (0..100, default 50) moves from
// lowFraction to highFraction. The edge is a multiple of 16, at least 512.
int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction);

// The same for a given installed memory in bytes instead of the system's.
int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction, int64_t installedMemoryBytes);
