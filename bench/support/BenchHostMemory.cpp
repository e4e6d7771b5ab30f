// Pixel memory for the benchmarks: the C heap, as the standalone program uses.
#include "image/HostMemory.h"

#include <cstdlib>

void* host_malloc(size_t bytes)
{
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void host_free(void* memory)
{
    std::free(memory);
}
