#pragma once
// The kernel spectra of one block, shared by its tiles. Tiles of one size
// meet the same focus levels and orientations, so a kernel rasterised and
// transformed once serves every tile that asks for it again. The cache holds
// at most its budget of bytes: a spectrum no task holds is dropped, least
// recently used first, to make room, and a spectrum that cannot get room is
// made for its caller alone. The memory of a dropped spectrum takes the
// spectrum made in its place when it is large enough: fresh memory costs a
// first touch of every page, and large blurs drop and make spectra all the
// time. One caller makes each spectrum; callers asking for it meanwhile wait
// for that one.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "image/pixels/Image.h"

class KernelSpectrumCache
{
public:
    using Spectrum = boost::shared_ptr<SingleChannelImage<float> const>;
    // Fills a plane over the spectrum's area, in the transform layout
    // (rows of FourierTransformWrapper::SpectrumRowStep floats), with the
    // spectrum; its samples are not cleared before.
    using Maker = std::function<void(SingleChannelImage<float>& plane)>;

    // budgetBytes: the most bytes of spectra the cache holds. With
    // spectraInBudget above 0 the budget follows the spectra asked for: room
    // for that many of the largest asked so far, at least leastBytes, plus
    // the size of every spectrum asked for again after it was dropped (and
    // at most budgetBytes). Small kernels then keep few bytes, and the
    // memory of spectra no tile needs any more takes the next ones instead
    // of fresh memory, whose first touch of every page costs more than a
    // few spectra made again; where tiles keep asking for dropped spectra,
    // the budget grows towards its most.
    explicit KernelSpectrumCache(int64_t budgetBytes, int spectraInBudget = 0, int64_t leastBytes = 0)
        : ceiling(budgetBytes), spectraInBudget(spectraInBudget), leastBytes(std::min(leastBytes, budgetBytes))
    {
    }
    // Releases the spectra on all cores when they are many: handing a few
    // hundred megabytes back to the system page by page would otherwise
    // hold up the end of the block's blur on one thread.
    ~KernelSpectrumCache();
    KernelSpectrumCache(KernelSpectrumCache const&) = delete;
    KernelSpectrumCache& operator=(KernelSpectrumCache const&) = delete;

    // The spectrum of the kernel of focus, stretch and angle over a transform
    // area of area's size (the kernel lies wrapped around the area's first
    // sample, so where the area lies does not matter); make() is called
    // (outside the cache's lock) when it is not there. An exception from
    // make() reaches its caller and every caller waiting for the same
    // spectrum. Throws std::bad_alloc when no memory can be had.
    // variant tells apart kernels of the same focus, stretch and angle
    // sampled in other ways (at other spacings).
    Spectrum Get(IntRect const& area, float focus, float stretch, float angle, Maker const& make,
                 uint32_t variant = 0);

    // Bytes of memory held for spectra, by the cache and by the spectra it
    // handed out and still lists.
    int64_t HeldBytes() const;
    // Spectra made, and of them those made in the memory of a dropped one.
    int64_t Made() const;
    int64_t MadeInDroppedMemory() const;

private:
    struct Key
    {
        int width = 0, height = 0;
        uint32_t focus = 0, stretch = 0, angle = 0; // the floats' bits
        uint32_t variant = 0;
        bool operator<(Key const& o) const
        {
            return std::tie(width, height, focus, stretch, angle, variant)
                < std::tie(o.width, o.height, o.focus, o.stretch, o.angle, o.variant);
        }
    };
    // Memory for a spectrum: a plane in the transform layout that owns it,
    // and its size in bytes.
    struct Memory
    {
        boost::shared_ptr<SingleChannelImage<float>> owner;
        int64_t bytes = 0;
    };
    struct Entry
    {
        Spectrum spectrum;
        Memory memory;
        bool ready = false;
        int64_t bytes = 0;
        // Its place in the order of use, once ready.
        std::list<Key>::iterator place;
    };
    static Memory NewMemory(IntRect const& area);
    // A plane over area in the transform layout, in memory, which it keeps.
    static boost::shared_ptr<SingleChannelImage<float>> PlaneIn(Memory const& memory, IntRect const& area);
    // The budget as it stands, from the largest spectrum asked for so far
    // and the spectra asked for again after they were dropped.
    int64_t Budget() const;
    // Drops unused spectra, least recently used first, until bytes more fit
    // or a dropped spectrum's memory can hold them and is at most twice as
    // large: that memory comes back in reuse, the others' goes into
    // released, for the caller to free once the lock is given back (handing
    // pages back to the system takes far longer than the bookkeeping, and
    // every tile waits for the lock meanwhile). False when there is no room.
    bool MakeRoom(int64_t bytes, Memory& reuse, std::vector<Memory>& released);
    // The entry becomes the most recently used.
    void MarkUsed(std::map<Key, Entry>::iterator entry);

    mutable std::mutex mutex;
    std::condition_variable madeOne;
    std::map<Key, Entry> entries;
    // The keys of the ready spectra, least recently used first: a room is
    // made from the front, past the few spectra tasks hold, so that the
    // lock is held for a few steps, not a walk over hundreds of entries.
    std::list<Key> order;
    int64_t ceiling;
    int spectraInBudget;
    int64_t leastBytes;
    int64_t largest = 0;
    // Keys of the spectra dropped so far, and what the budget grew by for
    // those asked for again.
    std::set<Key> droppedKeys;
    int64_t grown = 0;
    int64_t held = 0;
    int64_t made = 0;
    int64_t madeInDropped = 0;
};
