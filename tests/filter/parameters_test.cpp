/*
 * Checks that four-character codes pack into ints with the first character in the top byte, and
 * that parameter maps keyed by such ints convert, replace and order their entries. Values are held
 * as QVariant, so a typed read may return another type than was stored, and a missing or
 * unconvertible value reads as the type's default. The last test writes to the process-wide type
 * registry, and its entry stays there for tests that run later.
 */
#include <gtest/gtest.h>

#include "filter/base/FilterParameters.h"
#include "filter/base/ParameterTypeRegistry.h"

TEST(FourCC, PacksBigEndian)
{
    struct Case { int key; int decimal; };
    const Case cases[] = {
        {FourCC("SEna"), 1397059169}, {FourCC("NLnl"), 1313631852}, {FourCC("Intn"), 1231975534},
        {FourCC("SEca"), 1397056353}, {FourCC("SEde"), 1397056613}, {FourCC("SEus"), 1397060979},
        {FourCC("SEmo"), 1397058927}, {FourCC("SEls"), 1397058675}, {FourCC("SElc"), 1397058659},
        {FourCC("SEld"), 1397058660},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.key, c.decimal) << FourCCText(c.key).constData();
    // This breaks the build if FourCC can no longer be evaluated at compile time. The letters S,
    // E, n, a are 0x53, 0x45, 0x6E, 0x61, in that order from the top byte down.
    static_assert(FourCC("SEna") == 0x53456E61);
    EXPECT_GT(FourCC("zzzz"), 0);
    EXPECT_EQ(FourCCText(FourCC("VLpm")), QByteArray("VLpm"));
}

TEST(FilterParameters, TypedReads)
{
    FilterParameters p;
    p.SetParameter(1, QString("12"));
    p.SetParameter(2, QString("abc"));
    p.SetParameter(3, true);
    p.SetParameter(4, 7);
    p.SetParameter(5, QVariantMap());
    p.SetParameter(6, QString("true"));
    p.SetParameter(7, 0);

    EXPECT_EQ(p.GetParameter<int>(99), 0);
    EXPECT_EQ(p.GetParameter<int>(1), 12);
    // Text that is no number reads as 0, just like the missing key 99 above, so the result cannot
    // tell the two apart.
    EXPECT_EQ(p.GetParameter<int>(2), 0);
    EXPECT_EQ(p.GetParameter<int>(3), 1);
    EXPECT_EQ(p.GetParameter<int>(5), 0);
    EXPECT_EQ(p.GetParameter<QString>(99), QString());
    EXPECT_EQ(p.GetParameter<QString>(4), QString("7"));
    EXPECT_EQ(p.GetParameter<QString>(3), QString("true"));
    EXPECT_EQ(p.GetParameter<QString>(5), QString());
    EXPECT_FALSE(p.GetParameter<bool>(99));
    EXPECT_TRUE(p.GetParameter<bool>(3));
    EXPECT_TRUE(p.GetParameter<bool>(4));
    EXPECT_FALSE(p.GetParameter<bool>(7));
    EXPECT_TRUE(p.GetParameter<bool>(6));
    EXPECT_DOUBLE_EQ(p.GetParameter<double>(4), 7.0);
}

TEST(FilterParameters, SetReplacesOrAdds)
{
    FilterParameters p;
    p.SetParameter(1, 1);
    p.SetParameter(2, 2);
    p.SetParameter(1, QString("x"));
    EXPECT_EQ(p.map.size(), 2);
    EXPECT_EQ(p.map.value(1), QVariant(QString("x")));
    p.SetParameter(3, 3);
    EXPECT_EQ(p.map.size(), 3);
    // Ordered by the key as a signed int.
    p.SetParameter(-5, 0);
    // Compared as unsigned, -5 would sort last instead of first.
    EXPECT_EQ(p.map.firstKey(), -5);
}

TEST(FilterParametersMap, StartsWithThreeEmptyLocaleMaps)
{
    FilterParametersMap m;
    ASSERT_EQ(m.map.size(), 3);
    const int keys[] = {FourCC("SEls"), FourCC("SElc"), FourCC("SEld")};
    for (int k : keys) {
        ASSERT_TRUE(m.map.contains(k));
        EXPECT_EQ(m.map.value(k).metaType().id(), QMetaType::QVariantMap);
        EXPECT_TRUE(m.map.value(k).toMap().isEmpty());
    }
    FilterParametersMap copy(m);
    copy.SetParameter(FourCC("SEna"), QString("n"));
    EXPECT_EQ(m.map.size(), 3);
    EXPECT_EQ(copy.map.size(), 4);
    // Clear drops the three starting maps too, so a cleared map is not the same as a fresh one.
    m.Clear();
    EXPECT_TRUE(m.map.isEmpty());
}

TEST(ParameterTypeRegistry, RegistrationAndLookups)
{
    ParameterTypeRegistry& r = ParameterTypeRegistry::single;
    // The registry is shared by the process, so the next three checks hold only while nothing has
    // registered this key.
    const int key = FourCC("TSt1");
    EXPECT_EQ(r.GetTypeForKey(key), 0);
    EXPECT_EQ(r.GetDescriptionForKey(key), QString());
    EXPECT_FALSE(r.IsRegistered(key));

    r.AddParameter(key, QMetaType::Int, "first");
    r.AddParameter(key, QMetaType::Double, "second");
    EXPECT_EQ(r.GetTypeForKey(key), int(QMetaType::Double));
    EXPECT_EQ(r.GetDescriptionForKey(key), QString("second"));
    EXPECT_EQ(r.RegisteredKeys().count(key), 1);
}
