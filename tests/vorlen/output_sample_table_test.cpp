/*
 * Compares the table-driven conversion of float samples with EncodeSample, the direct call, which
 * serves as the reference for 8-bit and 16-bit output. The templates take the sample type and
 * derive the full code from its size; the tests choose the exponents and hand over the tables.
 * Special values, both sides of the code boundaries and a sweep of bit patterns go through the
 * single-sample call and then through ConvertRow. The comparison is exact, so a table that is off
 * by one code at a tested float fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "vorlen/stages/OutputSampleTable.h"

namespace {

constexpr float kEncoding = 1.0f / 2.2f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Copies the bits with memcpy, since reading a float through a uint32_t pointer would break the
// aliasing rule. For non-negative floats a larger bit pattern is a larger value, so counting up in
// bits walks the values in ascending order.
float FromBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

template <typename T>
void ExpectCases(float p)
{
    const int full = sizeof(T) == 1 ? 255 : 32768;
    // Values and their codes: -1 where only the direct call is the reference.
    struct Case { float x; int code; };
    const Case cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {-0.5f, 0},
        {-kInfinity, 0},
        {kNaN, 0},
        {-kNaN, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {1.0f, full},
        {1.0000001f, full},
        {7.5f, full},
        {kInfinity, full},
        {std::nextafter(1.0f, 0.0f), -1},
        {0.5f, -1},
        {0.218f, -1},
        {1e-3f, -1},
        {1e-9f, -1},
    };
    auto const table = OutputSampleTable<T>::For(p);
    ASSERT_NE(table, nullptr);
    for (Case const& c : cases) {
        const int direct = int(EncodeSample<T>(c.x, p));
        EXPECT_EQ(int((*table)(c.x)), direct) << sizeof(T) << " bytes, p " << p << ", x " << c.x;
        // Agreement alone would pass if table and direct call shared a mistake; the fixed codes
        // rule that out at 0, at full scale and beyond both ends.
        if (c.code >= 0) {
            EXPECT_EQ(direct, c.code) << sizeof(T) << " bytes, p " << p << ", x " << c.x;
        }
    }
}

// The process's table for p (ranges of one smallest value each) and one made
// to take two comparisons a sample.
template <typename T>
std::vector<std::shared_ptr<OutputSampleTable<T> const>> BothForms(float p)
{
    auto one = OutputSampleTable<T>::For(p);
    auto two = std::make_shared<OutputSampleTable<T> const>(p, 1);
    EXPECT_EQ(one->Comparisons(), 1) << p;
    EXPECT_EQ(two->Comparisons(), 2) << p;
    return {one, two};
}

// At each code's smallest value and the value just below it, and over a sweep
// of bit patterns from 0 to beyond 1, the table agrees with the direct call.
template <typename T>
void ExpectBoundariesAndSweep(std::shared_ptr<OutputSampleTable<T> const> const& table)
{
    ASSERT_NE(table, nullptr);
    const int full = sizeof(T) == 1 ? 255 : 32768;
    const float p = table->Exponent();
    int wrong = 0;
    // Code 0 has no lower boundary, so the walk starts at 1. It stops after five failures, which
    // keeps a broken table from flooding the log with thousands of messages.
    for (int c = 1; c <= full && wrong < 5; ++c) {
        const float at = table->Smallest(c);
        const float below = std::nextafter(at, -1.0f);
        // A boundary float may have a direct code above c, as when the curve skips a code; just
        // below it the code must fall short of c, so Smallest(c) can be neither too high nor too
        // low.
        const bool ok = int(EncodeSample<T>(at, p)) >= c && int(EncodeSample<T>(below, p)) < c &&
                        (*table)(at) == EncodeSample<T>(at, p) && (*table)(below) == EncodeSample<T>(below, p);
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << sizeof(T) << " bytes, p " << p << ": code " << c << " at " << at;
        }
    }
    uint32_t two;
    const float twoValue = 2.0f;
    std::memcpy(&two, &twoValue, sizeof two);
    // 2.0f has the bits 0x40000000, so a step of 997 visits about 1.08 million floats, roughly as
    // many per power of two near zero as near 1.
    for (uint32_t bits = 0; bits <= two && wrong < 5; bits += 997) {
        const float x = FromBits(bits);
        if ((*table)(x) != EncodeSample<T>(x, p)) {
            ++wrong;
            ADD_FAILURE() << sizeof(T) << " bytes, p " << p << ": x " << x;
        }
    }
}

} // namespace

TEST(OutputSampleTable, SpecialValuesGiveTheDirectCodesAtEachDepth)
{
    for (float p : {kEncoding, 1.0f, 2.2f}) {
        ExpectCases<unsigned char>(p);
        ExpectCases<unsigned short>(p);
    }
}

TEST(OutputSampleTable, EveryCodeBoundaryAndASweepMatchTheDirectCall)
{
    for (float p : {kEncoding, 1.0f}) {
        for (auto const& table : BothForms<unsigned char>(p))
            ExpectBoundariesAndSweep(table);
        for (auto const& table : BothForms<unsigned short>(p))
            ExpectBoundariesAndSweep(table);
    }
}

TEST(OutputSampleTable, OneTablePerExponentAndNoneForExponentsWithoutOne)
{
    auto const a = OutputSampleTable<unsigned short>::For(kEncoding);
    auto const b = OutputSampleTable<unsigned short>::For(kEncoding);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(a->Exponent(), kEncoding);
    EXPECT_NE(OutputSampleTable<unsigned short>::For(1.0f), a);
    for (float p : {0.0f, -0.0f, -1.0f, kNaN, kInfinity}) {
        EXPECT_EQ(OutputSampleTable<unsigned char>::For(p), nullptr) << p;
        EXPECT_EQ(OutputSampleTable<unsigned short>::For(p), nullptr) << p;
    }
}

// Rows give the direct codes at every code boundary, for special values and
// over a sweep, into adjacent and interleaved samples.
template <typename T>
void ExpectRowsMatchTheDirectCall(std::shared_ptr<OutputSampleTable<T> const> const& table)
{
    ASSERT_NE(table, nullptr);
    const int full = sizeof(T) == 1 ? 255 : 32768;
    const float p = table->Exponent();
    std::vector<float> row = {0.0f, -0.0f, -0.5f, -kInfinity, kNaN, -kNaN, 1.0f, 7.5f, kInfinity,
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min()};
    for (int c = 1; c <= full; ++c) {
        row.push_back(table->Smallest(c));
        row.push_back(std::nextafter(table->Smallest(c), -1.0f));
    }
    uint32_t two;
    const float twoValue = 2.0f;
    std::memcpy(&two, &twoValue, sizeof two);
    for (uint32_t bits = 0; bits <= two; bits += 9973)
        row.push_back(FromBits(bits));
    // This brings the row to 108187 values at 8 bits and 173213 at 16, which leave 3 and 5 over
    // after groups of eight.
    row.push_back(0.25f); // a row whose length is no multiple of eight
    for (ptrdiff_t step : {ptrdiff_t(1), ptrdiff_t(3)}) {
        // The filler 7 marks the gaps: with a step of 3 the row owns samples 0, 3, 6 and so on,
        // and the two between must still hold 7 afterwards.
        std::vector<T> out(row.size() * size_t(step), T(7));
        table->ConvertRow(row.data(), int(row.size()), out.data(), step);
        int wrong = 0;
        for (size_t i = 0; i < row.size() && wrong < 5; ++i) {
            if (out[i * size_t(step)] != EncodeSample<T>(row[i], p)) {
                ++wrong;
                ADD_FAILURE() << sizeof(T) << " bytes, p " << p << ", step " << step << ": x " << row[i] << " gives "
                              << int(out[i * size_t(step)]) << ", not " << int(EncodeSample<T>(row[i], p));
            }
            for (ptrdiff_t k = 1; k < step; ++k)
                EXPECT_EQ(out[i * size_t(step) + size_t(k)], T(7)) << "a sample between the row's own was written";
        }
    }
}

TEST(OutputSampleTable, RowsGiveTheDirectCodes)
{
    for (float p : {kEncoding, 1.0f, 2.2f}) {
        for (auto const& table : BothForms<unsigned char>(p))
            ExpectRowsMatchTheDirectCall(table);
        for (auto const& table : BothForms<unsigned short>(p))
            ExpectRowsMatchTheDirectCall(table);
    }
}
