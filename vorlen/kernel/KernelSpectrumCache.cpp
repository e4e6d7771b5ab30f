/*
 * Get looks a spectrum up by key, waits if another caller is making it, or reserves its bytes and
 * makes it with the lock released. An entry is first a placeholder that is not ready; only when
 * filled does it join the order list, from which MakeRoom picks what to drop. The mutex guards the
 * entries, the order and the byte counts, while making spectra and freeing large memory stay
 * outside it.
 */
#include "vorlen/kernel/KernelSpectrumCache.h"

#include <cstring>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "filter/MapOnPool.h"
#include "vorlen/fft/FourierTransformWrapper.h"

namespace {
// Below this the release is quicker on the calling thread.
constexpr int64_t kParallelReleaseBytes = int64_t(16) << 20;

// A spectrum's plane over memory another plane owns, which it keeps.
struct View
{
    View(boost::shared_ptr<SingleChannelImage<float>> owner, MVImageBuffer const& buffer)
        : owner(std::move(owner)), plane(buffer)
    {
    }
    // Declared before plane, so it is destroyed after it and the samples outlive the plane that
    // points at them.
    boost::shared_ptr<SingleChannelImage<float>> owner;
    SingleChannelImage<float> plane;
};
} // namespace

KernelSpectrumCache::~KernelSpectrumCache()
{
    // Each spectrum is reset first because its view also keeps the memory alive; the pointers
    // gathered here are then the last holders, unless a task still has the spectrum. No lock is
    // taken, so no other call may still be running.
    std::vector<boost::shared_ptr<SingleChannelImage<float>>> memory;
    memory.reserve(entries.size());
    for (auto& entry : entries) {
        entry.second.spectrum.reset();
        if (entry.second.memory.owner)
            memory.push_back(std::move(entry.second.memory.owner));
    }
    entries.clear();
    order.clear();
    if (held < kParallelReleaseBytes || memory.size() < 2)
        return;
    MapOnPool(memory, [](boost::shared_ptr<SingleChannelImage<float>>& owner) { owner.reset(); });
}

KernelSpectrumCache::Memory KernelSpectrumCache::NewMemory(IntRect const& area)
{
    Memory memory;
    memory.owner = FourierTransformWrapper::CreatePlane(area);
    memory.bytes = FourierTransformWrapper::PlaneFloatCount(area.Width(), area.Height()) * int64_t(sizeof(float));
    return memory;
}

boost::shared_ptr<SingleChannelImage<float>> KernelSpectrumCache::PlaneIn(Memory const& memory, IntRect const& area)
{
    const int rowStep = FourierTransformWrapper::SpectrumRowStep(area.Width());
    auto view = boost::make_shared<View>(
        memory.owner, MVImageBuffer(reinterpret_cast<uint8_t*>(memory.owner->Data()), rowStep * int(sizeof(float)),
                                    int(sizeof(float)), int(sizeof(float)), 1, area));
    // The pointer shares the view's count, not the memory owner's, so use_count() tells how many
    // hold this spectrum.
    return boost::shared_ptr<SingleChannelImage<float>>(view, &view->plane);
}

int64_t KernelSpectrumCache::Budget() const
{
    if (spectraInBudget <= 0)
        return ceiling;
    // Dividing first avoids overflow in the product. With a ceiling of 100 and 4 spectra, a
    // largest of 30 gives 100 and one of 10 gives 40; having grown by 30 then makes the budget 70.
    const int64_t room = largest > ceiling / spectraInBudget ? ceiling : largest * spectraInBudget;
    const int64_t budget = std::max(room, leastBytes);
    return budget > ceiling - grown ? ceiling : budget + grown;
}

void KernelSpectrumCache::MarkUsed(std::map<Key, Entry>::iterator entry)
{
    // splice moves the node without copying it, so the stored place stays valid.
    order.splice(order.end(), order, entry->second.place);
}

