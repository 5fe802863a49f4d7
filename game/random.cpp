#include "game/random.h"

#include <algorithm>
#include <cmath>

void Random::seed(std::uint32_t s)
{
    current = 0x853c49e6748fea9bull ^ (std::uint64_t(s) << 16 | s);
}

// SplitMix64: small, fast and good enough for a game.
double Random::unit()
{
    std::uint64_t z = (current += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return double(z >> 11) * 0x1.0p-53;
}

double Random::rnddouble(double a, double b)
{
    double lo = std::min(a, b), hi = std::max(a, b);
    double v = lo + (hi - lo) * unit();
    return v < hi ? v : lo;
}

float Random::rnd(float a, float b)
{
    float lo = std::min(a, b), hi = std::max(a, b);
    float v = float(rnddouble(lo, hi));
    // Rounding to single precision may reach the excluded bound.
    return v < hi ? v : std::nextafter(hi, lo);
}
