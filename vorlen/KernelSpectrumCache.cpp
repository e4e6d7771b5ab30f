/*
 * Hands out shared spectra by key within a byte budget, making missing ones outside the lock. Get
 * leaves an unready placeholder in the map before unlocking, so later callers for that key sleep
 * until it is ready or erased.
 */
#include "vorlen/KernelSpectrumCache.h"

#include <cstring>
#include <vector>

#include "filter/MapOnPool.h"

namespace {
// Below this the release is quicker on the calling thread.
constexpr int64_t kParallelReleaseBytes = int64_t(16) << 20;
} // namespace

KernelSpectrumCache::~KernelSpectrumCache()
{
    // No lock is taken, so no other thread may still be using the cache. Moving the pointers out
    // lets the map be cleared before the spectra are freed.
    std::vector<Spectrum> spectra;
    spectra.reserve(entries.size());
    for (auto& entry : entries)
        if (entry.second.spectrum)
            spectra.push_back(std::move(entry.second.spectrum));
    entries.clear();
    if (held < kParallelReleaseBytes || spectra.size() < 2)
        return;
    MapOnPool(spectra, [](Spectrum& spectrum) { spectrum.reset(); });
}

// Keys match on exact bits: 0.0 and -0.0 get separate entries, and a NaN still sorts consistently.
KernelSpectrumCache::Key KernelSpectrumCache::MakeKey(int width, int height, float focus, float stretch, float angle)
{
    Key key;
    key.width = width;
    key.height = height;
    std::memcpy(&key.focus, &focus, sizeof focus);
    std::memcpy(&key.stretch, &stretch, sizeof stretch);
    std::memcpy(&key.angle, &angle, sizeof angle);
    return key;
}

// The caller must hold the mutex: the map hands out copies only under it, so an entry found unused
// stays so until erased. With budget 100, held 80 and 30 wanted, entries go until held is at most
// 70.
bool KernelSpectrumCache::MakeRoom(int64_t bytes)
{
    if (bytes > budget)
        return false;
    while (held + bytes > budget) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            Entry const& e = it->second;
            // Only finished spectra that no task holds.
            if (e.ready && e.spectrum && e.spectrum.use_count() == 1
                && (oldest == entries.end() || e.lastUse < oldest->second.lastUse))
                oldest = it;
        }
        if (oldest == entries.end())
            return false;
        held -= oldest->second.bytes;
        entries.erase(oldest);
    }
    return true;
}

KernelSpectrumCache::Spectrum KernelSpectrumCache::Get(Key const& key, int64_t bytes, Maker const& make)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        auto found = entries.find(key);
        if (found == entries.end())
            break;
        if (found->second.ready) {
            found->second.lastUse = ++clock;
            return found->second.spectrum;
        }
        // All keys share this condition variable, so a wake-up may concern another key and the
        // lookup is repeated.
        madeOne.wait(lock);
        // The maker failed: the entry is gone and this caller tries itself.
    }
    if (!MakeRoom(bytes)) {
        lock.unlock();
        return make();
    }
    // Counting the bytes before unlocking keeps concurrent calls from claiming the same room.
    Entry& placeholder = entries[key];
    placeholder.bytes = bytes;
    held += bytes;
    lock.unlock();

    Spectrum spectrum;
    try {
        spectrum = make();
    } catch (...) {
        lock.lock();
        held -= bytes;
        entries.erase(key);
        madeOne.notify_all();
        throw;
    }
    lock.lock();
    // The placeholder is still here, because MakeRoom skips entries that are not ready.
    Entry& entry = entries[key];
    entry.spectrum = spectrum;
    entry.ready = true;
    entry.lastUse = ++clock;
    ++made;
    madeOne.notify_all();
    return spectrum;
}

int64_t KernelSpectrumCache::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

int64_t KernelSpectrumCache::Made() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return made;
}
