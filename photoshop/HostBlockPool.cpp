/*
 * Serves small requests from large host slabs, tracking each slab's free and used ranges in
 * ordered maps of offset to length. Allocate carves a piece and asks the host for another slab
 * only when none fits; Free finds the slab by address, merges the range with its neighbours and
 * may hand empty slabs back. One mutex guards this bookkeeping, and it is dropped around every
 * call to the host.
 */
#include "photoshop/HostBlockPool.h"

#include <iterator>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own, Clang through __has_feature, so both are
// asked.
#define VORLEN_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLEN_POOL_ASAN 1
#endif
#endif
#ifdef VORLEN_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Under the address sanitizer the free parts of a slab are poisoned, so that
// a piece read or written past its end is reported as a host buffer would be.
void Poison(void const* p, size_t bytes)
{
#ifdef VORLEN_POOL_ASAN
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

void Unpoison(void const* p, size_t bytes)
{
#ifdef VORLEN_POOL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

size_t RoundUp(size_t bytes)
{
    // Rounds up to whole grains: 1 and 64 give 64, 65 gives 128. Offsets thus stay multiples of
    // 64, and so do piece addresses.
    return (bytes + HostBlockPool::kGrain - 1) / HostBlockPool::kGrain * HostBlockPool::kGrain;
}

} // namespace

HostBlockPool::HostBlockPool(std::function<void*(size_t)> allocateHost, std::function<void(void*)> freeHost)
    : allocateHost(std::move(allocateHost)), freeHost(std::move(freeHost))
{
}

HostBlockPool::~HostBlockPool() = default;

void* HostBlockPool::Allocate(size_t bytes)
{
    if (bytes == 0 || bytes > kLargestPiece)
        return nullptr;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Tried again on each pass, since a wait or a new slab may have made room.
        if (void* piece = Carve(bytes))
            return piece;
        if (growing) {
            // Another thread is asking the host for a slab: wait for it
            // rather than ask for one more.
            grown.wait(lock, [this] { return !growing; });
            continue;
        }
        // Set before the lock is dropped, so threads that find no room meanwhile wait instead of
        // asking too. If the host refuses, this caller gets null, and a woken waiter that still
        // finds no room asks in its turn.
        growing = true;
        lock.unlock();
        // The extra grain leaves room to move the start up to an aligned address without losing
        // slab bytes.
        uint8_t* host = static_cast<uint8_t*>(allocateHost(kSlabBytes + kGrain));
        lock.lock();
        growing = false;
        grown.notify_all();
        if (!host)
            return nullptr;
        Slab slab;
        slab.host = host;
        const auto address = reinterpret_cast<uintptr_t>(host);
        // An address 16 past a multiple of 64 moves up by 48; an aligned one gives 64 % 64 = 0 and
        // stays.
        slab.begin = host + (kGrain - address % kGrain) % kGrain;
        slab.bytes = kSlabBytes;
        slab.free.emplace(0, kSlabBytes);
        Poison(slab.begin, slab.bytes);
        // The lock is held from here into the next pass, so this thread carves from the new slab
        // first and is sure to succeed.
        slabs.emplace(address, std::move(slab));
    }
}

// Needs the lock held. Takes the first range that fits, by slab address and then by offset. With
// 256 bytes free at 0, a request for 100 uses 0 to 128 and leaves 128 bytes free at 128.
void* HostBlockPool::Carve(size_t bytes)
{
    const size_t length = RoundUp(bytes);
    for (auto& [key, slab] : slabs) {
        for (auto it = slab.free.begin(); it != slab.free.end(); ++it) {
            if (it->second < length)
                continue;
            const size_t offset = it->first;
            const size_t rest = it->second - length;
            slab.free.erase(it);
            if (rest > 0)
                slab.free.emplace(offset + length, rest);
            slab.used.emplace(offset, length);
            uint8_t* piece = slab.begin + offset;
            // Only the requested bytes are opened: for 100 bytes in a 128-byte piece, the last 28
            // stay poisoned.
            Unpoison(piece, bytes);
            return piece;
        }
    }
    return nullptr;
}

bool HostBlockPool::Free(void* block)
{
    if (!block)
        return false;
    std::vector<uint8_t*> release;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto address = reinterpret_cast<uintptr_t>(block);
        // Finds the first slab above the address; the one before it is the only slab that can
        // contain it.
        auto found = slabs.upper_bound(address);
        if (found == slabs.begin())
            return false;
        --found;
        Slab& slab = found->second;
        if (address - found->first >= kSlabBytes + kGrain)
            return false;
        // Inside the host buffer: the pool's. Only the start of a piece
        // handed out frees anything.
        const auto begin = reinterpret_cast<uintptr_t>(slab.begin);
        if (address < begin || address - begin >= slab.bytes)
            return true;
        const size_t offset = address - begin;
        const auto used = slab.used.find(offset);
        // A second free of the same piece, or a pointer into its middle, ends here and changes
        // nothing.
        if (used == slab.used.end())
            return true;
        size_t start = offset;
        size_t length = used->second;
        slab.used.erase(used);
        Poison(slab.begin + start, length);
        // Joined with the free neighbours on either side.
        auto next = slab.free.lower_bound(start);
        // Freeing 64 to 128 between free ranges at 0 and 128, each 64 long, first grows to 128
        // bytes, then joins the range below to make 192 at 0.
        if (next != slab.free.end() && next->first == start + length) {
            length += next->second;
            next = slab.free.erase(next);
        }
        if (next != slab.free.begin()) {
            auto previous = std::prev(next);
            if (previous->first + previous->second == start) {
                start = previous->first;
                length += previous->second;
                slab.free.erase(previous);
            }
        }
        slab.free.emplace(start, length);
        // Only a slab that has just become empty can change what may be released.
        if (slab.used.empty())
            release = TakeReleasable(false);
    }
    // Runs after the lock is gone, because the callback may wait for another thread that needs the
    // pool.
    for (uint8_t* host : release)
        freeHost(host);
    return true;
}

// Removes empty slabs from the map and returns their host buffers for the caller to free once
// unlocked. Unless all is set, the empty slab with the lowest address stays while any other slab
// has live pieces.
std::vector<uint8_t*> HostBlockPool::TakeReleasable(bool all)
{
    std::vector<uint8_t*> release;
    bool inUse = false;
    for (auto const& [key, slab] : slabs)
        inUse = inUse || !slab.used.empty();
    // One empty slab stays while others are in use: the work goes on.
    bool spareKept = !all && inUse;
    for (auto it = slabs.begin(); it != slabs.end();) {
        if (!it->second.used.empty()) {
            ++it;
            continue;
        }
        if (spareKept) {
            spareKept = false;
            ++it;
            continue;
        }
        // The poison is lifted before the buffer leaves, or the host's next use of that memory
        // would be reported.
        Unpoison(it->second.begin, it->second.bytes);
        release.push_back(it->second.host);
        it = slabs.erase(it);
    }
    return release;
}

void HostBlockPool::Release()
{
    std::vector<uint8_t*> release;
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = TakeReleasable(true);
    }
    for (uint8_t* host : release)
        freeHost(host);
}

size_t HostBlockPool::SlabCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return slabs.size();
}

size_t HostBlockPool::LivePieces() const
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (auto const& [key, slab] : slabs)
        count += slab.used.size();
    return count;
}
