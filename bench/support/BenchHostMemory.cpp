// Pixel memory for the benchmarks: the C heap, as the standalone program uses.
#include "BenchHostMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "image/HostMemory.h"

namespace {
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};
} // namespace

namespace BenchHostMemory {

int64_t LiveBytes() { return liveBytes.load(); }
int64_t PeakBytes() { return peakBytes.load(); }
void ResetPeak() { peakBytes.store(liveBytes.load()); }

} // namespace BenchHostMemory

void* host_malloc(size_t bytes)
{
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
