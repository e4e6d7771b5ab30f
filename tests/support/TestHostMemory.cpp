#include "TestHostMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "image/pixels/HostMemory.h"

namespace {
std::atomic<int64_t> liveBlocks{0};
std::atomic<int64_t> calls{0};
std::atomic<int64_t> failFrom{0};   // call index from which every call fails; 0 = never
std::atomic<int64_t> failOnly{0};   // the single call index that fails; 0 = none
std::atomic<size_t> failAbove{0};
}

namespace TestHostMemory {

void Reset()
{
    calls = 0;
    failFrom = 0;
    failOnly = 0;
    failAbove = 0;
}

int64_t LiveBlocks() { return liveBlocks.load(); }
int64_t Calls() { return calls.load(); }
void FailFromCall(int64_t n) { failFrom = calls.load() + n; }
void FailOnCall(int64_t n) { failOnly = calls.load() + n; }
void FailAbove(size_t bytes) { failAbove = bytes; }

} // namespace TestHostMemory

void* host_malloc(size_t bytes)
{
    const int64_t index = ++calls;
    const int64_t from = failFrom.load();
    if ((from != 0 && index >= from) || index == failOnly.load())
        return nullptr;
    const size_t limit = failAbove.load();
    if (limit != 0 && bytes > limit)
        return nullptr;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p)
        return p;
    ++liveBlocks;
    // Never zero: a pixel read before it is written shows in every test,
    // not only where the system happens to hand back cleared pages.
    std::memset(p, TestHostMemory::kFreshBlockByte, bytes);
    return p;
}

void host_free(void* memory)
{
    if (!memory)
        return;
    --liveBlocks;
    std::free(memory);
}
