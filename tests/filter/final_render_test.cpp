#include <gtest/gtest.h>

#include <QSettings>

#include "filter/FinalRender.h"
#include "filter/PreferenceKeys.h"
#include "image/PlatformUtilities.h"

namespace {

constexpr int64_t GiB = int64_t(1) << 30;

class SpeedPreference
{
public:
    explicit SpeedPreference(QVariant const& value) { QSettings().setValue(SPEED_FAVOR_FACTOR_STR, value); }
    SpeedPreference() { QSettings().remove(SPEED_FAVOR_FACTOR_STR); }
    ~SpeedPreference() { QSettings().remove(SPEED_FAVOR_FACTOR_STR); }
};

int ProductBlockEdge(int64_t memory)
{
    return MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f, memory);
}

} // namespace

TEST(MaxTileSizePreferenceCalculation, GrowsWithMemoryAndSpeedPreference)
{
    struct Case { int64_t memory; int speed; int edge; };
    const Case cases[] = {
        {1 * GiB, 0, 1024},  {1 * GiB, 50, 1440},  {1 * GiB, 100, 1776},
        {2 * GiB, 50, 2048},
        {4 * GiB, 0, 2048},  {4 * GiB, 50, 2880},  {4 * GiB, 100, 3536},
        {8 * GiB, 50, 4080},
        {16 * GiB, 0, 4080}, {16 * GiB, 50, 5760}, {16 * GiB, 100, 7056},
    };
    for (Case const& c : cases) {
        SpeedPreference speed(c.speed);
        EXPECT_EQ(ProductBlockEdge(c.memory), c.edge) << c.memory / GiB << " GiB at " << c.speed;
    }
}

TEST(MaxTileSizePreferenceCalculation, PreferenceDefaultsTo50AndIsClamped)
{
    {
        SpeedPreference unset;
        EXPECT_EQ(ProductBlockEdge(4 * GiB), 2880);
    }
    struct Case { QVariant stored; int edge; };
    const Case cases[] = {
        {QVariant(-40), 2048},       {QVariant(250), 3536},          {QVariant(QString("100")), 3536},
        {QVariant(QString("-7")), 2048}, {QVariant(QString("fast")), 2880}, {QVariant(QString("2147483648")), 3536},
    };
    for (Case const& c : cases) {
        SpeedPreference speed(c.stored);
        EXPECT_EQ(ProductBlockEdge(4 * GiB), c.edge) << c.stored.toString().toStdString();
    }
}

TEST(MaxTileSizePreferenceCalculation, NeverBelow512AndAlwaysAMultipleOf16)
{
    SpeedPreference speed(0);
    EXPECT_EQ(ProductBlockEdge(256 << 20), 512);
    EXPECT_EQ(ProductBlockEdge(0), 512);
    EXPECT_EQ(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f, -1), 512);
    for (int64_t memory = 1 * GiB; memory <= 3 * GiB; memory += 37 << 20) {
        const int edge = ProductBlockEdge(memory);
        EXPECT_EQ(edge % 16, 0) << memory;
        EXPECT_GE(edge, 1024);
    }
}

TEST(MaxTileSizePreferenceCalculation, UsesTheInstalledMemory)
{
    SpeedPreference speed(100);
    OverridePhysicalMemoryBytesInstalled(16 * GiB);
    EXPECT_EQ(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f), 7056);
    OverridePhysicalMemoryBytesInstalled(1 * GiB);
    EXPECT_EQ(MaxTileSizePreferenceCalculation(2000, 395, 0.1f, 0.3f), 1776);
    OverridePhysicalMemoryBytesInstalled(0);
}
