#pragma once
// Allocation hooks for all pixel memory. Each host deliverable defines them
// once: the standalone program maps them to the C heap, the plug-ins to the
// host's buffer services, the tests to a counting allocator that can fail.
#include <cstddef>

void* host_malloc(size_t bytes);
void host_free(void* memory);
