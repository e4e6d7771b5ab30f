/*
 * Acquire books bytes under the mutex and returns a Hold; releasing or destroying it passes them
 * to Give, which wakes the waiting tasks. Both counters change together under that mutex. The
 * limit must outlive its holds, which keep a plain pointer to it.
 */
#include "vorlen/blur/BlurMemoryLimit.h"

#include <chrono>

BlurMemoryLimit::Hold& BlurMemoryLimit::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        Release();
        limit = other.limit;
        bytes = other.bytes;
        // Empties the source so that the same bytes are not given back twice.
        other.limit = nullptr;
    }
    return *this;
}

void BlurMemoryLimit::Hold::Release()
{
    if (limit) {
        limit->Give(bytes);
        limit = nullptr;
    }
}

BlurMemoryLimit::Hold BlurMemoryLimit::Acquire(size_t bytes, AbortTester const& abort)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A lone oversized hold can push held above budget, so that is tested first: the
            // unsigned budget - held would wrap around.
            if (holds == 0 || (held <= budget && bytes <= budget - held)) {
                held += bytes;
                ++holds;
                return Hold(this, bytes);
            }
            released.wait_for(lock, std::chrono::milliseconds(20));
            if (holds == 0 || (held <= budget && bytes <= budget - held)) {
                held += bytes;
                ++holds;
                return Hold(this, bytes);
            }
        }
        // Runs with the mutex unlocked, so other tasks can give back bytes meanwhile.
        abort.TestThrow();
    }
}

void BlurMemoryLimit::Give(size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        held -= bytes;
        --holds;
    }
    released.notify_all();
}

size_t BlurMemoryLimit::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

int BlurMemoryLimit::HoldCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return holds;
}

size_t BlurMemoryLimit::EstimateTaskBytes(IntRect const& tile, IntRect const& input, int planeCount)
{
    const uint64_t inputArea = input.IsEmpty() ? 0 : uint64_t(input.Width()) * uint64_t(input.Height());
    const uint64_t tileArea = tile.IsEmpty() ? 0 : uint64_t(tile.Width()) * uint64_t(tile.Height());
    // Spectra are about one plane each; an eighth more for the padding of
    // the transform sizes.
    const uint64_t spectra = 2 * inputArea + inputArea / 4;
    // Three planes, a 1000 x 1000 input and a 500 x 500 tile make 6.75 million floats, 27 million
    // bytes at 4 each.
    const uint64_t floats = uint64_t(planeCount > 0 ? planeCount : 0) * inputArea + 2 * tileArea + spectra + inputArea;
    return size_t(floats * sizeof(float));
}
