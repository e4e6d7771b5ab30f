#pragma once
// Keeps the working memory of concurrent blur tasks within a budget. With a
// large blur every task unpacks its tile grown by a wide margin into planes
// of its own, next to the kernel and work planes of its transforms, so that
// many tasks at once can hold gigabytes. A task takes a hold of its
// estimated bytes before it allocates them and gives it back when done; a
// hold that does not fit next to the others waits until enough is given
// back. A hold is always granted when no other is held, so that one task
// runs whatever its size.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "filter/base/Progress.h"
#include "image/geometry/IntRect.h"

class BlurMemoryLimit
{
public:
    // The working bytes all blur tasks of a render may hold at once.
    static constexpr size_t defaultBudget = size_t(2304) << 20;

    explicit BlurMemoryLimit(size_t budgetBytes = defaultBudget) : budget(budgetBytes) {}
    BlurMemoryLimit(BlurMemoryLimit const&) = delete;
    BlurMemoryLimit& operator=(BlurMemoryLimit const&) = delete;

    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : limit(other.limit), bytes(other.bytes) { other.limit = nullptr; }
        Hold& operator=(Hold&& other) noexcept;
        Hold(Hold const&) = delete;
        Hold& operator=(Hold const&) = delete;
        ~Hold() { Release(); }
        void Release();

    private:
        friend class BlurMemoryLimit;
        Hold(BlurMemoryLimit* limit, size_t bytes) : limit(limit), bytes(bytes) {}
        BlurMemoryLimit* limit = nullptr;
        size_t bytes = 0;
    };

    // Waits until bytes fit the budget next to the holds taken, or no hold
    // is taken; tests abort every few milliseconds while it waits (a
    // RenderAbortException leaves nothing held).
    Hold Acquire(size_t bytes, AbortTester const& abort);

    size_t HeldBytes() const;
    int HoldCount() const;
    size_t Budget() const { return budget; }

    // The bytes a blur task of tile, unpacking planeCount planes over
    // input, holds at most: its input planes, two tile-sized weight and
    // orientation planes, a kernel and a work spectrum and one plane more
    // for the selection's layer opacity, each transform padded somewhat.
    static size_t EstimateTaskBytes(IntRect const& tile, IntRect const& input, int planeCount);

private:
    void Give(size_t bytes);

    size_t const budget;
    mutable std::mutex mutex;
    std::condition_variable released;
    size_t held = 0;
    int holds = 0;
};
