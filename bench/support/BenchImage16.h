#pragma once
// The 16-bit RGB host of the render benchmarks: a synthetic 6000 x 4000
// image (a slow wave with fine grain, a bright 3 x 3 point every 97 pixels),
// no selection, made once per process.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bench/support/BenchHostAdapter.h"

namespace BenchImage16 {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

class Host : public BenchHostAdapter
{
public:
    Host() : BenchHostAdapter(IntRect(0, 0, kWidth, kHeight), 2, true)
    {
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(input.PixelAddress(0, y));
            for (int x = 0; x < kWidth; ++x) {
                uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
                h ^= h >> 13;
                h *= 0x5bd1e995u;
                h ^= h >> 15;
                const bool point = (x % 97) < 3 && (y % 97) < 3;
                for (int c = 0; c < 3; ++c) {
                    const double v = 0.25 + 0.12 * std::sin(x * 0.01 + c) * std::cos(y * 0.013) +
                                     0.08 * double((h >> (4 * c)) & 255u) / 255.0;
                    row[3 * x + c] = point ? uint16_t(32768) : uint16_t(std::clamp(v, 0.0, 1.0) * 32768.0);
                }
            }
        }
    }
};

inline Host& Shared()
{
    static Host host;
    return host;
}

} // namespace BenchImage16
