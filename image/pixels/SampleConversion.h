#pragma once
// The fixed conversions of samples between depths. Full scale is 255 for
// unsigned char, 32768 (not 65535) for unsigned short and 1 for float; every
// copy or render path that changes depth uses exactly these.
#include <cmath>

// The full-scale sample of a type: 255, 32768 or 1.
template <typename T>
constexpr T SampleFullScale() = delete;
template <> constexpr unsigned char SampleFullScale<unsigned char>() { return 255; }
template <> constexpr unsigned short SampleFullScale<unsigned short>() { return 32768; }
template <> constexpr float SampleFullScale<float>() { return 1.0f; }

// (v x 255 + 16384) >> 15: 0..32768 onto 0..255.
inline unsigned char SampleShortToByte(unsigned short v)
{
    return static_cast<unsigned char>((static_cast<unsigned>(v) * 255u + 16384u) >> 15);
}

// (v x 32768 + 128) / 255: 0..255 onto 0..32768; the inverse of the above on full scale.
inline unsigned short SampleByteToShort(unsigned char v)
{
    return static_cast<unsigned short>((static_cast<unsigned>(v) * 32768u + 128u) / 255u);
}

// floor(255 v + 0.5) in single precision, clamped to 0..255 (NaN gives 0).
inline unsigned char SampleFloatToByte(float v)
{
    const float f = std::floor(255.0f * v + 0.5f);
    if (!(f > 0.0f))
        return 0;
    if (f >= 255.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(f));
}

// v / 255 in single precision.
inline float SampleByteToFloat(unsigned char v)
{
    return static_cast<float>(v) / 255.0f;
}

// ConvertSample<To>(v): the conversion above for the pair of types, the value
// unchanged for equal types. Other pairs do not exist.
template <typename To, typename From>
To ConvertSample(From v) = delete;

template <> inline unsigned char ConvertSample<unsigned char, unsigned char>(unsigned char v) { return v; }
template <> inline unsigned short ConvertSample<unsigned short, unsigned short>(unsigned short v) { return v; }
template <> inline float ConvertSample<float, float>(float v) { return v; }
template <> inline double ConvertSample<double, double>(double v) { return v; }
template <> inline unsigned char ConvertSample<unsigned char, unsigned short>(unsigned short v) { return SampleShortToByte(v); }
template <> inline unsigned short ConvertSample<unsigned short, unsigned char>(unsigned char v) { return SampleByteToShort(v); }
template <> inline unsigned char ConvertSample<unsigned char, float>(float v) { return SampleFloatToByte(v); }
template <> inline float ConvertSample<float, unsigned char>(unsigned char v) { return SampleByteToFloat(v); }
