#pragma once
// Reproducible random numbers: the Park-Miller minimal standard generator
// (multiplier 16807, modulus 2^31 - 1) stepped with Schrage's method, so that
// only 32-bit integer arithmetic feeds the state and a seed gives the same
// sequence everywhere.
#include <cstdint>

#include "image/geometry/Vector2.h"

class PseudoRandomSequence
{
public:
    // Seeded from the current time.
    PseudoRandomSequence();
    explicit PseudoRandomSequence(int seed);

    // Seeds equal modulo 2147483646 give the same sequence; returns the state
    // after one step. A waiting Gaussian value is kept.
    int Seed(int seed);
    int SeedFromTime();

    // 1..2147483646.
    int Random();
    // 0..n - 1 (0 when n <= 0).
    int Random(int n);
    // a..b - 1 (a when b <= a).
    int Random(int a, int b);
    float Random_Float();
    float Random_Float(float max);
    float Random_Float(float lo, float hi);
    double Random_Double();
    double Random_Double(double max);
    double Random_Double(double lo, double hi);
    // True with probability p.
    bool Probability(double p);
    // Components uniform in 0..v; x takes the second of the two draws, y the first.
    Vector2<int> RandomIntVector2(Vector2<int> const& v);
    Vector2<float> RandomFloatVector2(Vector2<float> const& v);
    Vector2<double> RandomDoubleVector2(Vector2<double> const& v);
    // Standard normal values, made in pairs (Marsaglia's polar method).
    double Random_Gaussian();
    double Random_Gaussian(double mean, double deviation);

private:
    int32_t Step();

    int32_t state = 1;
    bool hasSpareGaussian = false;
    double spareGaussian = 0.0;
};
