/*
 * Every draw goes through Step, which replaces the one 32-bit state and returns the new value; the
 * other methods only scale, shift or reduce that value. Seeding maps the seed to a state that is
 * never zero and then takes one step. A call that makes no other use of its draw still advances
 * the state, so the position in the sequence depends on the calls made and not on their ranges.
 * The Gaussian method is the exception, as it takes a varying number of steps and holds back one
 * value for its next call.
 */
#include "image/system/PseudoRandomSequence.h"

#include <cmath>
#include <ctime>

#include "image/system/NumericFunctions.h"

namespace {
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;
constexpr int32_t kQuotient = 127773; // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;  // kModulus % kMultiplier
constexpr float kFloatScale = 4.656612873077393e-10f; // 2^-31
constexpr double kModulusD = 2147483647.0;

// Remainder in 0..n - 1 of a state for a positive n, 0 otherwise.
int32_t Remainder(int32_t s, int32_t n)
{
    return n > 0 ? s % n : 0;
}
} // namespace

PseudoRandomSequence::PseudoRandomSequence()
{
    SeedFromTime();
}

PseudoRandomSequence::PseudoRandomSequence(int seed)
{
    Seed(seed);
}

// Gives 16807 x state mod 2147483647 without a wider type: both products stay below 2^31 for
// states 1..2147483646. State 127773 gives 0 - 2836, and adding the modulus makes it 2147480811,
// which is 16807 x 127773.
int32_t PseudoRandomSequence::Step()
{
    int32_t s = kMultiplier * (state % kQuotient) - kRemainder * (state / kQuotient);
    if (s <= 0)
        s += kModulus;
    state = s;
    return s;
}

int PseudoRandomSequence::Seed(int seed)
{
    // The + 1 keeps the state off 0, from which Step could never leave. Seed 0 sets state 1 and
    // returns 16807.
    state = Positive_iMod(seed, 2147483646) + 1;
    return Step();
}

int PseudoRandomSequence::SeedFromTime()
{
    // Counts whole seconds, so two sequences seeded within the same second are identical.
    return Seed(static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))));
}

int PseudoRandomSequence::Random()
{
    return Step();
}

int PseudoRandomSequence::Random(int n)
{
    return Remainder(Step(), n);
}

int PseudoRandomSequence::Random(int a, int b)
{
    // Drawn before the range test, so an empty range uses up a step too.
    const int32_t s = Step();
    if (b <= a)
        return a;
    // The span may exceed the int range; it fits in 64 bits.
    const int64_t span = static_cast<int64_t>(b) - a;
    return static_cast<int>(a + s % span);
}

float PseudoRandomSequence::Random_Float()
{
    // Above 0 and up to 1 inclusive: the largest states round to 2^31 as floats.
    return static_cast<float>(Step()) * kFloatScale;
}

float PseudoRandomSequence::Random_Float(float max)
{
    return static_cast<float>(Step()) * kFloatScale * max;
}

float PseudoRandomSequence::Random_Float(float lo, float hi)
{
    return static_cast<float>(Step()) * kFloatScale * (hi - lo) + lo;
}

double PseudoRandomSequence::Random_Double()
{
    // Strictly between 0 and 1, since the state is never 0 nor the modulus.
    return Step() / kModulusD;
}

double PseudoRandomSequence::Random_Double(double max)
{
    return Step() / kModulusD * max;
}

double PseudoRandomSequence::Random_Double(double lo, double hi)
{
    return Step() / kModulusD * (hi - lo) + lo;
}

bool PseudoRandomSequence::Probability(double p)
{
    // With p = 0 never true and with p = 1 always, as the draw lies strictly between them.
    return p > Step() / kModulusD;
}

Vector2<int> PseudoRandomSequence::RandomIntVector2(Vector2<int> const& v)
{
    // Separate statements fix which draw is first; the evaluation order of constructor arguments
    // would not.
    const int32_t s1 = Step();
    const int32_t s2 = Step();
    return Vector2<int>(Remainder(s2, v.x), Remainder(s1, v.y));
}

Vector2<float> PseudoRandomSequence::RandomFloatVector2(Vector2<float> const& v)
{
    const int32_t s1 = Step();
    const int32_t s2 = Step();
    return Vector2<float>(v.x * static_cast<float>(s2) * kFloatScale, static_cast<float>(s1) * kFloatScale * v.y);
}

Vector2<double> PseudoRandomSequence::RandomDoubleVector2(Vector2<double> const& v)
{
    const int32_t s1 = Step();
    const int32_t s2 = Step();
    return Vector2<double>(s2 / kModulusD * v.x, s1 / kModulusD * v.y);
}

double PseudoRandomSequence::Random_Gaussian()
{
    if (hasSpareGaussian) {
        hasSpareGaussian = false;
        return spareGaussian;
    }
    double u1, u2, r;
    // Draws points in the square -1..1 until one falls inside the unit circle; r = 0 would break
    // the logarithm and the division. With u1 = u2 = 0.5, r is 0.5, f about 1.665, and both values
    // about 0.833.
    do {
        const int32_t s1 = Step();
        const int32_t s2 = Step();
        u1 = 2.0 * s1 / kModulusD - 1.0;
        u2 = 2.0 * s2 / kModulusD - 1.0;
        r = u1 * u1 + u2 * u2;
    } while (!(r < 1.0) || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    spareGaussian = u2 * f;
    hasSpareGaussian = true;
    return u1 * f;
}

double PseudoRandomSequence::Random_Gaussian(double mean, double deviation)
{
    // The spare is stored unscaled, so each call may use its own mean and deviation.
    return Random_Gaussian() * deviation + mean;
}