bool KernelSpectrumCache::MakeRoom(int64_t bytes, Memory& reuse, std::vector<Memory>& released)
{
    const int64_t budget = Budget();
    if (bytes > budget)
        return false;
    // Memory that was held fits where it was: once reuse holds some, there
    // is room.
    auto next = order.begin();
    while (!reuse.owner && held + bytes > budget) {
        // The least recently used ready spectrum that no task holds.
        auto oldest = entries.end();
        for (; next != order.end(); ++next) {
            auto it = entries.find(*next);
            // A count of 1 means only the entry holds it. Get hands out copies under the same
            // lock, so no new holder can appear before the erase.
            if (it->second.spectrum && it->second.spectrum.use_count() == 1) {
                oldest = it;
                break;
            }
        }
        if (oldest == entries.end())
            return false;
        next = order.erase(next);
        // With the entry goes its spectrum, the only other holder of its memory.
        Memory dropped = std::move(oldest->second.memory);
        held -= oldest->second.bytes;
        // Only a budget that follows the spectra can grow, so a fixed one keeps no record of
        // drops.
        if (spectraInBudget > 0)
            droppedKeys.insert(oldest->first);
        entries.erase(oldest);
        // For 10 bytes, dropped memory of 10 to 20 is reused; a larger block would waste budget on
        // a small spectrum.
        if (dropped.owner && dropped.bytes >= bytes && dropped.bytes <= 2 * bytes)
            reuse = std::move(dropped);
        else if (dropped.owner)
            released.push_back(std::move(dropped));
    }
    return true;
}

KernelSpectrumCache::Spectrum KernelSpectrumCache::Get(IntRect const& area, float focus, float stretch, float angle,
                                                       Maker const& make, uint32_t variant)
{
    Key key;
    key.variant = variant;
    key.width = area.Width();
    key.height = area.Height();
    // Comparing bits keeps the map's ordering strict even for NaN; 0.0f and -0.0f become different
    // keys.
    std::memcpy(&key.focus, &focus, sizeof focus);
    std::memcpy(&key.stretch, &stretch, sizeof stretch);
    std::memcpy(&key.angle, &angle, sizeof angle);
    const int64_t bytes = FourierTransformWrapper::PlaneFloatCount(area.Width(), area.Height()) * int64_t(sizeof(float));

    // Declared before the lock, so freed after it is given back.
    std::vector<Memory> released;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        auto found = entries.find(key);
        if (found == entries.end())
            break;
        if (found->second.ready) {
            MarkUsed(found);
            return found->second.spectrum;
        }
        // The wait gives up the lock, so the entry may be gone afterwards and the loop must look
        // it up again.
        madeOne.wait(lock);
        // The maker failed: the entry is gone and this caller tries itself.
    }
    largest = std::max(largest, bytes);
    // A spectrum asked for again after it was dropped: the budget was too
    // small for the tiles running side by side, and grows by its size.
    if (auto again = droppedKeys.find(key); again != droppedKeys.end()) {
        droppedKeys.erase(again);
        grown = std::min(ceiling, grown + bytes);
    }
    Memory memory;
    if (!MakeRoom(bytes, memory, released)) {
        lock.unlock();
        // Made for this caller alone: it gets no entry and is not counted in held or made, so
        // another caller asking for the same key makes its own.
        const auto plane = PlaneIn(NewMemory(area), area);
        make(*plane);
        return plane;
    }
    const bool reused = bool(memory.owner);
    const int64_t reserved = reused ? memory.bytes : bytes;
    // The placeholder makes others wait for this key, and counting its bytes now keeps other
    // makers within the budget. Reused memory counts at its full size, which may exceed bytes.
    entries[key].bytes = reserved;
    held += reserved;
    lock.unlock();

    Spectrum spectrum;
    try {
        if (!reused)
            memory = NewMemory(area);
        const auto plane = PlaneIn(memory, area);
        make(*plane);
        spectrum = plane;
    } catch (...) {
        // Freed before the lock is taken again. The reservation and placeholder must then go, or
        // waiters would sleep on an entry nobody fills.
        memory = Memory();
        lock.lock();
        held -= reserved;
        entries.erase(key);
        madeOne.notify_all();
        throw;
    }
    lock.lock();
    // Finds the placeholder again: while not ready it is absent from order, so MakeRoom cannot
    // have dropped it.
    Entry& entry = entries[key];
    entry.spectrum = spectrum;
    entry.memory = std::move(memory);
    entry.ready = true;
    entry.place = order.insert(order.end(), key);
    ++made;
    madeInDropped += reused ? 1 : 0;
    madeOne.notify_all();
    return spectrum;
}

// Includes bytes reserved for spectra still being made.
int64_t KernelSpectrumCache::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

// A spectrum made again after being dropped counts again.
int64_t KernelSpectrumCache::Made() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return made;
}

int64_t KernelSpectrumCache::MadeInDroppedMemory() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return madeInDropped;
}
