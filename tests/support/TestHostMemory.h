#pragma once
// The tests' pixel allocator: counts live blocks, fills every new block with
// kFreshBlockByte, and can be told to fail on the Nth call or for requests
// above a size.
#include <cstddef>
#include <cstdint>

namespace TestHostMemory {

// The byte of every new block: -4.3e8 as a float, 52685 as a 16-bit sample
// (beyond the 0..32768 range), 205 as a byte.
constexpr unsigned char kFreshBlockByte = 0xCD;

// Forget earlier counts and failure settings.
void Reset();
// Blocks handed out and not yet freed.
int64_t LiveBlocks();
// Calls of host_malloc since the last Reset.
int64_t Calls();
// The nth call from now (1 = the next one) and every later call fail.
void FailFromCall(int64_t n);
// Only the nth call from now fails.
void FailOnCall(int64_t n);
// Requests of more than this many bytes fail (0: no limit).
void FailAbove(size_t bytes);

// Resets on construction and on destruction, for one test's scope.
struct Scope
{
    Scope() { Reset(); }
    ~Scope() { Reset(); }
};

} // namespace TestHostMemory
