#pragma once
// The kernel spectra of one block, shared by its tiles. Tiles of one size
// meet the same focus levels and orientations, so a kernel rasterised and
// transformed once serves every tile that asks for it again. The cache holds
// at most its budget of bytes: a spectrum no task holds is dropped, least
// recently used first, to make room, and a spectrum that cannot get room is
// made for its caller alone. One caller makes each spectrum; callers asking
// for it meanwhile wait for that one.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include <boost/shared_ptr.hpp>

#include "image/Image.h"

class KernelSpectrumCache
{
public:
    using Spectrum = boost::shared_ptr<SingleChannelImage<float> const>;
    using Maker = std::function<boost::shared_ptr<SingleChannelImage<float>>()>;

    struct Key
    {
        int width = 0, height = 0;
        uint32_t focus = 0, stretch = 0, angle = 0; // the floats' bits
        bool operator<(Key const& o) const
        {
            return std::tie(width, height, focus, stretch, angle) < std::tie(o.width, o.height, o.focus, o.stretch, o.angle);
        }
    };
    static Key MakeKey(int width, int height, float focus, float stretch, float angle);

    explicit KernelSpectrumCache(int64_t budgetBytes) : budget(budgetBytes) {}
    // Releases the spectra on all cores when they are many: handing a few
    // hundred megabytes back to the system page by page would otherwise
    // hold up the end of the block's blur on one thread.
    ~KernelSpectrumCache();
    KernelSpectrumCache(KernelSpectrumCache const&) = delete;
    KernelSpectrumCache& operator=(KernelSpectrumCache const&) = delete;

    // The spectrum for key; make() is called (outside the cache's lock) when
    // it is not there. An exception from make() reaches its caller and every
    // caller waiting for the same key.
    Spectrum Get(Key const& key, int64_t bytes, Maker const& make);

    int64_t HeldBytes() const;
    int64_t Made() const;

private:
    struct Entry
    {
        Spectrum spectrum;
        bool ready = false;
        int64_t bytes = 0;
        uint64_t lastUse = 0;
    };
    // Drops unused spectra, least recently used first, until bytes more fit;
    // false when they cannot.
    bool MakeRoom(int64_t bytes);

    mutable std::mutex mutex;
    std::condition_variable madeOne;
    std::map<Key, Entry> entries;
    int64_t budget;
    int64_t held = 0;
    int64_t made = 0;
    uint64_t clock = 0;
};
