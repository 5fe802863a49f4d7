#include "platform/trig.h"

#include <cmath>
#include <cstdint>

namespace plat {

namespace {

// pi/2 in three parts: the first two with 33 significant bits, so that each
// times a quarter-turn count below 2^20 is exact, the third the rest.
constexpr double halfpi1 = 0x1.921fb544p+0;
constexpr double halfpi2 = 0x1.0b4611a6p-34;
constexpr double halfpi3 = 0x1.3198a2e037073p-69;
constexpr double twooverpi = 0x1.45f306dc9c883p-1;

// x reduced to r + tail with |r| <= pi/4, r + tail = x - quarter * pi/2, as a
// pair of doubles so that the tail keeps the bits one double would drop.
struct Reduced {
    double r, tail;
    int quarter; // 0..3: which quarter turn x lies nearest to, modulo a whole turn
};

Reduced reduce(double x)
{
    const double n = std::floor(x * twooverpi + 0.5);
    const double a = x - n * halfpi1; // exact
    const double b = n * halfpi2;     // exact
    double r = a - b;
    double tail = ((a - r) - b) - n * halfpi3;
    const double sum = r + tail;
    tail -= sum - r;
    r = sum;
    // n is whole; & 3 of its two's complement maps -1..-3 to 3..1, as it does
    // to what fmod (exact) leaves of an n too large for 64 bits.
    const int quarter = std::abs(n) < 0x1p62 ? int(std::int64_t(n) & 3) : int(std::fmod(n, 4.0)) & 3;
    return {r, tail, quarter};
}

// Taylor's series, which for |r| <= pi/4 is done to far below one rounding
// after the terms up to r^17 (sine) and r^18 (cosine).
double sinepart(double r, double tail)
{
    const double z = r * r;
    const double p =
        -1.0 / 6 +
        z * (1.0 / 120 +
             z * (-1.0 / 5040 +
                  z * (1.0 / 362880 +
                       z * (-1.0 / 39916800 +
                            z * (1.0 / 6227020800 + z * (-1.0 / 1307674368000 + z * (1.0 / 355687428096000)))))));
    return r + (tail * (1 - 0.5 * z) + r * z * p);
}

double cosinepart(double r, double tail)
{
    const double z = r * r;
    const double p =
        1.0 / 24 +
        z * (-1.0 / 720 +
             z * (1.0 / 40320 +
                  z * (-1.0 / 3628800 +
                       z * (1.0 / 479001600 +
                            z * (-1.0 / 87178291200 + z * (1.0 / 20922789888000 + z * (-1.0 / 6402373705728000)))))));
    // 1 - z/2 loses the bits of z/2 that 1 cannot hold; they are added back.
    const double half = 0.5 * z;
    const double w = 1 - half;
    return w + (((1 - w) - half) + (z * z * p - r * tail));
}

} // namespace

// Both from one reduction: a turned frame and a bee's heading need both.
SineCosine sinecosine(double radians)
{
    const Reduced x = reduce(radians);
    const double s = sinepart(x.r, x.tail), c = cosinepart(x.r, x.tail);
    switch (x.quarter) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
    }
}

// The remainder of a whole turn is exact, and so is each step here. Below one
// turn it is the angle itself; below two, one subtraction of nearly equal
// numbers. Further out, n whole turns (n a whole number below 2^42, so
// n * 360 is exact) are taken off, leaving a multiple of the angle's last
// place smaller than the angle, which is exact; n may be one off where the
// quotient rounds, and a turn back or forth puts that right.
double wholeturnsoff(double degrees)
{
    const double a = std::abs(degrees);
    if (a < 360)
        return degrees;
    if (a < 720)
        return std::copysign(a - 360, degrees);
    if (!(a < 0x1p50))
        return std::fmod(degrees, 360.0);
    const double n = double(std::int64_t(a / 360));
    double r = a - n * 360;
    if (r < 0)
        r += 360;
    else if (r >= 360)
        r -= 360;
    return std::copysign(r, degrees);
}

} // namespace plat
