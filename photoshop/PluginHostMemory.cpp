// The plug-in's pixel memory hooks: every pixel buffer of the engine takes
// its memory from the host's buffer services through the run's live adapter.
// Between runs there is none: nothing can be had and nothing is freed.
#include <cstdint>
#include <limits>

#include "image/pixels/HostMemory.h"
#include "photoshop/PhotoshopHostAdapter.h"

void* host_malloc(size_t size)
{
    IHostAdapter* const adapter = pAdapter;
    // The host counts in 32 bits: a larger request fails rather than being
    // cut down to a smaller block.
    if (!adapter || size > std::numeric_limits<uint32_t>::max())
        return nullptr;
    return adapter->AllocateMemoryBlock(static_cast<unsigned int>(size));
}

void host_free(void* memory)
{
    if (IHostAdapter* const adapter = pAdapter)
        adapter->FreeMemoryBlock(memory);
}
