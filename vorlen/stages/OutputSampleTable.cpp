#include "vorlen/stages/OutputSampleTable.h"

#include <limits>
#include <mutex>
#include <utility>

namespace {

float FromBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t BitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

template <typename T>
OutputSampleTable<T>::OutputSampleTable(float p, size_t mostRanges)
    : exponent(p), full(sizeof(T) == 1 ? 255u : 32768u)
{
    // The bit patterns of non-negative floats are ordered as their values, so
    // each code's smallest value is searched for among them: from the value
    // the exact power would give, in growing steps until a pattern below and
    // one at or above the code enclose it, then by halving.
    auto code = [p](uint32_t bits) { return uint32_t(EncodeSample<T>(FromBits(bits), p)); };
    const uint32_t one = BitsOf(1.0f); // reaches full scale for every p above 0
    smallest.assign(size_t(full) + 2, 0.0f);
    for (uint32_t c = 1; c <= full; ++c) {
        const double guess = std::pow(double(c) / double(full), 1.0 / double(p));
        const uint32_t start = guess >= 1.0 ? one : BitsOf(float(std::max(guess, 0.0)));
        uint32_t lo, hi; // code(lo) below c, code(hi) at least c
        uint32_t step = 1;
        if (code(start) >= c) {
            hi = start;
            for (;;) { // code(0) is 0, so this ends at 0 at the latest
                lo = hi > step ? hi - step : 0;
                if (code(lo) < c)
                    break;
                hi = lo;
                step *= 2;
            }
        } else {
            lo = start;
            for (;;) { // code(one) is full scale
                hi = one - lo > step ? lo + step : one;
                if (code(hi) >= c)
                    break;
                lo = hi;
                step *= 2;
            }
        }
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            (code(mid) >= c ? hi : lo) = mid;
        }
        smallest[c] = FromBits(hi);
    }
    smallest[size_t(full) + 1] = std::numeric_limits<float>::infinity();

    // The widest ranges that hold at most `most` smallest values each: each
    // range's code at its start is then at most `most` below the code of any
    // value in it. One a range spares a dependent look-up per sample; where
    // that takes more than mostRanges ranges, two a range.
    firstBits = BitsOf(smallest[1]);
    const uint32_t span = BitsOf(smallest[full]) - firstBits;
    auto widest = [&](size_t most) {
        int shift = 23;
        for (;; --shift) {
            bool narrow = true;
            size_t k = 1; // the first code whose smallest value lies beyond the range's start
            for (uint64_t start = 0; narrow && start < span; start += uint64_t(1) << shift) {
                const uint64_t end = start + (uint64_t(1) << shift); // one past the range
                while (k <= full && uint64_t(BitsOf(smallest[k]) - firstBits) <= start)
                    ++k;
                size_t inside = 0;
                while (k + inside <= full && uint64_t(BitsOf(smallest[k + inside]) - firstBits) < end)
                    ++inside;
                narrow = inside <= most;
            }
            if (narrow || shift == 0)
                return shift;
        }
    };
    rangeShift = widest(1);
    comparisons = 1;
    if (size_t(span >> rangeShift) >= mostRanges) {
        rangeShift = widest(2);
        comparisons = 2;
    }
    rangeStart.resize(size_t(span >> rangeShift) + 1);
    uint32_t c = 1;
    for (size_t r = 0; r < rangeStart.size(); ++r) {
        const uint64_t start = uint64_t(r) << rangeShift;
        while (c < full && uint64_t(BitsOf(smallest[c + 1]) - firstBits) <= start)
            ++c;
        rangeStart[r] = uint16_t(c);
    }
}

template <typename T>
std::shared_ptr<OutputSampleTable<T> const> OutputSampleTable<T>::For(float p)
{
    if (!(p > 0.0f) || !std::isfinite(p))
        return nullptr;
    static std::mutex mutex;
    static std::vector<std::pair<uint32_t, std::shared_ptr<OutputSampleTable const>>> made;
    std::lock_guard<std::mutex> locked(mutex);
    const uint32_t key = BitsOf(p);
    for (auto const& [bits, table] : made)
        if (bits == key)
            return table;
    auto table = std::make_shared<OutputSampleTable const>(p);
    made.emplace_back(key, table);
    return table;
}

template class OutputSampleTable<unsigned char>;
template class OutputSampleTable<unsigned short>;
