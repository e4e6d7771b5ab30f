#pragma once
// The last step of the render: a linear value raised to the encoding
// exponent and stored as an output sample. For 8- and 16-bit samples a table
// of the smallest value that reaches each code gives the same codes as
// powf, without one call per sample.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// One output sample from an encoded value: truncated, 0 below 0 (and for a
// value that is not a number), full scale at 1 and above.
template <typename T>
T StoredSample(float v);
template <>
inline unsigned char StoredSample<unsigned char>(float v)
{
    return v > 0.0f ? static_cast<unsigned char>(255.0f * std::min(1.0f, v)) : 0;
}
template <>
inline unsigned short StoredSample<unsigned short>(float v)
{
    return v > 0.0f ? static_cast<unsigned short>(32768.0f * std::min(1.0f, v)) : 0;
}
template <>
inline float StoredSample<float>(float v)
{
    return v;
}

// The output sample of the linear value x for the exponent p, one powf call:
// what the table reproduces.
template <typename T>
T EncodeSample(float x, float p)
{
    return StoredSample<T>(powf(std::max(x, 0.0f), p));
}

// EncodeSample<T>(x, p) for one p, T unsigned char or unsigned short. The
// code of x is the number of codes whose smallest value x reaches. The bit
// patterns of the values between the first and the last code's smallest
// value are cut into ranges so narrow that none holds more than one code's
// smallest value; a table gives the code at the start of each range, and one
// comparison with the following smallest value gives the code of x. Where
// that table would be too large, ranges hold up to two smallest values and
// take two comparisons.
template <typename T>
class OutputSampleTable
{
public:
    // The table for p, made on first use and kept for the process; safe to
    // call from any thread. Null unless p is finite and above 0.
    static std::shared_ptr<OutputSampleTable const> For(float p);

    // p finite and above 0. mostRanges: the most ranges of one smallest value
    // each (2 MiB of table) before ranges take two.
    explicit OutputSampleTable(float p, size_t mostRanges = size_t(1) << 20);

    T operator()(float x) const
    {
        return T(comparisons == 1 ? CodeOf<1>(x, View()) : CodeOf<2>(x, View()));
    }

    // The codes of n values into out, outStep samples apart.
    void ConvertRow(float const* in, int n, T* out, ptrdiff_t outStep) const
    {
        if (comparisons == 1)
            ConvertRowWith<1>(in, n, out, outStep);
        else
            ConvertRowWith<2>(in, n, out, outStep);
    }

    // The smallest value whose code is at least code (1 .. full scale).
    float Smallest(int code) const { return smallest[size_t(code)]; }
    float Exponent() const { return exponent; }
    // How many smallest values a range holds at most: 1, or 2.
    int Comparisons() const { return comparisons; }

private:
    // What a look-up reads, copied out of the table so that a row's loop
    // keeps it in registers: its stores through T* could alias the members.
    struct Lookup
    {
        float const* bounds;
        uint16_t const* starts;
        float first, last; // the first and the last code's smallest value
        uint32_t base;
        int shift;
        uint32_t full;
    };
    Lookup View() const
    {
        return { smallest.data(), rangeStart.data(), smallest[1], smallest[full], firstBits, rangeShift, full };
    }

    // The code of x, with the count of comparisons fixed so that they unroll.
    template <int Count>
    static uint32_t CodeOf(float x, Lookup const& t)
    {
        // 0 below the first code's smallest value, and for a value that is not a number.
        if (!(x >= t.first))
            return 0;
        if (x >= t.last)
            return t.full;
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        uint32_t code = t.starts[(bits - t.base) >> t.shift];
        for (int k = 0; k < Count; ++k)
            code += uint32_t(x >= t.bounds[code + 1]);
        return code;
    }

    template <int Count>
    void ConvertRowWith(float const* in, int n, T* out, ptrdiff_t outStep) const
    {
        const Lookup t = View();
        for (int i = 0; i < n; ++i, out += outStep)
            *out = T(CodeOf<Count>(in[i], t));
    }

    float exponent;
    uint32_t full;
    std::vector<float> smallest;      // per code, with +infinity after the last
    uint32_t firstBits = 0;           // the bit pattern of smallest[1]
    int rangeShift = 0;               // a range spans 2^rangeShift bit patterns
    int comparisons = 1;              // smallest values a range holds at most
    std::vector<uint16_t> rangeStart; // per range, the code at its start
};
