#pragma once
// Small blocks of pixel memory for the render's and the preview's worker
// threads, carved out of larger host buffers ("slabs").
//
// Host buffers may only be asked for on the host's main thread, so every
// block a worker needs costs it a wait for that thread, which is itself
// busy or not even running while the workers take every processor: a final
// render asks for some five hundred blocks this way, most of them under a
// few megabytes. The pool asks the host for one slab at a time and hands
// out pieces of it under a lock, first fit; a freed piece joins its free
// neighbours and serves the next request. A slab whose pieces are all free
// stays as the one spare while other slabs are in use, and goes back to the
// host otherwise, so that nothing is held once the work is done.
//
// The memory still comes from the host and counts against what it grants;
// only larger blocks, and every block asked for on the main thread, are
// host buffers of their own.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class HostBlockPool
{
public:
    // The largest piece the pool hands out, the size of a slab, and the
    // granularity of pieces (their alignment within a slab).
    static constexpr size_t kLargestPiece = size_t(4) << 20;
    static constexpr size_t kSlabBytes = size_t(32) << 20;
    static constexpr size_t kGrain = 64;

    // allocateHost(bytes) gives a host buffer of bytes or null; freeHost
    // gives one back. Both may be called on any thread (the adapter carries
    // them to the main thread) and never while the pool's lock is held.
    HostBlockPool(std::function<void*(size_t)> allocateHost, std::function<void(void*)> freeHost);
    // Calls nothing back (its owner may be half gone): the owner calls
    // Release first.
    ~HostBlockPool();
    HostBlockPool(HostBlockPool const&) = delete;
    HostBlockPool& operator=(HostBlockPool const&) = delete;

    // A piece of at least bytes (1 to kLargestPiece), or null when the host
    // gives no slab (the caller then asks the host for a buffer of its own).
    void* Allocate(size_t bytes);
    // True when block lies in one of the pool's slabs: a piece handed out is
    // freed, any other address there is ignored. False for memory that is
    // not the pool's.
    bool Free(void* block);
    // Gives every slab without live pieces back to the host (the end of the
    // run); slabs with live pieces stay, as leaked host buffers would.
    void Release();

    // For the tests: slabs held, and pieces handed out and not freed.
    size_t SlabCount() const;
    size_t LivePieces() const;

private:
    struct Slab
    {
        uint8_t* host = nullptr;        // the host buffer
        uint8_t* begin = nullptr;       // its first byte aligned to kGrain
        size_t bytes = 0;               // usable bytes from begin
        std::map<size_t, size_t> free;  // offset -> length, neighbours joined
        std::map<size_t, size_t> used;  // offset -> length handed out
    };

    void* Carve(size_t bytes);
    // Takes the slabs to give back out of the pool (under the lock).
    std::vector<uint8_t*> TakeReleasable(bool all);

    std::function<void*(size_t)> allocateHost;
    std::function<void(void*)> freeHost;
    mutable std::mutex mutex;
    std::condition_variable grown;
    bool growing = false;
    std::map<uintptr_t, Slab> slabs;    // by the host buffer's address
};
