#pragma once
// The last step of the render: a linear value raised to the encoding
// exponent and stored as an output sample. For 8- and 16-bit samples a table
// of the smallest value that reaches each code gives the same codes as
// powf, without one call per sample.
#include <algorithm>
#include <cmath>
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
// code of x is the number of codes whose smallest value x reaches. An
// estimate of x^p from tables over the exponent and the leading mantissa bits
// of x (linear between them) gives a code at most a step or two away; the
// comparisons with the smallest values of the codes around it make it exact,
// however rough the estimate.
template <typename T>
class OutputSampleTable
{
public:
    // The table for p, made on first use and kept for the process; safe to
    // call from any thread. Null unless p is finite and above 0.
    static std::shared_ptr<OutputSampleTable const> For(float p);

    // p finite and above 0.
    explicit OutputSampleTable(float p);

    T operator()(float x) const
    {
        // Also false for a value that is not a number.
        if (!(x >= smallest[1]))
            return 0;
        if (x >= smallest[full])
            return T(full);
        // x is a normal number here: each code's smallest value is.
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const uint32_t index = (bits >> kFractionBits) & (kMantissaSteps - 1);
        const float fraction = float(bits & ((1u << kFractionBits) - 1)) * kFractionScale;
        const float estimate = powerOfExponent[bits >> 23] * (mantissaPower[index] + fraction * mantissaStep[index]);
        uint32_t code = uint32_t(std::clamp(estimate * float(full), 0.0f, float(full)));
        while (x < smallest[code])
            --code;
        while (x >= smallest[code + 1])
            ++code;
        return T(code);
    }

    // The smallest value whose code is at least code (1 .. full scale).
    float Smallest(int code) const { return smallest[size_t(code)]; }
    float Exponent() const { return exponent; }

private:
    static constexpr int kMantissaBits = 10;
    static constexpr uint32_t kMantissaSteps = 1u << kMantissaBits;
    static constexpr int kFractionBits = 23 - kMantissaBits;
    static constexpr float kFractionScale = 1.0f / float(1u << kFractionBits);

    float exponent;
    uint32_t full;
    // Per code, with -infinity before the first and +infinity after the last.
    std::vector<float> smallest;
    std::vector<float> powerOfExponent; // per biased exponent e: 2^((e - 127) p)
    std::vector<float> mantissaPower;   // per leading mantissa bits i: (1 + i / steps)^p
    std::vector<float> mantissaStep;    // the rise of that power to the next i
};
