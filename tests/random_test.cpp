// The game's random generator: its ranges, its spread and its seed.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/random.h"

TEST(Random, RealsLieInTheHalfOpenRangeWhicheverOrderTheBoundsCome)
{
    Random rng;
    struct Case {
        float a, b;
    };
    for (Case c : {Case{0, 360}, Case{0.1f, 0.05f}, Case{-2.5f, 2.5f}, Case{-2, -0.5f}, Case{0, 255}}) {
        float lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
        // Each starts at the opposite bound, so the first draw replaces both.
        float least = hi, most = lo;
        for (int i = 0; i < 20000; ++i) {
            float v = rng.rnd(c.a, c.b);
            ASSERT_GE(v, lo);
            ASSERT_LT(v, hi);
            least = std::min(least, v);
            most = std::max(most, v);
        }
        // With 20000 even draws, missing the lowest or highest hundredth of the range is
        // practically impossible.
        EXPECT_LT(least - lo, (hi - lo) * 0.01f);
        EXPECT_GT(most - lo, (hi - lo) * 0.99f);
    }
}

TEST(Random, IntegersTruncateAndCoverTheirRangeEvenly)
{
    Random rng;
    int counts[3] = {};
    for (int i = 0; i < 30000; ++i) {
        int v = rng.rand(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        ++counts[v];
    }
    // Chance alone spreads each count by about 82 around 10000, so 500 leaves ample room while a
    // lopsided generator still fails.
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 500);
}

TEST(Random, StartsTheSameAndASeedChangesIt)
{
    // Two generators left unseeded must agree draw for draw, and the seeded one must differ from
    // them at every draw.
    Random a, b, c;
    c.seed(12345);
    for (int i = 0; i < 5; ++i) {
        float va = a.rnd(0, 1);
        EXPECT_EQ(va, b.rnd(0, 1));
        EXPECT_NE(va, c.rnd(0, 1));
    }
}
