// Pixel memory for the benchmarks: the C heap, as the standalone program uses.
#include "BenchHostMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "image/pixels/HostMemory.h"

namespace {
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

// Blocks of 8 MiB and more are mapped for themselves and unmapped when freed,
// so that the process's resident memory follows the pixel memory in use.
// Without it the C library keeps freed blocks of up to 32 MiB in its
// per-thread arenas, where blur tiles of other sizes cannot use them, and
// the resident memory of a large blur grows by a gigabyte beyond what is in
// use. Setting the threshold also fixes the C library's trim threshold at
// its 128 KiB start (it would otherwise follow the largest freed block): an
// arena would then hand the free memory at its top back to the system at
// nearly every free, and the next allocation would fault it in again. Up to
// 16 MiB of it stays with each arena.
const bool mappingLargeBlocks =
    mallopt(M_MMAP_THRESHOLD, 8 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 16 << 20) == 1;
} // namespace

namespace BenchHostMemory {

int64_t LiveBytes() { return liveBytes.load(); }
int64_t PeakBytes() { return peakBytes.load(); }
void ResetPeak() { peakBytes.store(liveBytes.load()); }

} // namespace BenchHostMemory

void* host_malloc(size_t bytes)
{
    (void)mappingLargeBlocks;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p) {
        const int64_t live = liveBytes.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
        int64_t peak = peakBytes.load();
        while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

void host_free(void* memory)
{
    if (!memory)
        return;
    liveBytes.fetch_sub(int64_t(malloc_usable_size(memory)));
    std::free(memory);
}
