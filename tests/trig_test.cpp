// The sine and cosine the game moves and turns things with, and the whole
// turns taken off a turned picture's angle: the same bits on every machine,
// since replays are played back on all of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/trig.h"

// The remainder of whole turns that places a turned frame is the C library's
// fmod to the bit (fmod is exact everywhere): at and around every multiple of
// a turn, for the angles the game's pictures turn through, and far out.
TEST(Trig, WholeTurnsComeOffAsFmodTakesThem)
{
    std::vector<double> angles = {0.0, -0.0, 90, -90, 359.99999999999994, 360, -360, 720, -720, 1e15, -1e15, 0x1p50,
                                  0x1p60, 1e300, HUGE_VAL, -HUGE_VAL, NAN};
    for (int turns = 1; turns < 3000; turns += turns < 10 ? 1 : 97)
        for (double a : {360.0 * turns, 360.0 * turns - 15})
            for (int ulps = -2; ulps <= 2; ++ulps) {
                double v = a;
                for (int k = 0; k < std::abs(ulps); ++k)
                    v = std::nextafter(v, ulps < 0 ? -HUGE_VAL : HUGE_VAL);
                angles.push_back(v);
                angles.push_back(-v);
                angles.push_back(double(float(v)));
            }
    std::uint64_t dice = 3;
    for (int k = 0; k < 20000; ++k) {
        dice = dice * 6364136223846793005ull + 1442695040888963407ull;
        angles.push_back(std::ldexp(double(dice >> 11), -53) * std::ldexp(1.0, int(dice % 60)) - 0x1p58 * (k % 2));
        angles.push_back(double(float(15 * (k % 1000)) + float(dice % 3600) / 10)); // a debris bit's turn
    }
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (double a : angles) {
        const double mine = plat::wholeturnsoff(a), theirs = std::fmod(a, 360.0);
        if (std::isnan(theirs))
            EXPECT_TRUE(std::isnan(mine)) << a;
        else
            ASSERT_EQ(bits(mine), bits(theirs)) << std::hexfloat << a;
    }
}

// The game's sine and cosine, pinned to the bit: every platform must give
// these, and they stay within one unit in the last place of the true value
// (here taken from the C library).
namespace {

// The sine and cosine of x (|x| < 100) to well within a unit in the last
// place of a double: the angle is brought within pi/4 of a multiple of pi/2
// in 64-bit long double arithmetic, pi/2 taken in three parts so that even
// next to a multiple of pi the remainder keeps more bits than a double has,
// and the series is summed from there.
std::pair<double, double> truesineandcosine(double x)
{
    // The first two parts have 33 bits, so that their products with k are exact.
    constexpr long double halfpi1 = 0x1.921fb544p0L, halfpi2 = 0x1.0b4611a6p-34L;
    constexpr long double halfpi3 = 2.0222662487959507323996846200947577e-21L;
    const long double k = std::nearbyint(x / 1.5707963267948966L);
    const long double r = ((x - k * halfpi1) - k * halfpi2) - k * halfpi3;
    long double sine = 0, cosine = 0, term = 1;
    for (int n = 0; n < 30; ++n) {
        (n % 2 ? sine : cosine) += (n % 4 < 2 ? term : -term);
        term *= r / (n + 1);
    }
    switch ((long(k) % 4 + 4) % 4) {
    case 0: return {double(sine), double(cosine)};
    case 1: return {double(cosine), double(-sine)};
    case 2: return {double(-sine), double(-cosine)};
    default: return {double(-cosine), double(sine)};
    }
}

} // namespace

TEST(Trig, SineAndCosineAreTheSameToTheBitEverywhere)
{
    const struct {
        double x, sine, cosine;
    } pinned[] = {
        {0x1p-1, 0x1.eaee8744b05fp-2, 0x1.c1528065b7d5p-1},
        {0x1p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
        {0x1.8p+1, 0x1.210386db6d55bp-3, -0x1.fae04be85e5d2p-1},
        {-0x1.8p-1, -0x1.5cffc16bf8f0ep-1, 0x1.769fec655211fp-1},
        {0x1.9p+6, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
        {0x1.86ap+16, 0x1.24daa9c527e96p-5, -0x1.ffac3841b3da7p-1},
        {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1p+0},
    };
    for (const auto& p : pinned) {
        EXPECT_EQ(plat::sinecosine(p.x).sine, p.sine) << p.x;
        EXPECT_EQ(plat::sinecosine(p.x).cosine, p.cosine) << p.x;
    }
    EXPECT_EQ(plat::sinecosine(0.0).sine, 0.0);
    EXPECT_EQ(plat::sinecosine(0.0).cosine, 1.0);
    auto ulps = [](double a, double b) {
        std::int64_t x, y;
        std::memcpy(&x, &a, 8);
        std::memcpy(&y, &b, 8);
        return std::abs(x - y);
    };
    // Every heading a bee can take, in the steps of its float degrees, within
    // a unit in the last place of the true value. The C library's own sine
    // is no reference: mingw's is 2 units off in places.
    for (float degrees = -720; degrees < 720; degrees += 0.01f) {
        const double x = degrees * (std::numbers::pi / 180);
        const auto [sine, cosine] = truesineandcosine(x);
        ASSERT_LE(ulps(plat::sinecosine(x).sine, sine), 1) << degrees;
        ASSERT_LE(ulps(plat::sinecosine(x).cosine, cosine), 1) << degrees;
    }
}
