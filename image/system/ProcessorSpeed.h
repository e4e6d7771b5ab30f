#pragma once
// Helpers for the speed of the hot loops on this processor: huge-page advice
// for large blocks used again and again, the AVX2 check the loops with an
// AVX2 version pick by, and prefetching rows ahead of use. None of them
// changes a result.
#include <cstddef>

// Asks the kernel to back the 2 MiB-aligned stretches of a large block with
// huge pages (a first touch then maps 2 MiB instead of 4 KiB at a time, which
// spares most page faults and TLB misses of a block used again and again).
// Memory the system took back from the process a while ago can cost several
// times more to touch first in huge pages: blocks touched once are better
// without. Only advice: it changes no contents, and a kernel or mapping that
// does not take it is left as it is.
void AdviseLargePages(void* memory, size_t bytes);
// Blocks used again and again from this size on are worth the advice.
constexpr size_t kLargePageBlockBytes = size_t(8) << 20;

// Whether the processor runs AVX2 instructions: the hot loops that have an
// AVX2 version pick it by this (the same operations lane by lane, so the
// same results). False when the environment variable VORLEN_PLAIN_CODE_PATHS
// is set to anything but "0" (read once).
bool ProcessorHasAvx2();

// Asks the processor to bring the cache lines of bytes from memory ahead of
// use (only a hint). Rows read a few rows ahead of the one in hand: the
// working planes are larger than a core's cache and their rows short and far
// apart, so the processor's own prefetcher finds each row only after its
// first lines have been waited for.
inline void PrefetchBytes(void const* memory, size_t bytes)
{
    char const* p = static_cast<char const*>(memory);
    for (size_t b = 0; b < bytes; b += 64)
        __builtin_prefetch(p + b);
}
constexpr int kPrefetchRowsAhead = 3;
