/*
 * Pins the number stream of PseudoRandomSequence to exact values, so that a change in seeding,
 * stepping or scaling shows at once. A seed becomes a starting state from 1 to 2147483646, a step
 * multiplies the state by 16807 modulo 2147483647, and the ranged, float and double draws are
 * computed from the new state. Several tests run two generators from one seed, one giving raw
 * values and the other making the call under test, so both must take the same number of steps.
 * Gaussian values come in pairs, the second kept in the object.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "image/system/PseudoRandomSequence.h"

TEST(PseudoRandomSequence, KnownValues)
{
    PseudoRandomSequence r(0);
    // Seed 0 starts at state 1 and takes one step before returning, which gives 16807; seed 1
    // starts at 2 and gives 33614. Random goes on from there: 16807 x 16807 = 282475249.
    EXPECT_EQ(r.Seed(0), 16807);
    EXPECT_EQ(r.Random(), 282475249);
    EXPECT_EQ(r.Random(), 1622650073);
    // The minimal standard check: the 10,000th value counting the seeded state.
    PseudoRandomSequence ten(0);
    int v = 0;
    // The constructor has already taken the first step, so 9999 draws complete the 10,000.
    for (int i = 1; i < 10000; ++i)
        v = ten.Random();
    EXPECT_EQ(v, 1043618065);

    PseudoRandomSequence one(1);
    EXPECT_EQ(one.Seed(1), 33614);
    EXPECT_EQ(one.Random(), 564950498);
}

TEST(PseudoRandomSequence, SeedsEqualModuloGiveTheSameSequence)
{
    struct Pair { int a, b; };
    // The seeds of a pair differ by a multiple of 2147483646, for example 5 - 2147483646 =
    // -2147483641.
    for (Pair p : {Pair{0, 2147483646}, Pair{-1, 2147483645}, Pair{5, -2147483641}, Pair{-2147483647 - 1, 2147483644}}) {
        SCOPED_TRACE(testing::Message() << p.a << " " << p.b);
        PseudoRandomSequence a(p.a), b(p.b);
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(a.Random(), b.Random());
    }
}

TEST(PseudoRandomSequence, StepsMatchTheDirectProduct)
{
    // Schrage's method equals 16807 s mod (2^31 - 1) in 64 bits, over the whole range.
    for (int seed : {0, 1, 127772, 127773, 2147483645, 2147483646, 1043618065}) {
        PseudoRandomSequence r(seed);
        // The state must not be 0, which would stay 0 for good, hence the + 1 after folding. Seeds
        // 127772 and 127773 give states 127773 and 127774, on either side of the first product to
        // pass 2147483647.
        int64_t s = (int64_t(seed) % 2147483646 + 2147483646) % 2147483646 + 1;
        // Stands for the step taken in the constructor, so the loop starts level with the first
        // Random call.
        s = s * 16807 % 2147483647;
        for (int i = 0; i < 1000; ++i) {
            s = s * 16807 % 2147483647;
            const int v = r.Random();
            ASSERT_EQ(v, s);
            ASSERT_GE(v, 1);
            ASSERT_LE(v, 2147483646);
        }
    }
}

TEST(PseudoRandomSequence, DrawsAreFunctionsOfTheNextState)
{
    const double m = 2147483647.0;
    // Floats are scaled by 2^-31, doubles by 1 / 2147483647.
    const float f31 = std::ldexp(1.0f, -31);
    PseudoRandomSequence ref(77), r(77);
    auto next = [&] { return ref.Random(); };

    int s = next();
    EXPECT_EQ(r.Random(1000), s % 1000);
    s = next();
    EXPECT_EQ(r.Random(-5, 7), -5 + s % 12);
    s = next();
    EXPECT_EQ(r.Random_Float(), float(s) * f31);
    s = next();
    EXPECT_EQ(r.Random_Float(3.5f), float(s) * f31 * 3.5f);
    s = next();
    EXPECT_EQ(r.Random_Float(-2.f, 6.f), float(s) * f31 * 8.f + -2.f);
    s = next();
    EXPECT_EQ(r.Random_Double(), s / m);
    s = next();
    EXPECT_EQ(r.Random_Double(9.0), s / m * 9.0);
    s = next();
    EXPECT_EQ(r.Random_Double(1.0, 4.0), s / m * 3.0 + 1.0);

    int s1 = next(), s2 = next();
    // The first draw goes to y and the second to x.
    EXPECT_EQ(r.RandomIntVector2(Vector2<int>(10, 7)), Vector2<int>(s2 % 10, s1 % 7));
    s1 = next();
    s2 = next();
    EXPECT_EQ(r.RandomFloatVector2(Vector2<float>(2.f, 5.f)), Vector2<float>(2.f * float(s2) * f31, float(s1) * f31 * 5.f));
    s1 = next();
    s2 = next();
    EXPECT_EQ(r.RandomDoubleVector2(Vector2<double>(2.0, 5.0)), Vector2<double>(s2 / m * 2.0, s1 / m * 5.0));

    // Ranges that callers never pass give the low end, still taking one step.
    EXPECT_EQ(r.Random(0), 0);
    EXPECT_EQ(r.Random(-3), 0);
    EXPECT_EQ(r.Random(4, 4), 4);
    EXPECT_EQ(r.RandomIntVector2(Vector2<int>(0, -1)), Vector2<int>(0, 0));
    // Five steps are owed: one for each of the three Random calls above and two for the vector.
    for (int i = 0; i < 5; ++i)
        next();
    EXPECT_EQ(r.Random(), next());

    // The full int range as a span.
    for (int i = 0; i < 100; ++i) {
        const int v = r.Random(-2147483647 - 1, 2147483647);
        EXPECT_LT(v, 2147483647);
    }
}

TEST(PseudoRandomSequence, ProbabilityAndRanges)
{
    PseudoRandomSequence r(12345);
    int yes = 0;
    for (int i = 0; i < 10000; ++i) {
        EXPECT_FALSE(r.Probability(0));
        EXPECT_TRUE(r.Probability(1));
        yes += r.Probability(0.25);
        const float f = r.Random_Float();
        EXPECT_GT(f, 0.f);
        // The value 1 can be reached: float(2147483646) rounds to 2^31, which times 2^-31 is 1.
        EXPECT_LE(f, 1.f);
        const int k = r.Random(3, 9);
        EXPECT_GE(k, 3);
        EXPECT_LT(k, 9);
    }
    // The deviation of this count is about 43, so 200 leaves more than four deviations.
    EXPECT_NEAR(yes, 2500, 200);
}

TEST(PseudoRandomSequence, GaussianPairs)
{
    PseudoRandomSequence r(3), ref(3);
    const double first = r.Random_Gaussian();
    // The pair came from the first accepted draw pair of ref.
    double u1, u2, q;
    // Points outside the unit circle are drawn again, and q = 0 is refused because the logarithm
    // and the division need a positive q.
    do {
        u1 = 2.0 * ref.Random() / 2147483647.0 - 1.0;
        u2 = 2.0 * ref.Random() / 2147483647.0 - 1.0;
        q = u1 * u1 + u2 * u2;
    } while (q >= 1 || q == 0);
    const double f = std::sqrt(-2 * std::log(q) / q);
    EXPECT_DOUBLE_EQ(first, u1 * f);
    // The second of the pair takes no step.
    EXPECT_DOUBLE_EQ(r.Random_Gaussian(), u2 * f);
    // Drawing from a copy leaves r as it is and shows that both generators stand at the same
    // state.
    EXPECT_EQ(PseudoRandomSequence(r).Random(), ref.Random());

    // Seed keeps a waiting value; the constructor does not have one.
    PseudoRandomSequence s(9);
    s.Random_Gaussian();
    PseudoRandomSequence copy = s;
    const double spare = copy.Random_Gaussian();
    s.Seed(100);
    EXPECT_EQ(s.Random_Gaussian(), spare);
    PseudoRandomSequence fresh(100);
    // The waiting value was returned without a step, so s still stands where Seed(100) put it.
    EXPECT_EQ(fresh.Random(), s.Random());

    // Mean and deviation, over many values.
    PseudoRandomSequence g(2024);
    double sum = 0, sum2 = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = g.Random_Gaussian(5.0, 2.0);
        sum += x;
        sum2 += x * x;
    }
    const double mean = sum / n;
    // The mean of 200000 values has a deviation of about 0.0045, well within the 0.02 allowed.
    EXPECT_NEAR(mean, 5.0, 0.02);
    EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 2.0, 0.02);
}

TEST(PseudoRandomSequence, TimeSeeding)
{
    PseudoRandomSequence a;
    const int v = a.Random();
    // The seed depends on the clock, so only the range of a valid state can be checked.
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 2147483646);
    PseudoRandomSequence b(0);
    const int seeded = b.SeedFromTime();
    EXPECT_GE(seeded, 1);
    EXPECT_LE(seeded, 2147483646);
}
